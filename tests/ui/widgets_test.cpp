// Widgets driven by synthetic SDL events on the offscreen renderer.

#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <optional>

#include "tests/support/ui_harness.h"
#include "ui/dialog_manager.h"
#include "ui/layout_manager.h"
#include "ui/quor_ui_button.h"
#include "ui/quor_ui_layout.h"
#include "ui/quor_ui_slider.h"
#include "ui/quor_ui_spacer.h"
#include "ui/quor_ui_text_field.h"
#include "ui/quor_ui_toggle.h"

using platform::Rect;

namespace {

// A screen of one control in a fixed rectangle, rebuilt on every pass.
class WidgetTest : public ::testing::Test {
protected:
    // Only build itself is copied; what it captures by reference is not. A test's locals therefore
    // have to stay alive for as long as it runs frames on h.
    void show(std::function<QuorUIControlPtr()> build, Rect where = {100, 100, 200, 40}) {
        // The rectangle the harness hands to the screen function is ignored, so mouse coordinates
        // in the tests can be worked out from where alone.
        h.screen = [build, where](Rect) { LayoutManager::render(build(), where); };
    }
    uitest::Harness h;
};

// The default rectangle spans x 100 to 300 and y 100 to 140, so (150, 110) lies on the button and
// (500, 400) well outside it. The frame between press and release lets the count be checked while
// the mouse is still down.
TEST_F(WidgetTest, ButtonFiresOnReleaseInsideOnly) {
    int fired = 0;
    show([&] { return std::make_shared<QuorUIButton>("Go", "button", [&] { ++fired; }); });
    h.Frame();
    h.MouseDown(150, 110);
    h.Frame();
    EXPECT_EQ(fired, 0) << "a press alone does not fire";
    h.MouseUp(150, 110);
    h.Frame();
    EXPECT_EQ(fired, 1);

    // The second half repeats the press that has just been shown to work, so the count staying at
    // 1 can only come from where the release happens.
    h.MouseDown(150, 110);
    h.Frame();
    h.MouseMove(500, 400, true);
    h.Frame();
    h.MouseUp(500, 400);
    h.Frame();
    EXPECT_EQ(fired, 1) << "released outside after a drag";
}

// Each case differs only in where the target sits and how long the press lasts. The same two
// timings run for every place, because a press has to be told apart from the start of a scroll in
// a nested row just as in the list itself.
TEST(ScrollingListTaps, QuickTapFiresAndAHoldDoesNotWhereverTheButtonSits) {
    // A 20-row scrolling list with the target button directly in the list, as
    // the first control of a row (a nested layout that does not scroll), or
    // directly in the list below such a row. List items are 30 high with a
    // margin of 1 above and below.
    enum class Place { Direct, InRow, AfterRow };
    struct Case {
        const char* name;
        Place place;
        // These frames come on top of the one that always follows the press. A hold of 10
        // therefore lasts 11 frames, about 0.46 s, and a quick tap lasts one.
        int heldFrames;  // frames between press and release, at 24 frames a second
        int expected;
    };
    const Case cases[] = {
        {"directly in the list, quick tap", Place::Direct, 0, 1},
        {"directly in the list, 0.4 s hold", Place::Direct, 10, 0},
        {"in a row, quick tap", Place::InRow, 0, 1},
        {"in a row, 0.4 s hold", Place::InRow, 10, 0},
        {"after a row, quick tap", Place::AfterRow, 0, 1},
        {"after a row, 0.4 s hold", Place::AfterRow, 10, 0},
    };
    // The harness and the counter are created inside the loop, so a case starts with its own count
    // and its own screen function.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uitest::Harness h;
        int fired = 0;
        // Wraps one control in a horizontal layout. Scrolling is not switched on here, so the only
        // layout asked to scroll is the outer list.
        auto row = [](QuorUIControlPtr child) {
            auto r = std::make_shared<QuorUILayout>();
            r->setDirection(UILayoutDirection::Horiz);
            r->addChild(std::move(child));
            return r;
        };
        // The whole tree is built again on each pass, so a press that spans several frames is
        // carried on by new button objects. Only the target counts; the other buttons have empty
        // callbacks, so a hit on the wrong row shows up as 0.
        h.screen = [&](Rect) {
            auto list = std::make_shared<QuorUILayout>("List", "rows");
            list->setAllowScroll(true);
            auto target = std::make_shared<QuorUIButton>("Target", "listItem", [&] { ++fired; });
            auto other = std::make_shared<QuorUIButton>("Other", "listItem", [] {});
            if (c.place == Place::Direct) list->addChild(target);
            if (c.place == Place::InRow) list->addChild(row(target));
            if (c.place == Place::AfterRow) list->addChildren({row(other), target});
            // Twenty items of 30 pixels need at least 600 in a view 200 high, so the list really
            // has something to scroll.
            for (int i = 0; i < 20; ++i)
                list->addChild(std::make_shared<QuorUIButton>("Row", "listItem", [] {}));
            LayoutManager::render(list, {0, 0, 300, 200});
        };
        // The first item covers y 1 to 31, so 15 is near its middle. The second starts at 32 or
        // 33, depending on whether neighbouring margins overlap, and 47 is inside it either way.
        float y = c.place == Place::AfterRow ? 47 : 15;
        h.Frame();
        h.MouseDown(50, y);
        // Handles the press in a frame of its own, so that even the quick tap does not get its
        // press and release in the same frame.
        h.Frame();
        h.Frames(c.heldFrames);
        h.MouseUp(50, y);
        h.Frame();
        EXPECT_EQ(fired, c.expected);
    }
}

// Checks that a hold which was not taken as a press leaves nothing behind that would swallow the
// next tap. Both parts run on one harness, because the state carried between them is what is being
// tested.
TEST_F(WidgetTest, NextQuickTapAfterAHoldPressesAgain) {
    int fired = 0;
    auto build = [&] {
        auto list = std::make_shared<QuorUILayout>("List", "rows");
        list->setAllowScroll(true);
        // All rows raise the same counter, so the test does not depend on which row lies under the
        // pointer after the hold.
        for (int i = 0; i < 20; ++i)
            list->addChild(std::make_shared<QuorUIButton>("Row", "listItem", [&] { ++fired; }));
        return list;
    };
    show(build, {0, 0, 300, 200});
    h.Frame();
    h.MouseDown(50, 15);
    // As long as the holds in the test above, so the release that follows must not count as a tap.
    h.Frames(10);
    h.MouseUp(50, 15);
    h.Frame();
    EXPECT_EQ(fired, 0);
    h.Frames(2);
    h.Click(50, 15);
    EXPECT_EQ(fired, 1);
}

// The button is also made the default action, so both ways of firing it are tried: a click inside
// its rectangle and the Return key.
TEST_F(WidgetTest, DisabledButtonNeverFires) {
    int fired = 0;
    show([&] {
        auto b = std::make_shared<QuorUIButton>("Off", "button", [&] { ++fired; });
        b->setIsDisabled(true);
        b->setIsDefaultAction(true);
        return b;
    });
    h.Frame();
    h.Click(150, 110);
    h.KeyDown(SDLK_RETURN);
    h.KeyUp(SDLK_RETURN);
    h.Frame();
    EXPECT_EQ(fired, 0);
    // Without this the test would also pass if nothing had been rendered at all.
    EXPECT_FALSE(h.DrawList().empty()) << "it is still drawn";
}

TEST_F(WidgetTest, ReturnFiresTheFirstDefaultActionButtonOncePerKeystroke) {
    int first = 0, second = 0;
    show([&] {
        auto col = std::make_shared<QuorUILayout>();
        // The loop variable is a pointer that the callback copies, so each button keeps its own
        // counter after the loop has moved on.
        for (int* count : {&first, &second}) {
            auto b = std::make_shared<QuorUIButton>("OK", "button", [count] { ++*count; });
            b->setIsDefaultAction(true);
            col->addChild(b);
        }
        return col;
    });
    // No frame runs before this key press, so the default action has to work on the very first
    // frame, without focus or an earlier layout.
    h.KeyDown(SDLK_RETURN);
    h.Frame();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0) << "the keystroke is used by the first";
    // Built by hand because the repeat flag has to be set. SDL copies the event into its queue, so
    // the local variable need not outlive the call.
    SDL_Event held{};
    held.type = SDL_KEYDOWN;
    held.key.keysym.sym = SDLK_RETURN;
    held.key.repeat = 1;
    SDL_PushEvent(&held);
    h.KeyUp(SDLK_RETURN);
    h.Frame();
    EXPECT_EQ(first, 1) << "neither the key's auto-repeat nor its release fires again";
    // The keypad's Enter counts as Return too, and as a new keystroke it fires the first button
    // once more, from 1 to 2.
    h.KeyDown(SDLK_KP_ENTER);
    h.KeyUp(SDLK_KP_ENTER);
    h.Frame();
    EXPECT_EQ(first, 2);
    EXPECT_EQ(second, 0);
}

// Held down over three frames instead of clicked, so that firing during the hold would be noticed
// as well as firing on release. Return is tried too, since the button is marked as the default
// action.
TEST_F(WidgetTest, DisabledRepeatButtonFiresNothing) {
    int fired = 0;
    show([&] {
        auto b = std::make_shared<QuorUIRepeatButton>("More", "button", [&] { ++fired; });
        b->setIsDisabled(true);
        b->setIsDefaultAction(true);
        return b;
    });
    h.Frame();
    h.MouseDown(150, 110);
    h.Frames(3);
    h.MouseUp(150, 110);
    h.KeyDown(SDLK_RETURN);
    h.Frame();
    EXPECT_EQ(fired, 0);
    EXPECT_FALSE(h.DrawList().empty()) << "it is still drawn";
}

TEST_F(WidgetTest, TypingCallsTheChangeCallbackAndATrailingLineFeedDoesNot) {
    std::vector<std::string> changes;
    std::shared_ptr<QuorUITextField> field;
    // The variable is overwritten on each pass and so points at the newest field. The typed text
    // has to survive outside the object, which is why the test also reads it from the form state.
    show([&] {
        field = std::make_shared<QuorUITextField>("name", 20);
        field->setOnChange([&](const std::any&, const std::string& t) { changes.push_back(t); });
        return field;
    });
    h.Frame();
    h.Click(150, 120);  // focus
    // Two text events wait for the same frame, and each must still cause its own call. The
    // expected list therefore holds "a" and "ab" and not only "ab".
    h.Text("a");
    h.Text("b");
    h.Frame();
    h.Text("c");
    h.Frame();
    EXPECT_EQ(changes, (std::vector<std::string>{"a", "ab", "abc"}));
    EXPECT_EQ(FormStateManager::getFormValueAsString("name").value_or("?"), "abc");

    // A lone line feed must change neither the stored text nor the number of calls. The second
    // frame gives a late callback the chance to show itself.
    h.Text("\n");
    h.Frame();
    h.Frame();
    EXPECT_EQ(changes.size(), 3u);
    EXPECT_EQ(FormStateManager::getFormValueAsString("name").value_or("?"), "abc");

    // Removing the last character is a change like typing one: "abc" becomes "ab", and the
    // callback receives the new text. If the line feed had been kept, the backspace would have
    // removed that instead.
    h.KeyDown(SDLK_BACKSPACE);
    h.Frame();
    EXPECT_EQ(changes.back(), "ab");
}

// A line feed at the end is held back from getText() until something follows it. The area is
// rebuilt between the frames, so the started line has to be remembered outside the object.
TEST_F(WidgetTest, TextAreaTakesReturnAtTheEndAsTheStartOfALine) {
    std::shared_ptr<QuorUITextArea> area;
    show(
        [&] {
            area = std::make_shared<QuorUITextArea>("notes");
            area->setHeight(80);
            return area;
        },
        {100, 100, 300, 90});
    h.Frame();
    h.Click(150, 120);
    h.Text("ab");
    h.KeyDown(SDLK_RETURN);
    h.Frame();
    EXPECT_EQ(area->getText(), "ab") << "stored without the line feed at its end";
    // The letter lands after the line feed that was held back, which now appears in the middle of
    // the text.
    h.Text("c");
    h.Frame();
    EXPECT_EQ(area->getText(), "ab\nc");
}

TEST_F(WidgetTest, SetTextCallsNoChangeCallback) {
    int changes = 0;
    QuorUITextField field("f");
    field.setOnChange([&](const std::any&, const std::string&) { ++changes; });
    field.setText("preset");
    // The copy is taken after the callback and the text have been set, and the assertions read the
    // text from the copy. Unlike in the tests that use show(), this one object is rendered on all
    // passes.
    auto ptr = std::make_shared<QuorUITextField>(field);
    h.screen = [&](Rect) { LayoutManager::render(ptr, {0, 0, 200, 40}); };
    // Two frames, so that a callback delayed until the field is first drawn would be counted too.
    h.Frames(2);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(ptr->getText(), "preset");
}

TEST_F(WidgetTest, PasswordFieldStoresTextAndShowsStars) {
    std::shared_ptr<QuorUIPasswordField> field;
    show([&] {
        field = std::make_shared<QuorUIPasswordField>("pw", 8);
        return field;
    });
    h.Frame();
    h.Click(150, 120);
    // Sixteen characters arrive in a single text event, so the limit of 8 has to cut inside the
    // event: "secret-l" is what fits.
    h.Text("secret-long-text");
    h.Frame();
    EXPECT_EQ(field->getText(), "secret-l") << "limited to maxLength";
    // The stored text begins with "secret", so looking for that word in the drawn text finds the
    // password even though its end was cut off.
    bool shownInClear = false;
    for (const auto& cmd : h.DrawList())
        if (cmd.text.find("secret") != std::string::npos) shownInClear = true;
    EXPECT_FALSE(shownInClear);
}

TEST_F(WidgetTest, ToggleSwitchesOnlyWithAClickCallback) {
    struct Case {
        const char* name;
        bool withCallback;
        bool expected;
    };
    // A toggle without a callback acts as a display only: the click leaves its value at false.
    // With one, the same click switches it to true and calls back once.
    for (const Case& c : {Case{"no callback", false, false}, Case{"with callback", true, true}}) {
        SCOPED_TRACE(c.name);
        // Both cases share the fixture's harness and the name "fade", so the value from one case
        // must be cleared before the next.
        uitest::ResetToolkitState();
        int calls = 0;
        std::shared_ptr<QuorUIToggle> toggle;
        show([&] {
            toggle = std::make_shared<QuorUIToggle>("Fade", "toggle");
            toggle->setName("fade");
            if (c.withCallback) toggle->setOnClick([&] { ++calls; });
            return toggle;
        });
        h.Frame();
        h.Click(150, 115);
        h.Frame();
        EXPECT_EQ(toggle->value(), c.expected);
        EXPECT_EQ(calls, c.withCallback ? 1 : 0);
    }
}

TEST_F(WidgetTest, SliderFollowsADrag) {
    std::shared_ptr<QuorUIHorizontalSlider> slider;
    show([&] {
        slider = std::make_shared<QuorUIHorizontalSlider>("vol", 0, 1);
        return slider;
    });
    h.Frame();
    // The slider exists only once a frame has run the builder, so the bounds can be asked for here
    // and not earlier.
    Rect r = slider->getBounds({100, 100, 200, 40}, true);
    float thumb = slider->thumbStyle->fixedWidth;
    // Gives the x at which the thumb's centre stands for the value t. The centre travels the width
    // less one thumb: with x 100, width 200 and a thumb of 20, t = 0.75 gives 100 + 10 + 0.75 *
    // 180 = 245.
    auto xAt = [&](float t) { return r.x + thumb / 2 + t * (r.width - thumb); };
    h.MouseDown(xAt(0.1f), r.y + r.height / 2);
    h.Frame();
    EXPECT_NEAR(FormStateManager::getFormValueAsFloat("vol"), 0.1f, 0.02f);
    h.MouseMove(xAt(0.75f), r.y + 30, true);
    h.Frame();
    EXPECT_NEAR(FormStateManager::getFormValueAsFloat("vol"), 0.75f, 0.02f);
    // Dragging 200 pixels past the right end must stop at the maximum. The move and the release
    // are handled in one frame, so the last position has to count even though the button is
    // already up.
    h.MouseMove(r.xMax() + 200, r.y, true);
    h.MouseUp(r.xMax() + 200, r.y);
    h.Frame();
    EXPECT_FLOAT_EQ(FormStateManager::getFormValueAsFloat("vol"), 1.0f);
}

// The drag goes right and down at once, so that the slider and the list could both claim it. The
// slider has to win and the list has to stay where it was.
TEST_F(WidgetTest, MouseDragOnASliderInAScrollingListMovesTheSliderNotTheList) {
    auto build = [] {
        auto list = std::make_shared<QuorUILayout>("Panel", "list");
        list->setAllowScroll(true);
        auto slider = std::make_shared<QuorUIHorizontalSlider>("gain", 0, 1);
        list->addChild(slider);
        // Twenty spacers of 40 make 800 pixels of content in a view of 200, so a list that took
        // the drag would be able to move.
        for (int i = 0; i < 20; ++i)
            list->addChild(std::make_shared<QuorUISpacer>(100, 40));
        return list;
    };
    show(build, {0, 0, 300, 200});
    h.Frame();
    h.MouseDown(20, 16);
    h.Frame();
    for (int i = 1; i <= 12; ++i) {  // half a second of dragging right and down
        // The twelve steps end at (260, 76), which is 240 to the right and 60 down from the press.
        h.MouseMove(20 + i * 20.0f, 16 + i * 5.0f, true);
        h.Frame();
    }
    h.MouseUp(260, 76);
    h.Frame();
    // The list's name "Panel" is the form under which the slider stores its value. The drag ends
    // at 260 of 300 pixels, roughly 0.87, so 0.8 leaves room for margins and the thumb.
    EXPECT_GT(FormStateManager::getFormValueAsFloat("Panel", "gain"), 0.8f);
    // The list keeps its scroll position in the same form. Its y would have moved away from 0 if
    // the list had followed the 60 pixels downwards.
    EXPECT_EQ(FormStateManager::getFormValueAsVector2("Panel", "list:scrollPos", {}).y, 0);
}

TEST_F(WidgetTest, SliderStartsFromItsFormUnlessGivenAValue) {
    struct Case {
        const char* name;
        const char* stored;  // nullptr: nothing stored
        // Empty means that setValue() is not called at all, which is different from giving 0.
        std::optional<float> given;
        float expected;
    };
    const Case cases[] = {
        {"stored 0.25", "0.25", std::nullopt, 0.25f},
        {"nothing stored", nullptr, std::nullopt, 0.0f},
        {"given 0.9, nothing stored", nullptr, 0.9f, 0.9f},
        {"given 0.9 over a stored 0.25", "0.25", 0.9f, 0.9f},
        {"stored text that is not a number", "true", std::nullopt, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases use the key "level", so a value saved by one would otherwise be the stored
        // value of the next.
        uitest::ResetToolkitState();
        if (c.stored) FormStateManager::setFormValue("level", c.stored);
        auto slider = std::make_shared<QuorUIHorizontalSlider>("level");
        if (c.given) slider->setValue(*c.given);
        // Rendered directly, without a frame of the harness, because the starting value is all
        // that matters here.
        slider->render({0, 0, 100, 30}, false);
        EXPECT_FLOAT_EQ(slider->getValue(), c.expected);
        // Saving writes the value in use back to the form. The given 0.9 replaces the stored 0.25,
        // and the text "true" becomes 0.
        slider->saveFormState();
        EXPECT_FLOAT_EQ(FormStateManager::getFormValueAsFloat("level"), c.expected);
    }
}

TEST_F(WidgetTest, ToggleValueCallbackSuppliesTheValue) {
    bool source = true;
    std::shared_ptr<QuorUIToggle> toggle;
    show([&] {
        toggle = std::make_shared<QuorUIToggle>("Loop", "toggle");
        // The callback checks the key it receives, so the toggle reads true only if "loop" is
        // handed back unchanged.
        toggle->setOnGetValue([&](bool, const std::string& key) { return key == "loop" && source; },
                              "loop");
        return toggle;
    });
    h.Frame();
    EXPECT_TRUE(toggle->value());
    // Only the outside variable changes, with no click. The toggle must ask again on the next pass
    // and not keep its earlier answer.
    source = false;
    h.Frame();
    EXPECT_FALSE(toggle->value());
}

TEST_F(WidgetTest, HiddenOnOverflowTakesItsPlaceButIsNotDrawn) {
    std::shared_ptr<QuorUIBox> box;
    show(
        [&] {
            box = std::make_shared<QuorUIBox>("wide", "box");
            // A minimum width of 300 cannot fit in the 100 pixels offered, which is what triggers
            // the hiding.
            box->setMinWidth(300).setHideOnOverflow(true);
            return box;
        },
        {0, 0, 100, 50});
    h.Frame();
    EXPECT_TRUE(h.DrawList().empty());
    // The size returned still has the full width, so a layout around the box would leave room for
    // it.
    EXPECT_GE(box->render({0, 0, 100, 50}, false).width, 300);
}

TEST_F(WidgetTest, TextureDrawsOnlyOnRepaint) {
    auto picture = platform::Image::Solid(4, 4, platform::Color::White());
    std::vector<size_t> commandsPerPass;
    auto texture = std::make_shared<QuorUITexture>(picture);
    texture->setWidth(40).setHeight(40);
    h.screen = [&](Rect) {
        // Counting from the length before the call leaves only the commands that this render added
        // in this pass.
        auto before = h.DrawList().size();
        Rect b = texture->render({0, 0, 100, 100});
        // The size must be the same on all passes, also on those that draw nothing. It comes from
        // the width and height set above and not from the 4 by 4 image.
        EXPECT_EQ(b, (Rect{0, 0, 40, 40}));
        commandsPerPass.push_back(h.DrawList().size() - before);
    };
    h.MouseDown(10, 10);
    h.Frame();
    // Mouse down, Layout, Repaint.
    EXPECT_EQ(commandsPerPass, (std::vector<size_t>{0, 0, 1}));
}

TEST_F(WidgetTest, ModalDialogBlocksClicksBehindIt) {
    int behind = 0, inside = 0;
    auto dialogTree = [&] {
        auto l = std::make_shared<QuorUILayout>();
        auto b = std::make_shared<QuorUIButton>("Inside", "button", [&] { ++inside; });
        b->setWidth(200);
        l->addChild(b);
        return l;
    };
    DialogManager::SetActiveDialog("modal", dialogTree, 300, nullptr, true);
    // The button behind is rendered before the dialog, so it would see the click first if nothing
    // held it back.
    h.screen = [&](Rect screen) {
        auto b = std::make_shared<QuorUIButton>("Behind", "button", [&] { ++behind; });
        b->setWidth(150);
        LayoutManager::render(b, {0, 0, 200, 40});
        DialogManager::DrawDialog(screen);
    };
    h.Frames(2);
    h.Click(40, 15);
    EXPECT_EQ(behind, 0);
    // Read after the frames above have drawn the dialog. Its centre lies on the only button
    // inside.
    Rect d = DialogManager::dialogRect;
    h.Click(d.x + d.width / 2, d.y + d.height / 2);
    EXPECT_EQ(inside, 1);

    // The same click now reaches the button, which shows that the dialog had blocked it and that
    // the position was right. It also leaves no dialog open for later tests.
    DialogManager::HideActiveDialog();
    h.Frames(2);
    h.Click(40, 15);
    EXPECT_EQ(behind, 1);
}

}  // namespace

namespace {

// Three buttons and a text field in a column, and optionally a modal dialog
// with two buttons of its own.
class FocusTest : public WidgetTest {
protected:
    // Only "One" is the default action. Return can therefore be told apart: it gives "One" when no
    // button has the focus and the focused button's name otherwise.
    void SetUp() override {
        show(
            [this] {
                auto col = std::make_shared<QuorUILayout>();
                for (const char* name : {"One", "Two", "Three"}) {
                    auto b = std::make_shared<QuorUIButton>(name, "button",
                                                            [this, name] { pressed = name; });
                    // Compared as a std::string because name is a plain pointer, and == on two of
                    // those compares addresses.
                    b->setIsDefaultAction(std::string(name) == "One");
                    col->addChild(b);
                }
                auto field = std::make_shared<QuorUITextField>("name");
                field->setOnChange([this](const std::any&, const std::string& t) { typed = t; });
                col->addChild(field);
                return col;
            },
            {100, 100, 200, 200});
    }
    // Sends a complete keystroke and then one frame, so callers can check the result at once.
    void key(int sym, int mods = 0) {
        h.KeyDown(sym, mods);
        h.KeyUp(sym, mods);
        h.Frame();
    }
    // Outlines drawn as focus rings (2 px, around a control).
    int rings() const {
        int n = 0;
        // The limit of 1.5 lies below the ring's 2 pixels and leaves out thinner outlines, such as
        // a 1 pixel border.
        for (const auto& c : h.DrawList())
            if (c.kind == gui::detail::DrawCommand::Kind::Outline && c.thickness >= 1.5f) ++n;
        return n;
    }
    // Name of the button pressed last. It keeps its value until another press or until a test
    // clears it.
    std::string pressed;
    std::string typed;
};

TEST_F(FocusTest, TabMovesAVisibleRingAndReturnOrSpacePressesTheFocusedControl) {
    h.Frame();
    EXPECT_EQ(rings(), 0);
    // Focus starts nowhere, so the first Tab lands on "One" and the next on "Two".
    key(SDLK_TAB);
    EXPECT_EQ(rings(), 1);
    key(SDLK_TAB);
    key(SDLK_RETURN);
    EXPECT_EQ(pressed, "Two") << "the focused button, not the default action";
    key(SDLK_TAB);
    key(SDLK_SPACE);
    EXPECT_EQ(pressed, "Three");
    // Two steps back from "Three" pass "Two" and reach "One".
    key(SDLK_TAB, KMOD_SHIFT);
    key(SDLK_TAB, KMOD_SHIFT);
    key(SDLK_SPACE);
    EXPECT_EQ(pressed, "One");
    // Backwards from the first wraps to the text field, which takes text.
    key(SDLK_TAB, KMOD_SHIFT);
    EXPECT_EQ(rings(), 0) << "a text field shows its focus by its own style";
    // The text mixes characters of one, two and three bytes in UTF-8, so handling it byte by byte
    // would damage it.
    h.Text("Café ☕ Ω");
    h.Frame();
    EXPECT_EQ(typed, "Café ☕ Ω");
    // With no button focused, Return is the default action again.
    pressed.clear();
    // The earlier Space had already left "One" in pressed. It was cleared first so that this key
    // press has to set it again.
    key(SDLK_RETURN);
    EXPECT_EQ(pressed, "One");
}

TEST_F(FocusTest, AClickPutsTheRingAway) {
    key(SDLK_TAB);
    // An assertion that ends the test, since the check for 0 below would mean nothing if no ring
    // had appeared.
    ASSERT_EQ(rings(), 1);
    // The column starts at (100, 100), so this click hits no control and still has to remove the
    // ring.
    h.Click(10, 10);
    EXPECT_EQ(rings(), 0);
}

TEST_F(WidgetTest, TabStaysInsideAModalDialog) {
    std::string pressed;
    h.screen = [&](Rect screen) {
        auto behind =
            std::make_shared<QuorUIButton>("Behind", "button", [&] { pressed = "Behind"; });
        LayoutManager::render(behind, {10, 10, 120, 40});
        // The screen function runs on every pass, so the dialog is opened only while none is
        // active and is not set up again each time.
        if (DialogManager::GetActiveDialog().empty())
            DialogManager::SetActiveDialog(
                "Ask",
                [&]() -> QuorUIControlPtr {
                    auto row = std::make_shared<QuorUILayout>();
                    for (const char* name : {"Yes", "No"})
                        row->addChild(std::make_shared<QuorUIButton>(
                            name, "button", [&pressed, name] { pressed = name; }));
                    return row;
                },
                300, nullptr, true);
        DialogManager::DrawDialog(screen);
    };
    h.Frame();
    // The third Tab wraps from "No" back to "Yes". If focus could leave the dialog, "Behind" would
    // turn up in this sequence.
    for (const char* expected : {"Yes", "No", "Yes"}) {
        h.KeyDown(SDLK_TAB);
        h.Frame();
        h.KeyDown(SDLK_SPACE);
        h.Frame();
        EXPECT_EQ(pressed, expected);
    }
    // The dialog manager is shared by all tests, so the dialog must not stay open. No frame may
    // follow, because the screen function would open it again.
    DialogManager::HideActiveDialog();
}

}  // namespace
