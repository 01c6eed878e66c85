/*
 * Runs the controller: a one-time start-up, then a per-frame loop that calls the subsystems
 * through the hooks and skips most steps whose hook is empty. Other threads never touch the
 * subsystems from here; they push onto three queues or fill a mutex-guarded pair of slots, and
 * Update picks these up on the main thread. Links and the online player's traffic are handled
 * every frame, while the conductor, web requests, refresh, keep-alive and memory budget share a
 * 0.1 s tick. Start must come first, because it selects the endpoint and the mode that the later
 * steps read; Update sees to that.
 */
#include "app/quorvane.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "account/mixpanel.h"
#include "net/json_utils.h"
#include "net/threaded_job.h"
#include "platform/crypto.h"
#include "platform/device.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "remote/editor_command_handler.h"

using platform::Log;
using platform::Prefs;

Quorvane* Quorvane::Instance = nullptr;
QuorvaneHooks Quorvane::hooks;
std::string Quorvane::DEVICE_NAME;
std::string Quorvane::osType = "unknown";
bool Quorvane::isEditorAuthenticated = false;
bool Quorvane::updateAvailable = false;

double Quorvane::lastUpdateTime = 0;
double Quorvane::lastRefresh = 0;
double Quorvane::lastKeepAliveTime = 0;
bool Quorvane::expectingChapterListUpdate = false;
double Quorvane::expectingChapterListUpdateTime = 0;
double Quorvane::expectedChangeRefreshPeriodSecs = 10;
double Quorvane::generalRefreshPeriodSecs = 60;
double Quorvane::expectingChapterListUpdateTimeoutSecs = 300;

platform::ConcurrentQueue<std::string> Quorvane::uriRequestQueue;
platform::ConcurrentQueue<std::string> Quorvane::messageQueue;
platform::ConcurrentQueue<std::string> Quorvane::editorSocketQueue;

// Guards newPlayerState, updatePlayerState and the file-local newSpinner, which must change
// together so that a frame never shows one status with another's spinner.
std::timed_mutex Quorvane::playerStateMutex;
std::string Quorvane::newPlayerState;
bool Quorvane::updatePlayerState = false;
// Guards the key, the user name and their flag as one unit, so that the frame loop cannot pair a
// new key with an old name.
std::timed_mutex Quorvane::updateAuthDetailsMutex;
std::string Quorvane::newAuthKey;
std::string Quorvane::newUsername;
bool Quorvane::updateAuthDetails = false;

// Uses the engine's own key constant, so the setter here writes under the name the engine defines.
const char* Quorvane::ppKeyOneshotVolume = engine::kOneshotVolumeKey;
const char* Quorvane::ppKeyGuiZoomLevel = "guiZoomLevel";

namespace {
using namespace std::chrono_literals;
constexpr auto kWriterLockWait = 1000ms;  // other threads handing over status or account
constexpr auto kFrameLockWait = 50ms;     // the frame loop never waits longer per lock
constexpr double kEngineTickSecs = 0.1;
constexpr double kKeepAliveSecs = 30;
constexpr float kLinkRetrySecs = 1;
// This many links are tried each frame even if the first alone overruns kLinkBudget, so the queue
// keeps moving.
constexpr int kLinksPerFrameAlways = 8;
constexpr auto kLinkBudget = 4ms;  // of a 42 ms frame

// The spinner state handed over with the status text.
bool newSpinner = false;

// Takes whole seconds and the millisecond remainder from one clock reading, so they cannot
// disagree: 1500 ms after the epoch gives "1970-01-01T00:00:01.500Z". gmtime_r fills a local
// struct rather than the shared buffer of gmtime.
std::string utcTimestamp() {
    auto now = std::chrono::system_clock::now();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch());
    std::time_t secs = static_cast<std::time_t>(ms.count() / 1000);
    std::tm tm{};
    gmtime_r(&secs, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  static_cast<int>(ms.count() % 1000));
    return buf;
}

// Seconds on the current scene's clock, or 0 when there is no scene. The static methods use it
// because they have no instance to take a scene from.
double frameTime() {
    auto* s = platform::Scene::Current();
    return s ? s->Time() : 0;
}

std::string message(const std::string& name, platform::Hashtable params) {
    return JSONUtils::HashtableToJSON({{"message", name}, {"params", std::move(params)}});
}
}  // namespace

// The newest controller becomes Instance. The component callback captures this, so the destructor
// has to remove it before the object goes.
Quorvane::Quorvane(platform::Scene& s, bool soundsetCreator)
    : scene(s), soundsetCreatorOverlay(soundsetCreator) {
    Instance = this;
    component = scene.AddComponent("Quorvane", platform::order::kController, [this] { Update(); });
}

Quorvane::~Quorvane() {
    if (hooks.haltSounds) hooks.haltSounds();
    if (hooks.disconnectSocket) hooks.disconnectSocket();
    // The scene may have been destroyed first, so the reference is used only after this check.
    if (platform::Scene::IsAlive(&scene)) scene.RemoveComponent(component);
    // A controller created later may already have taken over Instance and must keep it.
    if (Instance == this) Instance = nullptr;
}

void Quorvane::Start() {
    if (started) return;
    // Set before the steps run, so that a nested call to Start or Update during start-up does not
    // begin it again.
    started = true;
    // Comes first because the next two lines already read its results, URL_ROOT and DEBUG.
    ApplyEnvironment();  // 1
    Log("Quorvane: service root " + platform::RedactUrl(URL_ROOT));
    if (DEBUG) ReportMissingHooks();
    // 2: a desktop process keeps running without focus; nothing to switch.
    IS_SOUNDSET_CREATOR = soundsetCreatorOverlay;  // 3
    Log(IS_SOUNDSET_CREATOR ? "Starting soundset creator player" : "Starting regular player");
    Log("Device identifier: " + deviceId());  // 4
    // Sample downloads carry the account's device identifier, when there is one.
    engine::Settings().deviceUuid = [] {
        return hooks.deviceUuid ? hooks.deviceUuid() : std::string();
    };
    DEVICE_NAME = platform::DeviceName() + ", " + platform::DeviceModel() + ", " +
                  platform::OperatingSystem();  // 5
    osType = GetOSType();
    Log("Running as a standalone player");
    scene.SetTargetFrameRate(platform::Scene::kDefaultFrameRate);            // 6
    if (hooks.initRequestQueues) hooks.initRequestQueues();                  // 7
    if (hooks.createSampleMemoryManager) hooks.createSampleMemoryManager();  // 8
    if (!IS_SOUNDSET_CREATOR) {                                              // 9
        Log("platform=" + platform::PlatformName());
        Log("deviceType=" + platform::DeviceTypeName());
        Log("deviceModel=" + platform::DeviceModel());
        Prefs::SetString("LastRunTime", "0");
        Prefs::Flush();
        mainVolume = Prefs::GetFloat("mainVolume", 1.0f);
        Log("Setting initial volume from player preferences: " +
            JSONUtils::NumberText(platform::Value(mainVolume)));
        if (hooks.createOneshotKeyManager) hooks.createOneshotKeyManager();
        if (hooks.createSearchEngine) hooks.createSearchEngine();
        if (hooks.checkUuid) hooks.checkUuid();
        const auto& data = platform::PersistentDataPath();
        std::error_code ec;
        for (const char* dir : {"Cache", "Chapters", "ManifestTemp"}) {
            // A folder that cannot be created is logged and start-up continues; ec is set afresh
            // on each pass, so one failure does not mark the next folder.
            std::filesystem::create_directories(data / dir, ec);
            if (ec)
                Log("Quorvane::Start: could not create " + (data / dir).string() + ": " +
                    ec.message());
        }
    } else {
        InitEditor();
    }
    startAnalytics();                                    // 10, 11
    if (hooks.createConductor) hooks.createConductor();  // 12
}

// Chooses the token and address first, then fills in the shared properties, and only then sends
// the start event, so that the event goes out with all of them in place.
void Quorvane::startAnalytics() {
    ConfigureAnalytics();
    Mixpanel::EnableLogging = false;
    Mixpanel::SetSuperProperty("platform", platform::PlatformName());
    // The interface reports its window when it opens; a headless run has none.
    if (!Mixpanel::SuperProperties.Has("resolution")) Mixpanel::SetDisplay(0, 0, false, "None");
    Mixpanel::SetSuperProperty("runtimeVersion", "quorvane-" + PLAYER_VERSION);
    Mixpanel::SetSuperProperty("quorvaneVersion", PLAYER_VERSION);
    Mixpanel::SetSuperProperty("playerType", GetBuildType());
    Mixpanel::SetSuperProperty("deviceType", platform::DeviceTypeName());
    Mixpanel::SetSuperProperty("deviceModel", platform::DeviceModel());
    Mixpanel::SetSuperProperty("deviceID", deviceId());
    Mixpanel::SetSuperProperty("loggedIn", IsAuthenticated());
    Mixpanel::SetSuperProperty("debugEnabled", DEBUG);
    Mixpanel::SendEvent("Application Start",
                        {{"LastRunTime", Prefs::GetString("LastRunTime", "0")}});
}

// Tests each std::function for a target without calling it, and returns the empty ones in table
// order. A new required hook must be added to this table to be reported.
std::vector<std::string> QuorvaneHooks::MissingRequired() const {
    const std::pair<const char*, bool> required[] = {
        {"initRequestQueues", bool(initRequestQueues)},
        {"webRequestPump", bool(webRequestPump)},
        {"createSampleMemoryManager", bool(createSampleMemoryManager)},
        {"memoryBudgetUpdate", bool(memoryBudgetUpdate)},
        {"createOneshotKeyManager", bool(createOneshotKeyManager)},
        {"createConductor", bool(createConductor)},
        {"conductorUpdate", bool(conductorUpdate)},
        {"conductorStop", bool(conductorStop)},
        {"haltSounds", bool(haltSounds)},
        {"onOneshotVolumeChange", bool(onOneshotVolumeChange)},
    };
    std::vector<std::string> missing;
    for (auto& [name, filled] : required)
        if (!filled) missing.push_back(name);
    return missing;
}

std::vector<std::string> Quorvane::ReportMissingHooks() {
    std::vector<std::string> missing = hooks.MissingRequired();
    for (auto& name : missing)
        Log("Quorvane: error: the required hook \"" + name + "\" is not connected");
    return missing;
}

std::string Quorvane::deviceId() {
    // The presence of the hook decides, not its result. The fallback keeps 32 of the 64
    // hexadecimal digits and is the same on every run as long as the machine id is.
    if (hooks.deviceUuid) return hooks.deviceUuid();
    // Until the account subsystem provides the identifier: the machine id
    // hashed, never the raw machine id.
    return platform::Sha256Hex("quorvane-device:" + platform::MachineId()).substr(0, 32);
}

void Quorvane::Update() {
    if (!started) Start();
    processLinkRequests();
    if (IS_SOUNDSET_CREATOR) updateSoundsetCreator();
    double now = scene.FixedTime();
    // The small tolerance keeps rounding from delaying a tick by a frame: 0.3 - 0.2 is
    // 0.09999999999999998 in doubles, just under 0.1, and still counts as due.
    if (now - lastUpdateTime < kEngineTickSecs - 1e-9) return;
    lastUpdateTime = now;
    if (hooks.conductorUpdate) hooks.conductorUpdate();
    if (hooks.webRequestPump) hooks.webRequestPump();
    MaybeRefresh();
    UpdateKeepAlive();
    if (hooks.memoryBudgetUpdate) hooks.memoryBudgetUpdate();
}

void Quorvane::processLinkRequests() {
    // A flood of links from other programs is spread over frames: after the
    // first few, links stop for this frame once the budget is spent, and the
    // rest wait, in order, for the next one.
    auto start = std::chrono::steady_clock::now();
    for (int done = 0;; ++done) {
        // The clock is checked only from the ninth link on, and between links, so one slow link
        // can still run past the budget.
        if (done >= kLinksPerFrameAlways && std::chrono::steady_clock::now() - start > kLinkBudget)
            break;
        auto url = uriRequestQueue.TryPop();
        if (!url) break;
        // True means the link cannot be served yet. With no hook, the link is taken off the queue
        // and dropped.
        bool retry = hooks.processUriRequest && hooks.processUriRequest(*url);
        if (retry) {
            std::string again = *url;
            // The retry joins the back of the queue after a second, so links that arrived
            // meanwhile go first. Pushing it back at once would make this loop spin on the same
            // link.
            CallLater([again] { uriRequestQueue.Push(again); }, kLinkRetrySecs);
        }
    }
}

void Quorvane::updateSoundsetCreator() {
    // Until a command handler exists, controller messages stay queued in order rather than being
    // taken and lost.
    if (hooks.hasCommandHandler && hooks.hasCommandHandler()) {
        if (hooks.commandHandlerUpdate) hooks.commandHandlerUpdate();
        while (auto msg = messageQueue.TryPop())
            if (hooks.processClientMessage) hooks.processClientMessage(*msg);
    }
    // The socket is checked before each text is taken, so whatever is unsent when it closes stays
    // queued for the next connection.
    while (!editorSocketQueue.Empty() && hooks.socketOpen && hooks.socketOpen()) {
        auto text = editorSocketQueue.TryPop();
        if (text && hooks.socketSend) hooks.socketSend(*text);
    }
    applyPlayerStatus();
    applyAuthDetails();
}

void Quorvane::applyPlayerStatus() {
    std::unique_lock lock(playerStateMutex, std::defer_lock);
    // The flag is read only once the lock is held. If a writer keeps the lock too long, the status
    // stays pending for a later frame; of several set between frames, only the last is shown.
    if (!lock.try_lock_for(kFrameLockWait) || !updatePlayerState) return;
    Log(newPlayerState);
    updatePlayerState = false;
    if (hooks.setOverlaySpinner) hooks.setOverlaySpinner(newSpinner);
    if (hooks.showOverlayStatus) hooks.showOverlayStatus(newPlayerState);
}

void Quorvane::applyAuthDetails() {
    std::unique_lock lock(updateAuthDetailsMutex, std::defer_lock);
    if (!lock.try_lock_for(kFrameLockWait) || !updateAuthDetails) return;
    // The hook receives the account details before isEditorAuthenticated turns true, so
    // IsAuthenticated does not report an account that has not been applied.
    if (hooks.applyAuthDetails) hooks.applyAuthDetails(newAuthKey, newUsername);
    updateAuthDetails = false;
    isEditorAuthenticated = true;
    // A one-way digest of the user name: stable per account, revealing nothing.
    Mixpanel::DistinctID = platform::Sha256Hex("quorvane-account:" + newUsername);
    Mixpanel::SetSuperProperty("LoggedIn", true);
    Mixpanel::SetSuperProperty("Username", newUsername);
    Mixpanel::SendEvent("Authenticated");
}

void Quorvane::MaybeRefresh() {
    double now = frameTime();
    double elapsed = now - lastRefresh;
    if (IS_SOUNDSET_CREATOR) {
        // The online player only moves the timestamp on here and never calls Refresh.
        if (generalRefreshPeriodSecs > 0 && elapsed > generalRefreshPeriodSecs) lastRefresh = now;
        return;
    }
    // An expected change shortens the wait and needs no login. With the default periods and a last
    // refresh at 100 s, it is due once the clock passes 110 s, otherwise past 160 s. A general
    // period of 0 turns off only the second case.
    bool due =
        (expectingChapterListUpdate && elapsed > expectedChangeRefreshPeriodSecs) ||
        (IsAuthenticated() && generalRefreshPeriodSecs > 0 && elapsed > generalRefreshPeriodSecs);
    if (!due) return;
    lastRefresh = now;
    Refresh();
    // The expectation expires only after a refresh, so one last attempt is made past the timeout:
    // set at 100 s, it ends with the first refresh after 400 s.
    if (expectingChapterListUpdate &&
        now - expectingChapterListUpdateTime > expectingChapterListUpdateTimeoutSecs)
        expectingChapterListUpdate = false;
}

void Quorvane::UpdateKeepAlive() {
    double now = frameTime();
    // Zero means nothing has been written yet, so the first tick writes at once; after that a
    // write needs more than 30 s to have passed.
    if (lastKeepAliveTime != 0 && now - lastKeepAliveTime <= kKeepAliveSecs) return;
    if (DEBUG_LOGS_INCLUDE_COMMS) Log("Setting KeepAlive time");
    lastKeepAliveTime = now;
    Prefs::SetString("LastRunTime",
                     JSONUtils::NumberText(platform::Value(static_cast<float>(now))));
    Prefs::SetString("KeepAlive", utcTimestamp());
    Prefs::Flush();
}

void Quorvane::OnApplicationQuit() {
    // Only the orderly quit removes this key, so finding it at the next start means that the last
    // run ended some other way.
    Prefs::DeleteKey("KeepAlive");
    Prefs::Flush();
}

float Quorvane::OneshotVolume() {
    return engine::OneshotVolume();
}

void Quorvane::OneshotVolume(float value) {
    if (OneshotVolume() == value) return;  // the value the getter returns, default included
    Prefs::SetFloat(ppKeyOneshotVolume, value);
    if (hooks.onOneshotVolumeChange) hooks.onOneshotVolumeChange();
    Log("Set oneshot volume to " + JSONUtils::NumberText(platform::Value(value)));
}

int Quorvane::GuiZoomLevel() {
    return Prefs::GetInt(ppKeyGuiZoomLevel, 100);
}
void Quorvane::GuiZoomLevel(int value) {
    Prefs::SetInt(ppKeyGuiZoomLevel, value);
}

void Quorvane::Stop() {
    isStopped = true;
    if (hooks.conductorStop) hooks.conductorStop();
}

void Quorvane::Refresh(bool force) {
    if (hooks.commenceRefresh) hooks.commenceRefresh(force);
}

// Each call restarts the timeout, so repeated calls keep the faster refresh going.
void Quorvane::ExpectChapterListUpdate(bool v) {
    expectingChapterListUpdate = v;
    expectingChapterListUpdateTime = frameTime();
}

// The online player relies on the flag set by applyAuthDetails; the regular player asks the
// account hook and counts as logged out while that is empty.
bool Quorvane::IsAuthenticated() {
    if (IS_SOUNDSET_CREATOR) return isEditorAuthenticated;
    return hooks.isLoggedIn && hooks.isLoggedIn();
}

std::string Quorvane::GetBuildType() {
    return Instance ? Instance->BuildType : "";
}

bool Quorvane::EditorSocketConnected() {
    return hooks.socketOpen && hooks.socketOpen();
}

void Quorvane::WriteToEditorSocket(const std::string& data) {
    // Never the account key or a password in the log.
    if (DEBUG_LOGS_INCLUDE_COMMS) Log("WriteToEditorSocket " + EditorCommandHandler::ForLog(data));
    // Only queued here; the frame loop sends it once the socket is open, so callers need not check
    // the connection.
    editorSocketQueue.Push(data);
}

void Quorvane::ReceiveClientMessage(const std::string& msg) {
    if (DEBUG_LOGS_INCLUDE_COMMS)
        Log("ReceiveClientMessage: message=" + EditorCommandHandler::ForLog(msg));
    messageQueue.Push(msg);
}

void Quorvane::ReceiveURIRequest(const std::string& msg) {
    uriRequestQueue.Push(msg);
}

void Quorvane::SetPlayerStatus(const std::string& status) {
    if (DEBUG_LOGS_INCLUDE_STATUS) Log("SetPlayerStatus: " + status);
    std::unique_lock lock(playerStateMutex, std::defer_lock);
    // After a second without the lock the whole call is given up, including the messages to the
    // controller below.
    if (!lock.try_lock_for(kWriterLockWait)) return;
    if (status == "Connected") {
        newSpinner = true;
        newPlayerState = "Requesting linkup (" + deviceId() + ")";
        // Built by hand because device_uuid sits beside "message" here, not inside "params" as
        // message() would put it. It is queued before the linkup request, so it is also sent
        // first.
        WriteToEditorSocket(
            JSONUtils::HashtableToJSON({{"message", "register"}, {"device_uuid", deviceId()}}));
        WriteToEditorSocket(message("request_linkup", {{"device_name", DEVICE_NAME},
                                                       {"player_version", PLAYER_VERSION},
                                                       {"is_stopped", isStopped}}));
    } else if (status == "activating") {
        newSpinner = true;
        newPlayerState = "Activating (" + deviceId() + ")";
        WriteToEditorSocket(message("request_activate_device", {}));
    } else {
        newSpinner = false;
        // Any status without a case of its own is shown word for word, with the spinner off.
        newPlayerState = status == "ready" ? "Waiting for UI" : status;
    }
    updatePlayerState = true;
}

void Quorvane::unlinkDevice() {
    // The message leaves on a later frame, so the socket has to stay open after this call for it
    // to be sent.
    WriteToEditorSocket(message("unlink_device", {{"device_name", DEVICE_NAME}}));
    if (hooks.haltSounds) hooks.haltSounds();
    Prefs::DeleteKey("mixpanel_distinct_id");
    Prefs::Flush();
    Mixpanel::DistinctID.clear();
}

void Quorvane::SetAuthDetails(const std::string& authKey, const std::string& username) {
    std::unique_lock lock(updateAuthDetailsMutex, std::defer_lock);
    // If the lock cannot be had within a second the new details are dropped, and the caller is not
    // told.
    if (!lock.try_lock_for(kWriterLockWait)) return;
    newAuthKey = authKey;
    newUsername = username;
    updateAuthDetails = true;
}
