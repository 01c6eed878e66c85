// Control ids hashed from labels within the id stack, and the one press
// behaviour under every pressable control, driven pass by pass.

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/ui_harness.h"
#include "ui/gui/gui.h"
#include "ui/gui/gui_context.h"

using gui::EventType;
using platform::Rect;

namespace {

// Drives the toolkit's immediate-mode calls one event at a time: a test hands pass() an event type
// and a body, the body asks for ids or press results between the begin and the end of the pass,
// and the checks follow once it has closed. The hot control lives in the toolkit, not in the
// fixture, so it carries over from one pass to the next, which is what lets a press and its
// release be separate passes. For the same reason the state is reset before and after every test.
class GuiIdsTest : public ::testing::Test {
protected:
    void SetUp() override { uitest::ResetToolkitState(); }
    void TearDown() override { uitest::ResetToolkitState(); }

    // Runs `body` in one pass of `type` with the pointer at (x, y) pixels.
    template <class F> void pass(EventType type, F body, float x = 0, float y = 0) {
        platform::GuiEvent e;
        e.type = type;
        // A call that leaves the pointer out puts it at (0, 0), which lies outside the rectangle
        // the press tests use.
        e.pixelPosition = {x, y};
        gui::detail::BeginPass(e, {800, 600});
        body();
        gui::detail::EndPass();
    }
};

TEST_F(GuiIdsTest, IdsFollowLabelsAndScopesNotPositions) {
    std::vector<int> a, b;
    pass(EventType::Layout, [&] {
        a = {gui::GetId("Play"), gui::GetId("Stop"), gui::GetId("Row"), gui::GetId("Row")};
    });
    pass(EventType::Layout, [&] {
        gui::GetId("Inserted before");
        // "Row" is asked for twice in both passes and the pairs must match, so the count of
        // repeats has to start afresh with each pass.
        b = {gui::GetId("Play"), gui::GetId("Stop"), gui::GetId("Row"), gui::GetId("Row")};
    });
    EXPECT_EQ(a, b) << "a control added before the others leaves their ids alone";
    EXPECT_NE(a[2], a[3]) << "two controls with one label in one scope differ";
    EXPECT_NE(a[0], a[1]);

    int plain = 0, scoped3 = 0, scoped4 = 0, again3 = 0, afterPop = 0;
    int hidden = 0, shown = 0, sharedA = 0, sharedB = 0;
    pass(EventType::Layout, [&] {
        plain = gui::GetId("Play");
        gui::PushId(3);
        scoped3 = gui::GetId("Play");
        gui::PopId();
        gui::PushId(4);
        scoped4 = gui::GetId("Play");
        gui::PopId();
        // This is the second "Play" of the outer scope in this pass, so like the second "Row" it
        // has an id of its own. That is why it is compared with scoped4 below and not expected to
        // equal plain.
        afterPop = gui::GetId("Play");
        gui::PushId(3);
        again3 = gui::GetId("Play");
        gui::PopId();
        hidden = gui::GetId("Play##mood1");
        shown = gui::GetId("Play##mood2");
        sharedA = gui::GetId("Stop###transport");
    });
    // Asked for in a separate pass so that it is a first use, as sharedA was; within one pass the
    // rule for repeats could set the two apart.
    pass(EventType::Layout, [&] { sharedB = gui::GetId("Play###transport"); });
    EXPECT_NE(plain, scoped3);
    EXPECT_NE(scoped3, scoped4);
    EXPECT_NE(afterPop, scoped4) << "popping returns to the outer scope";
    EXPECT_NE(again3, scoped3) << "the same scope entered twice in a pass is a second use";
    EXPECT_NE(hidden, shown);
    EXPECT_EQ(sharedA, sharedB) << "\"###\" keeps one id whatever the label shows";
    EXPECT_EQ(gui::VisibleLabel("Play##mood1"), "Play");
    EXPECT_EQ(gui::VisibleLabel("Stop###transport"), "Stop");
    EXPECT_EQ(gui::VisibleLabel("Plain"), "Plain");
}

TEST_F(GuiIdsTest, PressBehaviourByFlags) {
    // Each row: the flags, then the passes (event, pointer inside or not), and
    // how often the behaviour reported a press.
    struct Step {
        EventType type;
        bool inside;
    };
    struct Case {
        const char* name;
        unsigned flags;
        std::vector<Step> steps;
        int pressed;
    };
    const Rect r{10, 10, 100, 40};
    // In the repeat row the press, the layout and the first repaint count, giving 3. The two
    // passes with the pointer outside add nothing, and neither does the release, although it is
    // back inside.
    const Case cases[] = {
        {"press and release inside",
         gui::PressOnRelease,
         {{EventType::MouseDown, true}, {EventType::Repaint, true}, {EventType::MouseUp, true}},
         1},
        {"released outside",
         gui::PressOnRelease,
         {{EventType::MouseDown, true}, {EventType::MouseDrag, false}, {EventType::MouseUp, false}},
         0},
        {"pressed outside, released inside",
         gui::PressOnRelease,
         {{EventType::MouseDown, false}, {EventType::MouseUp, true}},
         0},
        {"repeat: the press and each pass held inside",
         gui::PressRepeat,
         {{EventType::MouseDown, true},
          {EventType::Layout, true},
          {EventType::Repaint, true},
          {EventType::MouseDrag, false},
          {EventType::Repaint, false},
          {EventType::MouseUp, true}},
         3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp runs once for the whole test, so each row needs its own reset.
        uitest::ResetToolkitState();
        int pressed = 0;
        for (const auto& s : c.steps) {
            // The rectangle spans x 10 to 110 and y 10 to 50, so (50, 30) is inside and (400, 400)
            // outside.
            float x = s.inside ? 50 : 400, y = s.inside ? 30 : 400;
            pass(
                s.type,
                [&] {
                    int id = gui::GetId("target");
                    if (gui::PressBehaviour(id, r, c.flags).pressed) ++pressed;
                },
                x, y);
        }
        EXPECT_EQ(pressed, c.pressed);
        EXPECT_EQ(gui::HotControl(), 0) << "the release lets go";
    }
}

TEST_F(GuiIdsTest, HeldControlIsTheOnlyOneHoveredAndADisabledOneNeverPresses) {
    const Rect r{10, 10, 100, 40};
    gui::PressResult first, second;
    pass(
        EventType::MouseDown, [&] { gui::PressBehaviour(gui::GetId("a"), r); }, 50, 30);
    pass(
        EventType::Repaint,
        [&] {
            first = gui::PressBehaviour(gui::GetId("a"), r);
            // Both controls have the same rectangle with the pointer in it, so only the hold on
            // "a" can tell them apart.
            second = gui::PressBehaviour(gui::GetId("b"), r);  // overlapping, not held
        },
        50, 30);
    EXPECT_TRUE(first.held && first.hovered);
    EXPECT_FALSE(second.held || second.hovered);
    // No release pass was sent, so "a" is still hot; without this the disabled part would start
    // with a held control.
    gui::SetHotControl(0);

    int pressed = 0;
    for (EventType t : {EventType::MouseDown, EventType::MouseUp})
        pass(
            t,
            [&] {
                // Set before the behaviour runs in both passes, so neither the press nor the
                // release may count.
                gui::SetEnabled(false);
                if (gui::PressBehaviour(gui::GetId("a"), r).pressed) ++pressed;
            },
            50, 30);
    EXPECT_EQ(pressed, 0);
    EXPECT_EQ(gui::HotControl(), 0);
}

}  // namespace
