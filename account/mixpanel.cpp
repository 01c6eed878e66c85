/*
 * Records usage events and sends them to the analytics service. SendEvent first stores the event
 * in a bounded list, then checks the token and the privacy acceptance, and only past both builds
 * the JSON, encodes it into the URL and starts a GET on the request host. The reply is looked at
 * later, just for logging. The super-properties are shared state: they are merged into an event
 * when it is reported, so a change affects later events only.
 */
#include "account/mixpanel.h"

#include <memory>
#include <utility>

#include "net/json_utils.h"
#include "net/request_host.h"
#include "platform/crypto.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "platform/web_request.h"

using platform::Log;
using platform::Prefs;

namespace {
// A tracking request that has not ended by then is given up.
constexpr double kSendDeadlineSecs = 30;

// A function-local static is built on first use, so the list exists even for an event reported
// during static initialisation.
std::vector<Mixpanel::Event>& recorded() {
    static std::vector<Mixpanel::Event> events;
    return events;
}

void record(const std::string& name, const platform::Hashtable& properties) {
    // A long session sends an event per one-shot: only the latest are kept.
    auto& events = recorded();
    // Makes room for one more. At 1000 recorded events 1000 - 1000 + 1 = 1 is erased, and the push
    // below brings the list back to 1000.
    if (events.size() >= Mixpanel::kMaxRecordedEvents)
        events.erase(events.begin(),
                     events.begin() + (events.size() - Mixpanel::kMaxRecordedEvents + 1));
    // A copy, so the recorded event keeps the super-properties as they were at this moment.
    platform::Hashtable merged = Mixpanel::SuperProperties;
    for (const auto& [k, v] : properties)
        merged.Set(k, v);
    events.push_back({name, std::move(merged)});
}

// Single-precision numbers go out widened to double precision.
platform::Value widened(const platform::Value& v) {
    if (v.GetType() == platform::Value::Type::Float && v.IsSingle())
        return platform::Value(v.AsFloat());
    return v;
}

// Dropped events are logged once until an event is sent again.
bool droppedWithoutToken = false;
bool droppedWithoutPrivacy = false;

// A preference that was never written reads as 0, which counts as not accepted.
bool privacyAccepted() {
    return Prefs::GetInt(Mixpanel::kPrivacyAcceptedKey, 0) > 0;
}

std::string trimmed(const std::string& s) {
    const char* ws = " \t\r\n\f\v";
    auto first = s.find_first_not_of(ws);
    if (first == std::string::npos) return "";
    // For " 0\n" both searches find index 1, so the length is 1 - 1 + 1 and the result is "0".
    return s.substr(first, s.find_last_not_of(ws) - first + 1);
}

void reportReply(const platform::WebRequest& request) {
    if (!request.Error().empty()) {
        Log("Mixpanel: warning: Error sending mixpanel event: " + request.Error());
        return;
    }
    std::string body = request.Text();
    // A body of "0" is how the service rejects an event although the request itself succeeded, so
    // it is logged even without EnableLogging.
    if (trimmed(body) == "0")
        Log("Mixpanel: warning: Error on mixpanel processing event: " + body);
    else if (Mixpanel::EnableLogging)
        Log("Mixpanel processed event: " + body);
}

// One GET on the request host, which pumps it with every other transfer and
// outlives the screens; no retry, nobody waits for it.
void startSending(const std::string& url) {
    auto request = platform::WebRequest::Get(url, {.deadlineSecs = kSendDeadlineSecs});
    // The first step waits until the request is done, the next one reports and ends the task. The
    // lambda holds the shared pointer, which keeps the request alive after startSending returns.
    RequestHost::Get().StartTask([request]() -> platform::Wait {
        if (!request->IsDone()) return platform::Wait::For([request] { return request->IsDone(); });
        reportReply(*request);
        return platform::Wait::Finished();
    });
}

std::string fill(const std::string& format, const std::string& data) {
    std::string url = format;
    // Only the first "{0}" is replaced; an address without one is used as it is and carries no
    // event data.
    auto at = url.find("{0}");
    if (at != std::string::npos) url.replace(at, 3, data);
    return url;
}
}  // namespace

std::string Mixpanel::Token;
std::string Mixpanel::DistinctID;
bool Mixpanel::EnableLogging = false;
platform::Hashtable Mixpanel::SuperProperties;
std::string Mixpanel::API_URL_FORMAT = Mixpanel::kDefaultApiUrlFormat;

void Mixpanel::SendEvent(const std::string& eventName) {
    SendEvent(eventName, platform::Hashtable{});
}

// Recording comes first, so the list also shows dropped events. Both checks come before EventJSON,
// because that may create and store a distinct id, which a dropped event must not cause.
void Mixpanel::SendEvent(const std::string& eventName, const platform::Hashtable& properties) {
    record(eventName, properties);
    if (Token.empty()) {
        if (!std::exchange(droppedWithoutToken, true))
            Log("Mixpanel: Attempted to send an event without setting the Mixpanel.Token "
                "variable. No analytics project token is configured (the usual case): no "
                "events are sent.");
        return;
    }
    if (!privacyAccepted()) {
        if (!std::exchange(droppedWithoutPrivacy, true))
            Log("Mixpanel: the privacy policy is not accepted yet; events are dropped until it "
                "is (first: \"" +
                eventName + "\")");
        return;
    }
    // Rearms both messages: if the token is cleared or the acceptance withdrawn later, the first
    // event dropped then is logged again.
    droppedWithoutToken = droppedWithoutPrivacy = false;
    std::string json = EventJSON(eventName, properties);
    if (EnableLogging) Log("Sending mixpanel event: " + json);
    startSending(fill(API_URL_FORMAT, EncodeTo64(json)));
}

std::string Mixpanel::EventJSON(const std::string& eventName,
                                const platform::Hashtable& properties) {
    // Later entries replace earlier ones of the same key, so the order sets the precedence: the id
    // and token, then super-properties, then the event's own.
    platform::Hashtable props;
    props.Set("distinct_id", GetDistinctID());
    props.Set("token", Token);
    for (const auto& [k, v] : SuperProperties)
        props.Set(k, widened(v));
    for (const auto& [k, v] : properties)
        props.Set(k, widened(v));
    return JSONUtils::HashtableToJSON({{"event", eventName}, {"properties", std::move(props)}});
}

std::string Mixpanel::EncodeTo64(const std::string& toEncode) {
    std::string ascii;
    ascii.reserve(toEncode.size());
    // The byte has to be unsigned, since a signed char would pass the 0x80 test for every value.
    // "é" is C3 A9 in UTF-8: C3 starts a character and gives "?", A9 is a continuation byte and
    // gives nothing.
    for (unsigned char c : toEncode) {
        if (c < 0x80)
            ascii += static_cast<char>(c);
        else if ((c & 0xC0) != 0x80)  // one "?" per character, not per byte
            ascii += '?';
    }
    return platform::Base64Encode(ascii);
}

std::string Mixpanel::GetDistinctID() {
    if (!DistinctID.empty()) return DistinctID;
    // A stored id is returned without being copied to DistinctID, so it is read from the
    // preferences on each call until SetDistinctID runs.
    if (Prefs::HasKey(kDistinctIdKey)) return Prefs::GetString(kDistinctIdKey);
    return SetDistinctID("anon:" + platform::NewGuid());
}

std::string Mixpanel::SetDistinctID(const std::string& distinctID) {
    Prefs::SetString(kDistinctIdKey, distinctID);
    Prefs::Flush();
    DistinctID = distinctID;
    Log("Set Mixpanel Distinct ID: " + distinctID);
    return distinctID;
}

void Mixpanel::SetDisplay(int widthPx, int heightPx, bool fullscreen, const std::string& quality) {
    SetSuperProperty("resolution", std::to_string(widthPx) + "x" + std::to_string(heightPx));
    SetSuperProperty("fullscreen", fullscreen);
    SetSuperProperty("quality", quality);
}

const std::vector<Mixpanel::Event>& Mixpanel::RecordedEvents() {
    return recorded();
}

// The preferences are not touched: a stored distinct id and the privacy acceptance survive, and
// GetDistinctID returns the stored id again.
void Mixpanel::Reset() {
    Token.clear();
    DistinctID.clear();
    EnableLogging = false;
    SuperProperties = {};
    API_URL_FORMAT = Mixpanel::kDefaultApiUrlFormat;
    recorded().clear();
    droppedWithoutToken = droppedWithoutPrivacy = false;
}
