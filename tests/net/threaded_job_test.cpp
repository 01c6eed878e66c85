// Delayed calls and background jobs on a virtual-clock scene.

#include <gtest/gtest.h>

#include <any>
#include <atomic>
#include <chrono>
#include <thread>

#include "net/threaded_job.h"
#include "platform/scene.h"

namespace {

TEST(CallLater, RunsOnceAfterItsDelayUnlessCancelled) {
    struct Case {
        const char* name;
        double cancelAtSecs;  // < 0: never cancelled
        int runs;
    } cases[] = {{"not cancelled", -1, 1}, {"cancelled half way", 0.5, 0}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::Scene scene(platform::Scene::Clock::Virtual);
        int runs = 0;
        double firedAt = -1;
        CallLater call(
            [&] {
                ++runs;
                firedAt = scene.Time();
            },
            1.0f);
        if (c.cancelAtSecs >= 0) {
            scene.Advance(c.cancelAtSecs, 0.05);
            call.Cancel();
        }
        scene.Advance(3, 0.05);
        EXPECT_EQ(runs, c.runs);
        EXPECT_EQ(call.Done(), true);
        if (c.runs) {
            EXPECT_GE(firedAt, 1.0);
            EXPECT_LT(firedAt, 1.2);
        }
        JobHost::Reset();
    }
}

TEST(CallLater, DestroyingTheHostDropsPendingCalls) {
    platform::Scene scene(platform::Scene::Clock::Virtual);
    bool ran = false;
    CallLater call([&] { ran = true; }, 0.5f);
    JobHost::Reset();
    scene.Advance(2, 0.05);
    EXPECT_FALSE(ran);
    call.Cancel();  // after its host is gone: nothing to stop, nothing touched
}

TEST(RunInThreadManager, AStartRequestedTwiceRunsOnceAndReportsOnTheMainThread) {
    platform::Scene scene(platform::Scene::Clock::Virtual);
    std::atomic<int> runs{0};
    int finished = 0;
    std::any result;
    std::thread::id worker, reporter;
    auto manager = RunInThreadManager::Attach(JobHost::Get());
    manager->func = [&]() -> std::any {
        ++runs;
        worker = std::this_thread::get_id();
        return std::string("moved");
    };
    manager->onFinished = [&](std::any r) {
        ++finished;
        result = std::move(r);
        reporter = std::this_thread::get_id();
    };
    manager->StartJob();
    manager->StartJob();
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (finished == 0 && std::chrono::steady_clock::now() < limit) {
        scene.Step(0.02);
        manager->StartJob();  // later requests change nothing either
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    scene.Advance(0.5, 0.02);
    EXPECT_EQ(runs.load(), 1);
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(std::any_cast<std::string>(result), "moved");
    EXPECT_NE(worker, std::this_thread::get_id());
    EXPECT_EQ(reporter, std::this_thread::get_id());
    JobHost::Reset();
}

}  // namespace
