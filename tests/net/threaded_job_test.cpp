// Delayed calls and background jobs on a virtual-clock scene.

#include <gtest/gtest.h>

#include <any>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include "net/quorvane_utils.h"
#include "net/threaded_job.h"
#include "platform/log.h"
#include "platform/scene.h"
#include "tests/support/pump.h"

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
        // The delay runs on the scene's virtual clock, so the three seconds advanced below cost
        // hardly any real time.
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
        // A cancelled call counts as done just like one that has run.
        EXPECT_EQ(call.Done(), true);
        if (c.runs) {
            // Time moves in steps of 0.05, so the call fires in the first frame at or after its
            // delay; the upper bound leaves a few steps of room.
            EXPECT_GE(firedAt, 1.0);
            EXPECT_LT(firedAt, 1.2);
        }
        JobHost::Reset();
    }
}

// Delayed calls live on the web request host: shutting it down drops them.
TEST(CallLater, ShuttingTheRequestHostDownDropsPendingCalls) {
    platform::Scene scene(platform::Scene::Clock::Virtual);
    QuorvaneUtils::Init();
    bool ran = false;
    CallLater call([&] { ran = true; }, 0.5f);
    QuorvaneUtils::Shutdown();
    scene.Advance(2, 0.05);
    EXPECT_FALSE(ran);
    call.Cancel();  // after its host is gone: nothing to stop, nothing touched
}

// Steps `scene` until `done` holds; false after 30 s of real time.
template <class F> bool stepUntil(platform::Scene& scene, F done) {
    // The limit uses the real clock because the scene's clock moves 0.02 per step however fast the
    // loop spins, while the awaited job runs on a thread in real time. The yield gives that thread
    // a chance to run.
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit) return false;
        scene.Step(0.02);
        std::this_thread::yield();
    }
    return true;
}

TEST(RunInThreadManager, AThrowingJobIsReportedAsFailed) {
    platform::Scene scene(platform::Scene::Clock::Virtual);
    platform::LogCapture log;
    // The optional tells "not reported yet" from a report that holds an empty any.
    std::optional<std::any> result;
    auto manager = RunInThreadManager::Attach(JobHost::Get());
    // The exception is thrown on the worker, where letting it escape the thread function would end
    // the process. It has to arrive as a JobFailure result instead.
    manager->func = []() -> std::any { throw std::runtime_error("disk on fire"); };
    manager->onFinished = [&](std::any r) { result = std::move(r); };
    manager->StartJob();
    ASSERT_TRUE(stepUntil(scene, [&] { return result.has_value(); }));
    auto* failure = std::any_cast<JobFailure>(&*result);
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->what, "disk on fire");
    EXPECT_TRUE(log.Contains("disk on fire")) << log.Text();
    JobHost::Reset();
}

TEST(RunInThreadManager, DestroyingTheJobHostDoesNotWaitForALongJob) {
    platform::Scene scene(platform::Scene::Clock::Virtual);
    // The job runs until the test lets it go, after the host is gone.
    struct Gate {
        // Guards the three flags below, which the worker and the test both use.
        std::mutex m;
        std::condition_variable cv;
        bool open = false, running = false, finished = false;
    };
    // The job holds its own reference, so the gate exists for as long as the worker needs it,
    // whatever has happened to the host.
    auto gate = std::make_shared<Gate>();
    bool reported = false;
    auto manager = RunInThreadManager::Attach(JobHost::Get());
    manager->func = [gate]() -> std::any {
        std::unique_lock lock(gate->m);
        gate->running = true;
        gate->cv.notify_all();
        // Waiting releases the mutex, which lets the test read running and set open in the
        // meantime.
        gate->cv.wait(lock, [&] { return gate->open; });
        gate->finished = true;
        gate->cv.notify_all();
        return {};
    };
    manager->onFinished = [&](std::any) { reported = true; };
    manager->StartJob();
    // Gives up the test's own reference, so that it cannot keep the manager alive past the host.
    manager.reset();
    ASSERT_TRUE(stepUntil(scene, [&] {
        std::scoped_lock lock(gate->m);
        return gate->running;
    }));

    // The scene lets go of the host's components in its next step.
    auto reset = std::async(std::launch::async, [&scene] {
        // Done on another thread so that a host that waits for its job blocks there, and the test
        // can notice after ten seconds.
        JobHost::Reset();
        scene.Step(0.02);
    });
    bool returned = reset.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    {
        std::scoped_lock lock(gate->m);
        // The gate opens whether or not the reset came back in time; otherwise a blocked reset and
        // the worker would never end, and the wait below would hang.
        gate->open = true;
    }
    gate->cv.notify_all();
    reset.wait();
    EXPECT_TRUE(returned) << "destroying the host waited for the job";
    std::unique_lock lock(gate->m);
    // Only once the job has finished could a report be on its way, so the frames that look for one
    // come after this.
    gate->cv.wait(lock, [&] { return gate->finished; });
    lock.unlock();
    scene.Advance(0.5, 0.02);
    EXPECT_FALSE(reported);
}

TEST(RunInThreadManager, AStartRequestedTwiceRunsOnceAndReportsOnTheMainThread) {
    platform::Scene scene(platform::Scene::Clock::Virtual);
    std::atomic<int> runs{0};
    int finished = 0;
    std::any result;
    std::thread::id worker, reporter;
    auto manager = RunInThreadManager::Attach(JobHost::Get());
    // The job holds until the test lets it go, so the repeated start
    // requests below all arrive while it runs.
    std::promise<void> release, ran;
    // A shared future can be copied into the job, and waiting on it does not use it up.
    auto released = release.get_future().share();
    manager->func = [&, released]() -> std::any {
        ++runs;
        // A plain variable is enough: it is written before ran is set and read after the test has
        // waited on that promise's future.
        worker = std::this_thread::get_id();
        released.wait();
        ran.set_value();
        return std::string("moved");
    };
    auto jobDone = ran.get_future();
    manager->onFinished = [&](std::any r) {
        ++finished;
        result = std::move(r);
        reporter = std::this_thread::get_id();
    };
    manager->StartJob();
    manager->StartJob();
    for (int i = 0; i < 10; ++i) {
        scene.Step(0.02);
        manager->StartJob();  // later requests change nothing either
    }
    // Ten frames and twelve start requests have passed with the job still held, so nothing may be
    // reported yet.
    EXPECT_EQ(finished, 0);
    release.set_value();
    ASSERT_EQ(jobDone.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    // The worker has returned; the report arrives in a frame on this thread.
    EXPECT_TRUE(
        testsupport::PumpUntil(scene, [&] { return finished > 0; },
                               {.limitSecs = testsupport::kNoVirtualLimit, .realLimitSecs = 30}));
    // Extra frames in which a second run or a second report would show up.
    scene.Advance(0.5, 0.02);
    EXPECT_EQ(runs.load(), 1);
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(std::any_cast<std::string>(result), "moved");
    EXPECT_NE(worker, std::this_thread::get_id());
    EXPECT_EQ(reporter, std::this_thread::get_id());
    JobHost::Reset();
}

}  // namespace
