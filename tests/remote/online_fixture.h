/*
 * Runs the online player in one process with its test server and records what it shows. SetUp
 * prepares storage, scene, audio and environment, then connects the hooks and wraps some of them;
 * Start() only then builds the controller, which finds the server through the environment.
 * Command() and Raw() send a message and step frames until the wrapped hook has counted it as
 * handled. What the player shows ends up in `view` and `shown`, which the tests search. TearDown
 * takes everything apart, the controller before the scene it was built on.
 */
#pragma once
// The online player against the test controller: the controller in its
// online mode with every subsystem hook connected, a virtual clock, its own
// data folder and preferences, and a recording online player screen.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "account/mixpanel.h"
#include "app/online_wiring.h"
#include "app/quorvane.h"
#include "app/subsystem_hooks.h"
#include "engine/audio_output.h"
#include "engine/conductor.h"
#include "net/quorvane_utils.h"
#include "net/threaded_job.h"
#include "platform/files.h"
#include "platform/json.h"
#include "platform/prefs.h"
#include "platform/scene.h"
#include "platform/web_request.h"
#include "remote/editor_client.h"
#include "remote/editor_command_handler.h"
#include "remote/online_player_view.h"
#include "tests/support/pump.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_controller.h"
#include "tests/support/test_http_server.h"
#include "tests/support/tones.h"

namespace remotetest {

// Records what the protocol shows, one line per call.
class RecordingView : public remote::OnlinePlayerView {
public:
    // In call order, each line a short name followed by its values, such as "pin Z9".
    std::vector<std::string> calls;
    remote::OnlineUiState state = remote::OnlineUiState::start;
    // Negative until the first SetUiState call.
    float lastWait = -1;
    void SetUiState(remote::OnlineUiState s, float waitTime) override {
        state = s;
        lastWait = waitTime;
        calls.push_back("state " + std::to_string(static_cast<int>(s)));
    }
    void SetDeviceLinkPinCode(const std::string& pin) override { calls.push_back("pin " + pin); }
    void SetDeviceLinkPinUrl(const std::string& url) override { calls.push_back("pinUrl " + url); }
    void SetDeviceLinkPinHumanUrl(const std::string& url) override {
        calls.push_back("pinHuman " + url);
    }
    void SetFollowGmUrl(const std::string& url) override { calls.push_back("follow " + url); }
    void SetActiveDeviceName(const std::string& n) override { calls.push_back("device " + n); }
    void SetActiveDeviceUuid(const std::string& u) override { calls.push_back("uuid " + u); }
    void ShowUnsupportedPlayerError(const std::string& m, const std::string& url,
                                    const std::string& human) override {
        calls.push_back("unsupported " + m + " " + url + " " + human);
    }
    void SetGM(const std::string& gm) override { calls.push_back("gm " + gm); }
    void SetUser(const std::string& u) override { calls.push_back("user " + u); }
    void SetGMProfileImg(const std::string& url) override { calls.push_back("avatar " + url); }
    void SetSoundSetImg(const std::string& n, const std::string& url) override {
        calls.push_back("soundset " + n + " " + url);
    }
    void SetActivityLog(const platform::JsonNode& log) override {
        // Only the number of entries is kept, not their content.
        calls.push_back("activity " + std::to_string(log.Count()));
    }
    // Matches a whole line: after SetGM("Me"), "gm Me" is found but "gm" is not.
    bool Saw(const std::string& call) const {
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    }
};

class OnlineTest : public ::testing::Test {
public:
    void SetUp() override {
        platform::SetPersistentDataPath(dataDir);
        platform::Prefs::Open(dataDir / "prefs.sqlite3");
        // Statics outlast a test within the same process, so they are reset before the hooks are
        // connected again.
        Quorvane::ResetStatics();
        Mixpanel::Reset();
        scene = std::make_unique<platform::Scene>(platform::Scene::Clock::Virtual);
        ASSERT_TRUE(engine::OpenAudioOutput(
            {platform::OutputKind::Memory, platform::SpeakerMode::Stereo, kRate, 512}));
        // Values inherited from the shell could otherwise send the player somewhere other than the
        // test server.
        for (const char* name : {"QUORVANE_ENV", "QUORVANE_PORT"})
            unsetenv(name);
        setenv("QUORVANE_SCHEME", "http", 1);
        setenv("QUORVANE_DOMAIN", "127.0.0.1", 1);
        setenv("QUORVANE_PORT_WS", server->PortSuffix().c_str(), 1);
        // The normal hooks go in first, so that the replacements below are the ones that stay.
        ConnectSubsystemHooks();
        Quorvane::hooks.deviceUuid = [] { return "dev-1"; };
        Quorvane::hooks.showOverlayStatus = [this](const std::string& s) { shown.push_back(s); };
        // The hook is copied before it is replaced. If the lambda called the hook itself, it would
        // call itself without end.
        auto inner = Quorvane::hooks.processClientMessage;
        Quorvane::hooks.processClientMessage = [this, inner](const std::string& m) {
            inner(m);
            // Counted after the inner hook returns, so a higher count means the message's effects
            // are already in place.
            ++handled;
        };
        // The view stays owned by the fixture. TearDown clears this pointer first, so nothing that
        // shuts down later reports to it.
        remote::SetOnlinePlayerView(&view);
    }
    void TearDown() override {
        remote::SetOnlinePlayerView(nullptr);
        controller.reset();
        Conductor::Destroy();
        JobHost::Reset();
        engine::CloseAudioOutput();
        QuorvaneUtils::Shutdown();
        if (scene) scene->Step(0.02);
        platform::CloseIdleWebConnections();
        scene.reset();
        platform::Prefs::Close();
        Quorvane::ResetStatics();
        for (const char* name : {"QUORVANE_SCHEME", "QUORVANE_DOMAIN", "QUORVANE_PORT_WS"})
            unsetenv(name);
    }

    // The reference is valid until TearDown or another Start(), which replaces the controller.
    Quorvane& Start() {
        controller = std::make_unique<Quorvane>(*scene, true);
        controller->Start();
        return *controller;
    }
    // This and Handler() dereference without a check, so call them only once the player is
    // running.
    EditorClient& Client() { return *OnlineSocketClient(); }
    EditorCommandHandler& Handler() { return *Quorvane::cmdHandler; }

    // Runs frames of virtual time until `done` holds (the server runs in real time).
    bool Until(const std::function<bool()>& done) {
        testsupport::PumpOptions options;
        options.limitSecs = testsupport::kNoVirtualLimit;
        options.frameSecs = 1.0 / 24;
        return testsupport::PumpUntil(*scene, done, options);
    }
    // Passes a fixed span of virtual time, however little real time that takes. To wait for the
    // server, use Until().
    void Run(double secs) { scene->Advance(secs, 1.0 / 24); }
    // Starts the player and waits for its link-up request.
    void StartAndConnect() {
        Start();
        // A failed assertion in a helper leaves only the helper, not the test that called it.
        ASSERT_TRUE(Until([&] { return server->ReceivedNamed("request_linkup").size() == 1; }));
    }
    // Sends a message and runs frames until the player has handled it.
    void Command(const std::string& name, const std::string& paramsJson = "{}") {
        ASSERT_TRUE(server->SendMessage(name, paramsJson));
        size_t before = handled;
        // Any handled message raises the count, so no other message should be on its way when this
        // is called.
        ASSERT_TRUE(Until([&] { return handledCount() > before; }));
    }
    // Sends the text as it stands, without building a message from a name and parameters.
    void Raw(const std::string& text) {
        ASSERT_TRUE(server->Send(text));
        size_t before = handled;
        ASSERT_TRUE(Until([&] { return handledCount() > before; }));
    }
    size_t handledCount() const { return handled; }
    // Matches a whole status text shown at any time since `shown` was last cleared.
    bool Shown(const std::string& status) const {
        return std::find(shown.begin(), shown.end(), status) != shown.end();
    }

    // Serves a sine of `freq` Hz, `secs` long, as "/s/NAME.wav"; returns its URL.
    std::string ServeTone(const std::string& name, double secs, double freq = 440,
                          double amp = 0.5) {
        auto bytes = testsupport::EncodeFile(testsupport::Sine(freq, secs, kRate, 1, amp), 1, kRate,
                                             platform::AudioFormat::Wave);
        std::string path = "/s/" + name + ".wav";
        // Built from a range, because wave data contains zero bytes that would cut a C string
        // short. The name decides the path, so different tones need different names.
        files.Serve(path, std::string(bytes.begin(), bytes.end()), "audio/wav");
        return files.Url(path);
    }
    // An element object with one playlist entry per (entry id, sample id),
    // each sample a served tone.
    std::string ElementJson(const std::string& id, const std::string& type,
                            const std::vector<std::pair<std::string, std::string>>& entries,
                            const std::string& extra = "") {
        std::string playlist;
        for (auto& [entryId, sampleId] : entries) {
            if (!playlist.empty()) playlist += ",";
            // The stated length of 2 matches the two-second tone served for the entry. Ids go in
            // unescaped, so they must not contain quotes or backslashes.
            playlist += R"({"id": ")" + entryId + R"(", "s_id": ")" + sampleId + R"(", "name": ")" +
                        sampleId + R"(", "len": 2, "file": ")" + sampleId + R"(.wav", "url": ")" +
                        ServeTone(sampleId, 2) + R"("})";
        }
        // `extra` is pasted directly behind the playlist and so has to begin with a comma when it
        // isn't empty.
        return R"({"id": ")" + id + R"(", "type": ")" + type + R"(", "name": ")" + id +
               R"(", "position_samples": false, "playlist": [)" + playlist + "]" + extra + "}";
    }
    Chapter& Dynamic() { return *Quorvane::editorChapter; }

    // Divides evenly by the 24 frames a second: each frame is worth exactly 2000 samples per
    // channel.
    static constexpr int kRate = 48000;
    testsupport::TestHttpServer files;
    testsupport::ScratchDir scratch;
    // Must stay below `scratch`, as members are initialised in the order they are declared.
    std::filesystem::path dataDir = scratch.Path();
    // Created with the fixture, because SetUp already needs its port.
    std::unique_ptr<testsupport::TestController> server =
        std::make_unique<testsupport::TestController>();
    std::unique_ptr<platform::Scene> scene;
    std::unique_ptr<Quorvane> controller;
    RecordingView view;
    std::vector<std::string> shown;
    // Never reset, not even by another SetUp, so callers compare it with an earlier value.
    size_t handled = 0;
};

}  // namespace remotetest
