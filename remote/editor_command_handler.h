#pragma once
// Interprets the online controller's messages: link-up, the elements of the
// dynamic soundset and their playback, volumes, reverb presets, the account
// key, and sends back element start and stop reports and, on the game
// master's device, the real-time reports. Replies are only queued (through
// the controller's outgoing queue). Main thread only.
//
// Outside input is checked before it reaches the engine: texts over 1 MiB,
// nested deeper than 64 levels, not a JSON object or with a "params" that is
// not an object are logged (shortened) and dropped; volumes are clamped to
// 0..1 and numbers that are not finite are refused; elements and samples
// need a non-empty id.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/chapter.h"
#include "platform/json.h"

// What the handler needs from the controller and the subsystems beside it.
struct EditorCommandServices {
    std::function<void(const std::string&)> writeToEditorSocket;  // queue one text
    std::function<void(const std::string&)> setPlayerStatus;
    std::function<std::string()> urlRoot;                  // the service root URL
    std::function<void(const std::string&)> setSubdomain;  // the socket's SUBDOMAIN
    std::function<void()> disconnectSocket;
    std::function<bool()> socketConnected;
    std::function<int()> connectionSerial;  // which connection is open now
    std::function<bool()> isAuthenticated;
    std::function<void(float)> setOneshotVolume;  // stores it and tells the conductor
    std::function<void(const std::string&)> setDistinctId;
    std::function<std::string()> deviceName;
    std::function<std::string()> username;  // the account name sent with the key
    std::function<bool()> logCommands;      // DEBUG_LOGS_INCLUDE_COMMANDS
    // The sign-in form posted by "login" (fields "uuid", "email", "password",
    // "device_name") to `url`; `done` gets the account key and name, or
    // empty texts when the sign-in failed. Unset: the form is not posted.
    std::function<void(
        const std::string& url, const std::vector<std::pair<std::string, std::string>>& form,
        std::function<void(const std::string& key, const std::string& username)> done)>
        postSignIn;
    // The account store takes a key and name handed over by a sign-in.
    std::function<void(const std::string& key, const std::string& username)> signedIn;
};

class EditorCommandHandler {
public:
    static constexpr size_t kMaxMessageBytes = size_t(1) << 20;
    static constexpr int kMaxNesting = 64;
    // The sign-in path under the service root.
    static inline const char* AUTH_URL = "account/get-key/";

    // `chapter` is the dynamic soundset (may be null: element commands then do nothing).
    EditorCommandHandler(std::shared_ptr<Chapter> chapter, EditorCommandServices services);
    ~EditorCommandHandler();
    EditorCommandHandler(const EditorCommandHandler&) = delete;
    EditorCommandHandler& operator=(const EditorCommandHandler&) = delete;

    void ProcessClientMessage(const std::string& data);
    // Once per frame, before the queued messages: real-time reports.
    void Update();
    Element* GetObjectById(const std::string& id) const;
    void Authenticate(const std::string& username, const std::string& password);

    // Whether a queued text may go out on the connection `serial`: the
    // account key replies go only to the connection they were asked on.
    bool MaySend(const std::string& text, int serial);
    // Messages the frame loop keeps when the incoming queue overflows.
    static bool IsEssential(const std::string& text);
    // `text` shortened for a log line, with the values of "password" and
    // "token" blanked.
    static std::string ForLog(const std::string& text);

    std::map<std::string, std::weak_ptr<Element>> objectsById;
    std::shared_ptr<Chapter> chapter;
    double lastRTITime = 0, lastRTIAmpTime = 0;
    float rtiAmpSamplePeriod = 0.1f;
    float rtiMinUpdatePeriod = 0.2f;
    float rtiUpdatePeriod = 0.8f;
    bool isGameMaster = false;
    bool addWaitToRTI = false;

private:
    using Params = platform::JsonNode;
    using Command = void (EditorCommandHandler::*)(const std::string& data, const Params& params);
    static const std::map<std::string, Command>& Commands();

    void ping(const std::string& data, const Params&);
    void keepAlive(const std::string&, const Params&) {}
    void setVolume(const std::string&, const Params& params);
    void setOneshotVolume(const std::string&, const Params& params);
    void setElementVolume(const std::string&, const Params& params);
    void config(const std::string&, const Params& params);
    void update(const std::string&, const Params& params);
    void playElement(const std::string&, const Params& params);
    void playPlaylist(const std::string&, const Params& params);
    void playSample(const std::string&, const Params& params);
    void playMood(const std::string&, const Params& params);
    void stopElement(const std::string&, const Params& params);
    void stopMood(const std::string&, const Params& params);
    void skipToNextSample(const std::string&, const Params& params);
    void linkupSuccessful(const std::string&, const Params& params);
    void showLinkupPin(const std::string&, const Params& params);
    void showActivatePrompt(const std::string&, const Params& params);
    void showLinkupNotFollowing(const std::string&, const Params& params);
    void showUnsupportedPlayerError(const std::string&, const Params& params);
    void changeSoundset(const std::string&, const Params& params);
    void activity(const std::string&, const Params& params);
    void restartLinkup(const std::string&, const Params&);
    void reconnectToNewBackend(const std::string&, const Params& params);
    void getKey(const std::string&, const Params&);
    void login(const std::string&, const Params& params);

    void playMoodElements(const Params& moodelements);
    void registerElement(const std::string& id, const std::shared_ptr<Element>& element);
    std::shared_ptr<Element> registered(const std::string& id) const;
    void readReverbPresets(const Params& presets);
    void answerKey(bool signedIn, const std::string& key, const std::string& username);
    void send(const std::string& name, platform::Hashtable params);
    std::string root() const;  // the service root without its trailing "/"
    void OnElementStarted(EventBase* sender, const EventParams* params);
    void OnElementStopped(EventBase* sender, const EventParams* params);
    void removeStoppedElements();
    bool engineStartedAWait() const;

    EditorCommandServices services;
    EventHandler startedHandler, stoppedHandler;
    // Stopped elements to take out of the soundset at the next frame (not
    // while the element is still inside its own stop).
    std::vector<std::weak_ptr<Element>> stoppedElements;
    // Account key replies waiting to be written, with their connection.
    std::vector<std::pair<std::string, int>> keyReplies;
};
