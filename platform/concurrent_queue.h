#pragma once
// A first-in-first-out queue that any thread may fill and drain.

#include <deque>
#include <mutex>
#include <optional>

namespace platform {

template <typename T> class ConcurrentQueue {
public:
    void Push(T value) {
        std::scoped_lock guard(lock);
        items.push_back(std::move(value));
    }
    std::optional<T> TryPop() {
        std::scoped_lock guard(lock);
        if (items.empty()) return std::nullopt;
        T v = std::move(items.front());
        items.pop_front();
        return v;
    }
    // The first item without removing it.
    std::optional<T> Peek() const {
        std::scoped_lock guard(lock);
        if (items.empty()) return std::nullopt;
        return items.front();
    }
    bool Empty() const {
        std::scoped_lock guard(lock);
        return items.empty();
    }
    size_t Size() const {
        std::scoped_lock guard(lock);
        return items.size();
    }
    // Runs `f` on the items (a std::deque<T>&) under the queue's lock, for
    // changes beyond one push or pop; keep it short.
    template <typename F> auto Locked(F&& f) {
        std::scoped_lock guard(lock);
        return f(items);
    }
    void Clear() {
        std::scoped_lock guard(lock);
        items.clear();
    }

private:
    mutable std::mutex lock;
    std::deque<T> items;
};

}  // namespace platform
