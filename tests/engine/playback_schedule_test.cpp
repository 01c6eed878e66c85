// Scheduling, one-shots and real-time reports on rendered audio: a virtual
// clock, the memory output, samples written by the test.

#include <gtest/gtest.h>

#include <cstdint>
#include <set>

#include "engine/conductor.h"
#include "platform/prefs.h"
#include "tests/engine/analytics_recorder.h"
#include "tests/engine/audio_rig.h"

namespace enginetest {
namespace {

// The equal-power fade gain of a 10 s voice cross-fading 3 s, `t` seconds
// after it started: in over its first 3 s, out over its last 3.
double crossFadeGain(double t) {
    // Zero outside the voice's life lets the caller pass t - 7 for the second voice before it has
    // started.
    if (t < 0 || t > 10) return 0;
    // The smallest term wins: the ramp in, the ramp out or the plateau. At 8.5 s the ramp out
    // gives (10 - 8.5) / 3 = 0.5.
    double x = std::min({t / 3, (10 - t) / 3, 1.0});
    // This equals sin(pi x / 2). Overlapping voices sit at x and 1 - x, so their squared gains add
    // to 1 and the power stays level.
    return std::sqrt(0.5 - 0.5 * std::cos(M_PI * x));
}

class PlaybackScheduleTest : public AudioRig {
protected:
    // Builds an element with one entry per sample, in the order given. A sample listed twice makes
    // two entries that share one id.
    template <class E>
    std::shared_ptr<E> Make(const std::string& slug,
                            const std::vector<std::shared_ptr<SoundSample>>& samples) {
        auto e = std::make_shared<E>();
        e->Slug = e->Title = slug;
        e->InitialGain = 1;
        for (auto& s : samples) {
            auto pe = std::make_shared<PlaylistEntry>();
            pe->SampleFile = pe->Uuid = s->Uuid;
            pe->MinGain = pe->MaxGain = 1;
            e->Playlist.push_back(pe);
        }
        chapter->AddElement(e);
        elements.push_back(e);
        return e;
    }
};

TEST_F(PlaybackScheduleTest,
       CrossFadeStartsEachEntrySevenSecondsAfterThePreviousWithEqualPowerFades) {
    auto a =
        AddSample("a", sineFile(10, platform::AudioFormat::Wave, kRate, 440), "wav", false, 10000);
    auto b =
        AddSample("b", sineFile(10, platform::AudioFormat::Wave, kRate, 660), "wav", false, 10000);
    ASSERT_TRUE(Preload(*a) && Preload(*b));
    auto e = Make<SFXElement>("xfade", {a, b});
    // A negative wait is an overlap: the next entry is triggered 3 s before the 10 s one ends, so
    // 7 s after it began.
    e->MinTriggerWait = e->MaxTriggerWait = -3;
    e->RepeatPlaylist = true;
    e->Play(0, false);
    std::vector<double> starts;  // mix time at which each voice began to play
    // By serial, not address: a voice made after another was freed may reuse its memory.
    std::set<std::uint64_t> seen;
    auto mix = Run(16, [&](double t) {
        for (auto& v : e->activeSounds)
            if (v->audioSource && v->audioSource->IsPlaying() && seen.insert(v->Serial()).second)
                starts.push_back(t);
    });
    // Starts fall near 0, 7 and 14 s, so a run of 16 s has room for three.
    ASSERT_GE(starts.size(), 3u);
    EXPECT_NEAR(starts[1] - starts[0], 7, 0.11);
    EXPECT_NEAR(starts[2] - starts[1], 7, 0.11);
    // The two sines are uncorrelated: their powers add.
    double t0 = starts[0] - kTickSecs;  // the voice started within the tick before
    // The reference window lies after the first voice's fade-in ends at 3 s and before the second
    // voice starts at 7 s, so it holds one voice at full gain.
    double full = rms(mix, 0, t0 + 5.2, t0 + 5.8);
    ASSERT_GT(full, 0.05);
    for (double t : {0.5, 2.5, 5.5, 7.5, 8.5, 9.5, 10.5, 12.5}) {
        SCOPED_TRACE("t = " + std::to_string(t));
        // At 8.5 s both voices are halfway through their fades at about 0.707, and the hypotenuse
        // is 1. At 12.5 s the first voice has ended and the second is on its plateau.
        double expected = std::hypot(crossFadeGain(t), crossFadeGain(t - 7));
        EXPECT_NEAR(rms(mix, 0, t0 + t - 0.05, t0 + t + 0.05) / full, expected, 0.1);
    }
}

TEST_F(PlaybackScheduleTest, PlayWithinTheFadeOfAStopResumesTheOldSchedule) {
    auto s = AddSample("s", sineFile(10, platform::AudioFormat::Wave), "wav", false, 10000);
    ASSERT_TRUE(Preload(*s));
    auto e = Make<SFXElement>("resume", {s, s});
    // A positive wait is a gap: the second entry is due at 10 + 2 = 12 s.
    e->MinTriggerWait = e->MaxTriggerWait = 2;
    e->Play(0, false);
    Run(0.2);
    ASSERT_EQ(e->activeSounds.size(), 1u);
    auto voice = e->activeSounds[0];
    float next = e->nextPlayTime;
    Run(3);
    e->Stop();
    Run(1);
    // The automatic volume falls in a straight line over the 5 s stop, so after 1 s it is 1 - 1/5
    // = 0.8.
    EXPECT_NEAR(e->GetAutoVolume(), 0.8f, 0.03);
    e->Play(0, false);
    EXPECT_EQ(e->nextPlayTime, next);  // the old schedule carries on
    // This reaches 9.4 s from the first play: past 8.2 s, where the stop would have ended, but
    // before the first voice runs out at 10 s.
    Run(5.2);
    EXPECT_FLOAT_EQ(e->GetAutoVolume(), 1);
    ASSERT_FALSE(e->activeSounds.empty());
    EXPECT_EQ(e->activeSounds[0], voice);  // played on past the 5 s of the stop
    // Now at 13.2 s, past the second entry's trigger at 12 s.
    Run(3.8);
    EXPECT_EQ(e->activeSounds.size(), 1u);  // the second entry at 12 s replaced it at 10 s
    EXPECT_NE(e->activeSounds[0], voice);
}

TEST_F(PlaybackScheduleTest, QuickOneshotTriggersOverlapAndStartOnce) {
    AnalyticsRecorder analytics;
    auto s = AddSample("boom", sineFile(4, platform::AudioFormat::Wave), "wav", false, 4000);
    ASSERT_TRUE(Preload(*s));
    auto shot = Make<OneshotElement>("boom", {s});
    platform::Prefs::SetFloat(engine::kOneshotVolumeKey, 0.5f);
    // The handler captures the shared pointer by value, so the counter lives as long as the
    // handler does.
    auto started = std::make_shared<int>(0);
    shot->On("started",
             EventHandler::Function(started.get(), started.get(),
                                    [started](EventBase*, const EventParams*) { ++*started; }));
    // Triggers at 0, 0.3 and 0.6 s of a 4 s sample leave all three voices sounding when the loop
    // ends at 0.9 s.
    for (int i = 0; i < 3; ++i) {
        shot->Play(0, true);
        Run(0.3);
    }
    EXPECT_EQ(shot->activeSounds.size(), 3u);
    EXPECT_EQ(*started, 1);
    EXPECT_FLOAT_EQ(shot->GetAutoVolume(), 0.5f);
    int played = 0;
    for (auto& ev : analytics.events)
        if (ev.name == "Chapter Oneshot Played") {
            ++played;
            EXPECT_DOUBLE_EQ(ev.properties.Get("PlayTime (sec)").AsFloat(), 4.0);
            EXPECT_EQ(ev.properties.Get("Oneshot").AsString(), "boom");
        }
    // Analytics counts each trigger, while the started event above fires only once for the
    // overlapping run.
    EXPECT_EQ(played, 3);
    auto stopped = std::make_shared<int>(0);
    shot->On("stopped",
             EventHandler::Function(stopped.get(), stopped.get(),
                                    [stopped](EventBase*, const EventParams*) { ++*stopped; }));
    // The last voice, triggered at 0.6 s, ends about 3.7 s into this run, so the window from 4.5 s
    // on must be silent.
    auto mix = Run(5);
    EXPECT_EQ(*stopped, 1);
    EXPECT_FALSE(shot->isActive);
    EXPECT_TRUE(shot->activeSounds.empty());
    EXPECT_LT(rms(mix, 0, 4.5, 5.0), 1e-4);
}

TEST_F(PlaybackScheduleTest, InOrderOneshotWalksItsPlaylistOneTriggerAtATime) {
    std::vector<std::shared_ptr<SoundSample>> samples;
    for (const char* name : {"A", "B", "C"}) {
        samples.push_back(
            AddSample(name, sineFile(0.5, platform::AudioFormat::Wave), "wav", false, 500));
        ASSERT_TRUE(Preload(*samples.back()));
    }
    auto shot = Make<OneshotElement>("abc", samples);
    EXPECT_EQ(shot->RandomisePlaylist, PlaylistOrder::inorder);  // none becomes in order
    std::string played;
    // The fourth trigger shows the playlist wrapping to its start. Triggers come every 0.2 s and
    // samples last 0.5 s, so older voices are still active and the newest is read from the back.
    for (int i = 0; i < 4; ++i) {
        shot->Play(0, false);
        ASSERT_FALSE(shot->activeSounds.empty());
        played += shot->activeSounds.back()->soundSample->Uuid;
        Run(0.2);
    }
    EXPECT_EQ(played, "ABCA");
}

TEST_F(PlaybackScheduleTest, RealTimeReportSendsChangesOnlyAndAStoppedSampleFallsToZeroOnce) {
    auto s = AddSample("s1", sineFile(8, platform::AudioFormat::Wave), "wav", false, 8000);
    ASSERT_TRUE(Preload(*s));
    auto e = Make<SFXElement>("element-rain", {s});
    auto other = Make<SFXElement>("rain-2", {});
    // Make gives an entry its sample's id. A separate one is needed here because the report is
    // keyed by id, and both are looked up in it.
    e->Playlist[0]->Uuid = "entry-1";
    e->Play(0, false);
    Run(1, [&](double) { chapter->UpdateAmplitudes(); });

    // Reading the report uses it up: the next call returns only what has changed since this one,
    // so the order of the calls matters.
    auto first = chapter->GetRTI();
    ASSERT_TRUE(first.Has("s1"));
    const auto* sample = first.Get("s1").AsTable();
    EXPECT_GT(sample->Get("amp").AsFloat(), 0.5);
    // After 1 s of an 8 s sample, about 7 s remain.
    EXPECT_GT(sample->Get("wait").AsFloat(), 6);
    ASSERT_TRUE(first.Has("element-rain"));
    const auto* element = first.Get("element-rain").AsTable();
    EXPECT_FLOAT_EQ(element->Get("vol").AsFloat(), 1);
    EXPECT_TRUE(first.Has("entry-1"));
    EXPECT_FALSE(first.Has("rain-2"));  // only slugs beginning with "element" report themselves

    e->Halt();
    Run(0.2, [&](double) { chapter->UpdateAmplitudes(); });
    auto second = chapter->GetRTI();
    ASSERT_TRUE(second.Has("s1"));
    EXPECT_EQ(second.Get("s1").AsTable()->Get("amp").AsFloat(), 0.0);
    EXPECT_EQ(second.Get("s1").AsTable()->Get("wait").AsFloat(), 0.0);
    EXPECT_TRUE(chapter->GetRTI().Empty());  // nothing changed since
}

TEST_F(PlaybackScheduleTest, MoodOfAnotherSoundsetFadesTheFirstOutOverFiveSeconds) {
    // The last level is measured up to 5.5 + 4.05 = 9.55 s after the hum starts, which still falls
    // inside the 9.8 s sample.
    auto s = AddSample("hum", sineFile(9.8, platform::AudioFormat::Wave), "wav", false, 9800);
    ASSERT_TRUE(Preload(*s));
    auto hum = std::make_shared<SFXElement>();
    hum->Slug = hum->Title = "hum";
    hum->InitialGain = 1;
    auto humEntry = std::make_shared<PlaylistEntry>();
    humEntry->SampleFile = humEntry->Uuid = "hum";
    humEntry->MinGain = humEntry->MaxGain = 1;
    hum->Playlist.push_back(humEntry);
    chapter->AddElement(hum);
    auto moodOf = [](Chapter& c, const std::string& slug) {
        auto m = std::make_shared<Mood>();
        m->Title = c.Title + " mood";
        auto p = std::make_shared<ElementParameter>();
        p->ElementSlug = slug;
        p->Volume = 1;
        p->Plays = true;
        m->ElementParameters.push_back(p);
        c.AddMood(m);
        return m;
    };
    auto other = std::make_shared<Chapter>();
    other->Title = "Other";
    other->Init(nullptr);
    // No element of the second soundset has the slug "nothing", so its mood adds no sound and the
    // mix holds only the hum fading out.
    auto moodA = moodOf(*chapter, "hum"), moodB = moodOf(*other, "nothing");
    // This static hook refers to locals of the test, so it must be cleared before they go out of
    // scope.
    Conductor::loadedChapters = [&] { return std::vector<Chapter*>{chapter.get(), other.get()}; };
    Conductor conductor;
    conductor.PlayMood(moodA);
    Run(5.5, [&](double) { conductor.Update(); });  // past the hum's 5 s fade-in
    conductor.PlayMood(moodB);
    auto mix = Run(6, [&](double) { conductor.Update(); });
    Conductor::loadedChapters = nullptr;
    // The fade has barely begun in its first 100 ms, so this serves as the full level.
    double full = rms(mix, 0, 0, 0.1);
    ASSERT_GT(full, 0.05);
    // The voice level follows an equal-power fade-out over the 5 s.
    for (double t : {1.0, 2.5, 4.0}) {
        SCOPED_TRACE("t = " + std::to_string(t));
        // Halfway, at 2.5 s, the expected ratio is sin(pi / 4), about 0.707, rather than the 0.5
        // of a straight line.
        EXPECT_NEAR(rms(mix, 0, t - 0.05, t + 0.05) / full, std::sin(M_PI / 2 * (1 - t / 5)), 0.05);
    }
    EXPECT_LT(rms(mix, 0, 5.2, 6), 1e-4);
    EXPECT_FALSE(hum->hasActiveSounds());
    hum->Halt();
}

TEST(RealTimeInfo, ValuesRoundToEvenHundredthsAndFirstReportsSkipZeros) {
    Chapter c;
    // 0.125 is 12.5 hundredths, a tie that goes to the even 12. 0.004 rounds to 0 and is left out
    // like a true zero.
    auto first = c.GetUpdatedRTI({{"half", 0.125f}, {"zero", 0.0f}, {"tiny", 0.004f}}, "amp");
    EXPECT_EQ(first, (std::map<std::string, float>{{"half", 0.12f}}));
    // 0.1249 also rounds to 0.12, the value already reported, so nothing is sent.
    auto same = c.GetUpdatedRTI({{"half", 0.1249f}, {"zero", 0.0f}}, "amp");
    EXPECT_TRUE(same.empty());
    // 13.5 hundredths goes to the even 14, and "zero" is reported for the first time once it
    // leaves 0.
    auto changed = c.GetUpdatedRTI({{"half", 0.135f}, {"zero", 0.2f}}, "amp");
    EXPECT_EQ(changed, (std::map<std::string, float>{{"half", 0.14f}, {"zero", 0.2f}}));
    // Another table keeps its own memory.
    EXPECT_EQ(c.GetUpdatedRTI({{"half", 0.14f}}, "wait").size(), 1u);
}

}  // namespace
}  // namespace enginetest
