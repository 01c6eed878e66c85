// Control sizing by mode, minimum and maximum, alignment, style lookup,
// alpha, and clicks and drags of draggable controls.

#include <gtest/gtest.h>

#include <functional>

#include "platform/log.h"

#include <SDL2/SDL.h>

#include "tests/support/ui_harness.h"
#include "ui/layout_manager.h"
#include "ui/quor_ui_layout.h"
#include "ui/quor_ui_spacer.h"
#include "ui/quor_ui_widget.h"

using platform::Rect;

namespace {

// Builds an unshared style with the same margin on all four sides. A fixed size of 0 sets none, so
// that axis is left to the stretch flag.
platform::Style makeStyle(float margin, bool stretchW, float fixedW, bool stretchH = false,
                          float fixedH = 0) {
    auto s = std::make_shared<platform::GuiStyle>();
    s->name = "test";
    s->margin = {margin, margin, margin, margin};
    s->stretchWidth = stretchW;
    s->fixedWidth = fixedW;
    s->stretchHeight = stretchH;
    s->fixedHeight = fixedH;
    return s;
}

// One call of getBounds: `setup` changes a fresh control that already has `style`, and `given` is
// the space offered to it. `useAlignment` is true as when drawing and false as when measuring,
// which changes both the position and whether a fixed size is cut to the space.
struct BoundsCase {
    const char* name;
    std::function<void(QuorUIControl&)> setup;
    platform::Style style;
    Rect given;
    bool useAlignment;
    Rect expected;
};

// Margins come off first: 200x100 with margin 4 leaves 192x92 at (4, 4), and half of a 400 wide
// space is 0.5 * (400 - 8) = 196. A fixed width of 300 stays 300 while measuring but is cut to 192
// when drawing. The maximum is applied after the minimum, so 300 and 100 give 100. Right alignment
// counts from the far edge: 10 + 200 - 5 - 50 = 155.
TEST(ControlSizing, GetBoundsByModeMinimumMaximumAndAlignment) {
    auto stretching = makeStyle(4, true, 0, true);
    auto bare = makeStyle(0, true, 0, true);
    // Centring halves the spare width: 10 + (200 - 100) / 2 = 60. Bottom alignment keeps the
    // margin below the control: 100 - 5 - 30 = 65.
    const BoundsCase cases[] = {
        {"style mode, stretching style fills the rectangle less margins",
         [](QuorUIControl&) {},
         stretching,
         {0, 0, 200, 100},
         true,
         {4, 4, 192, 92}},
        {"style mode, fixed width 120 fits",
         [](QuorUIControl&) {},
         makeStyle(0, false, 120, false, 30),
         {0, 0, 200, 100},
         true,
         {0, 0, 120, 30}},
        {"style mode, fixed width 120 limited by the space",
         [](QuorUIControl&) {},
         makeStyle(4, false, 120, false, 30),
         {0, 0, 100, 100},
         true,
         {4, 4, 92, 30}},
        {"fixed 300 in 200, measuring",
         [](QuorUIControl& c) { c.setWidth(300); },
         stretching,
         {0, 0, 200, 100},
         false,
         {4, 4, 300, 92}},
        {"fixed 300 in 200, drawing",
         [](QuorUIControl& c) { c.setWidth(300); },
         stretching,
         {0, 0, 200, 100},
         true,
         {4, 4, 192, 92}},
        {"percent 0.5 of 400 less margins",
         [](QuorUIControl& c) { c.setWidthByPercent(0.5f); },
         stretching,
         {0, 0, 400, 100},
         true,
         {4, 4, 196, 92}},
        {"minimum 50 raises 30",
         [](QuorUIControl& c) { c.setMinWidth(50).setMaxWidth(350); },
         bare,
         {0, 0, 30, 10},
         false,
         {0, 0, 50, 10}},
        {"between minimum and maximum",
         [](QuorUIControl& c) { c.setMinWidth(50).setMaxWidth(350); },
         bare,
         {0, 0, 200, 10},
         false,
         {0, 0, 200, 10}},
        {"maximum 350 lowers 500",
         [](QuorUIControl& c) { c.setMinWidth(50).setMaxWidth(350); },
         bare,
         {0, 0, 500, 10},
         false,
         {0, 0, 350, 10}},
        {"minimum above maximum yields the maximum",
         [](QuorUIControl& c) { c.setMinWidth(300).setMaxWidth(100); },
         bare,
         {0, 0, 200, 10},
         false,
         {0, 0, 100, 10}},
        {"percent bounds",
         [](QuorUIControl& c) { c.setMinWidthByPercent(0.25f).setMaxWidthByPercent(0.5f); },
         bare,
         {0, 0, 400, 10},
         false,
         {0, 0, 200, 10}},
        {"centre",
         [](QuorUIControl& c) { c.setWidth(100).setAlignment(UIControlAlignment::Center); },
         bare,
         {10, 0, 200, 10},
         true,
         {60, 0, 100, 10}},
        {"right",
         [](QuorUIControl& c) { c.setWidth(50).setAlignment(UIControlAlignment::Right); },
         makeStyle(5, true, 0, true),
         {10, 0, 200, 100},
         true,
         {155, 5, 50, 90}},
        {"right, wider than the rectangle, lands at 0",
         [](QuorUIControl& c) {
             // A width of 150 in a space that ends at 110 would start at -40; the position is held
             // at 0, and the percentage is not cut to the space as a fixed width is.
             c.setWidthByPercent(1.5f).setAlignment(UIControlAlignment::Right);
         },
         bare,
         {10, 0, 100, 10},
         true,
         {0, 0, 150, 10}},
        {"bottom",
         [](QuorUIControl& c) { c.setHeight(30).setAlignment(UIControlAlignment::Bottom); },
         makeStyle(5, true, 0, true),
         {0, 0, 100, 100},
         true,
         {5, 65, 90, 30}},
        {"alignment ignored while measuring",
         [](QuorUIControl& c) { c.setWidth(50).setAlignment(UIControlAlignment::Right); },
         bare,
         {10, 0, 200, 10},
         false,
         {10, 0, 50, 10}},
        {"no style: content size 0",
         [](QuorUIControl& c) { c.setWidthFromContent().setHeightFromContent(); },
         nullptr,
         {0, 0, 100, 100},
         true,
         {0, 0, 0, 0}},
        {"no style: stretching defaults fill",
         [](QuorUIControl&) {},
         nullptr,
         {3, 4, 100, 50},
         true,
         {3, 4, 100, 50}},
    };
    // Each case gets its own control, so no setting carries over from the case before.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QuorUIControl control("label");
        control.setStyle(c.style);
        c.setup(control);
        EXPECT_EQ(control.getBounds(c.given, c.useAlignment), c.expected);
    }
}

// With both sizes taken from the content there is no column to wrap in, so the height is that of
// one line even though word wrap is on and only 80 px are offered.
TEST(ControlSizing, ContentHeightWithWordWrapAndContentWidthUsesOneLine) {
    auto skin = gui::LoadSkin("main");
    // Fatal on failure, because the skin is dereferenced on the next line.
    ASSERT_TRUE(skin.skin) << skin.error;
    auto style = skin.skin->Find("label");
    std::string longText = "A label long enough to wrap over several lines in a narrow column";
    QuorUIControl both(longText, style);
    both.setWidthFromContent().setHeightFromContent().setWordWrap(true);
    Rect r = both.getBounds({0, 0, 80, 500}, true);
    EXPECT_FLOAT_EQ(r.height, style->CalcSize(longText).y);

    // Without setWidthFromContent the width comes from the 80 px offered, so the same text has to
    // wrap.
    QuorUIControl wrapped(longText, style);
    wrapped.setHeightFromContent().setWordWrap(true);
    Rect w = wrapped.getBounds({0, 0, 80, 500}, true);
    // A lower bound and not an exact height, since the number of lines depends on the font.
    EXPECT_GT(w.height, 2 * style->CalcSize(longText).y);
}

// Setting a style by name only drops the resolved style when the name differs; initStyles then
// looks up the new one.
TEST(ControlSizing, SameStyleNameKeepsTheResolvedStyleAndAnotherForcesALookup) {
    QuorUIControl c("x", std::string("button"));
    c.initStyles();
    auto resolved = c.style;
    // Without this check the comparison below would also pass with two null styles.
    ASSERT_TRUE(resolved);
    c.setStyle(std::string("button"));
    EXPECT_EQ(c.style, resolved);
    c.setStyle(std::string("label"));
    EXPECT_FALSE(c.style);
    c.initStyles();
    EXPECT_EQ(c.style->name, "label");
}

// The inner control is drawn with 0.5 and not with the product 0.7 * 0.5 = 0.35, and the alpha is
// back at 1 once render returns.
TEST(ControlSizing, ControlAlphaReplacesTheParentsAlpha) {
    uitest::Harness h;
    // Starts at a value no alpha has, so a control that is never drawn fails the test.
    float seen = -1;
    // The callback is also called with `draw` false to learn its size; only the colour of a
    // drawing call counts.
    auto inner = std::make_shared<QuorUICustom>([&](Rect, bool draw) {
        if (draw) seen = gui::GetColor().a;
        return Rect{0, 0, 10, 10};
    });
    inner->setAlpha(0.5f);
    auto outer = std::make_shared<QuorUILayout>();
    outer->setAlpha(0.7f);
    outer->addChild(inner);
    float after = -1;
    h.screen = [&](Rect screen) {
        LayoutManager::render(outer, screen);
        after = gui::GetColor().a;
    };
    h.Frame();
    EXPECT_FLOAT_EQ(seen, 0.5f);
    EXPECT_FLOAT_EQ(after, 1.0f);
}

// A press and release in one place is a click and no drag; once the pointer has moved, the release
// must not add a click, so the count stays at 1.
TEST(ControlSizing, DraggableControlClicksWithoutDragAndDragsWithoutClick) {
    uitest::Harness h;
    int clicks = 0, drags = 0;
    auto spacer = std::make_shared<QuorUISpacer>(100, 50);
    spacer->enableDrag("item");
    spacer->setOnClick([&] { ++clicks; });
    spacer->setOnDrag([&](QuorUIControl&) { ++drags; });
    auto root = std::make_shared<QuorUILayout>();
    root->addChild(spacer);
    h.screen = [&](Rect screen) { LayoutManager::render(root, screen); };

    h.Click(20, 20);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(drags, 0);

    // The press gets a frame of its own, so the control has taken it before the pointer moves.
    h.MouseDown(20, 20);
    h.Frame();
    // Both moves are queued for one frame, which must bring the drag count to 2.
    h.MouseMove(40, 25, true);
    h.MouseMove(60, 30, true);
    h.Frame();
    h.MouseUp(60, 30);
    h.Frame();
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(drags, 2);
    // The release must also clear the shared drag item, or later controls would still see a drag.
    EXPECT_FALSE(LayoutManager::getDragItem());
}

// Whether setOnClick accepts a handler of type F with click data of type D.
template <class F, class D>
concept ClickDataFits = requires(QuorUIControl c, F f, D d) {
    // Yields false only when the declaration of setOnClick rules the pair out; an error inside its
    // body would stop the compile instead.
    c.setOnClick(f, d);
};

TEST(ControlSizing, TypedClickSettersPassTheClickData) {
    int gotInt = 0;
    std::string gotText;
    int calls = 0;
    QuorUIControl a, b, c, d;
    a.setOnClick([&](int v) { gotInt = v; }, std::size_t{5});
    b.setOnClick(
        [&](const std::string& s) {
            gotText = s;
            return true;
        },
        "mood");
    c.setOnClick([&] { ++calls; });
    // Setting a handler without data must leave this value alone, and the second handler replaces
    // the first: one click gives 10, not 11.
    c.clickData = std::string("kept");
    c.setOnClick([&] { calls += 10; });
    d.setOnClick([&](int v) { gotInt += v; }, 7);
    // `d` is left out because it adds to gotInt: the 5 is checked first, then 5 + 7 = 12.
    for (auto* ctl : {&a, &b, &c})
        ctl->onClick(ctl->clickData, {});
    EXPECT_EQ(gotInt, 5) << "a size_t 5 reaches an int handler as 5";
    EXPECT_EQ(gotText, "mood") << "a string literal reaches a text handler";
    EXPECT_EQ(calls, 10);
    // any_cast throws if the stored type is not exactly std::string.
    EXPECT_EQ(std::any_cast<std::string>(c.clickData), "kept");
    d.onClick(d.clickData, {});
    EXPECT_EQ(gotInt, 12);

    using IntHandler = std::function<void(int)>;
    using TextHandler = std::function<bool(const std::string&)>;
    static_assert(ClickDataFits<IntHandler, long>);
    static_assert(ClickDataFits<TextHandler, const char*>);
    static_assert(!ClickDataFits<TextHandler, int>, "an int is no text");
    static_assert(!ClickDataFits<IntHandler, std::string>, "a text is no int");
}

// Here clickData is replaced after the handler was set, so the kind can only be checked at the
// click. Numbers are converted to int and missing data arrives as 0, while text leaves the handler
// uncalled and writes a log message.
TEST(ControlSizing, ClickDataOfAnotherKindSetLaterIsConvertedOrRefused) {
    struct Case {
        const char* name;
        std::any data;
        int calls;  // of the int handler
        int got;
    };
    const Case cases[] = {
        {"no data", std::any{}, 1, 0},
        {"int", std::any(3), 1, 3},
        {"size_t", std::any(std::size_t{4}), 1, 4},
        {"double", std::any(2.0), 1, 2},
        {"text", std::any(std::string("x")), 0, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // -1 tells a handler that was never called from one called with 0 for missing data.
        int calls = 0, got = -1;
        QuorUIControl ctl;
        ctl.setOnClick([&](int v) {
            ++calls;
            got = v;
        });
        ctl.clickData = c.data;
        platform::LogCapture log;
        ctl.onClick(ctl.clickData, {});
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(got, c.got);
        // The message must appear exactly when the call was refused, so the cases that convert
        // also prove that nothing is logged.
        EXPECT_EQ(log.Contains("click data"), c.calls == 0);
    }
}

}  // namespace
