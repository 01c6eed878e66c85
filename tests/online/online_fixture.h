#pragma once
// The online player screen on the offscreen SDL host (virtual time), a
// scratch preference store, a memory audio device whose listener volume the
// screen sets, the request queue for its pictures, and a record of what the
// screen asked of the controller.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "net/quorvane_utils.h"
#include "online/minion_ui_ctrl.h"
#include "platform/audio.h"
#include "platform/files.h"
#include "platform/prefs.h"
#include "tests/support/pump.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_http_server.h"
#include "tests/support/ui_harness.h"

namespace onlinetest {

struct ControllerCalls {
    int unlinks = 0;
    std::vector<std::string> statuses;
    std::vector<std::string> opened;
    std::string userError;
};

class OnlineScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::SetPersistentDataPath(dir);
        platform::Prefs::Open(dir / "prefs.sqlite3");
        platform::AudioDeviceOptions options;
        options.output = platform::OutputKind::Memory;
        device = platform::AudioDevice::Open(options);
        ASSERT_NE(device, nullptr);
        QuorvaneUtils::Init();
        QuorvaneUtils::CacheDir = [d = dir.String()] { return d + "/Cache/"; };
        Make();
    }
    void TearDown() override {
        ctrl.reset();
        QuorvaneUtils::Shutdown();
        h.Frame();
        platform::CloseIdleWebConnections();
        platform::Prefs::Close();
    }

    // (Re)creates the screen, as a restart of the player does.
    void Make() {
        ctrl.reset();
        online::MinionServices s;
        s.unlinkDevice = [this] { ++calls.unlinks; };
        s.setPlayerStatus = [this](const std::string& v) { calls.statuses.push_back(v); };
        s.openUrl = [this](const std::string& url) { calls.opened.push_back(url); };
        s.userError = [this] { return calls.userError; };
        s.urlRoot = "https://service.test/";
        s.now = [this] { return now; };
        ctrl = std::make_unique<MinionUiCtrl>(std::move(s), &h.Scene());
        h.screen = [this](platform::Rect r) {
            if (ctrl) ctrl->OnGUI(r);
        };
        h.Frame();
    }

    // Steps frames, starting queued requests, until `done` holds (picture
    // replies come from the local server's threads).
    bool FramesUntil(const std::function<bool()>& done) {
        return testsupport::PollUntil([&] {
            if (done()) return true;
            QuorvaneUtils::Update();
            h.Frame(0.02);
            return false;
        });
    }

    void ClickOn(const retained::Widget* w) {
        ASSERT_NE(w, nullptr);
        h.Click(w->rect.x + w->rect.width / 2, w->rect.y + w->rect.height / 2);
    }

    // The names of the shown windows among the seven.
    std::vector<std::string> ShownWindows() const {
        std::vector<std::string> shown;
        for (auto* w :
             {ctrl->bkgWindow, ctrl->startWindow, ctrl->devicePinWindow, ctrl->audioPlayerWindow,
              ctrl->deviceActivateWindow, ctrl->followGmWindow, ctrl->unsupportedPlayerErrorWindow})
            if (w && w->activeSelf) shown.push_back(w->name);
        return shown;
    }

    testsupport::ScratchDir dir;
    // Serves the pictures; outlives the idle connections TearDown closes.
    testsupport::TestHttpServer server;
    std::unique_ptr<platform::AudioDevice> device;
    uitest::Harness h{1280, 800};
    ControllerCalls calls;
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now();
    std::unique_ptr<MinionUiCtrl> ctrl;
};

}  // namespace onlinetest
