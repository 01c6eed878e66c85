// Scheduling of auto-trigger elements on virtual time: trigger times of the
// orders, waits, overlaps and cross-fades, start delays, and the shuffle.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "engine/chapter.h"
#include "engine/engine_settings.h"
#include "engine/random_draws.h"
#include "platform/scene.h"

namespace {

// A sound-effect element that records its triggers instead of making voices
// (an entry without a voice counts as played at once), so that the schedule
// can be read on virtual time without audio.
class RecordingSfx : public SFXElement {
public:
    struct Trigger {
        float time;
        std::string entry;
    };
    std::vector<Trigger> triggers;

    std::shared_ptr<ActiveSound> makeSound(PlaylistEntry* entry, bool,
                                           std::function<void(ActiveSound*)>) override {
        triggers.push_back(
            {static_cast<float>(platform::Scene::Current()->FixedTime()), entry->Uuid});
        return nullptr;
    }
};

class AutoTriggerTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Settings() = engine::EngineSettings{};
        engine::seedRandom(11);
        chapter->Title = "Schedules";
        chapter->InitialGain = 1;
        scene.Advance(1.0, 0.02);  // a schedule at time 0 would read as "none"
    }

    std::shared_ptr<RecordingSfx> Make(int entries, int durationMs,
                                       const std::function<void(RecordingSfx&)>& configure) {
        auto e = std::make_shared<RecordingSfx>();
        e->Slug = e->Title = "sfx";
        e->InitialGain = 1;
        for (int i = 0; i < entries; ++i) {
            auto s = std::make_shared<SoundSample>();
            // Numbered by the samples already in the chapter, so a test that calls Make more than
            // once gets new ids: three entries take s0 to s2, the next three s3 to s5. Entry ids
            // start at e0 again for each element.
            s->Uuid = "s" + std::to_string(chapter->Samples.size());
            s->Duration = durationMs;
            chapter->AddSample(s);
            auto pe = std::make_shared<PlaylistEntry>();
            pe->Uuid = "e" + std::to_string(i);
            pe->SampleFile = s->Uuid;
            pe->MinGain = pe->MaxGain = 1;
            e->Playlist.push_back(pe);
        }
        e->RandomSeed = 5;
        // configure runs after the defaults above so that it can override them, and before the
        // chapter gets the element, which then has its final settings.
        configure(*e);
        chapter->AddSfxElement(e);
        return e;
    }

    // Engine ticks of 0.1 s for `secs`; trigger times relative to `start`.
    std::vector<float> Run(RecordingSfx& e, double secs, float start) {
        // Adding 0.5 rounds to the nearest tick: 4.5 s gives 45. Update comes before the clock
        // moves, so a trigger due at once is stamped with the start time, and the last Update is
        // 0.1 s before the end.
        for (int i = 0; i < static_cast<int>(secs * 10 + 0.5); ++i) {
            e.Update();
            for (int k = 0; k < 5; ++k)
                scene.Step(0.02);
        }
        // The triggers are not cleared between runs, so a second Run on the same element returns
        // the earlier ones too.
        std::vector<float> times;
        for (auto& t : e.triggers)
            times.push_back(t.time - start);
        return times;
    }

    float Now() const { return static_cast<float>(scene.FixedTime()); }

    platform::Scene scene{platform::Scene::Clock::Virtual};
    std::shared_ptr<Chapter> chapter = std::make_shared<Chapter>();
};

TEST_F(AutoTriggerTest, TriggerTimesFollowOrderWaitsOverlapAndStartDelay) {
    struct Case {
        const char* name;
        int entries;
        int durationMs;
        std::function<void(RecordingSfx&)> configure;
        // Passed to Play as the wait before the first trigger; the case with -1 expects the
        // element's own StartDelay instead.
        float playWait;
        double runSecs;
        std::vector<float> times;
        std::vector<std::string> order;
        bool activeAfter;
    };
    // The gap between triggers is the sample's duration plus the wait, so 10 s and 2 s give 12.
    // The first case runs for 40 s so that an unwanted fourth trigger at 36 would show.
    const Case cases[] = {
        {"in order, no repeat: ends after the third",
         3,
         10000,
         [](RecordingSfx& e) { e.MinTriggerWait = e.MaxTriggerWait = 2; },
         0,
         40,
         {0, 12, 24},
         {"e0", "e1", "e2"},
         false},
        {"in order with repeat: the fourth plays the first again",
         3,
         10000,
         [](RecordingSfx& e) {
             e.MinTriggerWait = e.MaxTriggerWait = 2;
             e.RepeatPlaylist = true;
         },
         0,
         37,
         {0, 12, 24, 36},
         {"e0", "e1", "e2", "e0"},
         true},
        {"cross-fade of 3 s: every 7 s",
         2,
         10000,
         [](RecordingSfx& e) {
             // A negative wait starts the next entry before the current one ends: 10 - 3 = 7 s
             // apart. The run stops at 22 s, before the next trigger at 28.
             e.MinTriggerWait = e.MaxTriggerWait = -3;
             e.RepeatPlaylist = true;
         },
         0,
         22,
         {0, 7, 14, 21},
         {"e0", "e1", "e0", "e1"},
         true},
        {"overlap with waits 0..0.5: every second",
         2,
         10000,
         [](RecordingSfx& e) {
             // With overlap the 10 s duration does not count, and a wait below 1 s is raised to 1
             // s. Whatever is drawn from 0 to 0.5, the triggers are thus one second apart.
             e.AllowPlaylistOverlap = true;
             e.MaxTriggerWait = 0.5f;
             e.RepeatPlaylist = true;
         },
         0,
         4.5,
         {0, 1, 2, 3, 4},
         {"e0", "e1", "e0", "e1", "e0"},
         true},
        {"own start delay of 4 s",
         1,
         10000,
         [](RecordingSfx& e) { e.StartDelay = 4; },
         -1,
         5,
         {4},
         {"e0"},
         true},
        {"unknown length counts 3 s",
         2,
         0,
         [](RecordingSfx& e) { e.MinTriggerWait = e.MaxTriggerWait = 1; },
         0,
         10,
         {0, 4},
         {"e0", "e1"},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto e = Make(c.entries, c.durationMs, c.configure);
        float start = Now();
        e->Play(c.playWait, false);
        auto times = Run(*e, c.runSecs, start);
        ASSERT_EQ(times.size(), c.times.size());
        for (size_t i = 0; i < times.size(); ++i) {
            // The element is updated once per 0.1 s, so a trigger can come up to one tick after
            // its due time; the extra 0.01 allows for rounding.
            EXPECT_NEAR(times[i], c.times[i], 0.11) << "trigger " << i;
            EXPECT_EQ(e->triggers[i].entry, c.order[i]) << "trigger " << i;
        }
        EXPECT_EQ(e->isActive, c.activeAfter);
        e->Halt();
    }
}

TEST_F(AutoTriggerTest, DelayIsNeverBelowOneSecondWithoutCrossFade) {
    // Duration plus wait spans 10 - 20 = -10 to 10 + 5 = 15 s, and results under 1 are raised to
    // 1. The limits differ, unlike the equal negative pair of the cross-fade case.
    auto e = Make(1, 10000, [](RecordingSfx& el) {
        el.MinTriggerWait = -20;
        el.MaxTriggerWait = 5;
        el.RepeatPlaylist = true;
    });
    std::vector<float> delays;
    for (int i = 0; i < 500; ++i)
        delays.push_back(e->getDelay(e->Playlist[0].get()));
    EXPECT_GE(*std::min_element(delays.begin(), delays.end()), 1.0f);
    EXPECT_LT(*std::min_element(delays.begin(), delays.end()), 2.0f);  // the floor is reached
    EXPECT_LE(*std::max_element(delays.begin(), delays.end()), 15.0f);
}

TEST_F(AutoTriggerTest, ShufflePlaysEachEntryOncePerPassAndNeverRepeatsAcrossPasses) {
    auto e = Make(4, 10000, [](RecordingSfx& el) {
        el.RandomisePlaylist = PlaylistOrder::shuffle;
        el.RepeatPlaylist = true;
    });
    std::string previousLast;
    std::set<std::vector<std::string>> orders;
    for (int pass = 0; pass < 1000; ++pass) {
        std::vector<std::string> played;
        for (int i = 0; i < 4; ++i) {
            PlaylistEntry* entry = e->nextSample();
            ASSERT_NE(entry, nullptr);
            played.push_back(entry->Uuid);
        }
        auto sorted = played;
        std::sort(sorted.begin(), sorted.end());
        ASSERT_EQ(sorted, (std::vector<std::string>{"e0", "e1", "e2", "e3"})) << "pass " << pass;
        // A pass that ended with e2 must not be followed by one that starts with e2, which would
        // play it twice in a row.
        ASSERT_NE(played.front(), previousLast) << "pass " << pass;
        previousLast = played.back();
        orders.insert(played);
    }
    // Four entries have 24 possible orders, so more than half of them must turn up.
    EXPECT_GT(orders.size(), 12u);  // the passes really are shuffled
}

TEST_F(AutoTriggerTest, RandomOrderWithOneEntryAlwaysPlaysIt) {
    auto e = Make(1, 1000, [](RecordingSfx& el) { el.RandomisePlaylist = PlaylistOrder::random; });
    // Avoiding immediate repeats must not leave a single entry with nothing to choose.
    for (int i = 0; i < 50; ++i) {
        PlaylistEntry* entry = e->nextSample();
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->Uuid, "e0");
    }
}

TEST_F(AutoTriggerTest, SkipMovesTheScheduleAndStoppedPlayResumesInOrder) {
    auto e = Make(3, 10000, [](RecordingSfx& el) { el.MinTriggerWait = el.MaxTriggerWait = 2; });
    float start = Now();
    e->Play(0, false);
    Run(*e, 1, start);
    e->Skip(5);  // the second entry is now due 6 s after the first, not 12
    // Skip takes 5 s off the due time: 12 - 5 = 7. This run covers 1 to 8 s, so the entry after
    // it, due at 19, is not reached.
    auto times = Run(*e, 7, start);
    ASSERT_EQ(times.size(), 2u);
    EXPECT_NEAR(times[1], 7, 0.11);
    // A stop keeps the position: the next play continues with the third entry.
    e->Stop();
    Run(*e, 6, start);
    // The clock is at 14 s here and the run below ends at 15, before the 19 s at which the third
    // entry was due, so a third trigger can only come from this Play.
    e->Play(0, false);
    Run(*e, 1, start);
    ASSERT_EQ(e->triggers.size(), 3u);
    EXPECT_EQ(e->triggers[2].entry, "e2");
}

}  // namespace
