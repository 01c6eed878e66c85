#pragma once
// Connects a recorder as the engine's analytics sink for one test.

#include <string>
#include <vector>

#include "engine/analytics_sink.h"

class AnalyticsRecorder {
public:
    struct Event {
        std::string name;
        platform::Hashtable properties;
    };

    AnalyticsRecorder() {
        engine::SetAnalyticsSink([this](const std::string& name, const platform::Hashtable& p) {
            events.push_back({name, p});
        });
    }
    ~AnalyticsRecorder() { engine::SetAnalyticsSink(nullptr); }
    AnalyticsRecorder(const AnalyticsRecorder&) = delete;
    AnalyticsRecorder& operator=(const AnalyticsRecorder&) = delete;

    // The last event of that name, or null.
    const Event* Last(const std::string& name) const {
        const Event* found = nullptr;
        for (auto& e : events)
            if (e.name == name) found = &e;
        return found;
    }

    std::vector<Event> events;
};
