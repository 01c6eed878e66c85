#pragma once
// A virtual-clock scene, a local HTTP server, a scratch data folder and the
// request queue initialised in it; helpers that step frames (pumping the
// queue like the controller's tick) until a condition holds.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "net/quorvane_utils.h"
#include "platform/files.h"
#include "platform/scene.h"
#include "platform/web_request.h"
#include "tests/support/pump.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_http_server.h"

namespace nettest {

namespace fs = std::filesystem;

class NetFixture : public ::testing::Test {
protected:
    void SetUp() override {
        platform::SetPersistentDataPath(dir);
        QuorvaneUtils::Init();
        QuorvaneUtils::CacheDir = [d = dir] { return (d / "Cache").string() + "/"; };
    }
    void TearDown() override {
        QuorvaneUtils::Shutdown();
        QuorvaneUtils::chapterPanelTransitioning = nullptr;
        scene.Step(0.02);  // lets the stopped runners go, releasing their transfers
        platform::CloseIdleWebConnections();
    }

    // One frame of the loop: the queue's start pass, then the scene (which
    // pumps the transfers and runs the runners).
    void Frame(bool startQueued = true) {
        if (startQueued) QuorvaneUtils::Update();
        scene.Step(0.02);
    }

    // Steps frames until `done` holds, which may wait on the local server or
    // file reads of other threads; false after 30 s of real time.
    bool RunUntil(const std::function<bool()>& done, bool startQueued = true) {
        std::function<void()> start;
        if (startQueued) start = [] { QuorvaneUtils::Update(); };
        return testsupport::PumpUntil(
            scene, done,
            {.limitSecs = testsupport::kNoVirtualLimit, .beforeFrame = start, .realLimitSecs = 30});
    }

    // Steps frames until no runner is left and nothing waits, cache writes
    // included.
    bool RunUntilIdle() {
        return RunUntil([] {
            return QuorvaneUtils::wwwConcurrencyCount() == 0 &&
                   QuorvaneUtils::PendingCacheWrites() == 0 &&
                   QuorvaneUtils::wwwLocalRequestQueue.empty() &&
                   QuorvaneUtils::wwwRemoteRequestQueue.empty();
        });
    }

    // A URL on a port where nothing listens (connections are refused).
    std::string DeadUrl(const std::string& path) {
        testsupport::TestHttpServer gone;
        std::string url = gone.Url(path);
        gone.Stop();
        return url;
    }

    std::string WriteFile(const std::string& name, const std::string& content) {
        fs::path p = dir / name;
        fs::create_directories(p.parent_path());
        EXPECT_EQ(platform::WriteFileAtomic(p, content), "");
        return p.string();
    }

    platform::Scene scene{platform::Scene::Clock::Virtual};
    testsupport::TestHttpServer server;
    testsupport::ScratchDir scratch;
    fs::path dir = scratch.Path();
};

}  // namespace nettest
