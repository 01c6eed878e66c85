// The settings dialog and its sub-dialogs, drawn in the main window and used
// through synthetic clicks: what each entry opens, the interface size kept
// across restarts, the speaker mode that resets the output and comes back at
// start, the soundset updates list and clearing one soundset's data.

#include <SDL2/SDL.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "account/auth.h"
#include "engine/audio_output.h"
#include "engine/chapter.h"
#include "engine/output_device.h"
#include "library/chapter_manager.h"
#include "library/chapter_options.h"
#include "library/custom_settings.h"
#include "library/library_host.h"
#include "library/soundset_manifest.h"
#include "platform/prefs.h"
#include "screens/notifications.h"
#include "screens/settings_dialog.h"
#include "tests/screens/panels_fixture.h"
#include "ui/dialog_manager.h"
#include "ui/gui_scaler.h"
#include "ui/layout_manager.h"

namespace paneltest {
namespace {

namespace fs = std::filesystem;
using platform::SpeakerMode;

// The tests take an empty name to mean that no dialog is open.
std::string dialog() {
    return DialogManager::GetActiveDialog();
}

// Adds to the common fixture the two library host hooks that turn the output's speaker mode into a
// label and back. The hooks live in the shared host, so each test installs them and clears them
// again.
class SettingsDialogTest : public PanelsTest {
protected:
    void SetUp() override {
        PanelsTest::SetUp();
        // The output's speaker mode as the program names it in the stored settings.
        auto& host = library::Host();
        // The output is looked up on each call instead of being captured, so the hook follows an
        // output that was closed or replaced. With no output it answers "Stereo".
        host.speakerMode = [] {
            auto* d = engine::AudioOutput();
            return d ? SettingsDialog::SpeakerModeLabel(d->GetSpeakerMode()) : "Stereo";
        };
        // A label that matches no entry of speakerModes changes nothing, and neither does a call
        // made while there is no output.
        host.applySpeakerMode = [](const std::string& label) {
            for (const auto& e : SettingsDialog::speakerModes)
                if (e.label == label && engine::AudioOutput())
                    engine::AudioOutput()->SetSpeakerMode(e.mode);
        };
    }
    // The base class takes the player down first, while the hooks are still set. Auth::Reset then
    // ends whatever sign-in the test made, so the next test starts signed out.
    void TearDown() override {
        PanelsTest::TearDown();
        library::Host().speakerMode = nullptr;
        library::Host().applySpeakerMode = nullptr;
        Auth::Reset();
    }
    // A failed ASSERT leaves only this helper, not the test that called it, so the test's later
    // checks still run and may fail too.
    void OpenSettings() {
        SettingsDialog::ShowSettingsDialog();
        harness->Frames(2);
        ASSERT_EQ(dialog(), "SettingsDialog");
    }
    // The button `label` on the row of the text `text` (buttons sit right).
    void ClickRowButton(const std::string& text, const std::string& label) {
        const DrawCommand* t = FindText(text);
        ASSERT_NE(t, nullptr) << text;
        // A button belongs to the row when its vertical centre is less than 12 units from the
        // text's: for a text centred at 110, centres between 98 and 122 count. The loop does not
        // stop at a match, so the one drawn last wins.
        const DrawCommand* best = nullptr;
        for (const auto& c : harness->DrawList())
            if (c.kind == DrawCommand::Kind::Text && c.text == label &&
                std::fabs((c.rect.y + c.rect.height / 2) - (t->rect.y + t->rect.height / 2)) < 12)
                best = &c;
        ASSERT_NE(best, nullptr) << label << " beside " << text;
        ClickRect(best->rect);
        harness->Frames(2);
    }
};

TEST_F(SettingsDialogTest, EachEntryOpensWhatItShouldAndCloseComesBack) {
    linkServing = true;
    OpenPlayer();
    OpenSettings();
    EXPECT_NE(FindText("1.4.0"), nullptr) << "the player version";
    EXPECT_NE(FindText("Player version:"), nullptr);
    EXPECT_NE(FindText("Stereo"), nullptr) << "the active speaker mode";
    EXPECT_EQ(FindText("Toggle debug panel"), nullptr) << "not in debug mode";

    // Sub-dialogs reached from a settings row, whose Close must lead back to the settings and not
    // to the bare window.
    struct Case {
        const char* row;
        const char* button;
        const char* opens;
    } cases[] = {
        {"Speaker Mode:", "Change", "SetSpeakerModeDialog"},
        {"Clear SoundSet data", "Show", "ClearSoundsetDataDialog"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.opens);
        ClickRowButton(c.row, c.button);
        EXPECT_EQ(dialog(), c.opens);
        ClickText("Close");
        harness->Frames(2);
        EXPECT_EQ(dialog(), "SettingsDialog") << "Close returns to the settings";
    }

    // The row's button is a switch: Enable turns the mode on and opens its explanation, and while
    // the mode is on the same row offers Cancel.
    ClickRowButton("3rd party app integration", "Enable");
    EXPECT_TRUE(QuorUI::uriModeEnabled);
    EXPECT_EQ(dialog(), "URIModeDialog");
    ClickText("More Info");
    ASSERT_EQ(openedUrls.size(), 1u);
    EXPECT_EQ(openedUrls[0], "https://service.test/3rd-party-app-integration/");
    ClickText("Ok");
    // Unlike Close in the sub-dialogs above, Ok leaves no dialog open, so the settings have to be
    // opened again for the Cancel step.
    EXPECT_EQ(dialog(), "");
    OpenSettings();
    ClickRowButton("3rd party app integration", "Cancel");
    EXPECT_FALSE(QuorUI::uriModeEnabled);
    EXPECT_EQ(Notifications::messages.back().message, "3rd party app integration mode cancelled");
    harness->Frames(2);
    EXPECT_NE(FindText("Enable"), nullptr) << "the button's label follows the mode at once";

    ClickText("Login");
    EXPECT_EQ(dialog(), Auth::kLoginDialog);

    // The settings were laid out before with debug mode off. Without the purge the cached layout
    // could be shown again, lacking the debug row.
    ui->Services().debugMode = [] { return true; };
    ui->showDebugPanel = false;
    LayoutManager::purgeCachedLayout("SettingsDialog");
    OpenSettings();
    ClickRowButton("Toggle debug panel", "Toggle");
    EXPECT_TRUE(ui->showDebugPanel);

    ClickText("Close");
    EXPECT_EQ(dialog(), "");
}

TEST_F(SettingsDialogTest, SignedInTheFooterSignsOutAndReloadShowsLoadingWhileRefreshing) {
    OpenPlayer();
    // Signed in before the dialog opens, so that its footer is drawn with Logout instead of Login.
    Auth::setAuthKey("account-key");
    OpenSettings();
    ClickText("Logout");
    EXPECT_FALSE(Auth::isLoggedIn());
    OpenSettings();
    EXPECT_NE(FindText("Login"), nullptr);
    ClickText("Reload");
    // Looked at before any further frame runs, while the refresh is sure to be under way. The
    // label checks below mean nothing without it.
    ASSERT_TRUE(ChapterManager::isRefreshing) << "a forced refresh started";
    harness->Frames(2);
    EXPECT_NE(FindText("Loading..."), nullptr);
    EXPECT_EQ(FindText("Reload"), nullptr);
}

TEST_F(SettingsDialogTest, TheUpdatesRowCountsAndItsDialogListsTheSoundsetsToInstall) {
    EXPECT_EQ(SettingsDialog::UpdatesText(1), "1 update available");
    EXPECT_EQ(SettingsDialog::UpdatesText(3), "3 updates available");
    // While downloading, a progress of -1 is shown as 0%. When not downloading, the progress is
    // left out and only the size appears.
    EXPECT_EQ(SettingsDialog::UpdateRowText("Caves", true, -1, "1.5MB"), "Caves\n(0% of 1.5MB)");
    EXPECT_EQ(SettingsDialog::UpdateRowText("Caves", false, 0, "1.5MB"), "Caves\n(1.5MB)");
    // Untrimmed, this would be 40 letters, a line break and "(1MB)", 46 characters in all, so the
    // name has to be shortened to meet the limit of 25.
    EXPECT_LE(SettingsDialog::UpdateRowText(std::string(40, 'w'), false, 0, "1MB").size(), 25u);

    OpenPlayer();
    ChapterManager::numChapterUpdates = 0;
    OpenSettings();
    // The first and the last match being the same command means that "Show" is drawn no more than
    // once, so the updates row has no button.
    EXPECT_EQ(FindText("Show"), FindLastText("Show")) << "only the clear-data row";
    DialogManager::HideActiveDialog();
    LayoutManager::purgeCachedLayout("SettingsDialog");
    // The two values feed different places: the row's text gives the count, while the dialog
    // behind it goes by each soundset's flag. The end of this test clears only the flag, and the
    // list is then empty although the count is still 1.
    Current().UpdateAvailable = true;
    ChapterManager::numChapterUpdates = 1;
    OpenSettings();
    ClickRowButton("1 update available", "Show");
    EXPECT_EQ(dialog(), "InstallSoundsetUpdateDialog");
    EXPECT_NE(FindText("Install"), nullptr);

    // Downloading: Cancel is offered. Installing: nothing more can be
    // cancelled, so no Cancel (the row shows the download complete).
    auto co = ChapterManager::GetCurrentSoundset();
    ASSERT_TRUE(co);
    // A manifest on the soundset is enough to make the dialog treat it as being fetched, with no
    // real download. Its finished flag then separates installing from downloading.
    auto manifest = std::make_shared<SoundsetManifest>();
    co->manifest = manifest;
    for (bool installing : {false, true}) {
        SCOPED_TRACE(installing ? "installing" : "downloading");
        manifest->finished = installing;
        // The manifest was changed behind the dialog's back, so the cached layout is dropped to
        // have the buttons chosen again.
        LayoutManager::purgeCachedLayout("InstallSoundsetUpdateDialog");
        harness->Frames(2);
        EXPECT_EQ(FindText("Cancel") != nullptr, !installing);
        EXPECT_EQ(FindText("Install"), nullptr);
    }
    // Taken off again, so that the last check depends on the UpdateAvailable flag alone.
    co->manifest = nullptr;

    Current().UpdateAvailable = false;
    LayoutManager::purgeCachedLayout("InstallSoundsetUpdateDialog");
    harness->Frames(2);
    EXPECT_NE(FindText("There are no Soundset updates available."), nullptr);
}

TEST_F(SettingsDialogTest, InterfaceSizeStepsByTenWithinItsBoundsAndSurvivesARestart) {
    OpenPlayer();
    // The bounds are 80 and 200. A step that would pass one stops on it: 85 - 10 = 75 becomes 80,
    // while 190 + 10 = 200 lands exactly on the upper bound.
    struct Case {
        int from;
        const char* press;
        int to;
    } cases[] = {{100, "+", 110}, {200, "+", 200}, {80, "-", 80}, {85, "-", 80}, {190, "+", 200}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " " << c.press);
        // The level is written directly, without SetZoomLevel, so the cached layout is purged to
        // keep it from showing the level of the round before.
        QuorUI::uiZoomLevel = c.from;
        LayoutManager::purgeCachedLayout("SettingsDialog");
        OpenSettings();
        ClickText(c.press);
        EXPECT_EQ(QuorUI::uiZoomLevel, c.to);
        DialogManager::HideActiveDialog();
    }

    // Goes through the setter this time, then one click takes 110 to 120. The click alone has to
    // store the new level, as the dialog is still open when the preference is read.
    SettingsDialog::SetZoomLevel(110);
    OpenSettings();
    ClickText("+");
    ASSERT_EQ(QuorUI::uiZoomLevel, 120);
    EXPECT_EQ(platform::Prefs::GetInt("guiZoomLevel", 0), 120);
    EXPECT_NE(FindText("Interface size: 120%"), nullptr);
    Restart();
    EXPECT_EQ(QuorUI::uiZoomLevel, 120);
    // The scale is the level divided by 100, so 120 gives 1.2. A restart applies it at once, with
    // no dialog to close first.
    EXPECT_FLOAT_EQ(GUIScaler::scale, 1.2f);
    // Everything is drawn 1.2 times larger: 13-unit text takes 15 or 16 pixels.
    harness->Frames(2);
    const DrawCommand* stop = FindLastText("Stopped");
    ASSERT_NE(stop, nullptr);
    EXPECT_GE(stop->fontPx, 15);
    harness->SavePng("settings-zoom-120-1280x800.png");
}

TEST_F(SettingsDialogTest, RepeatedClicksOnPlusStayOnPlusAndTheSizeAppliesOnClose) {
    OpenPlayer();
    OpenSettings();
    const DrawCommand* plus = FindText("+");
    ASSERT_NE(plus, nullptr);
    // Copied as a value, because the loop draws new frames and must keep clicking the same spot.
    // If the new scale took effect at each click, the button would move away from the pointer.
    const Rect at = plus->rect;
    for (int level : {110, 120, 130}) {
        SCOPED_TRACE(level);
        ClickRect(at);
        harness->Frames(2);
        EXPECT_EQ(QuorUI::uiZoomLevel, level);
        EXPECT_NE(FindText("Interface size: " + std::to_string(level) + "%"), nullptr);
        plus = FindText("+");
        ASSERT_NE(plus, nullptr);
        EXPECT_EQ(plus->rect, at) << "the button stays under the pointer";
        EXPECT_FLOAT_EQ(GUIScaler::scale, 1) << "the window keeps its size while choosing";
    }
    harness->SavePng("settings-zoom-chosen-1280x800.png");
    ClickText("Close");
    harness->Frames(2);
    EXPECT_EQ(dialog(), "");
    EXPECT_FLOAT_EQ(GUIScaler::scale, 1.3f) << "applied once the dialog closed";
    EXPECT_EQ(platform::Prefs::GetInt("guiZoomLevel", 0), 130);
    harness->SavePng("main-window-zoom-130-1280x800.png");
}

TEST_F(SettingsDialogTest, ASpeakerModeResetsTheOutputIsSavedAndComesBackAtStart) {
    OpenPlayer();
    OpenSettings();
    ClickRowButton("Speaker Mode:", "Change");
    // The asterisk is part of the choice's text, so the default mode is found as "Stereo *" and
    // not as plain "Stereo".
    EXPECT_NE(FindText("Stereo *"), nullptr) << "the driver's default is marked";
    EXPECT_NE(FindText("* Default speaker mode"), nullptr);
    ClickText("5.1 Surround");
    EXPECT_EQ(engine::AudioOutput()->GetSpeakerMode(), SpeakerMode::Mode5point1);
    // Six channels are five speakers and a subwoofer. The channel count is checked beside the mode
    // because the mode alone would not show that the output really changed its format.
    EXPECT_EQ(engine::AudioOutput()->Channels(), 6) << "the output was opened again";
    EXPECT_EQ(SettingsDialog::currentSpeakerModeName, "5.1 Surround");
    // Nobody is signed in, so the settings are kept under the "anonymous" key. Only the label is
    // searched for, which leaves the rest of the stored text free to change.
    std::string stored = platform::Prefs::GetString(library::CustomSettingsKey("anonymous"));
    EXPECT_NE(stored.find("5.1 Surround"), std::string::npos) << stored;
    ClickText("Close");
    EXPECT_NE(FindText("5.1 Surround"), nullptr) << "the settings show the new mode";

    Restart();
    EXPECT_EQ(engine::AudioOutput()->GetSpeakerMode(), SpeakerMode::Mode5point1)
        << "restored at start";
    ClickText(Current().Moods.front()->Title);
    // An RMS level above 0.001 tells sound from silence, so the restored output is shown to play
    // and not just to report the right mode.
    EXPECT_GT(Rms(Run(2)), 1e-3) << "and the mix plays through it";
}

TEST_F(SettingsDialogTest, SpeakerModesAreOneChoiceAndTheSurroundsAreExplained) {
    OpenPlayer();
    OpenSettings();
    ClickRowButton("Speaker Mode:", "Change");
    for (const char* note :
         {"Surround: five speakers, no subwoofer", "5.1 Surround: five speakers and a subwoofer"})
        EXPECT_NE(FindText(note), nullptr) << note;
    // Each choice has a round mark, as single-choice controls do.
    const DrawCommand* stereo = FindText("Stereo *");
    ASSERT_NE(stereo, nullptr);
    // The mark has no text to search for, so it is found by place: a filled shape narrower than 30
    // units, its right edge less than 40 units left of the text and its centre within 4 units of
    // the text's. For a text starting at x = 100, the right edge lies above 60 and at most at 100.
    const DrawCommand* mark = nullptr;
    for (const auto& c : harness->DrawList())
        if (c.kind == DrawCommand::Kind::Fill && c.rect.xMax() <= stereo->rect.x &&
            c.rect.xMax() > stereo->rect.x - 40 && c.rect.width < 30 &&
            std::fabs(c.rect.y + c.rect.height / 2 - (stereo->rect.y + stereo->rect.height / 2)) <
                4)
            mark = &c;
    ASSERT_NE(mark, nullptr);
    // A square with corners of half its width is a circle. Half a unit is allowed for rounding: a
    // mark 16 wide needs a radius of at least 7.75.
    EXPECT_GE(mark->radius * 2, mark->rect.width - 0.5f) << "round";
    harness->SavePng("settings-speaker-mode-1280x800.png");
}

// The first name is the system's default output, which the dialog shows in brackets; the others
// follow in the system's order.
platform::AudioOutputDevices twoDevices() {
    return {"Speakers", {"Headset", "Virtual sink"}};
}

// The system's device list for one test; the choice is forgotten after it.
struct DeviceListScope {
    DeviceListScope() { platform::SetSystemAudioOutputDevices(twoDevices); }
    ~DeviceListScope() {
        // The stored key is deleted before the choice is restored; the other way round, the device
        // picked by the test would be taken up again.
        platform::SetSystemAudioOutputDevices(nullptr);
        platform::Prefs::DeleteKey(engine::kOutputDeviceKey);
        engine::RestoreOutputDeviceChoice();
    }
};

TEST_F(SettingsDialogTest, TheAudioOutputListOffersTheDefaultFirstAndKeepsTheChoice) {
    // Comes before OpenPlayer so that the player sees this list from the start. It is undone when
    // the test body ends, which is before TearDown.
    DeviceListScope devices;
    OpenPlayer();
    OpenSettings();
    // The settings row shows the short name, while the dialog adds the device behind it: "Default
    // output (Speakers)".
    EXPECT_NE(FindText("Default output"), nullptr) << "what plays now";
    ClickRowButton("Audio Output:", "Change");
    ASSERT_EQ(dialog(), "SetAudioOutputDialog");
    const DrawCommand* first = FindText("Default output (Speakers)");
    const DrawCommand* headset = FindText("Headset");
    const DrawCommand* sink = FindText("Virtual sink");
    ASSERT_TRUE(first && headset && sink);
    EXPECT_LT(first->rect.y, headset->rect.y) << "the default first";
    EXPECT_LT(headset->rect.y, sink->rect.y) << "then as the system lists them";
    ClickText("Virtual sink");
    // The engine's current choice and the stored preference are checked separately, since either
    // could be updated without the other.
    EXPECT_EQ(engine::ChosenOutputDevice(), "Virtual sink");
    EXPECT_EQ(platform::Prefs::GetString(engine::kOutputDeviceKey), "Virtual sink") << "kept";
    ClickText("Close");
    harness->Frames(2);
    EXPECT_EQ(dialog(), "SettingsDialog");
    EXPECT_NE(FindText("Virtual sink"), nullptr) << "the settings show the choice at once";
}

TEST_F(SettingsDialogTest, ClearingOneSoundsetsDataRemovesItsFolderOnly) {
    OpenPlayer();
    auto forest = Soundset("Moonlit Forest"), halls = Soundset("The Deep Halls");
    ASSERT_TRUE(forest && halls);
    // Both soundsets get a real folder with a file in it, so the test can tell removing one from
    // removing both, and the removal has to cope with a folder that is not empty.
    for (const auto& co : {forest, halls}) {
        fs::create_directories(co->folder());
        std::ofstream(fs::path(co->folder()) / "chapter.xml") << "<Chapter/>";
    }
    OpenSettings();
    ClickRowButton("Clear SoundSet data", "Show");
    ASSERT_EQ(dialog(), "ClearSoundsetDataDialog");
    EXPECT_NE(FindText("Clear All"), nullptr);
    EXPECT_NE(FindText("Refresh All"), nullptr);

    const DrawCommand* button = RowButton("Moonlit Forest", "Clear Data");
    ASSERT_NE(button, nullptr);
    ClickRect(button->rect);
    harness->Frames(2);
    EXPECT_EQ(dialog(), "GenericConfirmationDialog");
    // Declining must lead back to the list with the folder untouched. Only then is the same button
    // used again and confirmed.
    ClickText("No wait...");
    harness->Frames(2);
    EXPECT_EQ(dialog(), "ClearSoundsetDataDialog");
    EXPECT_TRUE(fs::exists(forest->folder()));
    // The button is looked up again because frames were drawn since the last lookup, so the
    // earlier pointer may no longer lead to a current command.
    ClickRect(RowButton("Moonlit Forest", "Clear Data")->rect);
    harness->Frames(2);
    ClickText("Yes!");
    harness->Frames(2);
    EXPECT_FALSE(fs::exists(forest->folder()));
    EXPECT_TRUE(fs::exists(halls->folder())) << "the other soundset keeps its data";
    EXPECT_EQ(dialog(), "ClearSoundsetDataDialog") << "back to the list";
    // A soundset with no data left loses its button, so the list has been rebuilt after the
    // removal.
    EXPECT_EQ(RowButton("Moonlit Forest", "Clear Data"), nullptr);

    // The second soundset still has its folder, which gives Clear All something to remove. Unlike
    // clearing a single soundset, it ends with no dialog open.
    ClickText("Clear All");
    harness->Frames(2);
    ClickText("Yes!");
    harness->Frames(2);
    EXPECT_FALSE(fs::exists(halls->folder()));
    EXPECT_EQ(dialog(), "");
    // Opened directly, without the settings below it, to see the list when nothing is left to
    // clear.
    SettingsDialog::ShowClearSoundsetDataDialog();
    harness->Frames(2);
    EXPECT_NE(FindText("There are no SoundSets to remove."), nullptr);
    EXPECT_EQ(FindText("Clear All"), nullptr);
}

}  // namespace
}  // namespace paneltest
