/*
 * Builds the settings dialog and its sub-dialogs as trees of controls. Each Show method gives
 * DialogManager a function that returns a tree; the speaker mode and URI mode trees are built on
 * every call of it, the others go through cached(), which reuses a tree until it is too old or
 * purged. Texts and disabled states are fixed when a tree is built, so a handler that changes
 * something the settings tree shows also purges that tree. The values themselves live in QuorUI,
 * ChapterManager, the audio engine and the preferences, apart from the speaker mode name kept
 * here.
 */
#include "screens/settings_dialog.h"

#include <algorithm>
#include <memory>

#include "account/auth.h"
#include "engine/audio_output.h"
#include "engine/chapter.h"
#include "engine/output_device.h"
#include "library/chapter_manager.h"
#include "library/chapter_options.h"
#include "library/library_host.h"
#include "net/quorvane_utils.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "screens/notifications.h"
#include "screens/quor_ui.h"
#include "ui/dialog_manager.h"
#include "ui/layout_manager.h"
#include "ui/quor_ui_button.h"
#include "ui/quor_ui_layout.h"
#include "ui/quor_ui_spacer.h"
#include "ui/quor_ui_toggle.h"
#include "ui/quor_ui_widget.h"

using platform::SpeakerMode;

// The label is more than display text: it is also the toggle's name and the value kept in
// currentSpeakerModeName, so labels must stay distinct. SpeakerModeLabel returns the first entry
// that matches a mode, so each mode should appear once.
const std::vector<SettingsDialog::SpeakerModeEntry> SettingsDialog::speakerModes = {
    {"Mono", SpeakerMode::Mono},
    {"Stereo", SpeakerMode::Stereo},
    {"Quad", SpeakerMode::Quad},
    {"Surround", SpeakerMode::Surround},
    {"5.1 Surround", SpeakerMode::Mode5point1},
    {"7.1 Surround", SpeakerMode::Mode7point1},
};
std::string SettingsDialog::currentSpeakerModeName;

namespace {
// These strings name the dialogs for DialogManager. Four of them are also the keys of the layout
// cache, so caching and purging have to use the same constant, or a purge would miss its tree.
constexpr const char* kSettings = "SettingsDialog";
constexpr const char* kSpeakerMode = "SetSpeakerModeDialog";
constexpr const char* kAudioOutput = "SetAudioOutputDialog";
constexpr const char* kUpdates = "InstallSoundsetUpdateDialog";
constexpr const char* kClearData = "ClearSoundsetDataDialog";
constexpr const char* kURIMode = "URIModeDialog";
// Seconds a cached tree may be reused. They bound how long a dialog can show old data when
// something changes without a purge, such as download progress.
constexpr double kSettingsMaxAge = 1, kListsMaxAge = 2;
constexpr int kUpdateRowChars = 25;
constexpr float kZoomButtonMinWidth = 35;
constexpr float kSpeakerToggleWidth = 150;
constexpr float kAudioOutputToggleWidth = 400;
constexpr int kAudioOutputLabelChars = 50;  // a line of the 450 wide dialog

// Null until the main window's QuorUI exists, so callers test the pointer as well as the single
// service they want.
screens::PlayerServices* services() {
    return QuorUI::Instance ? &QuorUI::Instance->Services() : nullptr;
}

// Calls a yes/no service given as a pointer to member, as in
// ask(&screens::PlayerServices::debugMode). A missing window, an unset service and an answer of
// false all give false, so a row that depends on a service stays hidden when the service is not
// there.
template <class F> bool ask(F screens::PlayerServices::*member) {
    auto* s = services();
    return s && (s->*member) && (s->*member)();
}

platform::Skin dialogSkin() {
    return QuorUI::Instance ? QuorUI::Instance->dialogSkin : nullptr;
}

QuorUIControlPtr spacer(float h, bool bottom = false) {
    auto s = std::make_shared<QuorUISpacer>(0, h);
    if (bottom) s->setAlignment(UIControlAlignment::Bottom);
    return s;
}

QuorUIControlPtr rule(bool bottom = false) {
    auto r = std::make_shared<QuorUITexture>(QuorUI::horizontalRuleTexture);
    r->setHeight(1).expandWidth();
    if (bottom) r->setAlignment(UIControlAlignment::Bottom);
    return r;
}

// The width follows the text, so a label in a row takes only the room it needs. Long texts that
// must break into lines go through wrapped() instead.
std::shared_ptr<QuorUILabel> label(const std::string& text, const char* style = "settingsLabel") {
    auto l = std::make_shared<QuorUILabel>(text, style);
    l->setWidthFromContent();
    return l;
}

std::shared_ptr<QuorUILabel> wrapped(const std::string& text, const char* style) {
    auto l = std::make_shared<QuorUILabel>(text, style);
    l->setWordWrap(true).setHeightFromContent();
    return l;
}

// The action is moved into the button, so whatever its lambda captures lives as long as the
// button, which may sit in a cached tree. Capture by value or by weak pointer, not by reference to
// a local of the builder.
template <class F>
std::shared_ptr<QuorUIButton> button(const std::string& text, F action, bool right = true) {
    auto b = std::make_shared<QuorUIButton>(text, "button", std::move(action));
    b->setWidthFromContent().setHeightFromContent();
    if (right) b->setAlignment(UIControlAlignment::Right);
    return b;
}

std::shared_ptr<QuorUILayout> row(std::vector<QuorUIControlPtr> children = {}) {
    auto r = std::make_shared<QuorUILayout>();
    r->setDirection(UILayoutDirection::Horiz);
    r->addChildren(children);
    return r;
}

// The frame every dialog shares: heading, rule, then the bottom parts
// (footer first: bottom-aligned controls stack upwards) and the main part.
std::shared_ptr<QuorUILayout> frame(const std::string& form, const std::string& heading,
                                    float afterHeading,
                                    const std::vector<QuorUIControlPtr>& footerRows,
                                    float aroundFooterRule, const QuorUIControlPtr& main) {
    // The form name identifies the layout. With one footer row and aroundFooterRule at 5, the
    // bottom reads upwards: footer, 5 of space, a rule 1 high, 5 of space.
    auto layout = std::make_shared<QuorUILayout>(form);
    layout->addChildren(
        {wrapped(heading, "headingText"), spacer(afterHeading), rule(), spacer(10)});
    // The first row of footerRows ends up lowest. The alignment is set on the caller's own
    // control, so a row passed here needs no alignment beforehand.
    for (const auto& f : footerRows) {
        f->setAlignment(UIControlAlignment::Bottom);
        layout->addChild(f);
    }
    layout->addChildren(
        {spacer(aroundFooterRule, true), rule(true), spacer(aroundFooterRule, true), main});
    return layout;
}

std::shared_ptr<QuorUILayout> scrolling(const std::string& form) {
    auto l = std::make_shared<QuorUILayout>(form);
    l->setAllowScroll(true);
    return l;
}

// Makes the next call of the settings dialog's tree function build anew, instead of showing the
// old texts for up to kSettingsMaxAge. It does not open or close a dialog.
void dropSettingsTree() {
    LayoutManager::purgeCachedLayout(kSettings);
}

// Returns the cached tree when it is young enough, otherwise builds, stores and returns a new one.
// The cache holds layouts, so `build` must return a QuorUILayout; with another control type the
// cast gives null and no tree is shown. The builders used here end in frame(), which returns a
// layout.
QuorUIControlPtr cached(const char* key, double maxAge, QuorUIControlPtr (*build)()) {
    if (auto layout = LayoutManager::getCachedLayout(key, maxAge)) return layout;
    auto tree = std::dynamic_pointer_cast<QuorUILayout>(build());
    LayoutManager::cacheLayout(key, tree);
    return tree;
}

// Passes on the function and not a finished tree, so the dialog can ask for fresh content while it
// is open. Reuse between calls is up to `fn`, by way of cached().
void show(const char* name, float maxWidth, SettingsDialog::TreeFn fn) {
    DialogManager::SetActiveDialog(name, fn, maxWidth, dialogSkin(), true);
}

QuorUIControlPtr backToSettingsRow() {
    return row({button(
        "Close", [] { SettingsDialog::ShowSettingsDialog(); }, false)});
}

platform::AudioDevice* output() {
    return engine::AudioOutput();
}

// With no audio device the driver's default is reported, so the dialogs still have a mode to show.
SpeakerMode currentMode() {
    return output() ? output()->GetSpeakerMode() : SettingsDialog::kDriverDefaultMode;
}
}  // namespace

std::string SettingsDialog::SpeakerModeLabel(SpeakerMode mode) {
    for (const auto& e : speakerModes)
        if (e.mode == mode) return e.label;
    return "";
}

// The plural starts at 2. SettingsTree shows the row only for counts above 0, so 0 does not reach
// this text from there.
std::string SettingsDialog::UpdatesText(int n) {
    return std::to_string(n) + " update" + (n >= 2 ? "s" : "") + " available";
}

// The limit counts title, line break, progress and size together. "Forest" at 45 with size "12 MB"
// becomes "Forest", a line break and "(45% of 12 MB)", 21 characters in all, and so fits in the
// 25. A negative progress is shown as 0%.
std::string SettingsDialog::UpdateRowText(const std::string& title, bool downloading, int progress,
                                          const std::string& size) {
    std::string text =
        downloading ? title + "\n(" + std::to_string(std::max(0, progress)) + "% of " + size + ")"
                    : title + "\n(" + size + ")";
    return QuorvaneUtils::TruncateString(text, kUpdateRowChars);
}

// Clamping comes before storing, so the preference written here stays within the range: from 195
// the "+" button asks for 205 and gets 200. Flush writes it out at once. Purging the settings tree
// lets the new percentage and the disabled state of the two buttons appear while the dialog is
// still open.
void SettingsDialog::SetZoomLevel(int level) {
    QuorUI::uiZoomLevel = std::clamp(level, kMinZoom, kMaxZoom);
    platform::Prefs::SetInt("guiZoomLevel", QuorUI::uiZoomLevel);
    platform::Prefs::Flush();
    // The window applies it when the dialog closes (QuorUI::Update).
    dropSettingsTree();
}

// A missing preference counts as 100. Equal values return early, which spares the rescaling.
// Unlike SetZoomLevel, this applies the size itself through resetScaling, without waiting for a
// dialog to close.
void SettingsDialog::CheckZoomLevel() {
    int stored = platform::Prefs::GetInt("guiZoomLevel", 100);
    if (QuorUI::uiZoomLevel == stored) return;
    QuorUI::uiZoomLevel = stored;
    QuorUI::resetScaling();
    dropSettingsTree();
}

// The name is looked up only while it is empty; after that SpeakerModeTree's click handler keeps
// it up to date. It has to be set before show(), because SettingsTree copies it into a label.
void SettingsDialog::ShowSettingsDialog() {
    if (currentSpeakerModeName.empty()) currentSpeakerModeName = SpeakerModeLabel(currentMode());
    show(kSettings, 450, [] { return cached(kSettings, kSettingsMaxAge, &SettingsTree); });
}

QuorUIControlPtr SettingsDialog::SettingsTree() {
    auto main = scrolling("SettingsDialogMain");
    auto* s = services();
    // The window's own version service takes precedence, and the library's version is the fallback
    // when there is no window or the service is unset.
    std::string version = s && s->playerVersion ? s->playerVersion() : library::PlayerVersion();
    auto v = label(version);
    v->setAlignment(UIControlAlignment::Right);
    main->addChild(row({v, label("Player version:")}));
    main->addChild(
        row({label("Speaker Mode:"), button("Change", [] { ShowSetSpeakerModeDialog(); }),
             label(currentSpeakerModeName, "settingsValue")}));
    main->addChild(row({label("Audio Output:"), button("Change", [] { ShowAudioOutputDialog(); }),
                        label(engine::OutputDeviceStatus(), "settingsValue")}));
    // The count is read when the tree is built, so a change shows at the next rebuild, at most
    // about a second later while the dialog is open.
    if (int n = ChapterManager::numChapterUpdates; n > 0)
        main->addChild(row(
            {button("Show", [] { ShowInstallSoundsetUpdateDialog(); }), label(UpdatesText(n))}));
    main->addChild(
        row({button("Show", [] { ShowClearSoundsetDataDialog(); }), label("Clear SoundSet data")}));
    // Needs a device that is not mobile and a program that serves links. An unset isMobileDevice
    // counts as not mobile, while an unset linkServing hides the row.
    if (!ask(&screens::PlayerServices::isMobileDevice) &&
        ask(&screens::PlayerServices::linkServing)) {
        bool on = QuorUI::uriModeEnabled;
        // The button captures `on` as it was at build time, so text and action belong together.
        // The purge below is what turns "Enable" into "Cancel" and back; without it a second click
        // could repeat the first action.
        auto toggle = button(on ? "Cancel" : "Enable", [on] {
            if (on) {
                QuorUI::DisableURIMode();
                Notifications::Notify("3rd party app integration mode cancelled");
            } else {
                QuorUI::EnableURIMode();
                ShowURIModeDialog();
            }
            dropSettingsTree();
        });
        main->addChild(row({toggle, label("3rd party app integration")}));
    }
    // The percentage is copied for the label and the disabled states, but the click handlers read
    // QuorUI::uiZoomLevel again. Two quick clicks on the same tree thus step from 100 to 110 to
    // 120. "+" is off from 200 upwards and "-" from 80 downwards.
    int zoom = QuorUI::uiZoomLevel;
    auto plus = button("+", [] { SetZoomLevel(QuorUI::uiZoomLevel + kZoomStep); });
    plus->setMinWidth(kZoomButtonMinWidth);
    plus->setIsDisabled(zoom > kMaxZoom - 1);
    auto minus = button("-", [] { SetZoomLevel(QuorUI::uiZoomLevel - kZoomStep); });
    minus->setMinWidth(kZoomButtonMinWidth);
    minus->setIsDisabled(zoom < kMinZoom + 1);
    main->addChild(row({plus, minus, label("Interface size: " + std::to_string(zoom) + "%")}));
    if (ask(&screens::PlayerServices::debugMode))
        main->addChild(row({button("Toggle",
                                   [] {
                                       if (QuorUI::Instance)
                                           QuorUI::Instance->showDebugPanel =
                                               !QuorUI::Instance->showDebugPanel;
                                   }),
                            label("Toggle debug panel")}));

    auto footer = std::make_shared<QuorUILayout>("SettingsDialogButtons");
    footer->setDirection(UILayoutDirection::Horiz);
    // Signing in or out changes the button at once.
    if (Auth::isLoggedIn())
        footer->addChild(button(
            "Logout",
            [] {
                Auth::Logout();
                dropSettingsTree();
            },
            false));
    else
        footer->addChild(button(
            "Login",
            [] {
                dropSettingsTree();
                Auth::DrawLogin();
            },
            false));
    // While a refresh runs, a disabled button takes the place of "Reload", so a second refresh
    // cannot be started here. Once isRefreshing is false again, the next rebuild brings "Reload"
    // back.
    if (ChapterManager::isRefreshing) {
        auto loading = button(
            "Loading...", [] {}, false);
        loading->setIsDisabled(true);
        footer->addChild(loading);
    } else {
        footer->addChild(button(
            "Reload",
            [] {
                // The host's refresh is used when one is set; otherwise ChapterManager starts it
                // directly. The purge then lets the button change to "Loading..." without waiting
                // for the cached tree to age.
                auto& host = library::Host();
                if (host.refresh)
                    host.refresh(true);
                else
                    ChapterManager::CommenceRefresh(true);
                dropSettingsTree();
            },
            false));
    }
    footer->addChild(button(
        "Close", [] { DialogManager::HideActiveDialog(); }, false));
    return frame(kSettings, "Settings", 10, {footer}, 5, main);
}

// Not cached, so there is nothing to purge on opening, and the toggles are made anew on each call
// of the tree function.
void SettingsDialog::ShowSetSpeakerModeDialog() {
    show(kSpeakerMode, 350, [] { return SpeakerModeTree(); });
}

QuorUIControlPtr SettingsDialog::SpeakerModeTree() {
    auto form = std::make_shared<QuorUILayout>("SetSpeakerModeDialogForm");
    for (const auto& entry : speakerModes) {
        // The default mode gets a star, explained in the footer: Stereo yields "Stereo *##Stereo".
        // The name set below stays the plain label, without star or suffix.
        std::string text = entry.label + (entry.mode == kDriverDefaultMode ? " *" : "");
        auto t = std::make_shared<QuorUIToggle>(text + "##" + entry.label, "radioToggle");
        t->setName(entry.label);
        t->setWidth(kSpeakerToggleWidth);
        SpeakerMode mode = entry.mode;
        std::string name = entry.label;
        // Each toggle asks the device for its mode and ignores the value passed in. As the modes
        // in the table differ, at most one toggle is on, and no handler has to switch the others
        // off.
        t->setOnGetValue([mode](bool) -> std::optional<bool> { return currentMode() == mode; });
        t->setOnClick([mode, name] {
            if (platform::AudioDevice* device = output()) device->SetSpeakerMode(mode);
            // The settings dialog shows this name, so the purge at the end of the handler is
            // needed for "Close" to lead back to a tree with the new label.
            currentSpeakerModeName = name;
            platform::Log("SettingsDialog: speaker mode set to " + name);
            ChapterManager::SaveCustomSettings();
            dropSettingsTree();
        });
        form->addChild(t);
    }
    // The two five-speaker layouts differ in the subwoofer, not in their names alone.
    for (const char* note :
         {"Surround: five speakers, no subwoofer", "5.1 Surround: five speakers and a subwoofer"})
        form->addChild(label(note, "settingsNote"));
    auto footer = row({button(
                           "Close", [] { ShowSettingsDialog(); }, false),
                       label("* Default speaker mode", "settingsNote")});
    return frame("SetSpeakerModeDialogFrame", "Set Active Speaker Mode", 10, {footer}, 5, form);
}

// The purge makes each opening list the devices afresh; while the dialog stays open the list is at
// most about a second old.
void SettingsDialog::ShowAudioOutputDialog() {
    LayoutManager::purgeCachedLayout(kAudioOutput);
    show(kAudioOutput, 450, [] { return cached(kAudioOutput, kSettingsMaxAge, &AudioOutputTree); });
}

QuorUIControlPtr SettingsDialog::AudioOutputTree() {
    auto list = scrolling("SetAudioOutputDialogList");
    auto choices = engine::OutputDeviceChoices();
    for (std::size_t i = 0; i < choices.size(); ++i) {
        // One copy, shared by both callbacks.
        auto name = std::make_shared<const std::string>(choices[i].name);
        std::string text = QuorvaneUtils::TruncateString(choices[i].label, kAudioOutputLabelChars);
        // The index keeps the texts of two devices apart even when their labels are equal after
        // the cut to 50 characters. Selection does not depend on the label: both callbacks use the
        // device's name.
        auto t = std::make_shared<QuorUIToggle>(text + "##output" + std::to_string(i), "toggle");
        t->setName(text);
        t->setWidth(kAudioOutputToggleWidth);
        t->setOnGetValue(
            [name](bool) -> std::optional<bool> { return engine::ChosenOutputDevice() == *name; });
        t->setOnClick([name] {
            engine::ChooseOutputDevice(*name);
            dropSettingsTree();
        });
        list->addChild(t);
    }
    return frame("SetAudioOutputDialogFrame", "Audio Output", 10, {backToSettingsRow()}, 5, list);
}

void SettingsDialog::ShowInstallSoundsetUpdateDialog() {
    // Opening builds the list afresh; while it shows it is rebuilt every 2 s.
    LayoutManager::purgeCachedLayout(kUpdates);
    show(kUpdates, 350, [] { return cached(kUpdates, kListsMaxAge, &UpdatesTree); });
}

// Lists the soundsets that are playable and whose chapter has an update. Progress, size and the
// kind of button are fixed per build, so it is the two-second rebuild that moves the percentage
// on.
QuorUIControlPtr SettingsDialog::UpdatesTree() {
    auto list = scrolling("InstallSoundsetUpdateList");
    for (const auto& co : ChapterManager::chapterOptions) {
        if (!co->IsPlayable() || !co->chapter || !co->chapter->UpdateAvailable) continue;
        // Buttons in a cached tree may outlive an entry of chapterOptions. The weak pointer keeps
        // them from holding it alive, and a click after it is gone does nothing.
        std::weak_ptr<ChapterOptions> weak = co;
        bool downloading = co->IsDownloading();
        // Installing (every file in): past the point where it can be cancelled.
        bool installing = co->IsInstalling();
        auto b = downloading ? button(
                                   "Cancel",
                                   [weak] {
                                       if (auto c = weak.lock()) c->CancelDownload();
                                   },
                                   false)
                             : button(
                                   "Install",
                                   [weak] {
                                       if (auto c = weak.lock()) c->CommenceDownload();
                                   },
                                   false);
        // Progress is capped at 100 here and raised to at least 0 in UpdateRowText, so a queued
        // download, whose progress is negative, reads 0%. The height follows the content because
        // the text has two lines.
        auto text =
            label(UpdateRowText(co->Title, downloading, std::min(co->DownloadProgress(), 100),
                                co->getFormattedDownloadSize()),
                  "settingsRowText");
        text->setHeightFromContent();
        list->addChild(installing ? row({text}) : row({b, text}));
    }
    if (list->getChildren().empty())
        list->addChild(wrapped("There are no Soundset updates available.", "multilinelabel"));
    return frame(kUpdates, "Soundset Updates", 20, {backToSettingsRow()}, 10, list);
}

void SettingsDialog::ShowClearSoundsetDataDialog() {
    LayoutManager::purgeCachedLayout(kClearData);
    show(kClearData, 380, [] { return cached(kClearData, kListsMaxAge, &ClearDataTree); });
}

// Lists the soundsets that have data on the device, each with a button that asks before it clears.
// The confirmation replaces this dialog, so both of its answers have to lead somewhere: here they
// reopen the list.
QuorUIControlPtr SettingsDialog::ClearDataTree() {
    auto list = scrolling("ClearSoundsetDataList");
    auto reopen = [] { ShowClearSoundsetDataDialog(); };
    for (const auto& co : ChapterManager::chapterOptions) {
        if (!co->HasData()) continue;
        std::weak_ptr<ChapterOptions> weak = co;
        std::string title = co->Title;
        auto clear = button(
            "Clear Data",
            [weak, title, reopen] {
                QuorUI::ShowConfirmationDialog(
                    "Please confirm!",
                    "Are you sure you want to clear the data for '" + title + "' from this device?",
                    "Yes!",
                    [weak, reopen] {
                        // Clearing comes before reopening, because reopen purges the cached list
                        // and builds it from HasData again. In the other order the list could
                        // still show the soundset just cleared.
                        if (auto c = weak.lock()) c->ClearData();
                        reopen();
                    },
                    "No wait...", reopen);
            },
            false);
        list->addChild(row({clear, label(title)}));
    }
    // "Close" goes in first and so sits lowest; the row with "Clear All" and "Refresh All" is
    // placed above it, and only when the list has entries.
    std::vector<QuorUIControlPtr> footer{backToSettingsRow()};
    if (list->getChildren().empty()) {
        list->addChild(wrapped("There are no SoundSets to remove.", "centeredText"));
    } else {
        auto clearAll = button(
            "Clear All",
            [reopen] {
                QuorUI::ShowConfirmationDialog(
                    "Please confirm!",
                    "Are you sure you want to remove all SoundSet data from this device?", "Yes!",
                    [] {
                        // After acting on all soundsets the dialog closes instead of reopening the
                        // list. "No wait..." goes back to the list, as it does for a single
                        // soundset.
                        ChapterManager::ClearAllData();
                        DialogManager::HideActiveDialog();
                    },
                    "No wait...", reopen);
            },
            false);
        auto refreshAll = button(
            "Refresh All",
            [reopen] {
                QuorUI::ShowConfirmationDialog(
                    "Please confirm!",
                    "This will remove all soundset data from this device and download it "
                    "again. Are you sure you want to do this?",
                    "Yes!",
                    [] {
                        ChapterManager::RefreshAllSoundsets();
                        DialogManager::HideActiveDialog();
                    },
                    "No wait...", reopen);
            },
            false);
        footer.push_back(row({clearAll, refreshAll}));
    }
    return frame(kClearData, "Clear SoundSet Data", 10, footer, 10, list);
}

void SettingsDialog::ShowURIModeDialog() {
    show(kURIMode, 450, [] { return URIModeTree(); });
}

QuorUIControlPtr SettingsDialog::URIModeTree() {
    auto message = scrolling("URIModeDialogMessage");
    auto text = wrapped("Click the + button above a mood or oneshot to copy a 3rd party app link "
                        "to the clipboard. Hit ESC or click the Cancel button in settings to exit "
                        "3rd party app integration mode.",
                        "subHeadingText");
    text->expandWidth();
    message->addChild(text);
    auto ok = button(
        "Ok", [] { DialogManager::HideActiveDialog(); }, false);
    ok->setIsDefaultAction(true);
    auto more = button(
        "More Info",
        [] {
            auto* s = services();
            // The page path is appended without a separator, so the root has to end in a slash.
            // Without a window or an openUrl service the click does nothing, and the dialog stays
            // open either way.
            std::string root = s && s->urlRoot ? s->urlRoot() : library::UrlRoot();
            if (s && s->openUrl) s->openUrl(root + "3rd-party-app-integration/");
        },
        false);
    return frame(kURIMode, "3rd party app integration", 10, {row({ok, more})}, 10, message);
}
