/*
 * Holds the time of each key's first click until a second click pairs with it or the timeout turns
 * it into a single click.
 */
#include "ui/double_click_tracker.h"

#include "ui/gui_state.h"

std::map<std::string, double> DoubleClickTracker::lastClickTime;

void DoubleClickTracker::Update(const std::string& key, bool clicked,
                                const std::function<void()>& onClickFn,
                                const std::function<void()>& onDblClickFn) {
    double now = GuiState::Time();
    auto it = lastClickTime.find(key);
    if (it == lastClickTime.end()) {
        if (clicked) lastClickTime[key] = now;
        return;
    }
    if (clicked) {
        // Erased before the callback runs, since a callback calling ForgetAll would leave `it`
        // dangling.
        lastClickTime.erase(it);
        if (onDblClickFn) onDblClickFn();
    } else if (now - it->second > dblClickTimeout) {
        lastClickTime.erase(it);
        if (onClickFn) onClickFn();
    }
}
