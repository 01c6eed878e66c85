#pragma once
// The settings dialog of the player and its sub-dialogs: speaker mode,
// soundset updates, clearing soundset data and the explanation of the 3rd
// party app integration mode. All are modal, in the main window's dialog
// skin, and replace one another (one dialog shows at a time); a sub-dialog's
// "Close" returns to the settings dialog. Static; GUI thread only.

#include <functional>
#include <string>
#include <vector>

#include "platform/audio.h"
#include "ui/quor_ui_control.h"

class SettingsDialog {
public:
    struct SpeakerModeEntry {
        std::string label;
        platform::SpeakerMode mode;
    };
    // In the order the speaker-mode dialog lists them.
    static const std::vector<SpeakerModeEntry> speakerModes;
    // The mode the audio driver opens with when nobody asks for another.
    static constexpr platform::SpeakerMode kDriverDefaultMode = platform::SpeakerMode::Stereo;
    // The label shown for the active speaker mode ("" until first shown).
    static std::string currentSpeakerModeName;
    using TreeFn = std::function<QuorUIControlPtr()>;

    // Interface sizes the "+" and "-" buttons step through, in percent.
    static constexpr int kMinZoom = 80, kMaxZoom = 200, kZoomStep = 10;

    static void ShowSettingsDialog();
    static void ShowSetSpeakerModeDialog();
    // The output devices (the default first), one toggle each.
    static void ShowAudioOutputDialog();
    static void ShowInstallSoundsetUpdateDialog();
    static void ShowClearSoundsetDataDialog();
    static void ShowURIModeDialog();
    // Takes the stored interface size when it differs from the window's and
    // applies it. The main window calls it at start-up.
    static void CheckZoomLevel();

    // The control trees (cached for 1, 2 and 2 seconds by the dialogs).
    static QuorUIControlPtr SettingsTree();
    static QuorUIControlPtr SpeakerModeTree();
    static QuorUIControlPtr AudioOutputTree();
    static QuorUIControlPtr UpdatesTree();
    static QuorUIControlPtr ClearDataTree();
    static QuorUIControlPtr URIModeTree();

    // "1 update available", "3 updates available".
    static std::string UpdatesText(int n);
    // A row of the updates list: title, progress (when downloading) and size,
    // cut to 25 characters.
    static std::string UpdateRowText(const std::string& title, bool downloading, int progress,
                                     const std::string& size);
    // Sets the interface size (kept within kMinZoom..kMaxZoom), stores it and
    // applies it once no dialog is open.
    static void SetZoomLevel(int level);
    // The label of `mode` in speakerModes ("" for none).
    static std::string SpeakerModeLabel(platform::SpeakerMode mode);
};
