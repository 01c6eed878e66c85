// Scheduling of auto-trigger elements through the real voice path: samples
// written to the soundset folder, loaded through the request queue and
// played on the memory output, so that the time a voice arrives (or fails
// to) drives the schedule as it does in the player.

#include <gtest/gtest.h>

#include <random>

#include "platform/log.h"
#include "tests/engine/audio_rig.h"

namespace enginetest {
namespace {

// A sound-effect element that counts its triggers (voices asked for) and
// the voices that arrived, and forwards everything to the real voice path.
class CountingSfx : public SFXElement {
public:
    int triggers = 0;
    int arrivals = 0;
    std::map<std::string, int> arrivalsByEntry;

    std::shared_ptr<ActiveSound> makeSound(PlaylistEntry* entry, bool play,
                                           std::function<void(ActiveSound*)> callback) override {
        ++triggers;
        std::string uuid = entry ? entry->Uuid : std::string();
        return SFXElement::makeSound(entry, play, [this, uuid, callback](ActiveSound* voice) {
            if (voice) {
                ++arrivals;
                ++arrivalsByEntry[uuid];
            }
            if (callback) callback(voice);
        });
    }

    int soundingVoices() const {
        int n = 0;
        for (auto& v : activeSounds)
            n += v->halted ? 0 : 1;
        return n;
    }
};

std::vector<std::uint8_t> noise(std::size_t bytes) {
    std::mt19937 random(5);
    std::vector<std::uint8_t> out(bytes);
    for (auto& b : out)
        b = static_cast<std::uint8_t>(random());
    return out;
}

class ScheduleVoices : public AudioRig {
protected:
    void SetUp() override {
        AudioRig::SetUp();
        scene.Advance(1.0, 0.02);  // a schedule at time 0 would read as "none"
    }

    std::shared_ptr<CountingSfx> Make(const std::vector<std::shared_ptr<SoundSample>>& samples) {
        auto e = std::make_shared<CountingSfx>();
        e->Slug = e->Title = "sfx";
        e->InitialGain = 1;
        e->RandomSeed = 5;
        for (auto& s : samples) {
            auto pe = std::make_shared<PlaylistEntry>();
            pe->SampleFile = s->Uuid;
            pe->Uuid = "entry-" + s->Uuid;
            pe->MinGain = pe->MaxGain = 1;
            e->Playlist.push_back(pe);
        }
        chapter->AddElement(e);
        elements.push_back(e);
        return e;
    }

    // One engine tick of 0.1 s; the request queue is pumped only when `pump`.
    void Tick(bool pump) {
        if (pump) QuorvaneUtils::Update();
        for (auto& e : elements)
            e->Update();
        engine::AudioOutput()->Render(static_cast<int>(kTickSecs * kRate));
        scene.Step(kTickSecs);
    }

    // Pumps the request queue, virtual time standing still, until `e` has no
    // voice waiting for its clip.
    bool DeliverPending(Element& e) {
        return RunUntil([&] { return e.pendingSounds.empty(); });
    }

    // `secs` of ticks, delivering every voice within the tick it was asked
    // for; returns the largest number of voices sounding at once.
    int RunDelivering(CountingSfx& e, double secs) {
        int most = 0;
        for (int i = 0; i < static_cast<int>(std::lround(secs / kTickSecs)); ++i) {
            Tick(true);
            if (!DeliverPending(e)) {
                ADD_FAILURE() << "a voice never arrived";
                break;
            }
            most = std::max(most, e.soundingVoices());
        }
        return most;
    }
};

TEST_F(ScheduleVoices, FailuresAndOddLengthsKeepTriggersAndVoicesBounded) {
    auto wav = [](double secs) { return sineFile(secs, platform::AudioFormat::Wave); };
    struct SampleSpec {
        std::string uuid;
        std::vector<std::uint8_t> bytes;
        std::string ext;
        int durationMs;
        bool preload;
    };
    struct Row {
        const char* name;
        std::vector<SampleSpec> samples;
        float minWait, maxWait;
        double holdRequestsSecs;  // the request queue is not pumped until then
        int minTriggers, maxTriggers;
        int maxVoices;
        std::map<std::string, int> minArrivals;  // by entry
    };
    const Row rows[] = {
        {"undecodable first entry, then a good one",
         {{"bad", noise(4000), "ogg", 1000, true}, {"good", wav(1), "wav", 1000, true}},
         1,
         1,
         0,
         8,
         12,
         1,
         {{"entry-good", 8}}},
        {"every entry undecodable: tried once each, then left alone",
         {{"bad1", noise(4000), "ogg", 1000, true}, {"bad2", noise(3000), "mp3", 1000, true}},
         1,
         1,
         0,
         2,
         2,
         0,
         {}},
        {"cross-fade of 3 s on a 2 s entry",
         {{"short", wav(2), "wav", 2000, true}},
         -3,
         -3,
         0,
         15,
         21,
         2,
         {{"entry-short", 15}}},
        {"Duration 0 (unknown) on a 6 s clip: scheduled from the clip",
         {{"six", wav(6), "wav", 0, true}},
         1,
         1,
         0,
         3,
         3,
         1,
         {{"entry-six", 3}}},
        {"Duration of 10 h on a 2 s clip: scheduled from the clip",
         {{"tenhours", wav(2), "wav", 36000000, false}},
         1,
         1,
         0,
         6,
         7,
         1,
         {{"entry-tenhours", 6}}},
        {"first voice ready only after 10 s: no catch-up burst",
         {{"late", wav(1), "wav", 1000, false}},
         2,
         2,
         10,
         4,
         4,
         1,
         {{"entry-late", 4}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::shared_ptr<SoundSample>> samples;
        for (const SampleSpec& spec : row.samples) {
            samples.push_back(AddSample(spec.uuid + std::to_string(&row - rows), spec.bytes,
                                        spec.ext, false, spec.durationMs));
            if (spec.preload) {
                ASSERT_TRUE(Preload(*samples.back()));
            }
        }
        auto e = Make(samples);
        // Entry names without the row suffix, as the row gives them.
        for (size_t i = 0; i < e->Playlist.size(); ++i)
            e->Playlist[i]->Uuid = "entry-" + row.samples[i].uuid;
        e->MinTriggerWait = row.minWait;
        e->MaxTriggerWait = row.maxWait;
        e->RepeatPlaylist = true;
        e->Play(0, false);
        int most = 0;
        int ticks = static_cast<int>(std::lround(20 / kTickSecs));
        for (int i = 0; i < ticks; ++i) {
            double t = i * kTickSecs;
            bool pump = t >= row.holdRequestsSecs - 1e-6;
            Tick(pump);
            if (pump && !DeliverPending(*e)) {
                ADD_FAILURE() << "a voice never arrived, t = " << t;
                break;
            }
            most = std::max(most, e->soundingVoices());
        }
        EXPECT_GE(e->triggers, row.minTriggers);
        EXPECT_LE(e->triggers, row.maxTriggers);
        EXPECT_LE(most, row.maxVoices);
        for (auto& [entryUuid, least] : row.minArrivals)
            EXPECT_GE(e->arrivalsByEntry[entryUuid], least) << entryUuid;
        e->Halt();
    }
}

TEST_F(ScheduleVoices, FailedEntryIsLoggedOnceAndRetriedWhenItsSampleChanges) {
    auto bad = AddSample("broken", noise(4000), "ogg", false, 1000);
    ASSERT_TRUE(Preload(*bad));
    auto e = Make({bad});
    e->MinTriggerWait = e->MaxTriggerWait = 1;
    e->RepeatPlaylist = true;
    platform::LogCapture log;
    e->Play(0, false);
    RunDelivering(*e, 5);
    EXPECT_EQ(e->triggers, 1);
    EXPECT_TRUE(e->isActive);
    std::string text = log.Text();
    std::string named = "could not play " + bad->FilePath();
    auto first = text.find(named);
    ASSERT_NE(first, std::string::npos) << text;
    EXPECT_EQ(text.find(named, first + 1), std::string::npos) << text;

    // A new version of the file: the element plays it without being restarted.
    auto good = sineFile(1, platform::AudioFormat::OggVorbis);
    platform::WriteFileAtomic(
        dir / "a" / "broken.ogg",
        std::string_view(reinterpret_cast<const char*>(good.data()), good.size()));
    bad->VersionString = "v2";
    RunDelivering(*e, 0.2);
    ASSERT_TRUE(RunUntil([&] { return e->arrivals > 0; }));
    EXPECT_EQ(e->triggers, 2);
}

TEST_F(ScheduleVoices, SkipToNextPlaylistItemFadesTheVoiceAndStartsTheNextEntryAtOnce) {
    auto a = AddSample("a", sineFile(10, platform::AudioFormat::Wave), "wav", false, 10000);
    auto b = AddSample("b", sineFile(10, platform::AudioFormat::Wave), "wav", false, 10000);
    ASSERT_TRUE(Preload(*a) && Preload(*b));
    auto e = Make({a, b});
    e->Play(0, false);
    RunDelivering(*e, 2);
    ASSERT_EQ(e->activeSounds.size(), 1u);
    auto first = e->activeSounds[0];
    e->SkipToNextPlaylistItem();
    RunDelivering(*e, 0.2);
    ASSERT_EQ(e->activeSounds.size(), 2u);
    EXPECT_EQ(e->activeSounds[1]->playlistItem, e->Playlist[1].get());
    EXPECT_EQ(e->arrivalsByEntry["entry-b"], 1);
    RunDelivering(*e, 5);  // the skipped voice ends after its 5 s fade
    ASSERT_EQ(e->activeSounds.size(), 1u);
    EXPECT_NE(e->activeSounds[0], first);
    EXPECT_TRUE(first->halted);
}

TEST_F(ScheduleVoices, TimeToWaitCountsDownToTheNextTriggerThenTheVoiceEnd) {
    auto s = AddSample("s", sineFile(4, platform::AudioFormat::Wave), "wav", false, 4000);
    ASSERT_TRUE(Preload(*s));
    auto e = Make({s, s});
    e->MinTriggerWait = e->MaxTriggerWait = 2;  // the next entry 6 s after the first
    e->Play(0, false);
    RunDelivering(*e, 1.5);
    EXPECT_NEAR(e->TimeToWait(), 4.5, 0.11);
    e->Stop();  // the voice fades for at most 5 s and ends with its clip at 4 s
    EXPECT_NEAR(e->TimeToWait(), 2.5, 0.11);
}

TEST_F(ScheduleVoices, WaitPercentIsTheShareOfTheWaitPassed) {
    auto s = AddSample("s", sineFile(4, platform::AudioFormat::Wave), "wav", false, 4000);
    ASSERT_TRUE(Preload(*s));
    auto e = Make({s});
    e->MinTriggerWait = e->MaxTriggerWait = 2;
    e->RepeatPlaylist = true;
    e->Play(0, false);
    RunDelivering(*e, 0.1);
    EXPECT_NEAR(e->WaitPercent(), 0, 0.02);
    RunDelivering(*e, 3);
    EXPECT_NEAR(e->WaitPercent(), 0.5, 0.02);
    RunDelivering(*e, 3);  // the second trigger at 6 s starts a new wait
    EXPECT_EQ(e->arrivals, 2);
    EXPECT_LT(e->WaitPercent(), 0.1);
}

TEST_F(ScheduleVoices, RemovedElementFallsSilentAtOnce) {
    auto s = AddSample("s", sineFile(10, platform::AudioFormat::Wave), "wav", false, 10000);
    ASSERT_TRUE(Preload(*s));
    auto e = Make({s});
    e->Play(0, false);
    RunDelivering(*e, 0.5);
    ASSERT_EQ(e->soundingVoices(), 1);
    chapter->RemoveElement(e.get());
    EXPECT_FALSE(e->isActive);
    EXPECT_TRUE(e->activeSounds.empty());
    EXPECT_FALSE(s->IsPlaying());
    std::vector<float> mix;
    for (int i = 0; i < 5; ++i) {
        Tick(true);
        auto block = engine::AudioOutput()->Render(static_cast<int>(kTickSecs * kRate));
        mix.insert(mix.end(), block.begin(), block.end());
    }
    EXPECT_LT(rms(mix, 0, 0, 0.5), 1e-4);
}

}  // namespace
}  // namespace enginetest
