// The panels and the settings dialogs drawn offscreen at a laptop's and a
// small tablet's size, checked for broken texts and written as PNG
// snapshots for a person to look at.

#include <filesystem>
#include <fstream>
#include <functional>

#include "engine/chapter.h"
#include "engine/conductor.h"
#include "engine/mood.h"
#include "library/chapter_manager.h"
#include "library/chapter_options.h"
#include "screens/mood_panel.h"
#include "screens/settings_dialog.h"
#include "tests/screens/panels_fixture.h"
#include "tests/screens/text_faults.h"
#include "ui/dialog_manager.h"

namespace paneltest {
namespace {

namespace fs = std::filesystem;

// Puts the main window into a series of named states, each at two window sizes, and checks what is
// drawn. A table pairs each state with a function that brings it about and the texts that must
// then appear. One loop restarts the window, applies the function, runs some frames, checks the
// texts, looks for text faults and saves a picture. Afterwards it resets the settings that would
// carry over into the next state. The helpers are public because the table's functions call them
// from outside, through a reference to the fixture.
class PanelSnapshotTest : public PanelsTest {
public:
    // The flags and the update count are set before the dialog opens, so that its optional rows
    // are there to be drawn. The count of 2 is what the table expects to read as "2 updates
    // available".
    void ShowSettingsWithEverything() {
        linkServing = true;
        ui->Services().debugMode = [] { return true; };
        ChapterManager::numChapterUpdates = 2;
        SettingsDialog::ShowSettingsDialog();
    }
    // Flags the current chapter first, so the dialog has something to offer. The "no-updates"
    // state opens the same dialog without this step and requires only its title.
    void ShowUpdates() {
        Current().UpdateAvailable = true;
        SettingsDialog::ShowInstallSoundsetUpdateDialog();
    }
    // Clicks the mood by its drawn title, as a user would, and then lets it run for two seconds so
    // that it is playing when the caller goes on.
    void PlayFirstMood() {
        ClickText(Current().Moods.front()->Title);
        Run(2);
    }
    // A custom mood is made from what is playing, so a mood has to be started before saving.
    void WithCustomMood() {
        PlayFirstMood();
        MoodPanel::SaveCustomMood(ChapterManager::GetCurrentSoundset()->chapter, "My tavern");
    }
    // Gives two soundsets a folder with a minimal chapter file, so that the dialog for clearing
    // data has entries to list. Existing folders are no error for `create_directories`, so this
    // can run again at the second size on the same data.
    void WithData() {
        for (const char* title : {"Moonlit Forest", "The Deep Halls"}) {
            auto co = Soundset(title);
            ASSERT_NE(co, nullptr);
            fs::create_directories(co->folder());
            // The stream is a temporary and closes at the end of the statement, so the file is
            // complete before the dialog looks for it.
            std::ofstream(fs::path(co->folder()) / "chapter.xml") << "<Chapter/>";
        }
    }
    // Aims at the picture, 30 above the top of its label, because the title is the only part that
    // can be looked up by text.
    void HoverOneshot(const std::string& title) {
        const DrawCommand* label = FindText(title);
        ASSERT_NE(label, nullptr);
        harness->MouseMove(label->rect.x + label->rect.width / 2, label->rect.y - 30, false);
    }
};

// Stands in for the system's device list, so the dialog shows the same names on every machine. The
// first string is the default device, which the dialog puts in brackets after "Default output".
// The long HDMI name is not among the required texts, so only the fault check covers how it is
// drawn.
platform::AudioOutputDevices someDevices() {
    return {"Built-in Audio Analog Stereo",
            {"USB Headset", "Stream to voice call (virtual sink)",
             "Family 17h (Models 10h-1fh) HD Audio Controller Digital Stereo (HDMI 2)"}};
}

struct State {
    const char* name;
    // Runs right after the restart, so it can count on an open window showing the catalogue.
    std::function<void(PanelSnapshotTest&)> make;
    std::vector<std::string> shows;  // texts that must be drawn at every size
};

TEST_F(PanelSnapshotTest, EachPanelStateAndDialogShowsItsTextsUnbroken) {
    const State states[] = {
        {"moods-playing",
         [](PanelSnapshotTest& t) { t.PlayFirstMood(); },
         {"Quiet evening", "Stop"}},
        {"mood-edit",
         [](PanelSnapshotTest& t) {
             // The custom mood must exist before edit mode is switched on, so that its row is
             // there to be drawn in that mode.
             t.WithCustomMood();
             QuorUI::isEditingMoods = true;
         },
         {"My tavern", "Just the storm"}},
        {"link-mode", [](PanelSnapshotTest&) { QuorUI::EnableURIMode(); }, {"Quiet evening"}},
        {"oneshot-hover",
         [](PanelSnapshotTest& t) { t.HoverOneshot("Tavern bell"); },
         {"Tavern bell"}},
        {"save-mood",
         [](PanelSnapshotTest& t) {
             t.PlayFirstMood();
             MoodPanel::ShowAddCustomMoodDialog(ChapterManager::GetCurrentSoundset()->chapter,
                                                true);
         },
         {"Save custom mood", "Mood name", "Save", "Cancel"}},
        {"settings",
         [](PanelSnapshotTest& t) { t.ShowSettingsWithEverything(); },
         {"Settings", "Player version:", "Audio Output:", "Default output", "2 updates available",
          "3rd party app integration", "Interface size: 100%", "Toggle debug panel", "Login",
          "Reload", "Close"}},
        {"speaker-mode",
         [](PanelSnapshotTest&) { SettingsDialog::ShowSetSpeakerModeDialog(); },
         {"Set Active Speaker Mode", "Stereo *", "7.1 Surround", "* Default speaker mode"}},
        {"audio-output",
         [](PanelSnapshotTest&) {
             // Replaced before the dialog opens, so the first list it shows is already the
             // substitute one.
             platform::SetSystemAudioOutputDevices(someDevices);
             SettingsDialog::ShowAudioOutputDialog();
         },
         {"Audio Output", "Default output (Built-in Audio Analog Stereo)", "USB Headset",
          "Stream to voice call (virtual sink)", "Close"}},
        {"updates", [](PanelSnapshotTest& t) { t.ShowUpdates(); }, {"Soundset Updates", "Install"}},
        {"no-updates",
         [](PanelSnapshotTest&) { SettingsDialog::ShowInstallSoundsetUpdateDialog(); },
         {"Soundset Updates"}},
        {"clear-data",
         [](PanelSnapshotTest& t) {
             t.WithData();
             SettingsDialog::ShowClearSoundsetDataDialog();
         },
         {"Clear SoundSet Data", "Moonlit Forest", "Clear All", "Refresh All"}},
        {"link-explained",
         [](PanelSnapshotTest&) { SettingsDialog::ShowURIModeDialog(); },
         {"3rd party app integration", "Ok", "More Info"}},
    };
    struct Size {
        const char* name;
        int width, height;
    } sizes[] = {{"1280x800", 1280, 800}, {"800x480", 800, 480}};
    for (const auto& size : sizes) {
        for (const auto& state : states) {
            // The name labels both a failure and its picture, for example
            // "panels-settings-800x480".
            std::string name = std::string("panels-") + state.name + "-" + size.name;
            SCOPED_TRACE(name);
            // Each state starts in a newly opened window, but on the same data folder, so files
            // written by an earlier state are still there.
            Restart({.width = size.width, .height = size.height});
            state.make(*this);
            // Gives the new state several frames to be laid out and drawn before its texts are
            // looked up.
            harness->Frames(12);
            // A missing text is reported without ending the test, so the picture is still saved
            // and the resets below still run.
            for (const auto& text : state.shows)
                EXPECT_NE(FindText(text), nullptr) << text;
            for (const auto& fault : mwtest::textFaults(harness->DrawList()))
                ADD_FAILURE() << fault;
            harness->SavePng(name + ".png");
            // These settings outlive the state that made them, and left alone they would show up
            // in the next one. Passing null removes the substitute device list.
            linkServing = false;
            platform::SetSystemAudioOutputDevices(nullptr);
            DialogManager::HideActiveDialog();
            QuorUI::isEditingMoods = false;
        }
    }
}

// The bell is the chapter's third one-shot, and digits are handed out in order from 1, so its
// tooltip ends in [3].
TEST_F(PanelSnapshotTest, TheTooltipOfAOneshotNamesItsKeyOnAWideScreen) {
    OpenPlayer();
    HoverOneshot("Tavern bell");
    harness->Frames(3);
    EXPECT_NE(FindText("Tavern bell [3]"), nullptr);
    harness->SavePng("panels-oneshot-tooltip-1280x800.png");
}

}  // namespace
}  // namespace paneltest
