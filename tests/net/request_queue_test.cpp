// The request queue against a local server: the concurrency limit and its
// half for remote requests, the duplicate rule, cancelling, and attempts.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "net/quorvane_utils.h"
#include "platform/log.h"
#include "tests/net/net_fixture.h"

namespace nettest {
namespace {

using RequestQueueTest = NetFixture;

// Held remote requests first take their half of the slots, then local files fill the rest and all
// finish while the remote ones are still stuck, and at last the remote ones are let go. With a
// limit of 8 that is 4 remote and 4 local at once.
TEST_F(RequestQueueTest, RemoteRequestsUseHalfTheLimitAndLocalOnesFillTheRest) {
    struct Case {
        bool mobile;
        int limit;
        int remote;
    } cases[] = {{true, 8, 4}, {false, 20, 10}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.limit);
        // Initialises the queue again after SetUp, this time choosing the limit through the mobile
        // flag.
        QuorvaneUtils::Init(c.mobile);
        ASSERT_EQ(QuorvaneUtils::maxConcurrentRequests, c.limit);
        // A path for each limit keeps the server's in-flight figures of the two cases apart.
        std::string path = "/held" + std::to_string(c.limit);
        server.Serve(path, "remote");
        server.Hold(path);
        int remoteDone = 0, localDone = 0, maxCount = 0;
        // Three times as many as can run, so requests are still waiting whenever a limit is
        // reached; otherwise the count could stop there merely for lack of work.
        const int remoteCount = c.remote * 3, localCount = c.limit * 3;
        for (int i = 0; i < remoteCount; ++i)
            QuorvaneUtils::QueueWWWCallback(server.Url(path), [&](WWW&) { ++remoteDone; });
        // Returns false so that "observe() || condition" records the peak on each poll without
        // ending the wait.
        auto observe = [&] {
            maxCount = std::max(maxCount, QuorvaneUtils::wwwConcurrencyCount());
            return false;
        };
        ASSERT_TRUE(RunUntil([&] { return observe() || server.InFlight(path) == c.remote; }));
        for (int i = 0; i < 10; ++i)
            Frame();  // more frames start no more remote requests
        EXPECT_EQ(QuorvaneUtils::wwwConcurrencyCount(), c.remote);

        std::string file = WriteFile("local.bin", "local");
        // The handler counts only files read without an error, so a failed read keeps the wait
        // below from succeeding.
        for (int i = 0; i < localCount; ++i)
            QuorvaneUtils::QueueWWWCallback(QuorvaneUtils::FILE_URL_PREFIX + file,
                                            [&](WWW& www) { localDone += www.Error().empty(); });
        // A single start pass, with no frame stepped, must fill all the free slots: from 4 to 8,
        // or from 10 to 20.
        QuorvaneUtils::Update();
        EXPECT_EQ(QuorvaneUtils::wwwConcurrencyCount(), c.limit);
        ASSERT_TRUE(RunUntil([&] { return observe() || localDone == localCount; }));
        EXPECT_EQ(server.InFlight(path), c.remote);

        server.Release(path);
        ASSERT_TRUE(RunUntil([&] { return observe() || remoteDone == remoteCount; }));
        // The peak over the whole case, including the time after the release when finished
        // requests were being replaced.
        EXPECT_EQ(server.MaxInFlight(path), c.remote);
        // Equality checks both directions: the limit was reached and was not exceeded in any poll.
        EXPECT_EQ(maxCount, c.limit);
        // Lets the queue run empty before the next case initialises it and before the locals
        // captured by the handlers go out of scope.
        ASSERT_TRUE(RunUntilIdle());
    }
}

// A runner that ends hands its slot to the next waiting request in the frame
// that ran its handler: the successor's transfer is already sent then, not a
// frame or two later, and the limits, the spare slot and the panel's slide
// still hold.
TEST_F(RequestQueueTest, AFinishedRequestHandsItsSlotOnInTheSameFrame) {
    // Half of the limit is remote, so a limit of 2 leaves one remote slot and a limit of 4 leaves
    // two. The second case shows that the .ogg requests still run one at a time with two slots
    // available.
    struct Case {
        const char* name;
        int limit;  // remote requests get half of it
        const char* path;
        bool slide;  // the soundset panel starts sliding when the first ends
    } cases[] = {
        {"replies through the one remote slot", 2, "/one.xml", false},
        {"files, which leave the second remote slot free", 4, "/big.ogg", false},
        {"nothing is handed over while the panel slides", 2, "/slid.xml", true},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        QuorvaneUtils::maxConcurrentRequests = c.limit;
        server.Serve(c.path, "body");
        bool sliding = false;
        // Captures a local of this loop, so it is set again for each case; TearDown clears it
        // after the test.
        QuorvaneUtils::chapterPanelTransitioning = [&] { return sliding; };
        constexpr int kCount = 4;
        std::int64_t ended[kCount], started[kCount];
        bool sent[kCount] = {};
        int done = 0;
        for (int i = 0; i < kCount; ++i)
            QuorvaneUtils::QueueWWWCallback(
                server.Url(c.path), nullptr,
                [&, i](const std::shared_ptr<WWWCallback>& runner) {
                    // The start callback notes the frame and whether the transfer already exists.
                    // These are compared below with the frame in which the previous handler ran.
                    started[i] = scene.FrameCount();
                    sent[i] = runner->www != nullptr;
                    // The finished runner must have given up its slot by now, otherwise the
                    // successor would make the count 2.
                    EXPECT_EQ(QuorvaneUtils::wwwConcurrencyCount(), 1);
                },
                [&, i](WWW& www) {
                    EXPECT_EQ(www.Text(), "body");
                    ended[i] = scene.FrameCount();
                    ++done;
                    // Set within the handler, so the panel is already sliding when the slot would
                    // be handed on in this same frame.
                    if (c.slide && i == 0) sliding = true;
                });
        if (c.slide) {
            ASSERT_TRUE(RunUntil([&] { return done == 1; }));
            for (int f = 0; f < 5; ++f)
                Frame();
            // The slot was freed but not passed on: nothing runs, and the other 4 - 1 = 3 requests
            // are still waiting.
            EXPECT_EQ(QuorvaneUtils::wwwConcurrencyCount(), 0);
            EXPECT_EQ(QuorvaneUtils::wwwRemoteRequestQueue.size(), size_t(kCount - 1));
            sliding = false;
        }
        ASSERT_TRUE(RunUntil([&] { return done == kCount; }));
        EXPECT_EQ(server.MaxInFlight(c.path), 1);
        for (int i = 1; i < kCount; ++i) {
            SCOPED_TRACE(i);
            if (c.slide && i == 1) {
                // Five frames were stepped while the panel slid, so the second request starts more
                // than five frames after the first ended. The third and fourth are again handed
                // over in the same frame.
                EXPECT_GT(started[i], ended[i - 1] + 5);
                continue;
            }
            EXPECT_EQ(started[i], ended[i - 1]);
            EXPECT_TRUE(sent[i]);
        }
        ASSERT_TRUE(RunUntilIdle());
    }
}

// A second request for the same URL and form joins one that is still waiting: its handler is added
// to that request and the call returns null. Once the first has started or been cancelled, the
// second becomes a request of its own.
TEST_F(RequestQueueTest, DuplicateRuleCountsOnlyRequestsStillWaiting) {
    struct Case {
        const char* name;
        bool startFirst;     // the first request has already started
        // Both forms are empty in this case, yet they do not count as duplicates: the form object
        // is what is compared, not its content.
        bool separateForms;  // each request holds its own form object
        bool cancelFirst;    // the first request was cancelled while waiting
        bool secondQueued;   // the second call returns the new request
        int transfers;
        // For two transfers the list is compared after sorting, as they may end in either order.
        std::vector<std::string> handlers;
    } cases[] = {
        {"both waiting", false, false, false, false, 1, {"first", "second"}},
        {"first already started", true, false, false, true, 2, {"first", "second"}},
        {"different form objects", false, true, false, true, 2, {"first", "second"}},
        {"first cancelled", false, false, true, true, 1, {"second"}},
    };
    int n = 0;
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new path for each case, so that the hit count covers this case alone.
        std::string path = "/dup" + std::to_string(n++);
        server.Serve(path, "payload");
        std::vector<std::string> ran;
        auto form = std::make_shared<WWWForm>();
        auto formFor = [&]() -> WWWFormPtr {
            return c.separateForms ? std::make_shared<WWWForm>() : WWWFormPtr(form);
        };
        auto first = QuorvaneUtils::QueueWWWCallback(
            server.Url(path), formFor(), nullptr,
            [&](WWW& www) {
                // Taking the body leaves it for the handlers that joined.
                ran.push_back("first");
                auto bytes = www.TakeBytes();
                EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "payload");
            },
            false);
        ASSERT_NE(first, nullptr);
        // One start pass takes the first request out of the waiting queue, and with that out of
        // the duplicate rule.
        if (c.startFirst) QuorvaneUtils::Update();
        if (c.cancelFirst) QuorvaneUtils::CancelQueuedWWWCallback(first);
        bool secondStarted = false;
        auto second = QuorvaneUtils::QueueWWWCallback(
            server.Url(path), formFor(),
            [&](const std::shared_ptr<WWWCallback>&) { secondStarted = true; },
            [&](WWW& www) {
                // A joined handler may take the body as well and must still get all of it,
                // although the first handler took it before.
                ran.push_back("second");
                auto bytes = www.TakeBytes();
                EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "payload");
            },
            false);
        EXPECT_EQ(second != nullptr, c.secondQueued);
        ASSERT_TRUE(RunUntilIdle());
        EXPECT_EQ(server.Hits(path), c.transfers);
        // Two transfers may end in either order; one transfer runs its handlers in order.
        if (c.transfers > 1) std::sort(ran.begin(), ran.end());
        EXPECT_EQ(ran, c.handlers);
        // A request that joined another has no start of its own, so its start callback does not
        // run.
        EXPECT_EQ(secondStarted, c.secondQueued);
    }
}

// The request is removed before any frame is stepped, so it is still waiting at that point.
// Neither of its callbacks may run and the server must not see it.
TEST_F(RequestQueueTest, RequestCancelledWhileWaitingNeverRuns) {
    server.Serve("/cancelled", "x");
    server.Serve("/kept", "y");
    bool cancelledRan = false, startedCancelled = false, keptRan = false;
    auto cancelled = QuorvaneUtils::QueueWWWCallback(
        server.Url("/cancelled"), nullptr,
        [&](const std::shared_ptr<WWWCallback>&) { startedCancelled = true; },
        [&](WWW&) { cancelledRan = true; }, true);
    QuorvaneUtils::QueueWWWCallback(server.Url("/kept"), [&](WWW&) { keptRan = true; });
    cancelled->Remove();
    // The second request was queued behind the removed one, so its completion shows that the queue
    // moved past the gap.
    ASSERT_TRUE(RunUntil([&] { return keptRan; }));
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_FALSE(cancelledRan);
    EXPECT_FALSE(startedCancelled);
    EXPECT_EQ(server.Hits("/cancelled"), 0);
}

TEST_F(RequestQueueTest, CancellingARunnerLetsItsTransferEndButSuppressesTheHandler) {
    server.Serve("/running", "x");
    server.Hold("/running");
    std::shared_ptr<WWWCallback> runner;
    bool ran = false;
    // The start callback is used to get hold of the runner, which stays reachable after it has
    // ended because the test keeps this pointer.
    QuorvaneUtils::QueueWWWCallback(
        server.Url("/running"), nullptr, [&](const std::shared_ptr<WWWCallback>& r) { runner = r; },
        [&](WWW&) { ran = true; });
    ASSERT_TRUE(RunUntil([&] { return server.InFlight("/running") == 1; }));
    ASSERT_NE(runner, nullptr);
    EXPECT_FALSE(runner->IsDone());
    // Cancelled while the server still holds the reply, so the reply can only arrive at a runner
    // that is already cancelled.
    runner->Cancel();
    server.Release("/running");
    platform::LogCapture log;
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_FALSE(ran);
    // One hit: the transfer was neither cut short before reaching the server nor tried again.
    EXPECT_EQ(server.Hits("/running"), 1);
    EXPECT_TRUE(
        log.Contains("WWWCallback::Start: cancelled request url=" + server.Url("/running")));
    // The runner lets go of its transfer when it ends, even though the test still owns the runner.
    EXPECT_EQ(runner->www, nullptr);
}

// Five attempts at most: with 4 failures the fifth succeeds, with 5 it fails as well, and with 7
// the last two failures are never used up. With 2 failures the third attempt succeeds.
TEST_F(RequestQueueTest, FailedAttemptsAreRetriedUpToFiveAndTheHandlerRunsOnce) {
    struct Case {
        int failures;
        int attempts;
        bool success;
    } cases[] = {{5, 5, false}, {7, 5, false}, {2, 3, true}, {4, 5, true}, {0, 1, true}};
    int n = 0;
    for (auto& c : cases) {
        SCOPED_TRACE(c.failures);
        std::string path = "/flaky" + std::to_string(n++);
        server.Serve(path, "finally");
        server.FailNext(path, c.failures, 502);
        // One entry for each call of the handler, so a size of 1 shows that failed attempts in
        // between are not reported to it.
        std::vector<std::string> errors;
        std::string text;
        QuorvaneUtils::QueueWWWCallback(server.Url(path), [&](WWW& www) {
            errors.push_back(www.Error());
            text = www.Text();
        });
        ASSERT_TRUE(RunUntilIdle());
        EXPECT_EQ(server.Hits(path), c.attempts);
        ASSERT_EQ(errors.size(), 1u);
        if (c.success) {
            EXPECT_EQ(errors[0], "");
            EXPECT_EQ(text, "finally");
        } else {
            EXPECT_EQ(errors[0], "HTTP 502 Bad Gateway");
        }
    }
}

TEST_F(RequestQueueTest, LogLinesNameTheAttemptsAndBlankSecrets) {
    server.Serve("/account", "ok");
    // One failure makes the request go through both the retry line and the success line, so the
    // blanking is checked on each kind of message listed below.
    server.FailNext("/account", 1);
    platform::LogCapture log;
    std::string url = server.Url("/account?key=SECRETKEY&uuid=dev&password=SECRETPW");
    // The values of key and password are replaced, while uuid stays readable.
    std::string shown = server.Url("/account?key=XXXX&uuid=dev&password=XXXX");
    bool done = false;
    QuorvaneUtils::QueueWWWCallback(url, [&](WWW&) { done = true; });
    ASSERT_TRUE(RunUntil([&] { return done; }));
    // Both hidden values contain this word, so one search covers the two of them in the whole log.
    EXPECT_FALSE(log.Contains("SECRET"));
    for (std::string line :
         {"WWWCallback::InitAndAddComponent: request url=" + shown,
          "WWWCallback::Start: sending request url=" + shown + " attempt=1",
          "WWWCallback::Start: will retry failed download url=" + shown +
              " error=HTTP 500 Internal Server Error",
          "WWWCallback::Start: successful request url=" + shown + " attempt=2 cancelled=False"}) {
        SCOPED_TRACE(line);
        EXPECT_TRUE(log.Contains(line)) << log.Text();
    }
}

TEST_F(RequestQueueTest, NothingStartsWhileTheSoundsetPanelSlides) {
    server.Serve("/later", "x");
    bool sliding = true, ran = false;
    QuorvaneUtils::chapterPanelTransitioning = [&] { return sliding; };
    QuorvaneUtils::QueueWWWCallback(server.Url("/later"), [&](WWW&) { ran = true; });
    for (int i = 0; i < 20; ++i)
        Frame();
    EXPECT_EQ(QuorvaneUtils::wwwConcurrencyCount(), 0);
    // The request is held back, not dropped: it is still in the queue and starts once the slide
    // ends.
    EXPECT_EQ(QuorvaneUtils::wwwRemoteRequestQueue.size(), 1u);
    sliding = false;
    ASSERT_TRUE(RunUntil([&] { return ran; }));
}

// Two held runners are dropped by a second Init, then one new request starts. If the old runners
// still lowered the count when they went, it would read 0 here instead of 1.
TEST_F(RequestQueueTest, RunnersOfAnEarlierStartDoNotLowerTheNewCount) {
    server.Serve("/held", "x");
    server.Hold("/held");
    for (int i = 0; i < 2; ++i)
        QuorvaneUtils::QueueWWWCallback(server.Url("/held"), [](WWW&) {});
    ASSERT_TRUE(RunUntil([&] { return server.InFlight("/held") == 2; }));
    QuorvaneUtils::Init();  // the old host goes, its runners with it
    QuorvaneUtils::QueueWWWCallback(server.Url("/held"), [](WWW&) {});
    // Two hits from before the second Init and one after it.
    ASSERT_TRUE(RunUntil([&] { return server.Hits("/held") == 3; }));
    // Some extra frames, so that a late decrement from the old runners would show in the count.
    for (int i = 0; i < 5; ++i)
        Frame();
    EXPECT_EQ(QuorvaneUtils::wwwConcurrencyCount(), 1);
    server.Release("/held");
    ASSERT_TRUE(RunUntilIdle());
}

// The increment afterwards shows that zero is really stored: a hidden count of -1, merely
// displayed as 0, would come to 0 and not 1.
TEST_F(RequestQueueTest, ConcurrencyCountNeverGoesBelowZero) {
    QuorvaneUtils::decrementWWWConcurrencyCount();
    EXPECT_EQ(QuorvaneUtils::wwwConcurrencyCount(), 0);
    QuorvaneUtils::incrementWWWConcurrencyCount();
    EXPECT_EQ(QuorvaneUtils::wwwConcurrencyCount(), 1);
}

}  // namespace
}  // namespace nettest
