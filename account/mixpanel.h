#pragma once
// The analytics client. For now it records the latest events in memory (and
// logs them when logging is on); sending to the analytics service comes with
// the analytics client itself, and nothing is ever sent unless a project
// token is configured.
// Main thread only.

#include <string>
#include <vector>

#include "platform/hashtable.h"

class Mixpanel {
public:
    struct Event {
        std::string name;
        platform::Hashtable properties;  // the event's own, then the super-properties
    };

    static void SetToken(const std::string& token);
    static const std::string& Token();
    // Whether each event is logged (off by default).
    static void EnableLogging(bool on);

    // Properties sent with every later event.
    static void SetSuperProperty(const std::string& key, platform::Value value);
    static const platform::Hashtable& SuperProperties();

    // The distinct id kept in memory ("" clears it).
    static void SetDistinctId(const std::string& id);
    static const std::string& DistinctId();

    static void SendEvent(const std::string& name, const platform::Hashtable& properties = {});

    // What has been recorded since the last Reset() (tests check it), the
    // latest kMaxRecordedEvents at most.
    static constexpr size_t kMaxRecordedEvents = 1000;
    static const std::vector<Event>& RecordedEvents();
    static void Reset();
};
