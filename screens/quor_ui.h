#pragma once
// The player's main window: the splash until the catalogue has loaded, then
// the soundset list sliding in from the left, the current soundset's
// background and main area, the dashboard along the bottom and the active
// dialog over a darkening mask. It owns the GUI scale (zoom and density),
// the compact layout for narrow screens, the swipe that opens and closes the
// list, the link mode in which clicks copy links, and the diagnostics keys.
// One instance for the whole run; GUI thread only.

#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "library/soundset_search_engine.h"
#include "screens/player_services.h"
#include "ui/double_click_tracker.h"
#include "ui/gui/gui.h"
#include "ui/scroll_tracker.h"

class ChapterOptions;
class Conductor;
class Chapter;
class Mood;
class QuorUIControl;
class QuorUILayout;
class Dashboard;
class ChapterPanel;
class Notifications;
class PrivacyWindow;
class CheckPrivacyAcceptedCtrl;

class QuorUI {
public:
    using ChapterOptionsPtr = std::shared_ptr<ChapterOptions>;

    // ---- Configuration (GUI units unless said otherwise) ----
    static int chapterColumnWidth;
    static int moodColumnWidth;  // ×0.9, truncated, in compact mode
    static int moodEditorColumnWidth;
    static float elementProportion;
    static int elementPanelMinWidth;
    static int elementPanelMaxWidth;
    static int oneshotPanelMinWidth;
    static int dashboardHeight;
    static int fullUIMinWidth;    // narrower screens use the compact layout
    static int uiZoomLevel;       // percent
    static int appliedZoomLevel;  // the size the GUI scale was last set for

    // ---- Process-wide state ----
    static QuorUI* Instance;  // the main window while it exists
    static bool isEditingMoods;
    static bool showCompactUI;
    static bool showChapterPanel;  // compact mode: the list is asked to be open
    static bool hideChapterPanel;  // full mode: the list is asked to be closed
    static bool showElementPanel;  // narrow main area: elements instead of one-shots
    static bool chapterPanelTransitioning;
    static float chapterPanelCurrentPos;  // right edge of the list
    static float chapterPanelCurrentSpeed;
    static bool chapterPanelHasBeenToggled;
    static float gemGlowAlpha;
    static float gemGlowCount;
    static bool drawElementToggle;  // the dashboard shows the Elements/Oneshots switch
    static float lastScreenWidth;   // pixels
    static int oneshotPanelWidth;
    static bool uriModeEnabled;
    static bool showingMainPanelMask;
    static float mainPanelMaskAlpha;
    static float mainPanelMaskBlendFactor;
    static platform::Picture bgTextureOld, bgTextureCurrent, bgTextureNext;
    static float bgTextureBlend;
    static float bgTextureBlendFactor;
    static platform::Picture progressBarBgTexture, progressBarTexture, horizontalRuleTexture,
        blackTexture;
    static std::unique_ptr<SwipeTracker> swipeTracker;
    static std::unique_ptr<DoubleClickTracker> dblClickTracker;
    static int renderStepMax;
    static std::string currentSoundsetSearchTerm;
    static std::string lastSoundsetSearchTerm;
    static std::optional<SoundsetSearchResult> soundsetSearchResults;
    // The tooltip line of the dashboard (the control under the pointer).
    static std::string tooltip;
    // The search index grew: the current term is searched again next frame.
    static void ForgetLastSearchTerm();

    // ---- Per instance: the screen's assets ----
    platform::Skin mainSkin, chapterSkin, moodSkin, elementSkin, oneshotSkin, shadowLabelSkin,
        dialogSkin, notificationSkin;
    platform::Color progressBarColor = platform::Color::FromRgba8(163, 0, 13, 255);
    platform::Color progressBarBgColor = platform::Color::FromRgba8(63, 60, 54, 255);
    platform::Picture splash;
    platform::Picture glowingGemTexture;
    bool drawMoodEditTieLine = true;
    platform::Rect soundsetPanelToggleHotspot{0, 0, 50, 50};
    float moodPanelVerticalOffset = 30;
    bool showDebugPanel = false;

    explicit QuorUI(screens::PlayerServices services);
    ~QuorUI();
    QuorUI(const QuorUI&) = delete;
    QuorUI& operator=(const QuorUI&) = delete;

    // Start-up, once (the first Update calls it): zoom, pictures, swipe area.
    void Start();
    // Every frame, before the GUI passes: keys, animations and the search.
    void Update();
    // Every GUI event: the whole screen, the notifications and the privacy window.
    void OnGUI();

    // ---- Skins and groups (the toolkit's stacks) ----
    static void pushSkin(platform::Skin skin);
    static platform::Skin popSkin();
    static void BeginGUIGroup(platform::Rect rect);
    static void EndGUIGroup();
    static platform::Rect GetCurrentGUIGroup();

    // ---- Modes and pictures ----
    static void EnableURIMode();
    static void DisableURIMode();
    // Makes `t` the picture the background cross-fades to next.
    static void setBackgroundTexture(platform::Picture t);
    // Applies the zoom level (minimum width 440 units).
    static void resetScaling();
    // Starts a slide of the soundset list towards where it is asked to be.
    static void StartPanelTransition();
    // The swipe tracker's action: x > 0 opens the list, x < 0 closes it.
    static void OnSwipe(float x);
    // One step of the list's slide (the frame update's).
    static void StepPanelSlide();

    // Draws the mood, element and one-shot columns in rect (inside the
    // group parentRect); true when one of the two right panels is absent.
    bool DrawMainPanel(platform::Rect rect, platform::Rect parentRect);
    // The black picture over rect at `alpha`, on the repaint event only.
    void drawAlphaMask(platform::Rect rect, float alpha);

    // ---- Standard dialogs and panels ----
    static void ShowConfirmationDialog(const std::string& title, const std::string& text,
                                       const std::string& yes_label,
                                       std::function<void(ChapterOptionsPtr)> yes_func,
                                       const std::string& no_label, std::function<void()> no_func,
                                       std::any data = {});
    static void ShowConfirmationDialog(const std::string& title, const std::string& text,
                                       const std::string& yes_label, std::function<void()> yes_func,
                                       const std::string& no_label, std::function<void()> no_func,
                                       std::any data = {});
    // `okButton` is ignored: the OK button always shows. `next` runs after closing.
    static void ShowErrorDialog(const std::string& title, const std::string& message,
                                bool okButton = true, std::function<void()> next = nullptr);
    static void ShowNewVersionDialog(const std::string& v, std::function<void()> next);
    void DrawInfoPanel(platform::Rect rect, const std::string& windowTitle,
                       const std::string& label,
                       const std::vector<std::shared_ptr<QuorUIControl>>& buttons);
    void DrawInfoPanel(platform::Rect rect, const std::shared_ptr<QuorUILayout>& layout,
                       float maxWidth = 0);
    void DrawInfoPanel(const std::shared_ptr<QuorUILayout>& layout, float maxWidth = 0);
    // What the main area shows for a current soundset that is not playable yet.
    void DrawInfoMessages(platform::Rect rect);
    void DrawDebugPanel(const std::vector<std::string>& messages);
    void DrawDebugPanel(const std::string& msg);
    // The debug panel's lines for this pass.
    std::vector<std::string> DebugLines();
    // "Downloading" text of a download at `progress` % with `etaSecs` left
    // at `kbPerSec` (shared with the tests).
    static std::string DownloadProgressText(int progress, int etaSecs, int kbPerSec);

    // The column widths of the last DrawMainPanel.
    struct PanelWidths {
        int moods = 0, elements = 0, oneshots = 0;
    };
    PanelWidths lastPanelWidths;
    int currentFps = 0;
    screens::PlayerServices& Services() { return services; }
    Dashboard& GetDashboard() { return *dashboard; }
    PrivacyWindow& GetPrivacyWindow() { return *privacyWindow; }
    CheckPrivacyAcceptedCtrl& GetPrivacyCheck() { return *privacyCheck; }

    // Back to the start state (tests).
    static void ResetStatics();

private:
    void loadAssets();
    // Installs (or removes) what the library below calls up to the screens.
    void connectLibrary(bool on);
    void updateFps();
    void updateBackground();
    void updateMask(ChapterOptions* current);
    void updateCompactMode();
    void updateGlow();
    void updateKeys();
    void updateSearch();
    void drawScreen();
    void drawMain(platform::Rect A, const platform::Style& box);
    void drawCover(platform::Rect r, const platform::Picture& p, float alpha);
    Conductor* conductor() const;

    screens::PlayerServices services;
    std::unique_ptr<Dashboard> dashboard;
    std::unique_ptr<ChapterPanel> chapterPanel;
    std::unique_ptr<Notifications> notifications;
    std::unique_ptr<PrivacyWindow> privacyWindow;
    std::unique_ptr<CheckPrivacyAcceptedCtrl> privacyCheck;
    static bool lastSearchTermForgotten;
    std::function<bool()> previousTransitionHook;
    bool started = false;
    int fpsFrameCount = 0;
    double lastFpsTime = 0;
};
