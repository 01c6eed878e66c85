/*
 * Wraps the two-argument Mixpanel::SendEvent in a callable the engine can hold.
 */
#include "account/mixpanel_sink.h"

#include "account/mixpanel.h"

engine::AnalyticsSink MixpanelSink() {
    return [](const std::string& name, const platform::Hashtable& properties) {
        Mixpanel::SendEvent(name, properties);
    };
}
