#pragma once
// The controller: process-wide settings, start-up in its fixed order, the
// per-frame loop with its 0.1 s engine tick, keep-alive, the catalogue refresh
// policy and the hand-over points from other threads. Main thread only,
// except where a member says otherwise.

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/engine_settings.h"
#include "platform/certificates.h"
#include "platform/concurrent_queue.h"
#include "platform/scene.h"

class Chapter;
class EditorCommandHandler;
// Subsystems reach the controller's periodic work through these hooks. Each
// is filled by the subsystem that provides it as it is wired in
// (app/subsystem_hooks.cpp). The request queues, the memory budget, the
// one-shot keys and the conductor exist in every build: their hooks are
// required, and one left empty is reported at start-up by name. The others
// belong to subsystems still to come (the account, the catalogue and search,
// the online player and its overlay, the link server); while one is empty
// its step is skipped.
struct QuorvaneHooks {
    // Start-up.
    std::function<std::string()> deviceUuid;  // Auth.UUID()
    std::function<void()> checkUuid;          // Auth.checkUUID(), starts the first refresh
    std::function<void()> initRequestQueues;  // QuorvaneUtils.Init()
    std::function<void()> createSampleMemoryManager;
    std::function<void()> createOneshotKeyManager;
    std::function<void()> createSearchEngine;
    std::function<void()> createConductor;
    std::function<void()> initEditor;  // dynamic soundset, command handler, socket
    // Frame loop.
    std::function<bool(const std::string&)> processUriRequest;  // true: not servable yet
    std::function<bool()> hasCommandHandler;
    std::function<void()> commandHandlerUpdate;
    std::function<void(const std::string&)> processClientMessage;
    std::function<bool()> socketOpen;
    std::function<void(const std::string&)> socketSend;
    std::function<void(const std::string&)> showOverlayStatus;
    std::function<void(bool)> setOverlaySpinner;
    std::function<void(const std::string&, const std::string&)> applyAuthDetails;
    std::function<void()> conductorUpdate;
    std::function<void()> webRequestPump;       // QuorvaneUtils.Update()
    std::function<void()> memoryBudgetUpdate;   // sampleMemoryManager.Update()
    std::function<bool()> isLoggedIn;           // Auth.isLoggedIn()
    std::function<void(bool)> commenceRefresh;  // ChapterManager.CommenceRefresh(force)
    std::function<void()> onOneshotVolumeChange;
    std::function<void()> conductorStop;
    std::function<void()> haltSounds;
    std::function<void()> disconnectSocket;

    // The names of the required hooks that are empty.
    std::vector<std::string> MissingRequired() const;
};

class URIFileWatcher;

class Quorvane {
public:
    // ---- Build-time settings ----
    static std::string PLAYER_VERSION;
    static std::string PLAYER_DATA_VERSION;
    static std::string EDITOR_VERSION;
    static inline bool& DEBUG = engine::Settings().DEBUG;
    static bool DEBUG_LOGS_INCLUDE_STATUS;
    static bool DEBUG_LOGS_INCLUDE_COMMANDS;
    static bool DEBUG_LOGS_INCLUDE_COMMS;
    static inline bool& DEBUG_LOGS_INCLUDE_RANDOMISATION =
        engine::Settings().DEBUG_LOGS_INCLUDE_RANDOMISATION;
    static std::string SCHEME;
    static std::string BASIC_AUTH;
    static std::string DOMAIN;
    static std::string SUBDOMAIN;
    static std::string PORT;
    static std::string PORT_WS;
    static std::string URL_ROOT;
    static inline bool& GET_FROM_WEB = engine::Settings().GET_FROM_WEB;
    static bool FORCE_MOBILE;
    static inline bool& IS_SOUNDSET_CREATOR = engine::Settings().IS_SOUNDSET_CREATOR;
    static std::string EDITOR_SERVER_HOST;
    static int EDITOR_SERVER_PORT;
    static std::string EDITOR_URL_ROOT;
    static inline float& MAX_SAMPLE_MEMORY_USAGE = engine::Settings().MAX_SAMPLE_MEMORY_USAGE;
    // Extra trust anchors of the service's TLS connections, one PEM text
    // each; empty means the built-in list (DefaultRootCertData).
    static std::vector<std::string> rootCertData;
    // Built from rootCertData by InitEditor; the blocking client trusts it.
    static std::vector<platform::Certificate> QuorvaneSSLCertCollection;

    // Host names of the environments and the analytics project tokens.
    static std::string PRODUCTION_HOST;
    static std::string STAGING_HOST;
    static std::string LOCAL_HOST;
    static std::string LAN_HOST;
    static std::string LOCAL_DOMAIN_SUFFIX;
    static std::string MIXPANEL_TOKEN_PRODUCTION;
    static std::string MIXPANEL_TOKEN_STAGING;
    static std::string MIXPANEL_TOKEN_LOCAL;

    // ---- Process-wide state ----
    // The settings the engine reads live in engine::Settings(); the members of
    // the same names here refer to them.
    static Quorvane* Instance;
    static QuorvaneHooks hooks;
    static inline float& mainVolume = engine::Settings().mainVolume;
    static inline float& currentVolume = engine::Settings().currentVolume;
    static inline bool& isStopped = engine::Settings().isStopped;
    static std::string DEVICE_NAME;
    static std::string osType;
    static bool isEditorAuthenticated;
    static bool updateAvailable;
    static inline std::string& editorMediaDir = engine::Settings().editorMediaDir;
    // The engine's memory budget (made at start-up by its hook).
    static inline std::shared_ptr<SampleMemoryManager>& sampleMemoryManager =
        engine::Settings().sampleMemoryManager;
    // The online player's dynamic soundset and command handler (InitEditor).
    static std::shared_ptr<Chapter> editorChapter;
    static std::shared_ptr<EditorCommandHandler> cmdHandler;
    // The presets the online controller defines for the dynamic soundset, by name.
    static inline std::map<std::string, std::shared_ptr<ReverbPreset>>& reverbPresets =
        engine::Settings().reverbPresets;

    static double lastUpdateTime;
    static double lastRefresh;
    static double lastKeepAliveTime;
    static bool expectingChapterListUpdate;
    static double expectingChapterListUpdateTime;
    static double expectedChangeRefreshPeriodSecs;
    static double generalRefreshPeriodSecs;
    static double expectingChapterListUpdateTimeoutSecs;

    static platform::ConcurrentQueue<std::string> uriRequestQueue;
    static platform::ConcurrentQueue<std::string> messageQueue;
    static platform::ConcurrentQueue<std::string> editorSocketQueue;

    static std::timed_mutex playerStateMutex;
    static std::string newPlayerState;
    static bool updatePlayerState;
    static std::timed_mutex updateAuthDetailsMutex;
    static std::string newAuthKey;
    static std::string newUsername;
    static bool updateAuthDetails;

    static const char* ppKeyOneshotVolume;
    static const char* ppKeyGuiZoomLevel;

    // ---- Instance ----
    static constexpr const char* DEFAULT_BUILD_TYPE = "velmar";
    std::string BuildType = DEFAULT_BUILD_TYPE;

    // Creates the controller in `scene`; start-up runs in its first frame (or
    // when Start() is called). `soundsetCreator` tells whether the online
    // player status overlay is present.
    explicit Quorvane(platform::Scene& scene, bool soundsetCreator = false);
    ~Quorvane();

    // Start-up, once; later calls do nothing.
    void Start();
    bool Started() const { return started; }
    // One frame of the loop (called by the scene).
    void Update();
    // The orderly quit: deletes "KeepAlive" and flushes the preferences.
    void OnApplicationQuit();

    // ---- Settings and platform queries ----
    // Environment and endpoint selection: presets, DEBUG, overrides, URL_ROOT.
    static void ApplyEnvironment();
    // "" when the endpoint variables make sense; else one line naming the
    // variable, its value and what is expected (QUORVANE_ENV "production",
    // "staging", "local", "kelmi" or empty; a port with its colon, ":8000").
    static std::string EnvironmentProblem();
    static std::string GetOSType();
    static bool IsMobileDevice();
    static bool IsAppStoreBuild();
    static std::string AppStoreUrl(const std::string& url);  // what OpenURL opens
    static void OpenURL(const std::string& url);
    static void CopyToClipboard(const std::string& s);
    static void setLatestVersion(const std::string& v);
    static bool checkMinimumVersion(const std::string& v);
    // -1, 0 or 1 as `a` is older than, as new as or newer than `b`.
    static int CompareVersions(const std::string& a, const std::string& b);
    static std::string MixpanelToken();
    // The analytics token and service address of this run, in
    // Mixpanel::Token and Mixpanel::API_URL_FORMAT: QUORVANE_ANALYTICS_TOKEN,
    // else the "analyticsToken" preference, else the build's token for the
    // endpoint (MixpanelToken); QUORVANE_ANALYTICS_URL, else "analyticsUrl",
    // else the default address. A token that is not 32 lower-case hexadecimal
    // digits, or an address that is not https (or http on this computer), is
    // logged and not used. Main thread.
    static void ConfigureAnalytics();
    static void InitEditor();
    // The certificates of the built-in "certs/root-certs" file, one PEM text
    // each (none, with a log line, when it is missing).
    static std::vector<std::string> DefaultRootCertData();
    // QuorvaneSSLCertCollection anew from rootCertData, in order; entries that
    // do not parse are logged and left out.
    static void BuildCertCollection();
    static void SetRunTimeSettings(const std::string& json_msg);

    // ---- Operations ----
    static float OneshotVolume();
    static void OneshotVolume(float value);
    static int GuiZoomLevel();
    static void GuiZoomLevel(int value);
    static void Stop();
    static void Refresh(bool force = false);
    static void ExpectChapterListUpdate(bool v = true);
    static bool IsAuthenticated();
    static std::string GetBuildType();
    static bool EditorSocketConnected();
    static bool ShouldLoadFromWeb() { return IS_SOUNDSET_CREATOR; }
    static void WriteToEditorSocket(const std::string& data);
    static void ReceiveClientMessage(const std::string& msg);
    static void ReceiveURIRequest(const std::string& msg);
    static void SetPlayerStatus(const std::string& status);
    static void unlinkDevice();
    static void SetAuthDetails(const std::string& authKey, const std::string& username);

    static void MaybeRefresh();
    static void UpdateKeepAlive();

    // Logs an error line for each required hook that nothing filled, and
    // returns their names. Start() calls it in debug builds.
    static std::vector<std::string> ReportMissingHooks();

    // ---- Links from other programs (app/links_wiring.cpp) ----
    // The link-file watcher attached to the controller, or none (not owned).
    URIFileWatcher* uriFileWatcher = nullptr;
    // Whether links reach this program: the link server runs or a watcher is attached.
    bool isURIModeEnabled() const;
    // Once, after the first catalogue load: creates the watched folder, publishes
    // it as "URIDataPath", hands the files already there to the link queue and
    // starts watching. Later calls do nothing.
    void initURIWatcher();

    // Puts every setting and piece of state back to its default (tests).
    static void ResetStatics();

private:
    void processLinkRequests();
    void updateSoundsetCreator();
    void applyPlayerStatus();
    void applyAuthDetails();
    void startAnalytics();
    static std::string deviceId();

    platform::Scene& scene;
    platform::ComponentId component = 0;
    bool uriWatcherStarted = false;
    bool started = false;
    bool soundsetCreatorOverlay = false;
};
