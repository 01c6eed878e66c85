// Form stacks and value conversions, the layout cache, dialogs and debug
// outlines.

#include <gtest/gtest.h>

#include "platform/log.h"
#include "platform/scene.h"
#include "tests/support/ui_harness.h"
#include "ui/dialog_manager.h"
#include "ui/form_state_manager.h"
#include "ui/layout_manager.h"
#include "ui/quor_ui_layout.h"
#include "ui/quor_ui_spacer.h"

#include "ui/gui_state.h"
#include <SDL2/SDL.h>

using platform::Rect;

namespace {

// Exercises the form state, the layout cache and the dialog state, all reached through static
// calls, so anything one test stores would be visible to the next without the reset on both sides.
// The three meet in several tests: layouts write their scroll position into the form state, when a
// cached one expires or an uncached root is rendered, and opening a dialog sets a flag on the
// layout manager. Tests that depend on age move a virtual clock, and those that need real passes
// draw through the harness.
class ManagersTest : public ::testing::Test {
protected:
    void SetUp() override { uitest::ResetToolkitState(); }
    void TearDown() override { uitest::ResetToolkitState(); }
};

TEST_F(ManagersTest, FormStackPushesPopsAndFallsBackToDefault) {
    EXPECT_EQ(FormStateManager::getCurrForm(), FormName("default"));
    FormStateManager::pushForm("A");
    FormStateManager::pushForm("B");
    // popForm returns the form that is current after the pop, not the one removed. "default" is an
    // entry like the others, so the third pop takes it off and leaves nothing to return.
    EXPECT_EQ(FormStateManager::popForm(), FormName("A"));
    EXPECT_EQ(FormStateManager::popForm(), FormName("default"));
    EXPECT_EQ(FormStateManager::popForm(), std::nullopt);
    // The stack is empty by now, yet a value set without a form name must still land in "default".
    FormStateManager::setFormValue("x", "1");
    EXPECT_TRUE(FormStateManager::keyExists("default", "x")) << "none reads as the default form";
}

TEST_F(ManagersTest, ValueConversions) {
    struct Case {
        const char* name;
        std::function<void()> store;  // nothing stored when empty
        float expectedFloat;
    };
    const Case cases[] = {
        {"missing field", {}, 0},
        {"boxed float 0.5", [] { FormStateManager::setFormValue("f", std::any(0.5f)); }, 0.5f},
        {"text 0.5", [] { FormStateManager::setFormValue("f", "0.5"); }, 0.5f},
        {"boxed double", [] { FormStateManager::setFormValue("f", std::any(0.25)); }, 0.25f},
        {"negative text", [] { FormStateManager::setFormValue("f", "-2.75"); }, -2.75f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every row uses the field "f", so a value left by the row before would hide what this one
        // stores.
        FormStateManager::resetAll();
        if (c.store) c.store();
        EXPECT_FLOAT_EQ(FormStateManager::getFormValueAsFloat("f"), c.expectedFloat);
        // This holds for the row that stores nothing as well: reading a missing field creates it.
        EXPECT_TRUE(FormStateManager::keyExists("f"));
    }
    FormStateManager::resetAll();
    // The "?" separates a missing field, which reads as empty text, from a result of nullopt.
    EXPECT_EQ(FormStateManager::getFormValueAsString("f").value_or("?"), "");
    FormStateManager::getFormValueAsFloat("g");
    EXPECT_EQ(FormStateManager::getFormValueAsString("g").value_or("?"), "0")
        << "the missing field is stored as text";
    EXPECT_EQ(FormStateManager::getFormValueAsInt("h"), 0);
    FormStateManager::setFormValue("h", "42");
    EXPECT_EQ(FormStateManager::getFormValueAsInt("h"), 42);
    FormStateManager::setFormValue("v", std::any(platform::Vec2{1, 2}));
    // A stored value that cannot be given as text yields nullopt, unlike a missing field, which
    // yields empty text.
    EXPECT_EQ(FormStateManager::getFormValueAsString("v"), std::nullopt) << "not a text";
    EXPECT_EQ(FormStateManager::getFormValueAsVector2("v", {0, 0}), (platform::Vec2{1, 2}));
    EXPECT_EQ(FormStateManager::getFormValueAsVector2("w", {3, 4}), (platform::Vec2{3, 4}));
    FormStateManager::setFormValue("Other", "k", "1");
    FormStateManager::clearFormValue("Other", "k");
    EXPECT_FALSE(FormStateManager::keyExists("Other", "k"));
    FormStateManager::resetFormValues("default");
    // "h" was set without a form name while "default" was current, so resetting that form removes
    // it.
    EXPECT_FALSE(FormStateManager::keyExists("h"));
}

TEST_F(ManagersTest, TextThatIsNotANumberReadsAsZeroAndIsReportedOnce) {
    struct Case {
        const char* name;
        const char* text;
        float asFloat;
        int asInt;
        bool reported;
    };
    // The whole text has to be a number once surrounding white space is dropped, so "1.5x" gives 0
    // and not 1.5. "0.5  " is a good float but not an integer, so the integer read gives 0 and
    // that alone causes the report.
    const Case cases[] = {
        {"a toggle's \"true\"", "true", 0, 0, true},
        {"letters", "abc", 0, 0, true},
        {"empty text", "", 0, 0, true},
        {"number then letters", "1.5x", 0, 0, true},
        {"trailing spaces", "0.5  ", 0.5f, 0, true},
        {"leading and trailing spaces", " 7 ", 7, 7, false},
        {"tab and line feed around", "\t3\n", 3, 3, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FormStateManager::resetAll();
        FormStateManager::setFormValue("Panel", "level", c.text);
        // Starts after the value is stored, so what it captures comes from the reads.
        platform::LogCapture log;
        EXPECT_FLOAT_EQ(FormStateManager::getFormValueAsFloat("Panel", "level"), c.asFloat);
        EXPECT_FLOAT_EQ(FormStateManager::getFormValueAsFloat("Panel", "level"), c.asFloat);
        EXPECT_EQ(FormStateManager::getFormValueAsInt("Panel", "level"), c.asInt);
        EXPECT_EQ(log.Contains("Panel"), c.reported);
        // One line for the field, however often it is read.
        std::string text = log.Text();
        // The name may occur once in the log after two float reads and one integer read, so the
        // report is made once per field and not once per kind of read.
        auto first = text.find("level");
        if (c.reported) {
            ASSERT_NE(first, std::string::npos);
            EXPECT_EQ(text.find("level", first + 1), std::string::npos) << text;
        }
    }
    FormStateManager::resetAll();
    FormStateManager::setFormValue("v", std::any(platform::Vec2{1, 2}));
    EXPECT_EQ(FormStateManager::getFormValueAsFloat("v"), 0) << "a value of another kind";
}

TEST_F(ManagersTest, CachedLayoutAgesFromWhenItWasStored) {
    platform::Scene scene(platform::Scene::Clock::Virtual);
    auto layout = std::make_shared<QuorUILayout>("CacheForm", "panel");
    layout->setAllowScroll(true);
    layout->currScrollPos = {0, 77};
    LayoutManager::cacheLayout("moods", layout);
    EXPECT_TRUE(layout->isCached());
    scene.Advance(0.5, 0.1);
    EXPECT_EQ(LayoutManager::getCachedLayout("moods", 1), layout);
    // The entry is now 0.5 + 0.7 = 1.2 old, past the limit of 1. Had the lookup in between renewed
    // it, its age would be 0.7 and it would still be returned.
    scene.Advance(0.7, 0.1);
    EXPECT_EQ(LayoutManager::getCachedLayout("moods", 1), nullptr);
    // An expired lookup also removes the entry, and the scroll position is saved to the form state
    // on the way out.
    EXPECT_EQ(LayoutManager::layoutCache.count("moods"), 0u);
    EXPECT_EQ(FormStateManager::getFormValueAsVector2("CacheForm", "panel:scrollPos", {}).y, 77)
        << "state saved";
    EXPECT_EQ(LayoutManager::getCachedLayout("absent", 1), nullptr);

    LayoutManager::cacheLayout("k", layout);
    LayoutManager::purgeCachedLayout("k");
    // The generous age limit shows that the entry is gone and not merely too old.
    EXPECT_EQ(LayoutManager::getCachedLayout("k", 100), nullptr);
}

TEST_F(ManagersTest, RenderSavesTheStateOfAnUncachedRootOnly) {
    uitest::Harness h;
    for (bool cached : {false, true}) {
        SCOPED_TRACE(cached ? "cached" : "not cached");
        uitest::ResetToolkitState();
        auto layout = std::make_shared<QuorUILayout>("RootForm", "list");
        layout->setAllowScroll(true);
        layout->addChild(std::make_shared<QuorUISpacer>(10, 10));
        if (cached) LayoutManager::cacheLayout("list", layout);
        h.screen = [&](Rect screen) { LayoutManager::render(layout, screen); };
        h.Frame();
        // Set by hand between two frames, so the second frame has a new position to save.
        layout->currScrollPos = {0, 33};
        h.Frame();
        float stored = FormStateManager::getFormValueAsVector2("RootForm", "list:scrollPos", {}).y;
        // Nothing is saved for the cached layout, so the empty fallback gives 0. Its position
        // stays in the object and reaches the form state when the cache entry expires, as the test
        // above shows.
        EXPECT_EQ(stored, cached ? 0 : 33);
    }
}

TEST_F(ManagersTest, DefaultFocusIsAppliedWhenADifferentDialogOpens) {
    DialogManager::SetActiveDialog("Login", QuorUIControlPtr{}, 400, nullptr, true);
    EXPECT_TRUE(LayoutManager::applyDefaultFocus);
    // Cleared by hand so that the next check can tell whether opening the same dialog sets it
    // again.
    LayoutManager::applyDefaultFocus = false;
    DialogManager::SetActiveDialog("Login", QuorUIControlPtr{}, 400, nullptr, true);
    EXPECT_FALSE(LayoutManager::applyDefaultFocus) << "same dialog again";
    DialogManager::SetActiveDialog("Settings", QuorUIControlPtr{}, 400, nullptr, true);
    EXPECT_TRUE(LayoutManager::applyDefaultFocus);
    EXPECT_EQ(DialogManager::GetActiveDialog(), "Settings");
    DialogManager::HideActiveDialog();
    EXPECT_EQ(DialogManager::GetActiveDialog(), "");
}

TEST_F(ManagersTest, DialogIsSizedToItsMeasuredTreeAndCentredOnThe800By600Screen) {
    uitest::Harness h(800, 600);
    auto skin = std::make_shared<platform::GuiSkin>("padded");
    auto window = std::make_shared<platform::GuiStyle>();
    window->name = "infoWindow";
    // Known padding keeps the expected numbers independent of the built-in skins.
    window->padding = {10, 10, 10, 10};
    skin->Add(window);
    struct Case {
        const char* name;
        float treeWidth;
        Rect expected;
    };
    // The first tree needs 380 + 20 = 400 by 300 + 20 = 320, centred at ((800 - 400) / 2, (600 -
    // 320) / 2) = (200, 140). The second measures 500, so the window grows to 520, past the 400
    // asked for, and starts at x 140.
    for (const Case& c : {Case{"fits", 380, {200, 140, 400, 320}},
                          Case{"measures wider than asked", 500, {140, 140, 520, 320}}}) {
        SCOPED_TRACE(c.name);
        float measuredAt = -1;
        auto tree = std::make_shared<QuorUICustom>([&, c](Rect r, bool draw) {
            if (!draw) measuredAt = r.width;
            return Rect{0, 0, c.treeWidth, 300};
        });
        DialogManager::SetActiveDialog("sized", tree, 400, skin, true);
        h.screen = [](Rect screen) { DialogManager::DrawDialog(screen); };
        h.Frame();
        // The tree is measured at the requested 400 less 10 of padding on either side, even when
        // it then asks for more.
        EXPECT_FLOAT_EQ(measuredAt, 380);
        EXPECT_EQ(DialogManager::dialogRect, c.expected);
        // The content rectangle is relative to the window, so it starts at the padding and not at
        // the window's place on the screen.
        EXPECT_EQ(DialogManager::dialogWinContentRect, (Rect{10, 10, c.expected.width - 20, 300}));
    }
}

TEST_F(ManagersTest, DebugRectDrawsOnlyOnRepaint) {
    uitest::Harness h;
    std::vector<size_t> added;
    h.screen = [&](Rect) {
        auto before = h.DrawList().size();
        LayoutManager::drawDebugRect({10, 10, 50, 50});
        added.push_back(h.DrawList().size() - before);
    };
    // The key press adds a pass of its own, so the callback runs three times in this frame and
    // only the last run may add a picture.
    h.KeyDown(SDLK_a);
    h.Frame();
    EXPECT_EQ(added, (std::vector<size_t>{0, 0, 1}));
    ASSERT_EQ(h.DrawList().size(), 1u);
    ASSERT_TRUE(h.DrawList()[0].picture);
    // The fourth byte is the first pixel's alpha: 0.2 * 255 = 51, with 1 allowed for rounding.
    EXPECT_NEAR(h.DrawList()[0].picture->Pixels()[3], 0.2 * 255, 1)
        << "a picture of the colour at alpha 0.2";
}

}  // namespace
