#pragma once
// Touch gestures: vertical scrolling with momentum (ScrollTracker) and
// horizontal swipes with a spring-back offset (SwipeTracker). Touches come
// from platform/input.h; the area is kept in screen pixels. GUI thread only.

#include <functional>

#include "platform/geometry.h"
#include "platform/input.h"

class ScrollTracker {
public:
    platform::Rect rect;         // tracking area in pixels, y from the top
    float yDelta = 0;            // movement gathered during the current pass
    float lastYDelta = 0;        // smoothed movement per frame; momentum after release
    double touchStartTime = 0;   // fixed-step time the latest touch began; 0 = none
    float frictionRate = 0.25f;  // fraction of momentum left after one second

    virtual ~ScrollTracker() = default;
    // `r` in GUI units; stored multiplied by the GUI scale.
    virtual void setRect(platform::Rect r);
    virtual void drawDebugRect(platform::Color colour);
    virtual void drawDebugRect();
    // A scroll is in progress (a widget under the finger must not react).
    virtual bool IsScrolling();
    // The scroll delta of this pass in GUI units; call once per pass.
    virtual float getYDelta();

protected:
    // The touch lies inside the area.
    bool counts(const platform::Touch& t) const;
};

class SwipeTracker : public ScrollTracker {
public:
    float xDelta = 0;    // horizontal movement since the touch began (pixels)
    float xCurrent = 0;  // current swipe offset (GUI units)
    float xSpeed = 0;    // spring-back speed
    float minThreshold;
    float maxThreshold;
    bool swiped = false;  // xfunc was called for the current touch

    SwipeTracker(float minThresholdPx, float maxThresholdUnits)
        : minThreshold(minThresholdPx), maxThreshold(maxThresholdUnits) {}
    // Call once per GUI event; xfunc receives the swipe offset when it passes
    // the threshold, once per gesture (until the finger lifts). yfunc is
    // never called.
    virtual void Update(const std::function<void(float)>& xfunc,
                        const std::function<void(float)>& yfunc);
};
