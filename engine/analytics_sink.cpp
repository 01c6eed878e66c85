/*
 * Keeps one process-wide callback, created empty on first use, and forwards events to it, dropping
 * them while it is empty.
 */
#include "engine/analytics_sink.h"

namespace engine {
namespace {
AnalyticsSink& sink() {
    static AnalyticsSink s;
    return s;
}
}  // namespace

void SetAnalyticsSink(AnalyticsSink s) {
    sink() = std::move(s);
}

void SendAnalyticsEvent(const std::string& name, const platform::Hashtable& properties) {
    if (sink()) sink()(name, properties);
}

}  // namespace engine
