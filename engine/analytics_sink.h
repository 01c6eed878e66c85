#pragma once
// Where the engine reports what people play (moods started and stopped,
// one-shots, custom moods): an event name and its properties. The program
// connects the account's analytics client at start-up; with no sink
// connected the events go nowhere. Main thread only.

#include <functional>
#include <string>

#include "platform/hashtable.h"

namespace engine {

using AnalyticsSink =
    std::function<void(const std::string& name, const platform::Hashtable& properties)>;

// Replaces the sink (an empty one disconnects it).
void SetAnalyticsSink(AnalyticsSink sink);
// Sends one event to the sink, if any.
void SendAnalyticsEvent(const std::string& name, const platform::Hashtable& properties = {});

}  // namespace engine
