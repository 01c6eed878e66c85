#pragma once
// Tells a single click from a double click on the same key. The records of
// first clicks are shared by all trackers. GUI thread only.

#include <cstdint>
#include <functional>
#include <map>
#include <string>

class DoubleClickTracker {
public:
    explicit DoubleClickTracker(float timeoutSecs) : dblClickTimeout(timeoutSecs) {}
    virtual ~DoubleClickTracker() = default;

    // Call on every pass that draws the control `key`, with `clicked` true in
    // the pass it was clicked. A single click is reported once the timeout has
    // passed; a second click within it is reported at once as a double click.
    // A first click whose control was not drawn in some frame since is
    // dropped unreported: it belonged to what was shown then.
    virtual void Update(const std::string& key, bool clicked,
                        const std::function<void()>& onClickFn,
                        const std::function<void()>& onDblClickFn);
    // A first click on `key` waits for its second (or its timeout).
    static bool IsPending(const std::string& key) { return lastClickTime.count(key) > 0; }
    static void ForgetAll() { lastClickTime.clear(); }

    float dblClickTimeout;

private:
    struct Pending {
        double clickTime;
        std::int64_t lastFrame;  // the frame that last drew the control
    };
    static std::map<std::string, Pending> lastClickTime;
};
