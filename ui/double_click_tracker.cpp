/*
 * Holds a key's first click in a shared map until a later call brings a second click or finds the
 * timeout passed, then runs the matching callback.
 */
#include "ui/double_click_tracker.h"

#include "ui/gui_state.h"

std::map<std::string, DoubleClickTracker::Pending> DoubleClickTracker::lastClickTime;

void DoubleClickTracker::Update(const std::string& key, bool clicked,
                                const std::function<void()>& onClickFn,
                                const std::function<void()>& onDblClickFn) {
    double now = GuiState::Time();
    std::int64_t frame = GuiState::FrameCount();
    auto it = lastClickTime.find(key);
    // A control left undrawn for a frame has gone with its pending click.
    if (it != lastClickTime.end() && frame - it->second.lastFrame > 1) {
        // Last drawn in frame 10: a call in 11 keeps the click, one in 12 drops it.
        lastClickTime.erase(it);
        it = lastClickTime.end();
    }
    if (it == lastClickTime.end()) {
        if (clicked) lastClickTime[key] = {now, frame};
        return;
    }
    it->second.lastFrame = frame;
    if (clicked) {
        // Erased before the callback, which may itself change the map and invalidate `it`.
        lastClickTime.erase(it);
        if (onDblClickFn) onDblClickFn();
    } else if (now - it->second.clickTime > dblClickTimeout) {
        lastClickTime.erase(it);
        if (onClickFn) onClickFn();
    }
}
