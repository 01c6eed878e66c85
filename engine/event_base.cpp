/*
 * Delivers named events synchronously to subscribed handlers, with a small table of objects as
 * payload. On and Off put a changed copy of an event's handler list in place of the old one, while
 * Emit walks the list it took at the start. Payload objects and receivers are held through shared
 * ownership where they have it, and by plain pointer otherwise.
 */
#include "engine/event_base.h"

#include <algorithm>

namespace {
// A non-owning shared pointer for objects that are not shared-owned.
std::shared_ptr<EventBase> refer(EventBase* object) {
    if (!object) return nullptr;
    if (auto owned = object->weak_from_this().lock()) return owned;
    // Aliasing an empty owner gives a pointer that deletes nothing and keeps nothing alive, so the
    // object must outlive the table.
    return std::shared_ptr<EventBase>(std::shared_ptr<EventBase>(), object);
}
}  // namespace

void EventParams::Set(std::string_view key, EventBase* object) {
    for (auto& [k, v] : entries)
        if (k == key) {
            // Setting a key again replaces its object. A null object keeps its entry, but Has
            // reports it as absent.
            v = refer(object);
            return;
        }
    entries.emplace_back(std::string(key), refer(object));
}

EventBase* EventParams::Get(std::string_view key) const {
    for (auto& [k, v] : entries)
        if (k == key) return v.get();
    return nullptr;
}

EventHandler EventHandler::Function(const void* receiver, const void* operation, Fn fn) {
    EventHandler h;
    h.receiver = receiver;
    h.operation = operation;
    h.fn = std::move(fn);
    return h;
}

void EventHandler::operator()(EventBase* sender, const EventParams* params) const {
    // A receiver that was not shared-owned when the handler was made is called unchecked, so it
    // must unsubscribe before it is destroyed.
    if (!tracked) {
        fn(sender, params);
        return;
    }
    // A receiver that has been released is skipped; one that lives is kept
    // alive for the duration of the call.
    if (auto keep = alive.lock()) fn(sender, params);
}

void EventBase::On(const std::string& event_name, const EventHandler& callback) {
    auto it = subscribers.find(event_name);
    if (it == subscribers.end())
        it = subscribers.emplace(event_name, std::make_shared<const HandlerList>()).first;
    const HandlerList& list = *it->second;
    // A repeated subscription keeps its first place in the calling order.
    if (std::find(list.begin(), list.end(), callback) != list.end()) return;
    auto next = std::make_shared<HandlerList>(list);
    next->push_back(callback);
    it->second = std::move(next);
}

void EventBase::Off(const std::string& event_name, const EventHandler& callback) {
    auto it = subscribers.find(event_name);
    if (it == subscribers.end()) return;
    const HandlerList& list = *it->second;
    auto pos = std::find(list.begin(), list.end(), callback);
    if (pos == list.end()) return;
    auto next = std::make_shared<HandlerList>(list);
    // The position is carried over as an index, because pos belongs to the old list and cannot be
    // used on the copy.
    next->erase(next->begin() + (pos - list.begin()));
    it->second = std::move(next);
}

void EventBase::Emit(const std::string& event_name, const EventParams* params) {
    auto it = subscribers.find(event_name);
    if (it == subscribers.end()) return;
    // A handler removed during this emission is therefore still called in it.
    std::shared_ptr<const HandlerList> snapshot = it->second;
    // A handler may release the last owner of this object; keep it until the
    // emission has finished.
    std::shared_ptr<EventBase> self = weak_from_this().lock();
    for (const EventHandler& h : *snapshot)
        h(this, params);
}

size_t EventBase::SubscriberCount(const std::string& event_name) const {
    auto it = subscribers.find(event_name);
    return it == subscribers.end() ? 0 : it->second->size();
}
