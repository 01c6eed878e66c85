// The dashboard strip, the soundset list's buttons and the standard dialogs
// and panels, drawn in the main window.

#include <SDL2/SDL.h>

#include <cmath>

#include "engine/chapter.h"
#include "engine/conductor.h"
#include "engine/element.h"
#include "engine/engine_settings.h"
#include "engine/mood.h"
#include "library/chapter_manager.h"
#include "screens/chapter_panel.h"
#include "screens/notifications.h"
#include "tests/screens/main_window_fixture.h"
#include "ui/dialog_manager.h"
#include "ui/form_state_manager.h"
#include "ui/gui_state.h"
#include "ui/layout_manager.h"
#include "ui/quor_ui_layout.h"
#include "ui/quor_ui_spacer.h"

namespace {

using gui::detail::DrawCommand;
using mwtest::MainWindowTest;
using platform::Rect;

// Pictures drawn inside the dashboard strip (its icon buttons).
int dashboardPictures(const std::vector<DrawCommand>& list, float stripTop) {
    int n = 0;
    // A picture counts by its top edge alone, so one that begins above stripTop is left out even
    // if it reaches down into the strip.
    for (const auto& c : list)
        if (c.kind == DrawCommand::Kind::Image && c.rect.y >= stripTop) ++n;
    return n;
}

TEST_F(MainWindowTest, DashboardWithoutASoundsetHoldsSettingsStopAndVolume) {
    Open();
    ChapterManager::currentSoundsetIndex = 99;  // nothing current
    harness->Frames(3);
    EXPECT_NE(FindText("No active SoundSet"), nullptr);
    EXPECT_NE(FindText("Stopped"), nullptr);
    // The strip takes the bottom 50 pixels of a window 800 high, so it starts at y = 750, the same
    // value the later tests pass to masterTrack.
    float top = 800 - 50;
    EXPECT_EQ(dashboardPictures(harness->DrawList(), top), 1) << "only the settings button";
    ChapterManager::currentSoundsetIndex = 0;
    harness->Frames(3);
    EXPECT_EQ(dashboardPictures(harness->DrawList(), top), 2) << "settings and the edit switch";
    // The point lies halfway down the strip (750 to 800) on the settings button, and the fixture's
    // counter shows that one click opened the settings once.
    ClickAt(39, 775);
    EXPECT_EQ(settingsOpened, 1);
}

TEST_F(MainWindowTest, StopIsDisabledWhileStoppedAndInLinkModeWhereTheLinkButtonIsCopied) {
    Open();
    ASSERT_TRUE(WaitForSamples());
    auto current = ChapterManager::GetCurrentSoundset();
    ClickText(current->chapter->Moods.front()->Title);
    // The engine must really be playing here, otherwise the later check that a click in link mode
    // did not stop it would prove nothing.
    ASSERT_FALSE(engine::Settings().isStopped);
    harness->Frame();
    ASSERT_NE(FindText("Stop"), nullptr);
    // Link mode is switched on for QuorUI as a whole, not for one button, so the test has to
    // switch it off again before Stop can work.
    QuorUI::EnableURIMode();
    harness->Frames(2);
    ClickLastText("Stop");
    EXPECT_FALSE(engine::Settings().isStopped) << "disabled in link mode";
    // The link button sits just right of the Stop button.
    const DrawCommand* stop = FindLastText("Stop");
    ASSERT_NE(stop, nullptr);
    // This points into the current draw list, so its rectangle is read for the click before
    // another frame is drawn.
    const DrawCommand* link = nullptr;
    // The button has no text to search for, so it is found by place: a picture starting at most 60
    // pixels right of the Stop label and below y = 740, which keeps pictures higher in the window
    // out. If several fit, the last one drawn is taken.
    for (const auto& c : harness->DrawList())
        if (c.kind == DrawCommand::Kind::Image && c.rect.x > stop->rect.xMax() && c.rect.y > 740 &&
            c.rect.x < stop->rect.xMax() + 60)
            link = &c;
    ASSERT_NE(link, nullptr);
    ClickAt(link->rect.x + link->rect.width / 2, link->rect.y + link->rect.height / 2);
    EXPECT_EQ(clipboard, "http://127.0.0.1:8888/stop-all/");
    EXPECT_EQ(Notifications::messages.back().message, "Link for 'stop' copied to clipboard");
    // This has to come before the second click on Stop. The same click that did nothing in link
    // mode must now stop the engine, which shows that the mode was what disabled it.
    QuorUI::DisableURIMode();
    harness->Frame();
    ClickLastText("Stop");
    EXPECT_TRUE(engine::Settings().isStopped);
    harness->Frame();
    // The label changes with the state, so a frame is drawn first to turn "Stop" into "Stopped".
    // Clicking it must not start playback again.
    ClickText("Stopped");
    EXPECT_TRUE(engine::Settings().isStopped) << "Stopped does nothing";
}

// The master slider's track: the widest thin fill in the dashboard strip.
Rect masterTrack(const std::vector<DrawCommand>& list, float stripTop) {
    // This starts with zero width, so a list without a matching fill gives back an empty
    // rectangle, which callers can detect by its width. The height limit of 20 rules out taller
    // fills, such as one covering the 50-pixel strip, and among equal widths the first drawn is
    // kept.
    Rect best{};
    for (const auto& c : list)
        if (c.kind == DrawCommand::Kind::Fill && c.rect.y >= stripTop && c.rect.height <= 20 &&
            c.rect.width > best.width)
            best = c.rect;
    return best;
}

TEST_F(MainWindowTest, TheMasterSliderKeepsItsPlaceWhenStopBecomesStopped) {
    Open();
    ASSERT_TRUE(WaitForSamples());
    harness->Frames(2);
    ASSERT_NE(FindLastText("Stopped"), nullptr);
    // The rectangle is copied, not pointed to, because the draw list changes with the frames that
    // follow and this one is compared twice later.
    const Rect stopped = masterTrack(harness->DrawList(), 750);
    // Without this check two failed searches would give two equal empty rectangles, and the
    // comparisons below would pass without any slider having been found.
    ASSERT_GT(stopped.width, 0);
    ClickText(ChapterManager::GetCurrentSoundset()->chapter->Moods.front()->Title);
    harness->Frames(2);
    ASSERT_NE(FindLastText("Stop"), nullptr);
    // The whole rectangle is compared, so a change of width or height fails as well as a shift
    // sideways caused by the shorter label.
    EXPECT_EQ(masterTrack(harness->DrawList(), 750), stopped) << "playing";
    harness->SavePng("dashboard-playing-1280x800.png");
    ClickLastText("Stop");
    harness->Frames(2);
    ASSERT_NE(FindLastText("Stopped"), nullptr);
    EXPECT_EQ(masterTrack(harness->DrawList(), 750), stopped) << "stopped again";
}

TEST_F(MainWindowTest, TheDashboardNamesWhatPlays) {
    Open();
    ASSERT_TRUE(WaitForSamples());
    harness->MouseMove(700, 700, false);  // over nothing that has a tooltip
    auto current = ChapterManager::GetCurrentSoundset();
    const std::string soundset = current->chapter->Title;
    const auto& mood = current->chapter->Moods.front();
    ClickText(mood->Title);
    harness->Frames(2);
    // The soundset and the mood are joined by an en dash with a space on either side, so a plain
    // hyphen would not match.
    EXPECT_NE(FindLastText(soundset + " \u2013 " + mood->Title), nullptr) << "the mood";
    harness->SavePng("dashboard-names-mood-1280x800.png");
    // An element started by hand leaves the mood: the mix is counted instead.
    for (const auto& e : current->chapter->NonOneshotElements())
        if (!e->isActive) {
            const DrawCommand* t = FindText(e->Title);  // Play is below left of it
            ASSERT_NE(t, nullptr);
            // The button is reached by its offset from the title, 30 pixels left and 40 down. If
            // all elements were already active, nothing would be clicked, the mood would stay
            // current and the assertion below would fail.
            ClickAt(t->rect.x - 30, t->rect.y + 40);
            break;
        }
    // The click left the pointer on the element's button, so it goes back to the neutral spot
    // before the dashboard's text is read.
    harness->MouseMove(700, 700, false);
    harness->Frames(2);
    ASSERT_EQ(Conductor::Instance()->currentMood, nullptr);
    // The expected number is counted from the elements themselves rather than fixed, so it follows
    // the soundset's content: a mood with three active elements plus the one started by hand must
    // read "4 elements".
    int playing = 0;
    for (const auto& e : current->chapter->NonOneshotElements())
        playing += e->isActive ? 1 : 0;
    EXPECT_NE(FindLastText(soundset + ": " + std::to_string(playing) + " elements"), nullptr);
    ClickLastText("Stop");
    harness->Frames(2);
    // The search is for the title followed by a colon anywhere in a text, so a leftover line fails
    // whatever count it carries.
    for (const auto& t : Texts())
        EXPECT_EQ(t.find(soundset + ":"), std::string::npos) << "nothing named once stopped";
}

TEST_F(MainWindowTest, ASliderShowsItsValueWhileItIsDragged) {
    Open();
    ASSERT_TRUE(WaitForSamples());
    harness->Frames(2);
    const Rect master = masterTrack(harness->DrawList(), 750);
    // The element slider of the first row: the widest thin fill below its title.
    auto chapter = ChapterManager::GetCurrentSoundset()->chapter;
    const DrawCommand* title = FindText(chapter->NonOneshotElements().front()->Title);
    ASSERT_NE(title, nullptr);
    Rect element{};
    // The search is limited to fills that start less than 45 pixels below the top of the title, so
    // that sliders of lower rows are not taken, and to heights of at most 14. The widest of them
    // is the track.
    for (const auto& c : harness->DrawList())
        if (c.kind == DrawCommand::Kind::Fill && c.rect.y > title->rect.y &&
            c.rect.y < title->rect.y + 45 && c.rect.height <= 14 && c.rect.width > element.width)
            element = c.rect;
    ASSERT_GT(element.width, 0);
    // Returns the first text ending in "%" that sits beside or on the given track, or an empty
    // string. Its vertical centre must be less than 20 pixels from the track's, and it may reach
    // up to 60 pixels past either end. A track at x = 500, y = 770, 100 wide and 10 high thus
    // accepts texts between x = 440 and 660 centred between y = 755 and 795.
    auto percentShown = [&](Rect near) {
        for (const auto& c : harness->DrawList())
            if (c.kind == DrawCommand::Kind::Text && c.text.ends_with("%") &&
                std::fabs(c.rect.y + c.rect.height / 2 - (near.y + near.height / 2)) < 20 &&
                c.rect.x >= near.x - 60 && c.rect.xMax() <= near.xMax() + 60)
                return c.text;
        return std::string();
    };
    // Both tracks go through the same press, move and release. The master round lets go of the
    // button before the element round starts, so that round begins with no drag under way.
    for (const auto& [name, track] : {std::pair{"master", master}, std::pair{"element", element}}) {
        SCOPED_TRACE(name);
        float y = track.y + track.height / 2;
        EXPECT_EQ(percentShown(track), "") << "not before the drag";
        // The press is in the middle and the move goes to a quarter of the width with the button
        // held, so the value is read during a real drag and not just after a press.
        harness->MouseDown(track.x + track.width * 0.5f, y);
        harness->Frame();
        harness->MouseMove(track.x + track.width * 0.25f, y, true);
        harness->Frame();
        std::string shown = percentShown(track);
        EXPECT_FALSE(shown.empty()) << "its value while dragged";
        // The name is a plain character pointer, and wrapping it in a string makes this compare
        // the characters rather than two addresses. The exact number is checked for the master
        // alone; for the element it is enough that a percentage appears.
        if (std::string(name) == "master") {
            // The expected text comes from the volume the engine has now, so shown value and
            // applied value must agree. It is rounded to a whole number: 0.254 gives "25%".
            EXPECT_EQ(shown, std::to_string(static_cast<int>(
                                 std::lround(engine::Settings().mainVolume * 100))) +
                                 "%");
            harness->SavePng("slider-dragged-1280x800.png");
        }
        harness->MouseUp(track.x + track.width * 0.25f, y);
        harness->Frames(2);
        EXPECT_EQ(percentShown(track), "") << "gone once let go";
    }
}

TEST_F(MainWindowTest, ControlsWithoutWordsNameThemselvesInTheTooltipLine) {
    Open();
    ASSERT_TRUE(WaitForSamples());
    harness->Frames(2);
    auto chapter = ChapterManager::GetCurrentSoundset()->chapter;
    const Element& first = *chapter->NonOneshotElements().front();
    const DrawCommand* title = FindText(first.Title);
    ASSERT_NE(title, nullptr);
    Rect master = masterTrack(harness->DrawList(), 750);
    // Rounds to the nearest whole percent, so 0.4 gives "40". The callers add the sign.
    auto percent = [](float v) { return std::to_string(static_cast<int>(std::lround(v * 100))); };
    // A case is a point to hover over and the exact tooltip expected there. The master and element
    // points are worked out from what was drawn, while the gear, pencil and one-shot points are
    // fixed and depend on the window's size and layout.
    struct Case {
        const char* name;
        float x, y;
        std::string tooltip;
    } cases[] = {
        {"gear", 39, 775, "Settings"},
        {"pencil", 102, 775, "Edit the moods"},
        {"master slider", master.x + master.width / 2, master.y + master.height / 2,
         "Master volume: " + percent(engine::Settings().mainVolume) + "%"},
        {"element slider", title->rect.x + 150, title->rect.y + 29,
         "Volume of " + first.Title + ": " + percent(first.UIControlValue) + "%"},
        {"one-shot slider", 1000, 723,
         "One-shot volume: " + percent(engine::OneshotVolume()) + "%"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The last argument says that no button is held. The pointer therefore hovers without
        // dragging, and the volumes read for the expected texts stay as they were.
        harness->MouseMove(c.x, c.y, false);
        harness->Frames(2);
        EXPECT_NE(FindLastText(c.tooltip), nullptr) << c.tooltip;
    }
    harness->MouseMove(39, 775, false);
    harness->Frames(2);
    harness->SavePng("dashboard-gear-tooltip-1280x800.png");
}

TEST_F(MainWindowTest, TheFirstDrawingPresetsTheSliderFromTheMasterVolume) {
    engine::Settings().mainVolume = 0.4f;
    Open();
    // The volume is set again after opening, so the frames below start from 0.4 whatever opening
    // did to it.
    engine::Settings().mainVolume = 0.4f;
    harness->Frames(2);
    EXPECT_FLOAT_EQ(engine::Settings().mainVolume, 0.4f);
    // The slider keeps its value in the form state under "dashboard" and "mainVolumeSlider", apart
    // from the engine's setting. The first drawing has to copy the engine's volume there, or the
    // slider would impose a value of its own.
    auto value =
        FormStateManager::getFormValueAsFloat(std::string("dashboard"), "mainVolumeSlider");
    EXPECT_NEAR(value, 0.4f, 1e-5);
    // A value set elsewhere yields to the slider's on the next event.
    engine::Settings().mainVolume = 0.9f;
    // One frame is enough to put 0.9 back to 0.4. Code that changes the master volume once the
    // dashboard has been drawn must therefore change the form value too, or its change is lost.
    harness->Frame();
    EXPECT_NEAR(engine::Settings().mainVolume, 0.4f, 1e-5);
}

TEST_F(MainWindowTest, ANarrowMainAreaShowsTheElementsOneshotsSwitch) {
    Open({.width = 640, .height = 600});
    harness->Frames(30);
    ASSERT_TRUE(QuorUI::drawElementToggle);
    // The switch is labelled with the column it leads to, not the one on show: "Elements" while
    // the one-shots are visible, and "Oneshots" after the click.
    ASSERT_NE(FindText("Elements"), nullptr);
    EXPECT_EQ(FindText("Oneshots"), nullptr);
    auto current = ChapterManager::GetCurrentSoundset();
    ASSERT_TRUE(current && current->chapter);
    EXPECT_NE(FindText(current->chapter->ChapterOneshots().front()->Title), nullptr)
        << "the one-shot column is shown";
    QuorUI::showChapterPanel = true;
    // The list is marked open and its transition started by hand, then twenty frames run so that
    // the click meets the panels after they have moved.
    QuorUI::StartPanelTransition();
    harness->Frames(20);
    ClickText("Elements");
    EXPECT_TRUE(QuorUI::showElementPanel);
    EXPECT_FALSE(QuorUI::showChapterPanel) << "the switch closes the list";
    harness->Frames(20);
    EXPECT_NE(FindText("Oneshots"), nullptr);
}

TEST_F(MainWindowTest, ClickingTheCurrentSoundsetLoadsItsDocumentAndOthersIgnoreATouchScroll) {
    Open();
    harness->Frames(2);
    auto current = ChapterManager::GetCurrentSoundset();
    ASSERT_TRUE(current && current->chapter);
    current->chapter.reset();  // as if its document was never read
    harness->Frame();
    ClickText("The Stormy");
    EXPECT_NE(current->chapter, nullptr) << "the click loads the document";
    // A finger resting on another soundset longer than a tap scrolls the
    // list: lifting it there does not pick the soundset.
    const DrawCommand* forest = FindText("Moonlit Forest");
    ASSERT_NE(forest, nullptr);
    // The position is copied before the press, since the frames in between draw a new list. Four
    // pixels inside the label is enough to hit its row.
    float x = forest->rect.x + 4, y = forest->rect.y + 4;
    int before = ChapterManager::GetCurrentSoundsetIndex();
    harness->MouseDown(x, y);
    // The pointer stays still for these twelve frames, so it is the length of the press, not a
    // movement, that makes this a scroll instead of a tap.
    harness->Frames(12);
    harness->MouseUp(x, y);
    harness->Frame();
    EXPECT_EQ(ChapterManager::GetCurrentSoundsetIndex(), before);
    ClickText("Moonlit Forest");
    EXPECT_NE(ChapterManager::GetCurrentSoundsetIndex(), before) << "a tap picks it";
}

TEST_F(MainWindowTest, SignedInTheCampaignSelectorSwitchesTheListAndSigningOutClosesIt) {
    signedIn = true;
    Open();
    harness->Frames(2);
    ASSERT_NE(FindText("All SoundSets"), nullptr) << "the current campaign";
    ClickText("All SoundSets");
    harness->Frame();
    EXPECT_TRUE(ChapterPanel::selectCampaignView);
    EXPECT_NE(FindText("Installed"), nullptr);
    EXPECT_EQ(FindText("Moonlit Forest"), nullptr) << "the campaigns replace the soundsets";
    // Choosing a campaign does three things at once: it makes the campaign current, closes the
    // view and brings the soundsets back. The selector then carries the chosen name, which is why
    // the next click on "Installed" opens the view again.
    ClickText("Installed");
    harness->Frame();
    EXPECT_FALSE(ChapterPanel::selectCampaignView);
    EXPECT_EQ(ChapterManager::GetCurrentCampaign(), "Installed");
    EXPECT_NE(FindText("Moonlit Forest"), nullptr);
    ClickText("Installed");
    harness->Frame();
    ASSERT_TRUE(ChapterPanel::selectCampaignView);
    // Signing out happens while the campaign view is open, the case in which it could be left
    // showing with no selector to close it. Both the view and the selector's label have to go.
    signedIn = false;
    harness->Frames(2);
    EXPECT_FALSE(ChapterPanel::selectCampaignView);
    EXPECT_EQ(FindText("Installed"), nullptr);
}

TEST(ChapterPanelLabels, CampaignNamesAreCutAt18Characters) {
    struct Row {
        const char* name;
        const char* shown;
    };
    // The limit of 18 includes the dots. The 20-character name keeps its first 15 characters and
    // gains three dots, which makes 18, while a name of exactly 18 is left whole.
    const Row rows[] = {
        {"Eighteen chars ok", "Eighteen chars ok"},
        {"Exactly 18 chars!!", "Exactly 18 chars!!"},
        {"Twenty characters!!!", "Twenty characte..."},
        {"", ""},
    };
    for (const auto& r : rows)
        EXPECT_EQ(ChapterPanel::CampaignLabel(r.name), r.shown) << r.name;
}

TEST(DownloadText, PercentRateAndTimeLeft) {
    struct Row {
        int progress, eta, rate;
        const char* text;
    };
    // The time left is given in seconds and the unit changes only above a full 60: 60 stays "60
    // seconds" and 3600 stays "60 minutes", while 90 becomes 2 minutes and 5400 becomes 2 hours.
    // With rate and time both zero the second part is dropped, and a progress of -1 means queued,
    // whatever the other two say.
    const Row rows[] = {
        {45, 90, 120, "45% complete\n\n(120kB/s, 2 minutes remaining)"},
        {45, 30, 120, "45% complete\n\n(120kB/s, 30 seconds remaining)"},
        {45, 5400, 120, "45% complete\n\n(120kB/s, 2 hours remaining)"},
        {45, 3600, 120, "45% complete\n\n(120kB/s, 60 minutes remaining)"},
        {45, 60, 120, "45% complete\n\n(120kB/s, 60 seconds remaining)"},
        {70, 0, 0, "70% complete"},
        {-1, 90, 120, "Queued for download"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(QuorUI::DownloadProgressText(r.progress, r.eta, r.rate), r.text);
    }
}

TEST_F(MainWindowTest, ConfirmationButtonsRunTheirFunctionsWithTheDataAndDoNotClose) {
    Open();
    harness->Frame();
    auto forest = Soundset("Moonlit Forest");
    QuorUI::ChapterOptionsPtr got;
    int noes = 0;
    // The soundset travels in the std::any and is handed to the yes function, whose parameter has
    // the same pointer type. The no function takes nothing.
    QuorUI::ShowConfirmationDialog(
        "Delete this SoundSet?", "", "Delete",
        std::function<void(QuorUI::ChapterOptionsPtr)>(
            [&](QuorUI::ChapterOptionsPtr co) { got = co; }),
        "Cancel", [&] { ++noes; }, std::any(forest));
    harness->Frames(2);
    const DrawCommand* yes = FindText("Delete");
    const DrawCommand* no = FindText("Cancel");
    ASSERT_TRUE(yes && no);
    EXPECT_GT(yes->rect.x, no->rect.x) << "yes is the rightmost";
    // Empty text: only the title block and the buttons.
    std::vector<std::string> inDialog;
    // Texts of the window underneath are drawn on layer 0, so a layer above 0 picks out the
    // dialog's own. The comparison below also fixes their order, with the yes button drawn before
    // the no button.
    for (const auto& c : harness->DrawList())
        if (c.kind == DrawCommand::Kind::Text && c.layer > 0) inDialog.push_back(c.text);
    EXPECT_EQ(inDialog, (std::vector<std::string>{"Delete this SoundSet?", "Delete", "Cancel"}));
    ClickText("Delete");
    EXPECT_EQ(got, forest);
    // The dialog is still active after "Delete", so a function passed to it has to close it
    // itself. Here neither does, which is what lets the test go on to click "Cancel" in the same
    // dialog.
    EXPECT_EQ(DialogManager::GetActiveDialog(), "GenericConfirmationDialog");
    ClickText("Cancel");
    EXPECT_EQ(noes, 1);
}

TEST_F(MainWindowTest, ErrorAndNewVersionDialogsCloseThenRunWhatFollows) {
    Open();
    harness->Frame();
    int next = 0;
    QuorUI::ShowErrorDialog("Installation failed!", "The disk is full.", false, [&] { ++next; });
    harness->Frames(2);
    EXPECT_NE(FindText("The disk is full."), nullptr);
    ClickText("Ok");
    // Unlike the confirmation dialog, this one closes itself on its button. The counter then shows
    // that the follow-up ran exactly once.
    EXPECT_EQ(DialogManager::GetActiveDialog(), "");
    EXPECT_EQ(next, 1);

    QuorUI::ShowNewVersionDialog("2.0.0", [&] { ++next; });
    harness->Frames(2);
    EXPECT_NE(FindText("Your version: 1.4.0"), nullptr);
    EXPECT_NE(FindText("New version: 2.0.0"), nullptr);
    ClickText("Take me there!");
    ASSERT_EQ(openedUrls.size(), 1u);
    EXPECT_EQ(openedUrls[0], "https://service.test/download/");
    EXPECT_EQ(DialogManager::GetActiveDialog(), "");
    EXPECT_EQ(next, 2);
    QuorUI::ShowNewVersionDialog("2.0.0", [&] { ++next; });
    harness->Frames(2);
    ClickText("Not now...");
    // Declining still runs the follow-up but opens no page, so the number of opened addresses
    // stays at the one from the first round.
    EXPECT_EQ(openedUrls.size(), 1u);
    EXPECT_EQ(next, 3);
}

TEST_F(MainWindowTest, InfoPanelFillingItsRectangleUsesTheFullStyle) {
    Open();
    harness->Frame();
    struct Row {
        const char* name;
        float contentWidth, contentHeight;
        bool full;
    };
    // The sizes are set against an area of 400 by 300. Content 2000 wide but 40 high exceeds it in
    // one direction only, so the box stays lower than the area and does not count as full; content
    // of 2000 by 2000 is cut to the area in both directions.
    const Row rows[] = {
        {"smaller", 100, 40, false},
        {"wider only", 2000, 40, false},
        {"both larger", 2000, 2000, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        Rect area{50, 50, 400, 300};
        Rect drawn;
        // The panel is drawn from inside the harness's frame through this hook, with a spacer
        // standing for content of the row's size. It is replaced for each row before the frame
        // that uses it.
        harness->scaledGui = [&] {
            auto layout = std::make_shared<QuorUILayout>("InfoPanel");
            layout->addChild(std::make_shared<QuorUISpacer>(r.contentWidth, r.contentHeight));
            ui->DrawInfoPanel(area, layout, 5000);
        };
        harness->Frame();
        // The panel's box is the first fill in the area.
        for (const auto& c : harness->DrawList())
            if (c.kind == DrawCommand::Kind::Fill) {
                drawn = c.rect;
                break;
            }
        EXPECT_LE(drawn.width, area.width);
        EXPECT_LE(drawn.height, area.height);
        // The style itself is not read. Full is recognised by the drawn box being exactly the
        // given area, position included.
        EXPECT_EQ(drawn == area, r.full);
    }
}

TEST_F(MainWindowTest, DebugPanelCountersCoverOnlyTheLastPass) {
    Open();
    ui->showDebugPanel = true;
    harness->Frames(3);
    // The counter is set by hand after the frames, so that the number expected in the lines does
    // not depend on what was drawn.
    GuiState::boundingRectCacheHits = 7;
    auto lines = ui->DebugLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "boundingRectCacheHits: 7"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "GPU: software"), lines.end());
    // Reading the lines is what clears the counter. The second call, with no frame in between,
    // therefore reports 0, and two readers of the same pass would not see the same number.
    EXPECT_EQ(GuiState::boundingRectCacheHits, 0);
    lines = ui->DebugLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "boundingRectCacheHits: 0"), lines.end());
}

}  // namespace
