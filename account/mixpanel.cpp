#include "account/mixpanel.h"

#include "net/json_utils.h"
#include "platform/log.h"

namespace {
struct State {
    std::string token;
    bool logging = false;
    platform::Hashtable superProperties;
    std::string distinctId;
    std::vector<Mixpanel::Event> events;
};

State& state() {
    static State s;
    return s;
}
}  // namespace

void Mixpanel::SetToken(const std::string& token) {
    state().token = token;
}
const std::string& Mixpanel::Token() {
    return state().token;
}
void Mixpanel::EnableLogging(bool on) {
    state().logging = on;
}

void Mixpanel::SetSuperProperty(const std::string& key, platform::Value value) {
    state().superProperties.Set(key, std::move(value));
}

const platform::Hashtable& Mixpanel::SuperProperties() {
    return state().superProperties;
}
void Mixpanel::SetDistinctId(const std::string& id) {
    state().distinctId = id;
}
const std::string& Mixpanel::DistinctId() {
    return state().distinctId;
}

void Mixpanel::SendEvent(const std::string& name, const platform::Hashtable& properties) {
    Event e{name, properties};
    for (const auto& [k, v] : state().superProperties)
        if (!e.properties.Has(k)) e.properties.Set(k, v);
    if (state().logging)
        platform::Log("Mixpanel::SendEvent: " + name + " " +
                      JSONUtils::HashtableToJSON(properties));
    // A long session sends an event per one-shot: only the latest are kept.
    auto& events = state().events;
    if (events.size() >= kMaxRecordedEvents)
        events.erase(events.begin(), events.begin() + (events.size() - kMaxRecordedEvents + 1));
    events.push_back(std::move(e));
}

const std::vector<Mixpanel::Event>& Mixpanel::RecordedEvents() {
    return state().events;
}

void Mixpanel::Reset() {
    state() = State{};
}
