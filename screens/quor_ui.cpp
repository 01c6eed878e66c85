// The main window's state and its work on every frame: frame rate, scaling,
// background cross-fade, loading mask, compact mode, the list's slide, the
// hint glow, the keys and the soundset search.

#include "screens/quor_ui.h"

#include <cmath>

#include "account/auth.h"
#include "engine/chapter.h"
#include "engine/conductor.h"
#include "engine/engine_settings.h"
#include "library/chapter_manager.h"
#include "library/chapter_options.h"
#include "library/library_host.h"
#include "library/soundset_search_engine.h"
#include "net/quorvane_utils.h"
#include "net/user_messages.h"
#include "net/www_callback.h"
#include "platform/files.h"
#include "platform/input.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "screens/chapter_panel.h"
#include "screens/dashboard.h"
#include "screens/notifications.h"
#include "screens/privacy_gate.h"
#include "screens/settings_dialog.h"
#include "ui/dialog_manager.h"
#include "ui/gui_scaler.h"
#include "ui/gui_state.h"

using platform::Key;
using platform::Picture;
using platform::Rect;

// Holds the main window's state, largely in statics that the GUI pass draws from, and advances it
// once per frame in Update. Construction loads the assets, builds the child panels and hooks
// callbacks into the library; the destructor takes those hooks out again. The first Update runs
// Start, which sets the scale and makes the solid pictures. Within a frame the compact-mode check
// precedes the slide step, because it decides which flag the slide obeys, and the glow follows it,
// because it reads the list's position. New backgrounds, zoom levels and forgotten search terms
// are only noted when requested; Update picks them up.
int QuorUI::chapterColumnWidth = 142;
int QuorUI::moodColumnWidth = 200;
int QuorUI::moodEditorColumnWidth = 404;
float QuorUI::elementProportion = 0.5f;
// DrawMainPanel shows both right columns only when the two minimum widths fit beside the moods:
// below 220 + 220 = 440 units it shows one of them. With 1200 units left, half would be 600, so
// the elements are held to 540 and the one-shots get 660.
int QuorUI::elementPanelMinWidth = 220;
int QuorUI::elementPanelMaxWidth = 540;
int QuorUI::oneshotPanelMinWidth = 220;
int QuorUI::dashboardHeight = 50;
int QuorUI::fullUIMinWidth = 800;
int QuorUI::uiZoomLevel = 100;
// Differs from uiZoomLevel while a newly chosen zoom waits to be applied; resetScaling makes the
// two equal again.
int QuorUI::appliedZoomLevel = 100;

QuorUI* QuorUI::Instance = nullptr;
bool QuorUI::isEditingMoods = false;
bool QuorUI::showCompactUI = false;
bool QuorUI::showChapterPanel = false;
bool QuorUI::hideChapterPanel = false;
bool QuorUI::showElementPanel = false;
bool QuorUI::chapterPanelTransitioning = false;
// Has to start at chapterColumnWidth, the fully open position. The GUI pass and the glow compare
// this value with the column width and with 0 exactly, which works because a finished slide is set
// onto its target.
float QuorUI::chapterPanelCurrentPos = 142;
float QuorUI::chapterPanelCurrentSpeed = 0;
bool QuorUI::chapterPanelHasBeenToggled = false;
float QuorUI::gemGlowAlpha = 0;
float QuorUI::gemGlowCount = 0;
bool QuorUI::drawElementToggle = false;
float QuorUI::lastScreenWidth = 0;
int QuorUI::oneshotPanelWidth = 0;
bool QuorUI::uriModeEnabled = false;
bool QuorUI::showingMainPanelMask = false;
float QuorUI::mainPanelMaskAlpha = 0;
float QuorUI::mainPanelMaskBlendFactor = 0.5f;
Picture QuorUI::bgTextureOld, QuorUI::bgTextureCurrent, QuorUI::bgTextureNext;
// At 1 no fade is running, so the first waiting picture is taken up on the next frame.
float QuorUI::bgTextureBlend = 1;
float QuorUI::bgTextureBlendFactor = 0.3f;
Picture QuorUI::progressBarBgTexture, QuorUI::progressBarTexture, QuorUI::horizontalRuleTexture,
    QuorUI::blackTexture;
std::unique_ptr<SwipeTracker> QuorUI::swipeTracker;
std::unique_ptr<DoubleClickTracker> QuorUI::dblClickTracker;
int QuorUI::renderStepMax = 0;
std::string QuorUI::currentSoundsetSearchTerm;
std::string QuorUI::lastSoundsetSearchTerm;
// Forces a repeat search although the term is unchanged; updateSearch clears it.
bool QuorUI::lastSearchTermForgotten = false;
std::string QuorUI::tooltip;
std::optional<SoundsetSearchResult> QuorUI::soundsetSearchResults;

namespace {
// The loading mask starts at this alpha and fades by half each frame.
constexpr float kMaskStartAlpha = 0.3f;
constexpr float kMaskHiddenBelow = 0.01f;
// The interface is never narrower than this many GUI units × zoom.
constexpr float kMinGuiWidth = 440;

float signOf(float v) {
    return v >= 0 ? 1.0f : -1.0f;  // the sign of 0 is +1
}
}  // namespace

// Configured widths and blend factors, the solid pictures made by Start, the trackers and Instance
// keep their values. The list's position is taken from chapterColumnWidth, so it agrees with the
// cleared flags, which mean open in full mode.
void QuorUI::ResetStatics() {
    uiZoomLevel = appliedZoomLevel = 100;
    isEditingMoods = showCompactUI = showChapterPanel = hideChapterPanel = false;
    showElementPanel = chapterPanelTransitioning = chapterPanelHasBeenToggled = false;
    chapterPanelCurrentPos = static_cast<float>(chapterColumnWidth);
    chapterPanelCurrentSpeed = gemGlowAlpha = gemGlowCount = 0;
    drawElementToggle = uriModeEnabled = showingMainPanelMask = false;
    lastScreenWidth = 0;
    oneshotPanelWidth = 0;
    mainPanelMaskAlpha = 0;
    bgTextureOld = bgTextureCurrent = bgTextureNext = nullptr;
    bgTextureBlend = 1;
    renderStepMax = 0;
    currentSoundsetSearchTerm.clear();
    lastSoundsetSearchTerm.clear();
    lastSearchTermForgotten = false;
    soundsetSearchResults.reset();
}

QuorUI::QuorUI(screens::PlayerServices s) : services(std::move(s)) {
    Instance = this;
    if (!services.openSettings) services.openSettings = SettingsDialog::ShowSettingsDialog;
    swipeTracker = std::make_unique<SwipeTracker>(30.0f, 100.0f);
    dblClickTracker = std::make_unique<DoubleClickTracker>(0.5f);
    // Must come before the notifications are built, since they are handed notificationSkin.
    loadAssets();
    dashboard = std::make_unique<Dashboard>(*this);
    chapterPanel = std::make_unique<ChapterPanel>(*this);
    notifications = std::make_unique<Notifications>(notificationSkin);
    privacyWindow = std::make_unique<PrivacyWindow>();
    // The root and the path are joined without a separator, so the root has to end in a slash.
    privacyWindow->policyLink.m_Url =
        (services.urlRoot ? services.urlRoot() : std::string()) + "privacy-policy/";
    if (services.openUrl) GoToUrlCtrl::opener = services.openUrl;
    // Receives a plain pointer to the privacy window, so the window must be created first. The
    // member order in the class also destroys the check before the window.
    privacyCheck = std::make_unique<CheckPrivacyAcceptedCtrl>(privacyWindow.get());
    // The sign-in offered while the privacy window was open shows after it.
    privacyWindow->onAccept = [this] {
        privacyCheck->AcceptPrivacyPolicy();
        if (!privacyWindow->visible) Auth::OfferWaitingSignIn();
    };
    // Where no browser opens the click would show nothing: the address is
    // said and put on the clipboard in every case.
    privacyWindow->onPolicyOpened = [this](const std::string& url) {
        if (services.copyToClipboard) services.copyToClipboard(url);
        Notifications::Notify("The privacy policy is at " + url + " (copied to the clipboard)");
    };
    connectLibrary(true);
}

QuorUI::~QuorUI() {
    // Done first, while the members still exist: the offerWaits callback captures this window and
    // reads privacyWindow.
    connectLibrary(false);
    if (services.openUrl) GoToUrlCtrl::opener = nullptr;
    // Only Start saves the previous hook. Without this test, a window that never had an Update
    // would overwrite the hook with an empty function.
    if (started) QuorvaneUtils::chapterPanelTransitioning = previousTransitionHook;
    // A window constructed later has already put itself here and must stay registered.
    if (Instance == this) Instance = nullptr;
}

namespace {
platform::Skin skinNamed(const char* name) {
    auto loaded = gui::LoadSkin(name);
    if (!loaded.skin) platform::Log("QuorUI: " + loaded.error);
    return loaded.skin;
}

// Returns null when the resource is missing or can't be decoded, after logging why. The drawing
// code tests the splash and the gem for null, so a missing picture leaves a gap and does not stop
// the window.
Picture pictureNamed(const char* name) {
    auto bytes = platform::LoadResourceBytes(name);
    if (!bytes) {
        platform::Log(std::string("QuorUI: no picture \"") + name + "\"");
        return nullptr;
    }
    auto decoded = platform::DecodeImage(*bytes);
    if (!decoded.picture) platform::Log(std::string("QuorUI: ") + name + ": " + decoded.error);
    return decoded.picture;
}
}  // namespace

void QuorUI::loadAssets() {
    mainSkin = skinNamed("window");
    chapterSkin = skinNamed("soundset_list");
    moodSkin = skinNamed("mood");
    elementSkin = skinNamed("element");
    oneshotSkin = skinNamed("oneshot");
    shadowLabelSkin = skinNamed("shadow_label");
    dialogSkin = skinNamed("dialog");
    notificationSkin = skinNamed("notification");
    splash = pictureNamed("screens/splash");
    glowingGemTexture = pictureNamed("screens/gem");
}

// A hook added to the connecting part needs a matching reset in the branch below, or the library
// could call into a window that is gone.
void QuorUI::connectLibrary(bool on) {
    auto& host = library::Host();
    if (!on) {
        net::UserMessages::SetSink({});
        host.showNewVersionDialog = nullptr;
        host.dialogActive = nullptr;
        Auth::services.offerWaits = nullptr;
        host.setMainBackground = nullptr;
        host.isPlaceholderBackground = nullptr;
        host.clearLastSearchTerm = nullptr;
        return;
    }
    net::UserMessages::SetSink(
        {[](const std::string& title, const std::string& text) { ShowErrorDialog(title, text); },
         [](const std::string& text) { Notifications::Notify(text); }});
    host.showNewVersionDialog = [](const std::string& v, std::function<void()> closed) {
        ShowNewVersionDialog(v, std::move(closed));
    };
    host.dialogActive = [] { return !DialogManager::GetActiveDialog().empty(); };
    // The privacy window is shown alone: the sign-in waits for it.
    Auth::services.offerWaits = [this] { return privacyWindow && privacyWindow->visible; };
    host.setMainBackground = [](std::shared_ptr<Texture> t) {
        setBackgroundTexture(t ? t->picture : nullptr);
    };
    // Recognises the placeholder by picture identity, not by its colour: another black picture
    // does not count. Before Start has made blackTexture the answer is false.
    host.isPlaceholderBackground = [](const std::shared_ptr<Texture>& t) {
        return t && t->picture && t->picture == blackTexture;
    };
    host.clearLastSearchTerm = [] { ForgetLastSearchTerm(); };
}

// May be null, either because no provider was supplied or because the provider has none yet, so
// callers test the result.
Conductor* QuorUI::conductor() const {
    return services.conductor ? services.conductor() : nullptr;
}

void QuorUI::Start() {
    if (started) return;
    started = true;
    SettingsDialog::CheckZoomLevel();
    resetScaling();
    progressBarBgTexture = platform::Image::Solid(1, 1, progressBarBgColor);
    progressBarTexture = platform::Image::Solid(1, 1, progressBarColor);
    horizontalRuleTexture = platform::Image::Solid(1, 1, {1, 1, 1, 0.5f});
    blackTexture = platform::Image::Solid(1, 1, platform::Color::Black());
    GuiState::ResetGUIGroups();
    // The swipe area reaches 100 units beyond the open list, 142 + 100 = 242 wide, so a swipe can
    // also begin beside it. The lowest 60 units are left out.
    swipeTracker->setRect({0, 0, static_cast<float>(chapterColumnWidth + 100),
                           static_cast<float>(GuiState::ScreenHeight() - 60)});
    if (services.debugMode && services.debugMode()) showDebugPanel = true;
    // Web requests wait while the list slides, so the slide stays smooth.
    previousTransitionHook = QuorvaneUtils::chapterPanelTransitioning;
    QuorvaneUtils::chapterPanelTransitioning = [] { return chapterPanelTransitioning; };
}

void QuorUI::pushSkin(platform::Skin skin) {
    GuiState::pushSkin(std::move(skin));
}
platform::Skin QuorUI::popSkin() {
    return GuiState::popSkin();
}
void QuorUI::BeginGUIGroup(Rect rect) {
    GuiState::BeginGUIGroup(rect);
}
void QuorUI::EndGUIGroup() {
    GuiState::EndGUIGroup();
}
Rect QuorUI::GetCurrentGUIGroup() {
    return GuiState::GetCurrentGUIGroup();
}

void QuorUI::EnableURIMode() {
    uriModeEnabled = true;
    // Mood editing ends when link mode begins; leaving link mode does not bring it back.
    isEditingMoods = false;
    Notifications::Notify("3rd party app integration mode enabled. Hit ESC to exit.");
}

void QuorUI::DisableURIMode() {
    uriModeEnabled = false;
}

void QuorUI::setBackgroundTexture(Picture t) {
    // Only one picture can wait, and the latest request wins. Passing null empties the waiting
    // slot and leaves the background on screen as it is.
    if (t == bgTextureNext) return;
    // A different waiting picture is dropped (the black one is shared).
    bgTextureNext = std::move(t);
}

void QuorUI::resetScaling() {
    appliedZoomLevel = uiZoomLevel;
    GUIScaler::Initialize(static_cast<float>(uiZoomLevel) / 100.0f, kMinGuiWidth);
}

void QuorUI::StartPanelTransition() {
    chapterPanelTransitioning = true;
}

// The list jumps ahead by a logarithmic step before the slide takes over: x = 30 gives ln(10) ×
// 15, about 34.5 units. The distance must exceed 20 either way for the logarithm to be defined.
// Both flags are set together, so compact and full mode agree on the result.
void QuorUI::OnSwipe(float x) {
    if (x > 0 && !showChapterPanel) {
        hideChapterPanel = false;
        showChapterPanel = true;
        chapterPanelCurrentPos += std::log(x - 20) * 15;
    } else if (x < 0 && !hideChapterPanel) {
        showChapterPanel = false;
        hideChapterPanel = true;
        chapterPanelCurrentPos += std::log(-20 - x) * -15;
    } else {
        return;
    }
    StartPanelTransition();
    chapterPanelHasBeenToggled = true;
}

// Accelerates by 2 units per step towards the target. Opening from 0 passes 2, 6, 12, 20 and so on
// to 132; the twelfth step would reach 156, so it is cut to 142, and the thirteenth ends the
// transition. If the target changes midway the speed is kept, so the list brakes before it turns.
void QuorUI::StepPanelSlide() {
    bool open = showCompactUI ? showChapterPanel : !hideChapterPanel;
    float target = open ? static_cast<float>(chapterColumnWidth) : 0.0f;
    auto settled = [&] {
        return std::fabs(chapterPanelCurrentSpeed) < 1 &&
               std::fabs(target - chapterPanelCurrentPos) < 1;
    };
    // A slide that snapped onto its target last step has settled.
    if (settled()) {
        chapterPanelCurrentPos = target;
        chapterPanelCurrentSpeed = 0;
        chapterPanelTransitioning = false;
        return;
    }
    // Kept so the step can tell that it reached or crossed the target; at high speed the position
    // seldom lands within 1 unit of it.
    float before = chapterPanelCurrentPos;
    chapterPanelCurrentSpeed += 2 * signOf(target - chapterPanelCurrentPos);
    chapterPanelCurrentPos += chapterPanelCurrentSpeed;
    if (settled()) {
        chapterPanelCurrentPos = target;
        chapterPanelCurrentSpeed = 0;
        chapterPanelTransitioning = false;
    } else if ((before < target && chapterPanelCurrentPos >= target) ||
               (before > target && chapterPanelCurrentPos <= target)) {
        chapterPanelCurrentPos = target;
        chapterPanelCurrentSpeed = 0;
    }
}

void QuorUI::Update() {
    Start();
    updateFps();
    // lastScreenWidth starts at 0, so the scale is also set on the first frame.
    if (GuiState::screenPixels.x != lastScreenWidth) {
        lastScreenWidth = GuiState::screenPixels.x;
        resetScaling();
    }
    // A new interface size chosen in the settings takes effect once the
    // dialog has closed, so its buttons stay under the pointer meanwhile.
    if (uiZoomLevel != appliedZoomLevel && DialogManager::GetActiveDialog().empty()) resetScaling();
    updateBackground();
    if (platform::input::GetKeyDown(Key::BackQuote) && !gui::TextInputActive())
        showDebugPanel = !showDebugPanel;
    ChapterOptionsPtr current = ChapterManager::GetCurrentSoundset();
    updateMask(current.get());
    updateCompactMode();
    // An open dialog or a missing soundset pauses the slide without cancelling it: the transition
    // flag stays set and the movement resumes later.
    if (current && DialogManager::GetActiveDialog().empty() && chapterPanelTransitioning)
        StepPanelSlide();
    updateGlow();
    updateKeys();
    updateSearch();
}

void QuorUI::updateFps() {
    ++fpsFrameCount;
    double now = GuiState::Time();
    // The rate is an average over slightly more than a second, truncated: 61 frames in 1.01
    // seconds give 60.
    if (now - lastFpsTime > 1) {
        currentFps = static_cast<int>(fpsFrameCount / (now - lastFpsTime));
        fpsFrameCount = 0;
        lastFpsTime = now;
    }
}

void QuorUI::updateBackground() {
    if (bgTextureBlend < 0.99f) {
        // Covers 30% of what remains on each frame, leaving 0.7 to the power n. After 13 frames
        // that is about 0.0097, so the blend passes 0.99 and snaps to 1. A picture requested
        // meanwhile waits for this.
        bgTextureBlend += (1 - bgTextureBlend) * bgTextureBlendFactor;
        // The fade ends fully opaque, so a settled background is copied
        // rather than blended on every frame.
        if (bgTextureBlend >= 0.99f) bgTextureBlend = 1;
    } else if (bgTextureNext) {
        // The shown picture becomes the layer underneath before it is replaced, so the new one at
        // blend 0 fades in over it without a jump.
        bgTextureOld = bgTextureCurrent;
        bgTextureCurrent = bgTextureNext;
        bgTextureNext = nullptr;
        bgTextureBlend = 0;
    }
}

void QuorUI::updateMask(ChapterOptions* current) {
    bool preloading = current && current->chapter && current->chapter->IsPreloading();
    if (preloading) {
        // Set only when the mask first appears, so a long preload holds a steady 0.3.
        if (!showingMainPanelMask) mainPanelMaskAlpha = kMaskStartAlpha;
        showingMainPanelMask = true;
    } else if (showingMainPanelMask) {
        // Once preloading ends, 0.3 halves to 0.15, 0.075, 0.0375, 0.019 and 0.0094; the sixth
        // frame clears the flag. The GUI pass blocks clicks on the main area for as long as the
        // flag is set.
        if (mainPanelMaskAlpha > kMaskHiddenBelow)
            mainPanelMaskAlpha -= mainPanelMaskAlpha * mainPanelMaskBlendFactor;
        else
            showingMainPanelMask = false;
    }
}

void QuorUI::updateCompactMode() {
    // Entering or leaving compact mode starts a slide; staying does not.
    bool compact = GuiState::ScreenWidth() < fullUIMinWidth;
    if (compact == showCompactUI) return;
    showCompactUI = compact;
    // Compact mode obeys showChapterPanel and full mode the inverse of hideChapterPanel. On
    // leaving compact mode, equal flags mean the two disagree: with both false the list was shut
    // and now has to slide open.
    if (compact ? !hideChapterPanel : showChapterPanel == hideChapterPanel) StartPanelTransition();
}

void QuorUI::updateGlow() {
    // The second condition lets a pulse that is under way finish after the list has been toggled.
    // The sine stays positive for about 31 frames, then drops below zero and the glow stops,
    // instead of vanishing at the click.
    if ((!chapterPanelHasBeenToggled && chapterPanelCurrentPos == 0) || gemGlowAlpha > 0) {
        gemGlowCount += 0.1f;
        gemGlowAlpha = std::sin(gemGlowCount) * 0.85f;
    }
}

void QuorUI::updateKeys() {
    using platform::input::GetKeyDown;
    // Keys typed into a text field are text, not commands.
    bool typing = gui::TextInputActive();
    bool mobile = services.isMobileDevice && services.isMobileDevice();
    bool serving = services.linkServing && services.linkServing();
    if (!typing && !mobile && serving && !uriModeEnabled &&
        (GetKeyDown(Key::KeypadPlus) || GetKeyDown(Key::Equals)))
        EnableURIMode();
    // Handled before the typing check below, so Escape also works from a text field. One press
    // does one thing: with a dialog open in link mode, the first closes the dialog and the second
    // leaves the mode.
    if (GetKeyDown(Key::Escape)) {
        if (!DialogManager::GetActiveDialog().empty()) {
            DialogManager::HideActiveDialog();
        } else if (uriModeEnabled) {
            DisableURIMode();
            Notifications::Notify("3rd party app integration mode cancelled");
        }
    }
    if (typing) return;
    if (GetKeyDown(Key::Up)) ++renderStepMax;
    if (GetKeyDown(Key::Down)) renderStepMax = std::max(0, renderStepMax - 1);
    if (GetKeyDown(Key::Backspace)) {
        platform::Log("UI DEBUG STARTED!");
        // Stays on until the end of the next GUI pass that has a conductor, which clears it.
        GuiState::uiDebugEnabled = true;
    }
    if (GetKeyDown(Key::Right) && services.debugMode && services.debugMode()) {
        platform::Log("Fast forwarding audio by 10 seconds...");
        if (Conductor* c = conductor()) c->skipAudio(10);
    }
}

void QuorUI::ForgetLastSearchTerm() {
    lastSearchTermForgotten = true;
}

void QuorUI::updateSearch() {
    // Runs the search only when the term changed or the index grew, not on every frame.
    if (currentSoundsetSearchTerm == lastSoundsetSearchTerm && !lastSearchTermForgotten) return;
    lastSearchTermForgotten = false;
    if (currentSoundsetSearchTerm.empty()) {
        // No result at all means nothing was searched for, which differs from the empty result
        // stored below when a term was typed but no search engine exists yet.
        soundsetSearchResults.reset();
    } else if (ChapterManager::searchEngine) {
        soundsetSearchResults = ChapterManager::searchEngine->Find(currentSoundsetSearchTerm);
    } else {
        soundsetSearchResults = SoundsetSearchResult{};
    }
    lastSoundsetSearchTerm = currentSoundsetSearchTerm;
}
