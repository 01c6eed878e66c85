/*
 * Checks what the controller does at start-up, on its timers and at its end, by putting recorders
 * into the static hooks and stepping virtual time. Hooks are set before Start, so that start-up
 * steps and the first frames are seen too. Timed tests record the scene's clock at the moment a
 * hook is called and then compare the gaps, with a tolerance because work can happen only on a
 * frame. No real waiting is involved, so 600 seconds pass as fast as the frames can be computed.
 */
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "controller_fixture.h"
#include "platform/log.h"

TEST_F(ControllerTest, StartUpCreatesFoldersAndRecordsTheStart) {
    // Stored before Start, because the test is that start-up loads the saved volume.
    platform::Prefs::SetFloat("mainVolume", 0.4f);
    Start();
    for (const char* dir : {"Cache", "Chapters", "ManifestTemp"})
        EXPECT_TRUE(std::filesystem::is_directory(dataDir / dir)) << dir;
    EXPECT_FLOAT_EQ(Quorvane::mainVolume, 0.4f);
    EXPECT_FALSE(Quorvane::IS_SOUNDSET_CREATOR);
    ASSERT_EQ(Mixpanel::RecordedEvents().size(), 1u);
    const auto& start = Mixpanel::RecordedEvents()[0];
    EXPECT_EQ(start.name, "Application Start");
    // The store is new, so there is no earlier run and the recorded time falls back to "0".
    EXPECT_EQ(start.properties.Get("LastRunTime").AsString(), "0");
    EXPECT_EQ(start.properties.Get("quorvaneVersion").AsString(), "1.4.13-p0");
    EXPECT_EQ(start.properties.Get("playerType").AsString(), "velmar");
}

TEST_F(ControllerTest, StartUpStepsRunInOrder) {
    // One shared list takes a name from each hook, so the comparison fails on a wrong order as
    // well as on a step that is left out or run twice.
    std::vector<std::string> steps;
    auto& h = Quorvane::hooks;
    h.initRequestQueues = [&] { steps.push_back("queues"); };
    h.createSampleMemoryManager = [&] { steps.push_back("memory"); };
    h.createOneshotKeyManager = [&] { steps.push_back("keys"); };
    h.createSearchEngine = [&] { steps.push_back("search"); };
    h.checkUuid = [&] { steps.push_back("uuid"); };
    h.createConductor = [&] { steps.push_back("conductor"); };
    Start();
    EXPECT_EQ(steps, (std::vector<std::string>{"queues", "memory", "keys", "search", "uuid",
                                               "conductor"}));
}

TEST_F(ControllerTest, EngineTicksAtMostTenTimesASecond) {
    std::vector<double> ticks;
    Quorvane::hooks.conductorUpdate = [&] { ticks.push_back(scene->FixedTime()); };
    Start();
    Run(10);
    // At 24 frames per second a tick lands on the first frame 0.1 s of
    // fixed-step time after the last one: about eight a second.
    EXPECT_GE(ticks.size(), 70u);
    // Ten seconds at about eight ticks a second give some 80, so 70 leaves room for rounding,
    // while 100 is the hard limit of ten a second.
    EXPECT_LE(ticks.size(), 100u);
    for (size_t i = 1; i < ticks.size(); ++i)
        EXPECT_GE(ticks[i] - ticks[i - 1], 0.1 - 1e-9);
}

TEST_F(ControllerTest, KeepAliveFirstAtOnceThenEveryThirtySeconds) {
    Start();
    std::vector<double> writes;
    double last = 0;
    // 2400 frames make 100 seconds, long enough for writes near 0, 30, 60 and 90 seconds.
    for (int frame = 0; frame < 24 * 100; ++frame) {
        scene->Step(1.0 / 24);
        // A write is noticed as a change of the static time between two frames. The comparison
        // starts from 0, so the first write has to carry a time above that.
        if (Quorvane::lastKeepAliveTime != last) {
            last = Quorvane::lastKeepAliveTime;
            writes.push_back(last);
        }
    }
    ASSERT_GE(writes.size(), 3u);
    EXPECT_LT(writes[0], 0.2);  // the first engine tick
    for (size_t i = 1; i < writes.size(); ++i) {
        // The wait must be more than 30 seconds, and the write then falls on a later engine tick.
        // Ticks are about an eighth of a second apart, which is why 30.3 is enough as the upper
        // bound.
        EXPECT_GT(writes[i] - writes[i - 1], 30.0);
        EXPECT_LT(writes[i] - writes[i - 1], 30.3);
    }
    EXPECT_TRUE(platform::Prefs::HasKey("KeepAlive"));
    std::string stamp = platform::Prefs::GetString("KeepAlive");
    ASSERT_EQ(stamp.size(), 24u) << stamp;  // 2026-12-23T16:05:07.123Z
    EXPECT_EQ(stamp[10], 'T');
    EXPECT_EQ(stamp[19], '.');
    EXPECT_EQ(stamp.back(), 'Z');
    // The stored time is text holding seconds on the scene's clock, so it can be parsed and
    // compared with the last write seen.
    EXPECT_NEAR(std::stod(platform::Prefs::GetString("LastRunTime")), writes.back(), 0.01);
}

TEST_F(ControllerTest, NoRefreshWhileSignedOut) {
    int refreshes = 0;
    Quorvane::hooks.commenceRefresh = [&](bool) { ++refreshes; };
    Quorvane::hooks.isLoggedIn = [] { return false; };
    Start();
    // Ten minutes would hold ten of the refreshes a signed-in player makes.
    Run(600);
    EXPECT_EQ(refreshes, 0);
}

TEST_F(ControllerTest, SignedInRefreshesEverySixtySeconds) {
    std::vector<double> at;
    Quorvane::hooks.commenceRefresh = [&](bool) { at.push_back(scene->Time()); };
    Quorvane::hooks.isLoggedIn = [] { return true; };
    Start();
    Run(200);
    // In 200 seconds refreshes are due at 60, 120 and 180; the next would come at 240, after the
    // run has ended.
    ASSERT_EQ(at.size(), 3u) << at[0];
    for (size_t i = 0; i < at.size(); ++i)
        EXPECT_NEAR(at[i], 60.0 * (i + 1), 0.5);
}

TEST_F(ControllerTest, ExpectedUpdateRefreshesEveryTenSecondsForFiveMinutes) {
    std::vector<double> at;
    Quorvane::hooks.commenceRefresh = [&](bool) { at.push_back(scene->Time()); };
    // Signed out, so the sixty-second refresh stays silent and the recorded calls come from the
    // expectation alone.
    Quorvane::hooks.isLoggedIn = [] { return false; };
    Start();
    Run(5);
    Quorvane::ExpectChapterListUpdate();
    Run(400);
    ASSERT_FALSE(at.empty());
    for (size_t i = 1; i < at.size(); ++i)
        EXPECT_NEAR(at[i] - at[i - 1], 10.1, 0.15);
    // The expectation is cleared by the first refresh after the 300 s have passed.
    EXPECT_FALSE(Quorvane::expectingChapterListUpdate);
    // The expectation was raised 5 seconds into the run, so 5 is taken off. With refreshes about
    // 10.1 seconds apart, the first one past 300 seconds comes before 312.
    EXPECT_GT(at.back() - 5, 300.0);
    EXPECT_LT(at.back() - 5, 312.0);
    size_t count = at.size();
    // A standing expectation would add about ten refreshes in this time, so an unchanged count
    // shows that it has ended.
    Run(100);
    EXPECT_EQ(at.size(), count);
}

// The controller is not started, so no frame empties the queues while the four threads fill them.
// Texts have the form thread:index, such as "3:1999", which lets the reader check order for one
// thread at a time; the order between threads is left open.
TEST_F(ControllerTest, QueuesFromFourThreadsLoseNothingAndKeepEachThreadsOrder) {
    constexpr int kPerThread = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kPerThread; ++i) {
                std::string text = std::to_string(t) + ":" + std::to_string(i);
                Quorvane::ReceiveURIRequest(text);
                Quorvane::ReceiveClientMessage(text);
                Quorvane::WriteToEditorSocket(text);
            }
        });
    for (auto& th : threads)
        th.join();
    for (auto* q :
         {&Quorvane::uriRequestQueue, &Quorvane::messageQueue, &Quorvane::editorSocketQueue}) {
        std::vector<int> next(4, 0);
        int total = 0;
        while (auto item = q->TryPop()) {
            // Thread numbers run from 0 to 3, so the first character is the whole number and the
            // index starts after the colon, at position 2.
            int t = std::stoi(item->substr(0, 1));
            int i = std::stoi(item->substr(2));
            EXPECT_EQ(i, next[t]) << "thread " << t;
            // Set from the index just read and not counted up, so one lost text gives one failure
            // and does not make all later ones fail as well.
            next[t] = i + 1;
            ++total;
        }
        EXPECT_EQ(total, 4 * kPerThread);
    }
}

TEST_F(ControllerTest, LinkThatCannotBeServedIsRetriedEverySecond) {
    std::vector<double> attempts;
    Quorvane::hooks.processUriRequest = [&](const std::string& url) {
        EXPECT_EQ(url, "quorvane-moods/abc/play/");
        attempts.push_back(scene->Time());
        // True asks for another try and false means the link is done with. The first three calls
        // return true and the fourth false. The run lasts 10 seconds, so a fifth try would show if
        // the served link were kept.
        return attempts.size() < 4;  // served on the fourth try
    };
    Start();
    Quorvane::ReceiveURIRequest("quorvane-moods/abc/play/");
    Run(10);
    ASSERT_EQ(attempts.size(), 4u);
    // The tolerance of two and a half frames, about 0.1 second, covers a retry that has to wait
    // for the next frame after its second is up.
    for (size_t i = 1; i < attempts.size(); ++i)
        EXPECT_NEAR(attempts[i] - attempts[i - 1], 1.0, 2.5 / 24);
}

TEST_F(ControllerTest, OneshotVolumeNotifiesOnlyOnChange) {
    int changes = 0;
    Quorvane::hooks.onOneshotVolumeChange = [&] { ++changes; };
    Start();
    EXPECT_FLOAT_EQ(Quorvane::OneshotVolume(), 0.5f);
    // The default of 0.5 is in force without having been stored. Setting 0 must still count as a
    // change, and 0 must then be read back as a real value and not as a missing one.
    Quorvane::OneshotVolume(0);  // muting on a fresh install is a change
    EXPECT_EQ(changes, 1);
    EXPECT_FLOAT_EQ(Quorvane::OneshotVolume(), 0);
    Quorvane::OneshotVolume(0.7f);
    // The same value again must not notify: the count goes from 1 to 2 for the two calls with 0.7.
    Quorvane::OneshotVolume(0.7f);
    EXPECT_EQ(changes, 2);
    EXPECT_FLOAT_EQ(Quorvane::OneshotVolume(), 0.7f);
}

TEST_F(ControllerTest, OrderlyQuitDeletesKeepAlive) {
    Start();
    // Long enough for the first engine tick, which writes the key; without it the later check
    // would pass for a key that never existed.
    Run(1);
    ASSERT_TRUE(platform::Prefs::HasKey("KeepAlive"));
    controller->OnApplicationQuit();
    // Closing and reopening the store makes the checks read what reached the file.
    platform::Prefs::Close();
    platform::Prefs::Open(dataDir / "prefs.sqlite3");
    EXPECT_FALSE(platform::Prefs::HasKey("KeepAlive"));
    EXPECT_TRUE(platform::Prefs::HasKey("LastRunTime"));
}

TEST_F(ControllerTest, DestructionHaltsSoundsAndClosesTheSocket) {
    std::vector<std::string> calls;
    Quorvane::hooks.haltSounds = [&] { calls.push_back("halt"); };
    Quorvane::hooks.disconnectSocket = [&] { calls.push_back("disconnect"); };
    Start();
    // Destroyed without OnApplicationQuit, so the destructor alone has to stop the sounds and then
    // drop the connection, in that order.
    controller.reset();
    EXPECT_EQ(calls, (std::vector<std::string>{"halt", "disconnect"}));
}
