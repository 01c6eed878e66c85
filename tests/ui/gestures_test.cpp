// Scroll momentum, tap-or-scroll, swipe thresholds and double-click timing
// on synthetic touches and clicks.

#include <gtest/gtest.h>

#include <cmath>

#include "platform/input.h"
#include "platform/scene.h"
#include "tests/support/ui_harness.h"
#include "ui/double_click_tracker.h"
#include "ui/gui/gui_context.h"
#include "ui/gui_scaler.h"
#include "ui/scroll_tracker.h"

using platform::Touch;
using platform::TouchPhase;

namespace {

// Drives the trackers without a host: each test sets the touches of a frame and then calls the
// tracker itself. The toolkit state is reset on both sides, since input and pass data are shared
// by the process.
class GestureTest : public ::testing::Test {
protected:
    void SetUp() override { uitest::ResetToolkitState(); }
    void TearDown() override { uitest::ResetToolkitState(); }

    // One frame of `dt` with these touches, seen in a pass of `type`.
    void frame(double dt, std::vector<Touch> touches,
               platform::EventType type = platform::EventType::Repaint) {
        // The clock and the input must be set before the pass begins, so that a tracker called
        // after frame() sees the new time step and touches together.
        scene.Step(dt);
        platform::input::FrameInput input;
        input.touches = std::move(touches);
        // Matches the 600 in touch() and the pass size; another height would shift every finger
        // vertically.
        input.screenHeightPixels = 600;
        platform::input::SetFrameInput(input);
        platform::GuiEvent e;
        e.type = type;
        gui::detail::BeginPass(e, {800, 600});
    }
    // A finger at (x, y from the top) in the tracking area.
    static Touch touch(TouchPhase phase, float x, float yTop, float dx = 0, float dy = 0,
                       float step = 1.0f / 60) {
        // Touch positions count from the bottom, so 280 from the top becomes 320, and a finger
        // moving up has a positive dy.
        return {1, {x, 600 - yTop}, {dx, dy}, step, phase};
    }
    platform::Scene scene{platform::Scene::Clock::Virtual};
};

// The first frame returns the full 40, and each later one multiplies by 0.25 to the power of dt,
// so the second gives about 39.09. Falling from 40 to 0.1 takes about 4.3 s, or 260 frames.
TEST_F(GestureTest, FlickKeepsScrollingAndDecaysToAQuarterPerSecond) {
    ScrollTracker tracker;
    tracker.setRect({0, 0, 800, 600});
    tracker.lastYDelta = 40;
    const double dt = 1.0 / 60;
    frame(dt, {});
    EXPECT_FLOAT_EQ(tracker.getYDelta(), 40);
    frame(dt, {});
    EXPECT_NEAR(tracker.getYDelta(), 40 * std::pow(0.25, 1.0 / 60), 1e-3);
    int frames = 0;
    float last = 1;
    // The limit ends the test if the momentum never reaches exactly 0.
    while (frames < 2000) {
        frame(dt, {});
        float d = tracker.getYDelta();
        if (d == 0) break;
        // The smallest step still returned is 0.1 decayed once more, about 0.098; below that the
        // tracker must return 0.
        EXPECT_GT(d, 0.1f * std::pow(0.25f, 1.0f / 60) - 1e-6f);
        last = d;
        ++frames;
    }
    EXPECT_LT(frames, 2000) << "the momentum stops";
    // `last` starts at 1, so this also fails if the scrolling stops at once or while still fast.
    EXPECT_LE(last, 0.2f);
}

TEST_F(GestureTest, MovingFingerScrollsNormalisedToOneFrame) {
    ScrollTracker tracker;
    tracker.setRect({0, 0, 400, 600});
    frame(1.0 / 30, {touch(TouchPhase::Began, 100, 300)});
    EXPECT_EQ(tracker.getYDelta(), 0);
    // 20 px up over a touch step of 1/60 s, seen in a 1/30 s frame: 40 px per frame.
    frame(1.0 / 30, {touch(TouchPhase::Moved, 100, 280, 0, 20, 1.0f / 60)});
    EXPECT_FLOAT_EQ(tracker.getYDelta(), 40);
    // Only part of the movement is kept as momentum: 12 is 0.3 of the 40 scrolled in this frame.
    EXPECT_FLOAT_EQ(tracker.lastYDelta, 12);
    frame(1.0 / 30, {touch(TouchPhase::Moved, 500, 280, 0, 20)});  // outside the area
    EXPECT_EQ(tracker.getYDelta(), 0);
}

// The finger never moves here, so only the time it is held decides whether it counts as scrolling.
TEST_F(GestureTest, TapIsNotAScrollButAHeldTouchIs) {
    struct Case {
        const char* name;
        double heldSecs;
        bool scrolling;
    };
    for (const Case& c : {Case{"tap of 0.1 s", 0.1, false}, Case{"hold of 0.4 s", 0.4, true}}) {
        SCOPED_TRACE(c.name);
        ScrollTracker tracker;
        tracker.setRect({0, 0, 800, 600});
        frame(0.02, {touch(TouchPhase::Began, 10, 10)});
        tracker.getYDelta();
        for (double t = 0; t < c.heldSecs; t += 0.02) {
            frame(0.02, {touch(TouchPhase::Stationary, 10, 10)});
            // Called for its side effect: the tracker reads the touches in getYDelta, so skipping
            // a frame would hide that touch from it.
            tracker.getYDelta();
        }
        EXPECT_EQ(tracker.IsScrolling(), c.scrolling);
        frame(0.02, {touch(TouchPhase::Ended, 10, 10)});
        tracker.getYDelta();
        frame(0.5, {});
        EXPECT_FALSE(tracker.IsScrolling()) << "a lifted finger no longer scrolls";
    }
}

// Below 30 px nothing shows, and from there the offset is half the distance, so 80 gives 40. At
// 120 the limit of 100 is passed: the callback gets 120 / 2 = 60 and the offset returns to 0.
TEST_F(GestureTest, SwipeThresholds) {
    struct Case {
        const char* name;
        float dx, dy;
        bool reaches;
        float offset;
    };
    const Case cases[] = {
        {"120 px at scale 1 reaches the callback", 120, 0, true, 0},
        {"80 px shows an offset of 40", 80, 0, false, 40},
        {"20 px stays below the minimum", 20, 0, false, 0},
        {"mostly vertical never swipes", 20, 90, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SwipeTracker swipe(30, 100);
        swipe.setRect({0, 0, 800, 600});
        std::vector<float> calls;
        auto x = [&](float v) { calls.push_back(v); };
        frame(1.0 / 60, {touch(TouchPhase::Began, 100, 300)});
        swipe.Update(x, nullptr);
        frame(1.0 / 60, {touch(TouchPhase::Moved, 100 + c.dx, 300 - c.dy, c.dx, c.dy)});
        swipe.Update(x, nullptr);
        EXPECT_EQ(!calls.empty(), c.reaches);
        if (c.reaches) {
            EXPECT_FLOAT_EQ(calls[0], 60);
        }
        EXPECT_FLOAT_EQ(swipe.xCurrent, c.offset);
        if (c.dy > c.dx) {
            EXPECT_EQ(swipe.xDelta, 0) << "the swipe state resets";
        }
    }
}

// The finger stays 120 px from its start, past the limit of 100, for ten more frames, yet the
// callback runs once. Lifting it arms the tracker again, so the total equals the gesture number.
TEST_F(GestureTest, HeldSwipeCallsItsHandlerOncePerGesture) {
    SwipeTracker swipe(30, 100);
    swipe.setRect({0, 0, 800, 600});
    int calls = 0;
    auto x = [&](float) { ++calls; };
    for (int gesture = 1; gesture <= 2; ++gesture) {
        SCOPED_TRACE(gesture);
        frame(1.0 / 60, {touch(TouchPhase::Began, 100, 300)});
        swipe.Update(x, nullptr);
        frame(1.0 / 60, {touch(TouchPhase::Moved, 220, 300, 120, 0)});
        swipe.Update(x, nullptr);
        for (int i = 0; i < 10; ++i) {
            frame(1.0 / 60, {touch(TouchPhase::Stationary, 220, 300)});
            swipe.Update(x, nullptr);
            // Input passes of the same frame see the same state again.
            swipe.Update(x, nullptr);
        }
        EXPECT_EQ(calls, gesture);
        frame(1.0 / 60, {touch(TouchPhase::Ended, 220, 300)});
        swipe.Update(x, nullptr);
        frame(1.0 / 60, {});
        swipe.Update(x, nullptr);
    }
}

// With no finger down the offset eases back over several frames. The loop compares with exactly 0,
// so the tracker has to land on it and not merely come close.
TEST_F(GestureTest, SwipeOffsetSpringsBackWhenTheFingerLifts) {
    SwipeTracker swipe(30, 100);
    swipe.xCurrent = 40;
    int passes = 0;
    while (swipe.xCurrent != 0 && passes < 100) {
        frame(1.0 / 60, {});
        swipe.Update(nullptr, nullptr);
        ++passes;
    }
    EXPECT_EQ(swipe.xCurrent, 0);
    EXPECT_EQ(swipe.xSpeed, 0);
    // More than 5 passes shows a gradual return and not a jump; fewer than 20 keeps it under a
    // third of a second.
    EXPECT_GT(passes, 5);
    EXPECT_LT(passes, 20);
}

// A click is held back for 0.5 s in case a second follows. At 0.3 s apart the pair becomes one
// double click and no single; at 0.6 s the first has already been reported, so both count as
// singles.
TEST_F(GestureTest, DoubleClickTiming) {
    struct Case {
        const char* name;
        double gapSecs;
        int singles, doubles;
    };
    for (const Case& c : {Case{"0.3 s apart", 0.3, 0, 1}, Case{"0.6 s apart", 0.6, 2, 0}}) {
        SCOPED_TRACE(c.name);
        // Click state is shared and kept by element name, so the second case would otherwise see
        // the clicks of the first.
        DoubleClickTracker::ForgetAll();
        platform::Scene clock(platform::Scene::Clock::Virtual);
        DoubleClickTracker tracker(0.5f);
        int singles = 0, doubles = 0;
        std::vector<double> singleTimes;
        auto onClick = [&] {
            ++singles;
            singleTimes.push_back(clock.Time());
        };
        auto onDouble = [&] { ++doubles; };
        const double dt = 0.05;
        std::vector<double> clicks = {0.1, 0.1 + c.gapSecs};
        for (double t = 0; t < 2.0; t += dt) {
            clock.Step(dt);
            // The clock reads t + dt after the step, so a click at 0.1 falls on 0.15. The
            // half-step tolerance picks that step despite rounding.
            bool clicked = false;
            for (double at : clicks)
                clicked |= std::fabs(clock.Time() - at - dt) < dt / 2;
            // Runs on steps without a click too, because a single click is only reported once its
            // wait is over.
            tracker.Update("element", clicked, onClick, onDouble);
        }
        EXPECT_EQ(singles, c.singles);
        EXPECT_EQ(doubles, c.doubles);
        // Pairs each single with its click, so clicks seen at 0.15 and 0.75 are due near 0.65 and
        // 1.25. With a double click the list is empty and nothing is checked.
        for (size_t i = 0; i < singleTimes.size(); ++i)
            EXPECT_NEAR(singleTimes[i] - (clicks[i] + dt), 0.5, dt + 1e-9)
                << "reported about 0.5 s after its click";
    }
}

}  // namespace
