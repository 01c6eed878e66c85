/*
 * Turns touches inside a rectangle into scroll distances with momentum, or into sideways swipes
 * that spring back. The rectangle and the collected movement are in screen pixels, and results are
 * divided by the GUI scale on the way out. Touches are read during Repaint, so the several passes
 * of a frame don't count the same movement repeatedly.
 */
#include "ui/scroll_tracker.h"

#include <cmath>

#include "ui/gui/gui.h"
#include "ui/gui_scaler.h"
#include "ui/gui_state.h"
#include "ui/layout_manager.h"

using platform::TouchPhase;

namespace {
// Touches with a shorter time step carry no usable speed.
constexpr float kMinTouchStepSecs = 0.001f;
// A touch held longer than this is a scroll, not a tap.
constexpr double kTapSecs = 0.25;

bool repaint() {
    return gui::CurrentEventType() == platform::EventType::Repaint;
}

// Movement of one touch normalised to one frame.
platform::Vec2 perFrame(const platform::Touch& t) {
    // A move of 12 pixels in 0.03 s, seen in a frame of 0.015 s, counts as 6. Callers check
    // deltaTime first, which keeps the division away from zero.
    float k = static_cast<float>(GuiState::DeltaTime()) / t.deltaTime;
    return {t.deltaPosition.x * k, t.deltaPosition.y * k};
}
}  // namespace

// At scale 2, (10, 20, 100, 50) is stored as (20, 40, 200, 100).
void ScrollTracker::setRect(platform::Rect r) {
    float s = GUIScaler::scale;
    rect = {r.x * s, r.y * s, r.width * s, r.height * s};
}

void ScrollTracker::drawDebugRect(platform::Color colour) {
    float s = GUIScaler::scale;
    LayoutManager::drawDebugRect({rect.x / s, rect.y / s, rect.width / s, rect.height / s}, colour);
}

void ScrollTracker::drawDebugRect() {
    drawDebugRect(platform::Color::Blue());
}

bool ScrollTracker::counts(const platform::Touch& t) const {
    // Touch y runs upwards from the bottom and the rectangle's y downwards: on a screen 1000 high,
    // 900 becomes 100.
    return rect.contains({t.position.x, platform::input::ScreenHeightPixels() - t.position.y});
}

bool ScrollTracker::IsScrolling() {
    if (std::fabs(yDelta) >= 10) return true;
    // A start time of 0 means that no touch is being timed.
    return touchStartTime > 0 && GuiState::FixedTime() > touchStartTime + kTapSecs;
}

float ScrollTracker::getYDelta() {
    // Raising the rate to the elapsed time makes the slowdown independent of the frame rate.
    float decay = std::pow(frictionRate, static_cast<float>(GuiState::DeltaTime()));
    float d;
    const auto& touches = platform::input::Touches();
    if (!repaint()) {
        d = yDelta;
    } else if (touches.empty()) {
        // With no finger down, the smoothed movement carries on and shrinks until it is 0.1 pixel
        // or less. Each Repaint call takes one such step, so a second call in the same pass would
        // slow it twice.
        yDelta = lastYDelta;
        d = yDelta;
        lastYDelta = std::fabs(d) > 0.1f ? decay * d : 0;
    } else {
        for (const auto& t : touches) {
            if (!counts(t)) continue;
            if (t.phase == TouchPhase::Began) touchStartTime = GuiState::FixedTime();
            if (t.phase == TouchPhase::Moved && t.deltaTime > kMinTouchStepSecs)
                yDelta += perFrame(t).y;
            // A lifted finger ends the touch, so later taps count as taps again.
            if (t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled) touchStartTime = 0;
        }
        d = yDelta;
        // Smoothing keeps one jerky frame from setting the momentum: a steady 10 gives 3, 5.1,
        // then 6.57.
        lastYDelta = 0.7f * lastYDelta + 0.3f * d;
    }
    // Movement is handed out once; the next call starts from zero.
    yDelta = 0;
    return d / GUIScaler::scale;
}

void SwipeTracker::Update(const std::function<void(float)>& xfunc,
                          const std::function<void(float)>&) {
    const auto& touches = platform::input::Touches();
    if (repaint()) {
        for (const auto& t : touches) {
            if (!counts(t)) continue;
            if (t.phase == TouchPhase::Began) {
                touchStartTime = GuiState::FixedTime();
                xDelta = yDelta = 0;
                swiped = false;
            } else if (t.phase == TouchPhase::Moved && t.deltaTime > kMinTouchStepSecs) {
                platform::Vec2 m = perFrame(t);
                xDelta += m.x;
                yDelta += m.y;
            } else if (t.phase == TouchPhase::Ended) {
                touchStartTime = 0;
                xDelta = yDelta = 0;
                swiped = false;
            }
        }
    }
    if (std::fabs(xDelta) > minThreshold) {
        // Follows the finger at half its distance. Both sides of the next test are halved, so at
        // scale 2 and maxThreshold 50, a drag of 120 pixels gives 30, which exceeds 25 and
        // triggers the callback.
        xCurrent = xDelta / GUIScaler::scale * 0.5f;
        if (maxThreshold > 0 && std::fabs(xCurrent) > maxThreshold * 0.5f) {
            // The finger may rest past the threshold for many passes: one call.
            if (xfunc && !swiped) xfunc(xCurrent);
            swiped = true;
            xCurrent = 0;
        }
    } else if (std::fabs(yDelta) > std::fabs(xDelta) * 0.5f) {
        touchStartTime = 0;
        xDelta = yDelta = 0;  // mostly vertical: not a swipe
    }
    if (touches.empty()) {
        xDelta = 0;
        swiped = false;
        // Springs back towards zero, faster with each call: from 2 at rest it goes to 1.5, then
        // 0.5, and the step past zero is cut to exactly 0.
        xSpeed += (-xCurrent >= 0 ? 1.0f : -1.0f) * 0.5f;
        xCurrent += xSpeed;
        if ((xSpeed > 0 && xCurrent >= 0) || (xSpeed < 0 && xCurrent <= 0)) xCurrent = xSpeed = 0;
    }
}
