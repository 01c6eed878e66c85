// Stacking, the measurement cache and its screen-size check, self-alignment,
// sliding, scrolling and the current scroll tracker.

#include <gtest/gtest.h>

#include "platform/scene.h"
#include "tests/support/ui_harness.h"
#include "ui/dialog_manager.h"
#include "ui/gui_state.h"
#include "ui/layout_manager.h"
#include "ui/quor_ui_layout.h"
#include "ui/quor_ui_spacer.h"

using platform::Rect;

namespace {

// A child of a fixed size that records the rectangles it is given.
struct Recorder {
    // Kept in call order, with drawing and measuring apart, so an index into drawn is the child's
    // position in the stack when a test draws once.
    std::vector<Rect> drawn, measured;
    std::shared_ptr<QuorUICustom> make(float w, float h,
                                       UIControlAlignment a = UIControlAlignment::Left) {
        // The callback holds a pointer to this recorder, so the recorder must stay alive and in
        // place for as long as its children are rendered.
        auto c = std::make_shared<QuorUICustom>([this, w, h](Rect r, bool draw) {
            (draw ? drawn : measured).push_back(r);
            // The child answers with its own size at origin 0, whatever rectangle it was offered;
            // the layout does the placing.
            return Rect{0, 0, w, h};
        });
        c->setAlignment(a);
        return c;
    }
};

class LayoutTest : public ::testing::Test {
protected:
    void SetUp() override { uitest::ResetToolkitState(); }
    void TearDown() override { uitest::ResetToolkitState(); }
    // The cache test moves this clock by hand to choose how old a measurement is.
    platform::Scene scene{platform::Scene::Clock::Virtual};
};

TEST_F(LayoutTest, VerticalStackTakesBottomAlignedChildrenFromTheFarEndOnlyWhenDrawing) {
    Recorder rec;
    QuorUILayout layout;
    layout.addChildren(
        {rec.make(100, 20), rec.make(100, 30, UIControlAlignment::Bottom), rec.make(100, 10)});
    // The first child takes 20 from the top, leaving 20 to 100. The bottom child is offered all of
    // that and takes 30 from the far end, leaving 20 to 70 for the third. A child is offered the
    // whole remainder, not a rectangle of its own size.
    Rect drawnUnion = layout.renderChildControls({0, 0, 100, 100}, true);
    ASSERT_EQ(rec.drawn.size(), 3u);
    EXPECT_EQ(rec.drawn[0], (Rect{0, 0, 100, 100}));
    EXPECT_EQ(rec.drawn[1], (Rect{0, 20, 100, 80}));
    // The third child sits directly below the first; the second holds 70..100.
    EXPECT_EQ(rec.drawn[2], (Rect{0, 20, 100, 50}));
    // The union reaches down to 100 because the bottom child holds the far end, although the
    // children need only 60 between them.
    EXPECT_EQ(drawnUnion, (Rect{0, 0, 100, 100}));

    // Measuring stacks the children in order and ignores the bottom alignment: 20 + 30 + 10 = 60.
    // Were the far end used here as well, the layout would report all the height it was offered
    // instead of the height it needs.
    Rect measuredUnion = layout.renderChildControls({0, 0, 100, 100}, false);
    ASSERT_EQ(rec.measured.size(), 3u);
    EXPECT_EQ(rec.measured[1].y, 20);
    EXPECT_EQ(rec.measured[2].y, 50);
    EXPECT_EQ(measuredUnion, (Rect{0, 0, 100, 60}));
}

TEST_F(LayoutTest, HorizontalStackTakesRightAlignedChildrenFromTheRight) {
    Recorder rec;
    QuorUILayout layout;
    layout.setDirection(UILayoutDirection::Horiz);
    layout.addChildren(
        {rec.make(30, 10), rec.make(40, 10, UIControlAlignment::Right), rec.make(20, 10)});
    // The row spans x 10 to 210. The first child takes 30, so the rest is 40 to 210, 170 wide; the
    // right-aligned one takes 40 from the end, which leaves 130.
    layout.renderChildControls({10, 0, 200, 50}, true);
    EXPECT_EQ(rec.drawn[1], (Rect{40, 0, 170, 50}));
    EXPECT_EQ(rec.drawn[2], (Rect{40, 0, 130, 50}));  // right edge pulled in to 170
}

TEST_F(LayoutTest, RemainingRectangleNeverTurnsInsideOut) {
    Recorder rec;
    QuorUILayout layout;
    layout.setDirection(UILayoutDirection::Horiz);
    layout.addChildren({rec.make(150, 10), rec.make(10, 10)});
    layout.renderChildControls({0, 0, 100, 50}, true);
    // The first child is 50 wider than the layout, so the remaining width would be -50; it is held
    // at 0.
    EXPECT_EQ(rec.drawn[1].width, 0);
    // The start still moves on by the child's full width and is not pulled back to the layout's
    // right edge at 100.
    EXPECT_EQ(rec.drawn[1].x, 150);
}

TEST_F(LayoutTest, EmptyLayoutIsAnEmptyRectangle) {
    QuorUILayout layout;
    // Without children the offered origin (5, 5) does not show in the result either.
    EXPECT_EQ(layout.renderControl({5, 5, 100, 100}, true), (Rect{0, 0, 0, 0}));
}

TEST_F(LayoutTest, MeasurementIsCachedForItsDurationAndRedoneAfterAScreenChange) {
    QuorUILayout layout;
    auto wide = std::make_shared<QuorUISpacer>();  // fills whatever it is given
    layout.addChild(wide);
    EXPECT_EQ(layout.renderControl({0, 0, 300, 40}, false).width, 300);
    scene.Step(0.5);
    // The offered width has changed to 120, so an answer of 300 can only be the stored
    // measurement.
    EXPECT_EQ(layout.renderControl({0, 0, 120, 40}, false).width, 300);
    EXPECT_EQ(GuiState::boundingRectCacheHits, 1);
    // The clock does not move between the last call and the next, so the new screen size alone
    // must force the measurement to be redone.
    GuiState::screenRect = {0, 0, 1024, 768};
    EXPECT_EQ(layout.renderControl({0, 0, 120, 40}, false).width, 120);
    // Now the entry is too old while the screen stays the same, which tests the other reason to
    // measure again.
    scene.Step(1.1);
    EXPECT_EQ(layout.renderControl({0, 0, 90, 40}, false).width, 90);
    // The three misses are the first call, the screen change and the expiry.
    EXPECT_EQ(GuiState::boundingRectCacheMisses, 3);
}

TEST_F(LayoutTest, CacheDurationReachesNestedLayoutsAtAnyDepth) {
    auto deepest = std::make_shared<QuorUILayout>();
    auto spacer = std::make_shared<QuorUISpacer>();
    deepest->addChild(spacer);
    auto middle = std::make_shared<QuorUILayout>();
    middle->addChild(deepest);
    QuorUILayout top;
    top.addChild(middle);
    // The whole tree is built before this call, and the value must pass through two levels of
    // layouts down to the spacer, which is not a layout itself.
    top.setRectCacheMaxDuration(0, true);
    EXPECT_EQ(middle->rectCacheMaxDuration, 0);
    EXPECT_EQ(deepest->rectCacheMaxDuration, 0);
    EXPECT_EQ(spacer->rectCacheMaxDuration, 0);
}

TEST_F(LayoutTest, SelfAlignmentPlacesTheBlock) {
    struct Case {
        const char* name;
        UIControlAlignment align;
        Rect expectedBlock;  // where the child is drawn
        Rect expectedResult;
    };
    // The drawn block is in the caller's coordinates, while the result is relative to the offered
    // rectangle. For "right", 10 + 200 - 50 = 160 is drawn and 150 returned; for "centre", 10 +
    // (200 - 50) / 2 = 85 and 75; for "bottom", 20 + 100 - 30 = 90 and 70. Alignment shrinks the
    // block along its own axis only, so "right" keeps the height of 100 and "bottom" the width of
    // 200.
    const Case cases[] = {
        {"left", UIControlAlignment::Left, {10, 20, 200, 100}, {0, 0, 50, 30}},
        {"right", UIControlAlignment::Right, {160, 20, 50, 100}, {150, 0, 50, 30}},
        {"centre", UIControlAlignment::Center, {85, 20, 50, 100}, {75, 0, 50, 30}},
        {"bottom", UIControlAlignment::Bottom, {10, 90, 200, 30}, {0, 70, 50, 30}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder rec;
        QuorUILayout layout;
        layout.setAlignment(c.align);
        layout.addChild(rec.make(50, 30));
        Rect result = layout.renderControl({10, 20, 200, 100}, true);
        ASSERT_EQ(rec.drawn.size(), 1u);
        EXPECT_EQ(rec.drawn[0], c.expectedBlock);
        EXPECT_EQ(result, c.expectedResult);
    }
}

TEST_F(LayoutTest, AnimatedLayoutSlidesAFifthOfTheWayPerDrawPass) {
    Recorder rec;
    QuorUILayout layout;
    layout.setAnimate(true);
    layout.addChild(rec.make(50, 10));
    // The first draw has no earlier position to slide from, so it lands on its target at once.
    layout.renderControl({0, 100, 200, 300}, true);
    for (int i = 0; i < 3; ++i)
        layout.renderControl({0, 200, 200, 300}, true);
    ASSERT_EQ(rec.drawn.size(), 4u);
    // The target moves from 100 to 200 and each draw covers a fifth of what is left: 100 + 100/5 =
    // 120, 120 + 80/5 = 136, 136 + 64/5 = 148.8.
    const float expected[] = {100, 120, 136, 148.8f};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(rec.drawn[i].y, expected[i], 1e-3);
        // The bottom edge jumps to 200 + 300 = 500 on the first draw after the move. The height
        // therefore shrinks as the top slides down.
        EXPECT_NEAR(rec.drawn[i].yMax(), i == 0 ? 400 : 500, 1e-3);  // the bottom edge stays
    }
}

TEST_F(LayoutTest, ScrollingLayoutDrawsInAContentRectangleNarrowerByTheBar) {
    uitest::Harness h;
    for (bool scroll : {true, false}) {
        SCOPED_TRACE(scroll ? "allowScroll" : "no scroll");
        Recorder rec;
        auto layout = std::make_shared<QuorUILayout>();
        layout->setAllowScroll(scroll);
        for (int i = 0; i < 10; ++i)
            layout->addChild(rec.make(200, 50));
        h.screen = [&](Rect) { LayoutManager::render(layout, {0, 0, 200, 120}); };
        h.Frame();
        ASSERT_GE(rec.drawn.size(), 10u);
        float barWidth = gui::GetSkin()->Find("verticalScrollbar")->fixedWidth;
        // A frame may draw the children more than once, so the last ten records are taken as one
        // complete draw.
        Rect first = rec.drawn[rec.drawn.size() - 10];
        Rect last = rec.drawn.back();
        if (scroll) {
            EXPECT_FLOAT_EQ(first.width, 200 - barWidth - 1);
            EXPECT_EQ(first.y, 0);  // content coordinates inside the scroll view
        } else {
            EXPECT_FLOAT_EQ(first.width, 200);
            // Nine children of 50 lie above the last one, and 450 is far below the 120 the layout
            // was given.
            EXPECT_EQ(last.y, 450);  // drawn past the rectangle
        }
    }
}

TEST_F(LayoutTest, WheelScrollsAndThePositionSurvivesRebuiltTrees) {
    uitest::Harness h;
    auto build = [] {
        auto layout = std::make_shared<QuorUILayout>("ScrollForm", "list");
        layout->setAllowScroll(true);
        for (int i = 0; i < 20; ++i)
            layout->addChild(std::make_shared<QuorUISpacer>(100, 40));
        return layout;
    };
    // A new tree is built for every render, so no layout object can carry the position over; it
    // has to travel through the form state under the form and control names.
    h.screen = [&](Rect) { LayoutManager::render(build(), {0, 0, 200, 200}); };
    h.Frame();
    h.Wheel(50, 50, 3);
    h.Frame();
    // The fallback of -1 makes a value that was never stored fail the check below.
    auto pos = FormStateManager::getFormValueAsVector2("ScrollForm", "list:scrollPos", {-1, -1});
    EXPECT_GT(pos.y, 0);
    // Frames without input must neither reset the position nor move it further.
    h.Frames(2);
    EXPECT_EQ(FormStateManager::getFormValueAsVector2("ScrollForm", "list:scrollPos", {-1, -1}).y,
              pos.y);
}

TEST_F(LayoutTest, WheelGoesToTheInnermostScrollingLayoutUnderThePointer) {
    uitest::Harness h;
    auto inner = std::make_shared<QuorUILayout>();
    inner->setAllowScroll(true);
    for (int i = 0; i < 20; ++i)
        inner->addChild(std::make_shared<QuorUISpacer>(100, 40));
    auto outer = std::make_shared<QuorUILayout>();
    outer->setAllowScroll(true);
    // The inner list sits in a custom child that always reports a height of 100, so the outer
    // layout sees a window of that height and not the 800 of content inside it.
    outer->addChild(std::make_shared<QuorUICustom>([inner](Rect r, bool draw) {
        if (draw) inner->render({r.x, r.y, r.width, 100}, true);
        return Rect{0, 0, r.width, 100};
    }));
    for (int i = 0; i < 20; ++i)
        outer->addChild(std::make_shared<QuorUISpacer>(100, 40));
    h.screen = [&](Rect) { LayoutManager::render(outer, {0, 0, 200, 300}); };
    h.Frame();
    h.Wheel(50, 50, 2);  // over the inner list
    h.Frame();
    EXPECT_GT(inner->currScrollPos.y, 0);
    // The outer list has content to scroll too, so a position of 0 shows that the inner one kept
    // the wheel movement to itself.
    EXPECT_EQ(outer->currScrollPos.y, 0);
    h.Wheel(50, 200, 2);  // below it
    h.Frame();
    EXPECT_GT(outer->currScrollPos.y, 0);
}

TEST_F(LayoutTest, NestedLayoutsKeepTheEnclosingListsTracker) {
    // Widgets in and after a nested layout still see the list's tracker; a
    // nested list uses its own and hands the outer one back when it ends.
    uitest::Harness h;
    std::vector<std::shared_ptr<ScrollTracker>> seen;
    auto probe = [&](float height) {
        // The height is captured by value because the parameter is gone by the time the callback
        // runs.
        return std::make_shared<QuorUICustom>([&seen, height](Rect, bool draw) {
            if (draw) seen.push_back(LayoutManager::getScrollTracker());
            return Rect{0, 0, 100, height};
        });
    };
    auto plain = std::make_shared<QuorUILayout>();
    plain->addChild(probe(20));
    auto nestedList = std::make_shared<QuorUILayout>();
    nestedList->setAllowScroll(true);
    nestedList->addChildren({probe(80), probe(80)});
    auto nestedBox = std::make_shared<QuorUICustom>([nestedList](Rect r, bool draw) {
        if (draw) nestedList->render({r.x, r.y, r.width, 60}, true);
        return Rect{0, 0, r.width, 60};
    });
    auto outer = std::make_shared<QuorUILayout>();
    outer->setAllowScroll(true);
    outer->addChildren({probe(200), plain, probe(20), nestedBox, probe(200)});
    h.screen = [&](Rect) {
        // The screen callback can run several times in a frame; clearing first leaves just the
        // records of the last run.
        seen.clear();
        LayoutManager::render(outer, {0, 0, 200, 150});
        seen.push_back(LayoutManager::getScrollTracker());
    };
    h.Frame();
    // Six probes and the entry added after the render. The content is 500 high in a view of 150,
    // so this also shows that children scrolled out of view are still drawn.
    ASSERT_EQ(seen.size(), 7u);
    // If these trackers were null, the comparisons below could match null against null and prove
    // nothing.
    ASSERT_TRUE(outer->scrollTracker);
    ASSERT_TRUE(nestedList->scrollTracker);
    const char* where[] = {"before the nested layout",
                           "inside it",
                           "after it",
                           "inside the nested list",
                           "inside the nested list",
                           "after the nested list"};
    auto expected = {outer->scrollTracker,      outer->scrollTracker,      outer->scrollTracker,
                     nestedList->scrollTracker, nestedList->scrollTracker, outer->scrollTracker};
    int i = 0;
    for (const auto& e : expected) {
        SCOPED_TRACE(where[i]);
        EXPECT_EQ(seen[i], e);
        ++i;
    }
    EXPECT_EQ(seen.back(), nullptr) << "the root ends with no tracker current";
}

TEST_F(LayoutTest, WithADialogOpenOnlyTheDialogsLayoutTracksTouches) {
    uitest::Harness h;
    auto behind = std::make_shared<QuorUILayout>();
    behind->setAllowScroll(true);
    auto inDialog = std::make_shared<QuorUILayout>();
    inDialog->setAllowScroll(true);
    for (auto& l : {behind, inDialog})
        for (int i = 0; i < 10; ++i)
            l->addChild(std::make_shared<QuorUISpacer>(100, 50));
    // The dialog is opened without a tree, since the screen callback renders the dialog's layout
    // itself; what matters here is that a dialog is active.
    DialogManager::SetActiveDialog("d", QuorUIControlPtr{}, 400, nullptr, true);
    h.screen = [&](Rect) {
        LayoutManager::render(behind, {0, 0, 200, 100});
        LayoutManager::renderDialog(inDialog, {0, 0, 200, 100}, {300, 200});
    };
    h.Frame();
    EXPECT_FALSE(behind->scrollTracker);
    ASSERT_TRUE(inDialog->scrollTracker);
    // The tracker's rectangle is moved by the offset passed to renderDialog: (0, 0) becomes (300,
    // 200), with the size unchanged.
    EXPECT_EQ(inDialog->scrollTracker->rect, (Rect{300, 200, 200, 100}));
}

}  // namespace
