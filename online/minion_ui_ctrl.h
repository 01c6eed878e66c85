#pragma once
// The online player screen: six windows that follow the link-up state the
// controller service drives (start, link PIN, audio player, activation,
// not following, unsupported player) over a backdrop, the PIN and web
// links, the followed game master and the signed-in user, the soundset's
// picture, the service's activity log, a volume slider with a mute button
// and the socket's reconnection text. Built in code on the retained-widget
// layer; every named widget may be missing, and a step that needs one is
// then skipped. Registers itself as the protocol's view while it exists.
// Main thread only.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "online/retained/canvas.h"
#include "platform/scene.h"
#include "remote/online_player_view.h"

namespace online {

// What the screen needs from the controller, filled by the program.
struct MinionServices {
    std::function<void()> unlinkDevice;                       // sends "unlink_device"
    std::function<void(const std::string&)> setPlayerStatus;  // "activating"
    std::function<void(const std::string&)> openUrl;          // in the browser
    std::function<std::string()> userError;                   // the socket's reconnection text
    std::string urlRoot;                                      // the service, ending in "/"
    // The device's listener volume (default: the current audio device's).
    std::function<void(float)> setListenerVolume;
    std::function<float()> listenerVolume;
    // Wall-clock now for the activity times (default: the system clock).
    std::function<std::chrono::system_clock::time_point()> now;
};

}  // namespace online

class MinionUiCtrl : public remote::OnlinePlayerView {
public:
    using UiState = remote::OnlineUiState;
    static MinionUiCtrl* Instance;
    // The player preference holding the slider position (default 1).
    static constexpr const char* kVolumeKey = "onlinePlayerVolume";
    // The GUI depth for a status overlay drawn with the screen: above its
    // backgrounds, below its windows.
    static constexpr int kOverlayDepth = 1;

    // Builds the screen in `scene` with the given widget tree (see
    // BuildMinionScene) and starts it.
    MinionUiCtrl(online::MinionServices services, std::shared_ptr<retained::Canvas> canvas,
                 platform::Scene* scene = platform::Scene::Current());
    // Builds the screen with the player's own layout and skin.
    explicit MinionUiCtrl(online::MinionServices services,
                          platform::Scene* scene = platform::Scene::Current());
    ~MinionUiCtrl() override;
    MinionUiCtrl(const MinionUiCtrl&) = delete;
    MinionUiCtrl& operator=(const MinionUiCtrl&) = delete;

    // Draws the screen into `screen` (GUI units); call in every GUI pass.
    void OnGUI(platform::Rect screen);
    // One frame (the scene calls it).
    void Update();

    // ---- the protocol's calls ----
    void SetUiState(UiState state, float waitTime) override;
    void SetDeviceLinkPinCode(const std::string& pin) override;
    void SetDeviceLinkPinUrl(const std::string& url) override;
    void SetDeviceLinkPinHumanUrl(const std::string& url) override;
    void SetFollowGmUrl(const std::string& url) override;
    void SetActiveDeviceName(const std::string& name) override;
    void SetActiveDeviceUuid(const std::string& uuid) override;
    void ShowUnsupportedPlayerError(const std::string& errorMessage,
                                    const std::string& playerUpgradeUrl,
                                    const std::string& playerUpgradeUrlHuman) override;
    void SetGM(const std::string& gm) override;
    void SetUser(const std::string& user) override;
    void SetGMProfileImg(const std::string& url) override;
    void SetSoundSetImg(const std::string& name, const std::string& url) override;
    void SetActivityLog(const platform::JsonNode& activityLog) override;

    // ---- button actions ----
    void linkDevice();
    void UnlinkDevice();
    void activateDevice();
    void ToggleMute();
    void ToggleActivityLog();

    retained::Canvas& Canvas() { return *canvas; }
    // The widget of that name in the screen, or null.
    retained::Widget* Find(const std::string& name) { return canvas->Root()->Find(name); }
    // The state whose window was last shown.
    UiState ShownState() const { return shownState; }

    // ---- the screen's objects (null when the tree has none) ----
    retained::Widget *startWindow = nullptr, *devicePinWindow = nullptr,
                     *audioPlayerWindow = nullptr, *deviceActivateWindow = nullptr,
                     *followGmWindow = nullptr, *unsupportedPlayerErrorWindow = nullptr,
                     *bkgWindow = nullptr;
    retained::Label *txtDeviceLinkPinCode = nullptr, *txtDeviceLinkHumanPinUrl = nullptr,
                    *txtActiveDeviceName = nullptr, *txtActiveDeviceUuid = nullptr,
                    *txtFollowUrl = nullptr, *txtGM = nullptr, *txtCurrentUser = nullptr,
                    *txtVersion = nullptr, *txtUnsupportedPlayerErrorMessage = nullptr,
                    *txtUpgradePlayerUrl = nullptr, *txtActivityDesc = nullptr,
                    *txtActivityTime = nullptr;
    retained::Button *btnLinkDevice = nullptr, *btnUnlinkDevice = nullptr,
                     *btnActivateDevice = nullptr, *btnFollowGm = nullptr, *btnMute = nullptr,
                     *btnCurrentUser = nullptr, *btnUpgradePlayerUrl = nullptr,
                     *btnOpenActivity = nullptr;
    retained::Picture *imgStartBKG = nullptr, *imgBluredBKG = nullptr, *imgSoundSet = nullptr,
                      *imgGMProfile = nullptr, *imgDefaultBKG = nullptr,
                      *imgExpandActivity = nullptr, *imgCollapseActivity = nullptr;
    retained::Widget* imgSoundSetBorder = nullptr;
    retained::Widget* ActivityContainer = nullptr;
    retained::Widget* ActivityRow = nullptr;
    retained::Slider* VolumeSlider = nullptr;

    bool ActivityLogExpanded = false;
    std::vector<std::int64_t> activityTime;  // UTC ticks (100 ns since 0001-01-01) per entry

    std::string deviceLinkPinCode, linkDevicePinUrl, linkDevicePinHumanUrl, activeDeviceName,
        activeDeviceUuid, followGmUrl, accountPageUrl, playerUpgradeUrl;
    bool IsMute = false;
    double lastUpdateTime = 0;
    float imgSoundsetRatio = 1;
    float lastAspectRatio = 0;
    bool updateSoundsetImage = false;

    // Whole minutes from `ticks` to now, as the activity rows show them.
    std::string MinutesAgo(std::int64_t ticks) const;

private:
    void bindWidgets();
    void Start();
    void DefaultBackground();
    void showState(UiState state);
    void applyVolume(float value);
    void recolourMute();
    void refreshActivityTimes();
    void layoutActivityLog();
    // Runs `step` `secs` from now on the screen's scene object (at least a frame later).
    platform::TaskId later(double secs, std::function<void()> step);
    void loadPicture(const std::string& url, std::function<void(platform::Picture)> show);
    double fixedNow() const;

    online::MinionServices services;
    std::shared_ptr<retained::Canvas> canvas;
    std::unique_ptr<platform::SceneObject> host;
    UiState shownState = UiState::start;
    platform::TaskId pendingState = 0;
    // Cleared when the screen goes; picture replies arriving later see it.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

// The player's own screen: every window, label, button and picture named
// above, laid out for landscape and portrait screens, on the "online" skin.
std::shared_ptr<retained::Canvas> BuildMinionScene();
