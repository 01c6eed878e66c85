#pragma once
// Tells a single click from a double click on the same key. The records of
// first clicks are shared by all trackers. GUI thread only.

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
    virtual void Update(const std::string& key, bool clicked,
                        const std::function<void()>& onClickFn,
                        const std::function<void()>& onDblClickFn);
    static void ForgetAll() { lastClickTime.clear(); }

    float dblClickTimeout;

private:
    static std::map<std::string, double> lastClickTime;
};
