#pragma once
// The analytics client: usage events with the installation's common
// properties, sent one HTTP GET each (Base64 of the event's JSON text) to the
// analytics service's tracking address, fire-and-forget. Nothing leaves the
// machine while no project token is configured or while the user has not
// accepted the privacy policy: such events are dropped with a log line,
// never queued. Failures are only logged.
// Main thread only; the transfers are pumped with the other web requests.

#include <string>
#include <vector>

#include "platform/hashtable.h"

class Mixpanel {
public:
    // The project token ("" until the controller picks one at start-up).
    static std::string Token;
    // The distinct id held in memory; "" means not yet known in this run.
    static std::string DistinctID;
    // Logs every event's JSON text and every reply body (off by default).
    static bool EnableLogging;
    // Added to every event after "distinct_id" and "token".
    static platform::Hashtable SuperProperties;
    // The tracking URL; "{0}" stands for the encoded event.
    static std::string API_URL_FORMAT;
    static constexpr const char* kDefaultApiUrlFormat = "https://api.mixpanel.com/track/?data={0}";

    // The preference holding the persistent distinct id.
    static constexpr const char* kDistinctIdKey = "mixpanel_distinct_id";
    // The preference (int, 1 once accepted) recording that the user accepted
    // the privacy policy; the main window's privacy gate writes it.
    static constexpr const char* kPrivacyAcceptedKey = "3ced4f3b-82d6-43cf-863d-a3ddac453733";

    static void SendEvent(const std::string& eventName);
    // The event's own properties follow the super-properties; a key of both
    // keeps the event's value.
    static void SendEvent(const std::string& eventName, const platform::Hashtable& properties);

    // The in-memory id, else the stored one, else a new "anon:" + GUID id
    // (stored).
    static std::string GetDistinctID();
    // Stores `distinctID` in the preferences (flushed) and in memory.
    static std::string SetDistinctID(const std::string& distinctID);

    static void SetSuperProperty(const std::string& key, platform::Value value) {
        SuperProperties.Set(key, std::move(value));
    }
    // The window's size in pixels, fullscreen or not, and the render quality
    // ("resolution", "fullscreen", "quality"); the main window calls it when
    // it opens and when these change.
    static void SetDisplay(int widthPx, int heightPx, bool fullscreen, const std::string& quality);

    // Base64 (standard, padded) of the text in 7-bit ASCII: each character
    // outside ASCII becomes "?".
    static std::string EncodeTo64(const std::string& toEncode);
    // The event's JSON text as it is sent, before encoding.
    static std::string EventJSON(const std::string& eventName,
                                 const platform::Hashtable& properties);

    // The events reported in this run (the latest kMaxRecordedEvents), sent
    // or not: the debug panel and tests read them.
    struct Event {
        std::string name;
        platform::Hashtable properties;  // super-properties, then the event's own
    };
    static constexpr size_t kMaxRecordedEvents = 1000;
    static const std::vector<Event>& RecordedEvents();
    // Forgets the token, id, super-properties and recorded events (tests);
    // the tracking address goes back to its default.
    static void Reset();
};
