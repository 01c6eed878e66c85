// The retained-widget layer: aspect fitting, stacks with flexible and
// switched-off entries, hidden subtrees, deep copies, and a scrolled
// window whose buttons still take the clicks where they are drawn.

#include <gtest/gtest.h>

#include <cmath>

#include "online/retained/canvas.h"
#include "tests/support/ui_harness.h"
#include "ui/gui/gui.h"

namespace {

using namespace retained;

TEST(RetainedLayout, AspectFitting) {
    const Rect area{10, 20, 400, 200};
    struct Case {
        const char* name;
        float ratio;
        AspectMode mode;
        Rect expected;
    };
    // A ratio is width over height. Fitting 4 into 400x200 gives a height of 400 / 4 = 100,
    // centred at y = 20 + (200 - 100) / 2 = 70. Covering with 4 gives a width of 200 * 4 = 800,
    // centred at x = 10 + (400 - 800) / 2 = -190. When the width controls the height, the top edge
    // stays where it is: 400 / 2.5 = 160, still at y = 20.
    const Case cases[] = {
        {"wide into a wide area", 4, AspectMode::FitInParent, {10, 70, 400, 100}},
        {"tall into a wide area", 0.5f, AspectMode::FitInParent, {160, 20, 100, 200}},
        {"wide covering", 4, AspectMode::EnvelopeParent, {-190, 20, 800, 200}},
        {"tall covering", 0.5f, AspectMode::EnvelopeParent, {10, -280, 400, 800}},
        {"width controls height", 2.5f, AspectMode::WidthControlsHeight, {10, 20, 400, 160}},
        {"no fitting", 4, AspectMode::None, area},
        {"a broken ratio keeps the area", 0, AspectMode::EnvelopeParent, area},
        {"an endless ratio keeps the area", INFINITY, AspectMode::FitInParent, area},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FitAspect(area, c.ratio, c.mode), c.expected);
    }
}

TEST(RetainedLayout, StacksShareTheirSpaceAndSkipSwitchedOffEntries) {
    uitest::ResetToolkitState();
    Canvas canvas(gui::LoadSkin("online").skin);
    auto column = std::make_shared<Widget>("column");
    column->flow = Flow::Vertical;
    column->spacing = 10;
    column->padding = {5, 5, 5, 5};
    auto fixed = std::make_shared<Widget>("fixed");
    fixed->layout.preferredHeight = 40;
    auto off = std::make_shared<Widget>("off");
    off->layout.preferredHeight = 500;
    // Two ways to leave a stack are tried: switching off the layout entry here and the widget
    // itself below. Both ask for 500, so counting either by mistake would upset every number that
    // follows.
    off->layout.enabled = false;
    auto hidden = std::make_shared<Widget>("hidden");
    hidden->layout.preferredHeight = 500;
    hidden->activeSelf = false;
    auto flexible = std::make_shared<Widget>("flexible");
    flexible->layout.preferredHeight = 20;
    flexible->layout.flexibleHeight = 1;
    auto narrow = std::make_shared<Widget>("narrow");
    narrow->layout.preferredHeight = 30;
    narrow->maxWidth = 100;
    for (auto& w : {fixed, off, hidden, flexible, narrow})
        column->AddChild(w);
    canvas.Root()->AddChild(column);
    // 120 in all. Three entries make two gaps, so a skipped entry must not bring a gap with it,
    // and the flexible one counts with its preferred 20.
    EXPECT_FLOAT_EQ(column->PreferredHeight(canvas, 300), 5 + 40 + 10 + 20 + 10 + 30 + 5);

    // The column fills the canvas; inside its padding the entries are 290 wide and share a height
    // of 390.
    canvas.ForceUpdateCanvases({0, 0, 300, 400});
    EXPECT_EQ(fixed->rect, (Rect{5, 5, 290, 40}));
    // The flexible entry takes what is left: 390 less the others and the gaps.
    EXPECT_EQ(flexible->rect, (Rect{5, 55, 290, 20 + (390 - 110)}));
    // The flexible entry grew to 300 and ends at 355; after the gap this one starts at 365 and
    // ends at 395, right at the bottom padding. Its x is 5 + (290 - 100) / 2 = 100.
    EXPECT_EQ(narrow->rect, (Rect{100, 365, 100, 30}));  // centred at its widest
    // Switching off a parent leaves the child's own flag alone, so the child comes back as it was
    // when the parent does.
    column->activeSelf = false;
    EXPECT_FALSE(narrow->ActiveInHierarchy());
    EXPECT_TRUE(narrow->activeSelf);
}

TEST(RetainedLayout, ACloneIsADeepCopyWithControlsOfItsOwn) {
    auto row = std::make_shared<Widget>("row");
    row->AddChild(std::make_shared<Label>("txtActivity", "first", "onlineText"));
    auto button = std::make_shared<Button>("go", "Go", "button");
    int presses = 0;
    button->onClick = [&] { ++presses; };
    row->AddChild(button);
    auto copy = row->Clone();
    ASSERT_EQ(copy->Children().size(), 2u);
    EXPECT_EQ(copy->Parent(), nullptr);
    copy->FindAs<Label>("txtActivity")->text = "second";
    EXPECT_EQ(row->FindAs<Label>("txtActivity")->text, "first");
    // A copy with the same serial could not be told apart from the original as a control, so each
    // cloned widget needs a new one.
    EXPECT_NE(copy->Find("go")->Serial(), button->Serial());
    EXPECT_EQ(copy->Find("go")->Parent(), copy.get());
    copy->FindAs<Button>("go")->Press();
    EXPECT_EQ(presses, 1) << "a copied button keeps its action";
    // The local shared pointer keeps the button alive after its removal, so its cleared parent can
    // still be checked.
    row->RemoveChild(button.get());
    EXPECT_EQ(row->Find("go"), nullptr);
    EXPECT_EQ(button->Parent(), nullptr);
}

TEST(RetainedLayout, AScrolledWindowsButtonsTakeTheClicksWhereTheyAreDrawn) {
    uitest::Harness h(500, 300);  // wide enough for a GUI scale of 1
    auto canvas = std::make_shared<Canvas>(gui::LoadSkin("online").skin);
    auto window = std::make_shared<Window>("window");
    window->scrollable = true;
    auto column = std::make_shared<Widget>("column");
    column->flow = Flow::Vertical;
    column->place = Place::Top;
    std::vector<std::string> pressed;
    for (int i = 0; i < 12; ++i) {
        // Appended rather than concatenated: GCC 12 warns falsely on "b" + text.
        std::string name = "b";
        name += std::to_string(i);
        auto b = std::make_shared<Button>(name, "Button " + name, "onlinePrimary");
        // The name is captured by value because it ends with each turn of the loop, while the list
        // is shared by all the buttons.
        b->onClick = [&pressed, name] { pressed.push_back(name); };
        column->AddChild(b);
    }
    window->AddChild(column);
    canvas->Root()->AddChild(window);
    h.screen = [&](platform::Rect r) { canvas->OnGUI(r); };
    // Rectangles are set while the canvas is drawn, so frames must run before any are read.
    h.Frames(2);
    auto* last = canvas->Root()->Find("b11");
    ASSERT_GT(last->rect.yMax(), 300) << "the column is taller than the window";
    EXPECT_LT(last->rect.width, 500) << "the scroll bar keeps its own strip";

    h.Click(100, canvas->Root()->Find("b1")->rect.y + 5);
    EXPECT_EQ(pressed, (std::vector<std::string>{"b1"}));
    h.Wheel(100, 150, 20);  // far down: the view stops at its end
    h.Frames(2);
    float scrolled = window->scrollPosition.y;
    // The furthest scroll position is the content's height less the view's 300, which puts the
    // last button's bottom edge on the window's.
    EXPECT_FLOAT_EQ(scrolled, last->rect.yMax() - 300);
    // A widget's rectangle stays in the content's coordinates while scrolling, so the offset is
    // subtracted to get the place on screen.
    h.Click(100, last->rect.y - scrolled + 5);
    EXPECT_EQ(pressed, (std::vector<std::string>{"b1", "b11"}));
}

}  // namespace
