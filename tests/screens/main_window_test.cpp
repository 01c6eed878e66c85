// The main window's rules: compact mode, the list's slide and
// swipe, the main panel's column widths, link mode and Escape, the search
// term, notifications and the privacy gate.

#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>

#include "account/auth.h"
#include "engine/engine_settings.h"
#include "library/chapter_manager.h"
#include "library/library_host.h"
#include "library/soundset_search_engine.h"
#include "platform/input.h"
#include "platform/prefs.h"
#include "screens/dashboard.h"
#include "screens/notifications.h"
#include "screens/privacy_gate.h"
#include "tests/screens/main_window_fixture.h"
#include "ui/dialog_manager.h"
#include "ui/gui_scaler.h"
#include "ui/gui_state.h"

namespace {

using mwtest::DrawCommand;
using mwtest::MainWindowTest;
using platform::Rect;

// The two rows sit on either side of the limit: 799 units is compact and the list ends at 0, while
// 800 is already the full layout with the list at 142. The 40 frames give the slide time to
// finish, so the position read is its resting place and not a point on the way.
TEST_F(MainWindowTest, CompactBelow800UnitsAndTheListSlidesClosedOnEntering) {
    struct Row {
        int width;
        bool compact;
        float panelAfter;  // where the list settles
    };
    for (const Row& r : {Row{799, true, 0}, Row{800, false, 142}}) {
        SCOPED_TRACE(r.width);
        Open({.width = r.width, .height = 600});
        harness->Frames(40);
        EXPECT_EQ(QuorUI::showCompactUI, r.compact);
        EXPECT_FLOAT_EQ(QuorUI::chapterPanelCurrentPos, r.panelAfter);
        EXPECT_FALSE(QuorUI::chapterPanelTransitioning) << "the slide settles";
    }
}

// Drives the slide by calling StepPanelSlide() directly instead of drawing frames, so the number
// of steps to rest can be counted. The resting position and speed are compared as floats with no
// tolerance of their own, so the slide has to land on its target and drop its speed, not merely
// come close.
TEST_F(MainWindowTest, TheSlideSettlesOnItsTargetWithoutOvershootingForEver) {
    Open({.loadCatalogue = false});
    struct Row {
        const char* name;
        bool hide;
        float from, target;
    };
    // The third row starts beyond its target, at 160 against 142, as a swipe can leave the panel.
    // The slide then has to run backwards although the list is opening.
    for (const Row& r : {Row{"close", true, 142, 0}, Row{"open", false, 0, 142},
                         Row{"from a swipe's jump", false, 160, 142}}) {
        SCOPED_TRACE(r.name);
        // These are static members that outlive a row, so each row sets the whole starting state.
        // hideChapterPanel alone picks the target here: 0 when true, 142 when false.
        QuorUI::showCompactUI = false;
        QuorUI::hideChapterPanel = r.hide;
        QuorUI::chapterPanelCurrentPos = r.from;
        QuorUI::chapterPanelCurrentSpeed = 0;
        QuorUI::StartPanelTransition();
        int steps = 0;
        // The cap of 100 keeps a slide that never settles from hanging the test. The check below
        // is stricter and wants it finished in fewer than 30 steps.
        while (QuorUI::chapterPanelTransitioning && steps < 100) {
            QuorUI::StepPanelSlide();
            ++steps;
        }
        EXPECT_LT(steps, 30);
        EXPECT_FLOAT_EQ(QuorUI::chapterPanelCurrentPos, r.target);
        EXPECT_FLOAT_EQ(QuorUI::chapterPanelCurrentSpeed, 0);
    }
}

// No frame runs between the swipes, so the positions checked are the bare jump that OnSwipe() adds
// before any slide step. The jump grows with the logarithm of the swipe: 60 gives 15 * ln 40,
// about 55.3, and -70 gives -15 * ln 50, about -58.7.
TEST_F(MainWindowTest, SwipeActionOpensAndClosesOnce) {
    Open({.loadCatalogue = false});
    QuorUI::chapterPanelCurrentPos = 0;
    QuorUI::showChapterPanel = false;
    QuorUI::hideChapterPanel = true;
    QuorUI::OnSwipe(60);
    EXPECT_TRUE(QuorUI::showChapterPanel);
    EXPECT_FALSE(QuorUI::hideChapterPanel);
    EXPECT_NEAR(QuorUI::chapterPanelCurrentPos, std::log(40.0f) * 15, 1e-3);
    EXPECT_TRUE(QuorUI::chapterPanelTransitioning);
    EXPECT_TRUE(QuorUI::chapterPanelHasBeenToggled);
    // Already open: a second right swipe does nothing.
    float pos = QuorUI::chapterPanelCurrentPos;
    // The position is compared as well as the flags, because a second jump of the same sign would
    // push an open list further right.
    QuorUI::OnSwipe(80);
    EXPECT_FLOAT_EQ(QuorUI::chapterPanelCurrentPos, pos);
    QuorUI::OnSwipe(-70);
    EXPECT_FALSE(QuorUI::showChapterPanel);
    EXPECT_TRUE(QuorUI::hideChapterPanel);
    // The jump is added to where the panel stands, and nothing clamps it at this point: 55.3 -
    // 58.7 is about -3.3, left of the closed position. Bringing the panel to its target is the
    // work of the slide that follows.
    EXPECT_NEAR(QuorUI::chapterPanelCurrentPos, pos + std::log(50.0f) * -15, 1e-3);
}

// Checks how one area width is shared among moods, elements and one-shots. In the first three rows
// the columns fill the area exactly, for example 200 + 540 + 760 = 1500. In the compact row they
// do not: 180 + 220 = 400 in an area of 350. An element width of 0 means that elements and
// one-shots share one column, and the toggle between them is drawn.
TEST_F(MainWindowTest, MainPanelColumnWidths) {
    struct Row {
        const char* name;
        int screenWidth;  // the screen (compact below 800)
        float areaWidth;
        int moods, elements, oneshots;
        bool toggle;
    };
    const Row rows[] = {
        {"1500 wide", 1600, 1500, 200, 540, 760, false},
        {"1000 wide", 1280, 1000, 200, 400, 400, false},
        {"600 wide: one panel", 1280, 600, 200, 0, 400, true},
        {"350 wide in compact mode", 640, 350, 180, 0, 220, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        Open({.width = r.screenWidth, .height = 700});
        // The panel is drawn through the harness hook with an area chosen by the row, so the area
        // does not follow from the window. The screen width only decides whether the compact rules
        // apply.
        harness->scaledGui = [this, &r] {
            GUIScaler::Begin();
            ui->DrawMainPanel({0, 0, r.areaWidth, 500}, {0, 0, r.areaWidth, 500});
            GUIScaler::End();
        };
        harness->Frame();
        EXPECT_EQ(ui->lastPanelWidths.moods, r.moods);
        EXPECT_EQ(ui->lastPanelWidths.elements, r.elements);
        EXPECT_EQ(ui->lastPanelWidths.oneshots, r.oneshots);
        EXPECT_EQ(QuorUI::drawElementToggle, r.toggle);
        // The one-shot width is also published as a static, which has to agree with the width
        // recorded for the layout.
        EXPECT_EQ(QuorUI::oneshotPanelWidth, r.oneshots);
    }
}

// One key has two jobs, and their order matters: a dialog on top takes the first Escape, and only
// the next one reaches link mode. If both reacted to the same press, closing an error message
// would also throw the user out of link mode.
TEST_F(MainWindowTest, EscapeClosesTheDialogBeforeLeavingLinkMode) {
    Open();
    linkServing = true;
    harness->Frames(2);
    PressKey(SDLK_EQUALS);
    ASSERT_TRUE(QuorUI::uriModeEnabled);
    EXPECT_EQ(Notifications::messages.back().message,
              "3rd party app integration mode enabled. Hit ESC to exit.");
    QuorUI::ShowErrorDialog("Attention!", "Something went wrong.");
    // The dialog gets one frame on screen before Escape is pressed, so the key arrives while it is
    // really showing.
    harness->Frame();
    PressKey(SDLK_ESCAPE);
    EXPECT_EQ(DialogManager::GetActiveDialog(), "");
    EXPECT_TRUE(QuorUI::uriModeEnabled) << "the first Escape only closes the dialog";
    PressKey(SDLK_ESCAPE);
    EXPECT_FALSE(QuorUI::uriModeEnabled);
    EXPECT_EQ(Notifications::messages.back().message, "3rd party app integration mode cancelled");
}

// In link mode the game master clicks moods, elements and one-shots to copy
// their links; the notice that says so must leave every one of them visible.
TEST_F(MainWindowTest, TheLinkModeNoticeCoversNoControl) {
    struct Size {
        int width, height;
    };
    // The sizes run from a small window to a large one, since the room left around the notice
    // changes with the layout.
    for (Size size : {Size{1280, 800}, Size{800, 480}, Size{1920, 1080}}) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        Open({.width = size.width, .height = size.height});
        linkServing = true;
        harness->Frames(2);
        PressKey(SDLK_EQUALS);
        ASSERT_TRUE(QuorUI::uriModeEnabled);
        harness->Frames(3);
        // The notice is what the notification pass drew (above the window);
        // its lines read as the message, and its box is their backing.
        constexpr int kNoticeDepth = 1;
        // The message may be broken over several lines, each its own text command, so the pieces
        // are joined with single spaces before the comparison. The box is the last fill drawn at
        // the notice's depth.
        std::string said;
        Rect box;
        for (const auto& c : harness->DrawList()) {
            if (c.depth != kNoticeDepth) continue;
            if (c.kind == DrawCommand::Kind::Text) said += (said.empty() ? "" : " ") + c.text;
            if (c.kind == DrawCommand::Kind::Fill) box = c.rect;
        }
        EXPECT_EQ(said, "3rd party app integration mode enabled. Hit ESC to exit.");
        // Without this check a missing backing would leave an empty box at the origin, which next
        // to nothing could overlap, and the loop below would pass without testing anything.
        ASSERT_GT(box.width, 0);
        for (const auto& c : harness->DrawList()) {
            if (c.depth == kNoticeDepth) continue;
            // Texts, and the icons, buttons and slider thumbs (small
            // shapes; the backgrounds and scrims are large).
            bool small = c.rect.width < 200 && c.rect.height < 200;
            // Text counts as a control at whatever size it is drawn. Other shapes count only when
            // they are under 200 units both ways, so a panel background behind the notice is not
            // reported.
            bool control =
                c.kind == DrawCommand::Kind::Text || (small && c.kind != DrawCommand::Kind::Text);
            if (!control || c.rect.width <= 0) continue;
            Rect shown = c.rect;
            // Only the part inside the clip can be hidden from the user, so the rectangle is cut
            // down to it first. A text from x 100 to 250 in a clip ending at 200 counts as 100
            // wide. A clip without width is taken as no clip at all.
            if (c.clip.width > 0) {
                float x0 = std::max(shown.x, c.clip.x), y0 = std::max(shown.y, c.clip.y);
                float x1 = std::min(shown.xMax(), c.clip.xMax());
                float y1 = std::min(shown.yMax(), c.clip.yMax());
                shown = {x0, y0, x1 - x0, y1 - y0};
            }
            // A control clipped away completely comes out with a width or height of zero or less
            // and never overlaps. The comparisons are strict, so a control that merely touches the
            // notice's edge passes.
            bool overlaps = shown.width > 0 && shown.height > 0 && shown.xMax() > box.x &&
                            shown.x < box.xMax() && shown.yMax() > box.y && shown.y < box.yMax();
            EXPECT_FALSE(overlaps) << "under the notice: '" << c.text << "' at " << shown.x << ","
                                   << shown.y << " " << shown.width << "x" << shown.height;
        }
        Close();
        // Link mode is a static and not part of the window, so it is switched off by hand before
        // the next size. The ASSERT after the key press should prove that this pass turned it on.
        QuorUI::uriModeEnabled = false;
    }
}

// With the soundset list open in a small window, the element rows keep
// within the window: no slider or title runs off its right edge.
TEST_F(MainWindowTest, WithTheListOpenAt800x480NothingRunsPastTheRightEdge) {
    // All four combinations are drawn, because link mode and the choice of panel each change what
    // a row holds. The name serves both as the trace and as the picture's file name, so a failure
    // can be matched to its image.
    for (bool linkMode : {false, true}) {
        for (bool elements : {true, false}) {
            std::string name = std::string("main-window-list-") +
                               (elements ? "elements" : "oneshots") +
                               (linkMode ? "-link-mode" : "") + "-800x480";
            SCOPED_TRACE(name);
            Open({.width = 800, .height = 480});
            QuorUI::showElementPanel = elements;
            harness->Frames(4);
            if (linkMode) {
                linkServing = true;
                PressKey(SDLK_EQUALS);
                ASSERT_TRUE(QuorUI::uriModeEnabled);
            }
            // Opens the list the way the window does: the flags first, then the transition, which
            // takes its direction from hideChapterPanel. After 40 frames the slide is over and the
            // main area has its narrowest width.
            QuorUI::hideChapterPanel = false;
            QuorUI::showChapterPanel = true;
            QuorUI::StartPanelTransition();
            harness->Frames(40);
            harness->SavePng(name + ".png");
            ASSERT_GT(QuorUI::chapterPanelCurrentPos, 0) << "the list is open";
            for (const auto& c : harness->DrawList()) {
                // Shapes wider than 400 units are left out, so a control that grew beyond that
                // would go unnoticed here.
                if (c.rect.width <= 0 || c.rect.width > 400) continue;  // backgrounds, scrims
                // The limit is the nearer of the clip's right edge and the window's. A slider
                // ending at 650 inside a clip that ends at 640 fails although the window goes on
                // to 800, because the user would see it cut. The half unit below allows for
                // rounding.
                float right = c.clip.width > 0 ? std::min(c.clip.xMax(), 800.0f) : 800.0f;
                EXPECT_LE(c.rect.xMax(), right + 0.5f)
                    << "cut at the right: '" << c.text << "' " << c.rect.x << "," << c.rect.y << " "
                    << c.rect.width << "x" << c.rect.height << " clip " << c.clip.x << "+"
                    << c.clip.width;
            }
            Close();
            QuorUI::uriModeEnabled = false;
        }
    }
}

// Steps through the two conditions one at a time: first no server, then a server but with the
// search field focused, and last a server with the focus taken away. Keypad plus and equals both
// serve as the key, and each is also seen to be refused once.
TEST_F(MainWindowTest, LinkModeKeysNeedARunningLinkServerAndNoTextField) {
    Open();
    harness->Frames(2);
    PressKey(SDLK_KP_PLUS);
    EXPECT_FALSE(QuorUI::uriModeEnabled) << "no link server runs";
    linkServing = true;
    // "=" typed into the search field is text.
    gui::FocusControl("soundsetSearchField");
    // The frames after the focus change let the window draw with the field focused before the key
    // comes in.
    harness->Frames(2);
    PressKey(SDLK_EQUALS);
    EXPECT_FALSE(QuorUI::uriModeEnabled);
    gui::FocusControl("");
    harness->Frames(2);
    PressKey(SDLK_KP_PLUS);
    EXPECT_TRUE(QuorUI::uriModeEnabled);
}

// The step limit is counted from 0: two presses up and one down leave 2 - 1 = 1. Two more down
// would give -1, but the count stops at 0.
TEST_F(MainWindowTest, DiagnosticsKeys) {
    Open();
    harness->Frames(2);
    PressKey(SDLK_UP);
    PressKey(SDLK_UP);
    PressKey(SDLK_DOWN);
    EXPECT_EQ(QuorUI::renderStepMax, 1);
    PressKey(SDLK_DOWN);
    PressKey(SDLK_DOWN);
    EXPECT_EQ(QuorUI::renderStepMax, 0) << "never below 0";
    EXPECT_FALSE(ui->showDebugPanel);
    PressKey(SDLK_BACKQUOTE);
    EXPECT_TRUE(ui->showDebugPanel);
    // The key only flips the flag. The panel's text enters the draw list with the next repaint,
    // hence the frame before looking for it.
    harness->Frame();
    EXPECT_NE(FindText("showCompactUI: False"), nullptr);
    PressKey(SDLK_BACKQUOTE);
    EXPECT_FALSE(ui->showDebugPanel);
}

// Times are counted in frames at 24 to the second, with 6 extra frames as a margin. "Third" comes
// about 2 seconds after the others. After another 78 frames, 3.25 seconds, the first two are past
// 5 seconds and gone while "Third" still shows. A further 54 frames bring it to 5.5 seconds, and
// the queue is empty.
TEST_F(MainWindowTest, NotificationsLiveFiveSecondsAndStackAtTheTop) {
    Open();
    harness->Frame();
    Notifications::Notify("First");
    Notifications::Notify("Second");
    harness->Frame();
    const auto* first = FindText("First");
    const auto* second = FindText("Second");
    ASSERT_TRUE(first && second);
    // Both at the same place, the later one drawn after (over) the earlier.
    EXPECT_FLOAT_EQ(first->rect.y, second->rect.y);
    // Both pointers point into the current draw list, so subtracting its start gives their places
    // in drawing order. They have to be used before the next frame rebuilds the list.
    EXPECT_LT(first - harness->DrawList().data(), second - harness->DrawList().data());
    // A smaller depth lies nearer to the viewer.
    EXPECT_LT(first->depth, 2) << "above the main window";
    harness->Frames(24 * 2);
    Notifications::Notify("Third");
    harness->Frames(24 * 3 + 6);
    EXPECT_EQ(FindText("First"), nullptr);
    EXPECT_EQ(FindText("Second"), nullptr);
    EXPECT_NE(FindText("Third"), nullptr);
    harness->Frames(24 * 2 + 6);
    EXPECT_TRUE(Notifications::messages.empty());
}

// The message is queued before there is a window to draw it. Opening one must neither clear the
// queue nor use up the message's time.
TEST_F(MainWindowTest, NotificationsIssuedBeforeTheWindowShowWhileAlive) {
    Notifications::Notify("Early");
    Open();
    harness->Frame();
    EXPECT_NE(FindText("Early"), nullptr);
}

TEST_F(MainWindowTest, PrivacyWindowUntilAccepted) {
    struct Row {
        bool accepted;
        bool windowShown;
    };
    // The order of the rows matters: the loop leaves the window that has not been accepted open,
    // and the clicks below need it.
    for (const Row& r : {Row{true, false}, Row{false, true}}) {
        SCOPED_TRACE(r.accepted);
        Open({.privacyAccepted = r.accepted});
        harness->Frames(2);
        EXPECT_EQ(ui->GetPrivacyWindow().visible, r.windowShown);
        EXPECT_EQ(FindText("Accept") != nullptr, r.windowShown);
    }
    ClickText("Read the privacy policy");
    ASSERT_EQ(openedUrls.size(), 1u);
    EXPECT_EQ(openedUrls[0], "https://service.test/privacy-policy/");
    // Whether or not a browser opens, the address is said and on the clipboard.
    EXPECT_EQ(clipboard, "https://service.test/privacy-policy/");
    ASSERT_FALSE(Notifications::messages.empty());
    EXPECT_NE(Notifications::messages.back().message.find("https://service.test/privacy-policy/"),
              std::string::npos);
    harness->Frames(2);
    harness->SavePng("main-window-privacy-policy-address-1280x800.png");
    // Reading the policy is not consent: the gate stays until "Accept" is clicked.
    EXPECT_TRUE(ui->GetPrivacyWindow().visible);
    ClickText("Accept");
    harness->Frame();
    EXPECT_FALSE(ui->GetPrivacyWindow().visible);
    EXPECT_EQ(FindText("Accept"), nullptr);
    // The answer is kept as 1 under this key. Changing the key would bring the gate back for
    // everyone who has already accepted.
    EXPECT_EQ(platform::Prefs::GetInt("3ced4f3b-82d6-43cf-863d-a3ddac453733"), 1);
    // Stored for good: a new window over the same preferences shows no gate.
    platform::Prefs::Close();
    // Closing and reopening the file makes the new controller read what was written to disk, not a
    // value still held in memory.
    platform::Prefs::Open(dir / "prefs.sqlite3");
    CheckPrivacyAcceptedCtrl again(nullptr);
    EXPECT_TRUE(again.Accepted());
}

// First start: the privacy window alone, the sign-in offered after it, and a
// "Not now..." that holds at the next start.
TEST_F(MainWindowTest, SignInIsOfferedAfterThePrivacyWindowAndNotAgainAfterNotNow) {
    // As the program wires it: the first catalogue load offers the sign-in.
    library::Host().showLogin = [] { Auth::OfferSignIn(); };
    // The hook has to be in place before the window opens, because the first catalogue load is
    // what calls it.
    Open({.privacyAccepted = false});
    harness->Frames(4);
    ASSERT_TRUE(ui->GetPrivacyWindow().visible);
    EXPECT_EQ(DialogManager::GetActiveDialog(), "") << "nothing under the privacy window";
    // Accepting is enough to bring up the sign-in in the same run. The offer was held back by the
    // gate, not lost.
    ClickText("Accept");
    harness->Frames(2);
    EXPECT_EQ(DialogManager::GetActiveDialog(), Auth::kLoginDialog);
    ClickText("Not now...");
    harness->Frames(2);
    EXPECT_EQ(DialogManager::GetActiveDialog(), "");

    // A second Open() plays the part of the next start, with the privacy window already accepted.
    // The refusal has to keep the offer away by itself.
    Open();
    harness->Frames(4);
    EXPECT_EQ(DialogManager::GetActiveDialog(), "") << "not offered again";
    ASSERT_TRUE(Auth::SignInDeclined());
    // The settings keep their sign-in.
    Auth::DrawLogin();
    // The refusal only stops the offer made at the start. DrawLogin() called directly still opens
    // the dialog, even with SignInDeclined() true.
    EXPECT_EQ(DialogManager::GetActiveDialog(), Auth::kLoginDialog);
    DialogManager::HideActiveDialog();
    // The host is shared by the whole program, so the hook is taken out again or later tests would
    // be offered a sign-in.
    library::Host().showLogin = nullptr;
}

TEST_F(MainWindowTest, ThePrivacyWindowTakesTheClicksMeantForTheList) {
    Open({.privacyAccepted = false});
    harness->Frames(2);
    // The list is still drawn under the gate, so ClickText() finds the title and presses on its
    // spot. The index is compared because a click that slipped through would choose that soundset.
    int before = ChapterManager::GetCurrentSoundsetIndex();
    ClickText("The Deep Halls");
    EXPECT_EQ(ChapterManager::GetCurrentSoundsetIndex(), before);
}

TEST_F(MainWindowTest, SearchFiltersAndTheSameTermSearchesAgain) {
    Open();
    // Search data is prepared in the background. A term typed before the work is done could miss
    // soundsets, so the test waits until nothing is pending.
    ASSERT_TRUE(FramesUntil([] { return ChapterManager::searchEngine->Pending() == 0; }));
    harness->Frames(2);
    ASSERT_NE(FindText("Moonlit Forest"), nullptr);
    ASSERT_NE(FindText("The Deep Halls"), nullptr);
    gui::FocusControl("soundsetSearchField");
    harness->Frame();
    harness->Text("tank");
    harness->Frames(3);
    EXPECT_NE(FindText("The Stormy"), nullptr);
    EXPECT_EQ(FindText("Moonlit Forest"), nullptr);
    EXPECT_EQ(FindText("The Deep Halls"), nullptr);
    // One backspace for each letter of "tank", each with its own frame, so that the field handles
    // every press.
    for (int i = 0; i < 4; ++i) {
        harness->KeyDown(SDLK_BACKSPACE);
        harness->Frame();
    }
    harness->Frames(2);
    // No result and an empty result are different states: without a value the whole list is shown,
    // while an empty value means that a search ran and matched nothing.
    EXPECT_FALSE(QuorUI::soundsetSearchResults.has_value());
    EXPECT_NE(FindText("Moonlit Forest"), nullptr);
    EXPECT_NE(FindText("The Deep Halls"), nullptr);
    // The same term again searches again (the term remembered was cleared).
    QuorUI::soundsetSearchResults = SoundsetSearchResult{};
    harness->Text("tank");
    harness->Frames(3);
    ASSERT_TRUE(QuorUI::soundsetSearchResults.has_value());
    EXPECT_FALSE(QuorUI::soundsetSearchResults->empty());
    EXPECT_EQ(FindText("Moonlit Forest"), nullptr);
    // A term without a match draws no soundset button, and says so.
    harness->Text("zzz");
    // The field was not cleared, so the term is now "tankzzz".
    harness->Frames(3);
    EXPECT_EQ(FindText("The Stormy"), nullptr);
    EXPECT_NE(FindText("No soundset matches"), nullptr);
    harness->SavePng("main-window-search-no-match-1280x800.png");
}

TEST_F(MainWindowTest, TheSearchFieldSaysWhatItIsForAndItsClearButtonEmptiesIt) {
    Open();
    ASSERT_TRUE(FramesUntil([] { return ChapterManager::searchEngine->Pending() == 0; }));
    harness->Frames(2);
    EXPECT_NE(FindText("Search soundsets"), nullptr) << "a placeholder while empty";
    EXPECT_EQ(FindText("\u00d7"), nullptr) << "nothing to clear";
    gui::FocusControl("soundsetSearchField");
    harness->Frame();
    harness->Text("tank");
    harness->Frames(3);
    EXPECT_EQ(FindText("Search soundsets"), nullptr);
    ASSERT_EQ(FindText("Moonlit Forest"), nullptr);
    const DrawCommand* clear = FindText("\u00d7");
    ASSERT_NE(clear, nullptr) << "a clear button once there is text";
    harness->SavePng("main-window-search-1280x800.png");
    // The click goes to the middle of the sign as it was last drawn. The pointer belongs to that
    // draw list, so it is read before any further frame.
    ClickAt(clear->rect.x + clear->rect.width / 2, clear->rect.y + clear->rect.height / 2);
    harness->Frames(3);
    // Both the term and the result have to go. With the result left behind, the list would stay
    // filtered under an empty field.
    EXPECT_EQ(QuorUI::currentSoundsetSearchTerm, "");
    EXPECT_FALSE(QuorUI::soundsetSearchResults.has_value());
    EXPECT_NE(FindText("Moonlit Forest"), nullptr) << "every soundset again";
    EXPECT_NE(FindText("Search soundsets"), nullptr);
}

}  // namespace

namespace {

using mwtest::MainWindowTest;

TEST_F(MainWindowTest, TheKeyboardAloneGetsThroughThePrivacyGateAndADialog) {
    Open({.privacyAccepted = false});
    harness->Frames(2);
    // Tab stays in the privacy window: it reaches "Read the privacy policy"
    // and comes back to "Accept", which Return presses.
    PressKey(SDLK_TAB);
    PressKey(SDLK_TAB);
    PressKey(SDLK_SPACE);
    EXPECT_EQ(openedUrls.size(), 1u);
    // The privacy window has two stops, so the third Tab goes round to "Accept" again. Space
    // pressed the link and Return presses this button, so both keys are covered.
    PressKey(SDLK_TAB);
    PressKey(SDLK_RETURN);
    EXPECT_FALSE(ui->GetPrivacyWindow().visible);

    int next = 0;
    // The callback counts how often the program is told to go on. It must run once, and the dialog
    // must be gone afterwards.
    QuorUI::ShowNewVersionDialog("2.0.0", [&] { ++next; });
    harness->Frames(2);
    PressKey(SDLK_TAB, KMOD_SHIFT);
    PressKey(SDLK_RETURN);
    EXPECT_EQ(next, 1) << "Shift+Tab from nothing reaches the last button, Not now...";
    // Still the one page opened from the privacy window: the keys pressed no button here that
    // opens another.
    EXPECT_TRUE(openedUrls.size() == 1u);
    EXPECT_EQ(DialogManager::GetActiveDialog(), "");
}

}  // namespace

namespace {

using mwtest::MainWindowTest;

TEST_F(MainWindowTest, ResizingAcross800UnitsSwitchesCompactModeAndSlidesTheList) {
    Open();
    harness->Frames(3);
    ASSERT_FALSE(QuorUI::showCompactUI);
    ASSERT_FLOAT_EQ(QuorUI::chapterPanelCurrentPos, 142);
    // The window stays open while its size changes, unlike in the test that opens it at each
    // width. Crossing the limit has to start the slide in both directions, and 30 frames are
    // enough for it to end.
    harness->Host().Resize(700, 600);
    harness->Frames(30);
    EXPECT_TRUE(QuorUI::showCompactUI);
    EXPECT_FLOAT_EQ(QuorUI::chapterPanelCurrentPos, 0) << "closed in compact mode";
    EXPECT_EQ(GuiState::ScreenWidth(), 700);
    harness->Host().Resize(1280, 800);
    harness->Frames(30);
    EXPECT_FALSE(QuorUI::showCompactUI);
    EXPECT_FLOAT_EQ(QuorUI::chapterPanelCurrentPos, 142) << "open again in full mode";
}

TEST_F(MainWindowTest, ADashboardTooNarrowForTheSliderLeavesItOut) {
    Open();
    harness->Frames(2);
    struct Row {
        float width;
        bool slider;
    };
    for (const Row& r : {Row{200, false}, Row{600, true}}) {
        SCOPED_TRACE(r.width);
        // The dashboard is drawn alone at the row's width, with the main skin pushed around it.
        // Each push needs its pop, or the skin would stay on for whatever is drawn next.
        harness->scaledGui = [&] {
            QuorUI::pushSkin(ui->mainSkin);
            ui->GetDashboard().Draw(0, {0, 0, r.width, 50});
            QuorUI::popSkin();
        };
        harness->Frame();
        // The slider is recognised by its thumb, an 18 by 18 fill. The whole draw list is
        // searched, so another fill of that size would make the narrow row fail.
        bool thumb = false;
        for (const auto& c : harness->DrawList())
            thumb = thumb || (c.kind == gui::detail::DrawCommand::Kind::Fill &&
                              c.rect.width == 18 && c.rect.height == 18);
        EXPECT_EQ(thumb, r.slider);
        EXPECT_NE(FindText("Stopped"), nullptr) << "the other controls stay";
    }
}

}  // namespace

namespace {

using mwtest::MainWindowTest;

// The gem that opens the list, as drawn in the last repaint (null: none).
const gui::detail::DrawCommand* gemDrawn(const QuorUI& ui,
                                         const std::vector<gui::detail::DrawCommand>& list) {
    // The gem is known by its picture and not by its place, so it is found wherever the main area
    // has moved. The result points into the list passed in and lasts no longer than that list.
    for (const auto& c : list)
        if (c.kind == gui::detail::DrawCommand::Kind::Image && c.picture == ui.glowingGemTexture)
            return &c;
    return nullptr;
}

TEST_F(MainWindowTest, CompactModeKeepsAVisibleHandleForTheListAfterItWasToggled) {
    Open({.width = 700, .height = 500});
    harness->Frames(40);
    ASSERT_TRUE(QuorUI::showCompactUI);
    ASSERT_FLOAT_EQ(QuorUI::chapterPanelCurrentPos, 0);
    ClickAt(25, 25);  // opens the list
    harness->Frames(30);
    ASSERT_FLOAT_EQ(QuorUI::chapterPanelCurrentPos, 142);
    // The open list pushes the main area 142 units to the right, and the handle goes with it, from
    // x 25 to x 167.
    ClickAt(142 + 25, 25);  // the handle moved with the main area: closes it
    harness->Frames(30);
    ASSERT_FLOAT_EQ(QuorUI::chapterPanelCurrentPos, 0);
    // Long after the hint stopped pulsing, at every frame, the handle shows.
    for (int i = 0; i < 60; ++i) {
        // Each frame is checked by itself, because a pulsing handle could fade out for a few
        // frames and be back in the last one.
        harness->Frame();
        const auto* gem = gemDrawn(*ui, harness->DrawList());
        ASSERT_NE(gem, nullptr) << "frame " << i;
        EXPECT_GE(gem->color.a, 0.5f) << "frame " << i;
        EXPECT_TRUE(gem->rect.contains({25, 25})) << "over the spot that opens the list";
    }
    harness->SavePng("main-window-compact-handle-700x500.png");
}

TEST_F(MainWindowTest, AMouseDragAcrossTheLeftEdgeSwipesTheListOpenAndShut) {
    Open({.width = 700, .height = 500});
    harness->Frames(40);
    ASSERT_FLOAT_EQ(QuorUI::chapterPanelCurrentPos, 0);
    // A quick flick and a slow drag with the pointer held.
    for (int steps : {8, 40}) {
        SCOPED_TRACE(steps);
        // Moves the pointer 210 units sideways and 4 down, with a frame after each event. In 8
        // steps that is about 26 units a frame, in 40 only 5.25, so the slow drag opens the list
        // only if the distance adds up while the button is held.
        auto drag = [&](float from, float to) {
            harness->MouseDown(from, 300);
            harness->Frame();
            for (int i = 1; i <= steps; ++i) {
                float f = static_cast<float>(i) / static_cast<float>(steps);
                harness->MouseMove(from + (to - from) * f, 300 + 4 * f, true);
                harness->Frame();
            }
            harness->MouseUp(to, 304);
            harness->Frames(30);
        };
        drag(20, 230);
        EXPECT_TRUE(QuorUI::showChapterPanel);
        EXPECT_FLOAT_EQ(QuorUI::chapterPanelCurrentPos, 142) << "open";
        // The way back starts where the first drag ended, so the same distance has to close the
        // list.
        drag(230, 20);
        EXPECT_FALSE(QuorUI::showChapterPanel);
        EXPECT_FLOAT_EQ(QuorUI::chapterPanelCurrentPos, 0) << "shut";
    }
}

}  // namespace
