#pragma once
// What the controller protocol shows on the online player screen. The
// screen (one per process, above this layer) implements it and registers
// itself while it exists; every call is skipped while none is registered,
// so the protocol runs the same with and without a screen. Main thread only.

#include <string>

#include "platform/json.h"

namespace remote {

// The screen's windows, one per link-up state.
enum class OnlineUiState {
    start = 0,
    devicePin = 1,
    audioPlayer = 2,
    deviceActivate = 3,
    followGm = 4,
    unsupportedPlayerError = 5,
};

class OnlinePlayerView {
public:
    virtual ~OnlinePlayerView() = default;

    virtual void SetUiState(OnlineUiState state, float waitTime) = 0;
    virtual void SetDeviceLinkPinCode(const std::string& pin) = 0;
    virtual void SetDeviceLinkPinUrl(const std::string& url) = 0;
    virtual void SetDeviceLinkPinHumanUrl(const std::string& url) = 0;
    virtual void SetFollowGmUrl(const std::string& url) = 0;
    virtual void SetActiveDeviceName(const std::string& name) = 0;
    virtual void SetActiveDeviceUuid(const std::string& uuid) = 0;
    virtual void ShowUnsupportedPlayerError(const std::string& errorMessage,
                                            const std::string& playerUpgradeUrl,
                                            const std::string& playerUpgradeUrlHuman) = 0;
    virtual void SetGM(const std::string& gm) = 0;
    virtual void SetUser(const std::string& user) = 0;
    virtual void SetGMProfileImg(const std::string& url) = 0;
    virtual void SetSoundSetImg(const std::string& name, const std::string& url) = 0;
    virtual void SetActivityLog(const platform::JsonNode& activityLog) = 0;
};

// The registered screen, or null.
OnlinePlayerView* CurrentOnlinePlayerView();
// Registers the screen (null unregisters it).
void SetOnlinePlayerView(OnlinePlayerView* view);

}  // namespace remote
