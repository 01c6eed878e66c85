#pragma once
// Named events with synchronous handlers, the base of the soundset model's
// objects (soundsets, elements, samples, catalogue entries). Main thread only.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

class EventBase;

// The payload of an event: a table from text keys to the objects concerned
// ("sample", "element", "chapter"). A value keeps its object alive while the
// table does when that object is shared-owned, and merely refers to it
// otherwise.
class EventParams {
public:
    EventParams() = default;
    EventParams(std::string_view key, EventBase* object) { Set(key, object); }

    void Set(std::string_view key, EventBase* object);
    EventBase* Get(std::string_view key) const;
    // The object under `key` as a T, or null when absent or of another type.
    template <class T> T* Get(std::string_view key) const { return dynamic_cast<T*>(Get(key)); }
    bool Has(std::string_view key) const { return Get(key) != nullptr; }

private:
    std::vector<std::pair<std::string, std::shared_ptr<EventBase>>> entries;
};

// One subscribed handler. Its identity is the pair (receiving object, handler
// operation): two handlers made for the same receiver and operation are equal.
class EventHandler {
public:
    using Fn = std::function<void(EventBase* sender, const EventParams* params)>;

    // A member operation of `receiver`, e.g. Of<&Chapter::OnElementStarted>(this).
    // Virtual operations dispatch to the receiver's override.
    template <auto Method, class T> static EventHandler Of(T* receiver);

    // Any callable, identified by (receiver, operation); `operation` is the
    // address of anything that names the handler uniquely.
    static EventHandler Function(const void* receiver, const void* operation, Fn fn);

    bool operator==(const EventHandler& o) const {
        return receiver == o.receiver && operation == o.operation;
    }
    // Calls the handler unless its receiver, once shared-owned, is gone.
    void operator()(EventBase* sender, const EventParams* params) const;

private:
    template <class M> struct MemberClass;
    template <class C, class R, class... A> struct MemberClass<R (C::*)(A...)> { using type = C; };
    template <auto Method> static inline const char tag = 0;

    const void* receiver = nullptr;
    const void* operation = nullptr;
    Fn fn;
    std::weak_ptr<const EventBase> alive;  // set when the receiver is shared-owned
    bool tracked = false;
};

class EventBase : public std::enable_shared_from_this<EventBase> {
public:
    EventBase() = default;
    EventBase(const EventBase&) = delete;
    EventBase& operator=(const EventBase&) = delete;
    virtual ~EventBase() = default;

    // Appends `callback` to the handlers of `event_name` unless an equal
    // handler is there already.
    virtual void On(const std::string& event_name, const EventHandler& callback);
    // Removes the handler equal to `callback`, if subscribed.
    virtual void Off(const std::string& event_name, const EventHandler& callback);
    // Calls the handlers of `event_name` in subscription order with (this,
    // params). Subscriptions changed by a handler take effect from the next
    // emission: the list is a snapshot taken when the emission starts.
    virtual void Emit(const std::string& event_name, const EventParams* params);
    virtual void Emit(const std::string& event_name) { Emit(event_name, nullptr); }

    // Number of handlers of `event_name` (0 when it has none).
    size_t SubscriberCount(const std::string& event_name) const;

private:
    using HandlerList = std::vector<EventHandler>;
    // Lists are replaced, never changed in place, so an emission can hold on
    // to the list it started with.
    std::map<std::string, std::shared_ptr<const HandlerList>, std::less<>> subscribers;
};

template <auto Method, class T> EventHandler EventHandler::Of(T* receiver) {
    using C = typename MemberClass<decltype(Method)>::type;
    static_assert(std::is_base_of_v<C, T>, "the handler must be an operation of the receiver");
    C* self = receiver;
    EventHandler h;
    h.receiver = self;  // as the operation's class sees it, the same for every caller
    h.operation = &tag<Method>;
    h.fn = [self](EventBase* sender, const EventParams* params) {
        (self->*Method)(sender, params);
    };
    if constexpr (std::is_base_of_v<EventBase, T>) {
        h.alive = static_cast<const EventBase*>(receiver)->weak_from_this();
        h.tracked = !h.alive.expired();
    }
    return h;
}
