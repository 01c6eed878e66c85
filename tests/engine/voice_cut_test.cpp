// Voices that end early: skips that follow each other on a cross-faded bed,
// and a fade-out asked for while one is under way. Every voice's own tone is
// followed in 10 ms windows: it may fall, never jump down in one window from
// near full level, and never rise again once it has begun to fade out.

#include <gtest/gtest.h>

#include <numbers>

#include "engine/sfx_element.h"
#include "tests/engine/audio_rig.h"

namespace enginetest {
namespace {

constexpr double kToneHz[] = {300, 500, 700};
constexpr double kWindowSecs = 0.01;  // whole periods of every tone

// Amplitude of the tone `freq` in the mid channel over [from, from + 10 ms).
double toneLevel(const std::vector<float>& mix, double freq, double fromSecs) {
    auto from = static_cast<std::size_t>(fromSecs * kRate);
    const auto n = static_cast<std::size_t>(kWindowSecs * kRate);
    double re = 0, im = 0;
    for (std::size_t f = from; f < from + n && (f + 1) * 2 <= mix.size(); ++f) {
        double v = 0.5 * (mix[f * 2] + mix[f * 2 + 1]);
        double w = 2 * std::numbers::pi * freq * static_cast<double>(f) / kRate;
        re += v * std::cos(w), im += v * std::sin(w);
    }
    return 2 * std::hypot(re, im) / static_cast<double>(n);
}

// The largest fall of the tone between two neighbouring windows in
// [fromSecs, toSecs), as a share of `full`. A 50 ms fade falls by at most a
// third of its level from one window to the next; a cut from near full
// level falls by most of it.
double largestStepDown(const std::vector<float>& mix, double freq, double fromSecs, double toSecs,
                       double full) {
    double worst = 0;
    double last = toneLevel(mix, freq, fromSecs);
    for (double t = fromSecs + kWindowSecs; t + kWindowSecs <= toSecs; t += kWindowSecs) {
        double now = toneLevel(mix, freq, t);
        worst = std::max(worst, (last - now) / full);
        last = now;
    }
    return worst;
}

// The largest rise of the tone over [fromSecs, toSecs) above its level at
// fromSecs, in dB.
double riseDb(const std::vector<float>& mix, double freq, double fromSecs, double toSecs) {
    double start = toneLevel(mix, freq, fromSecs), highest = start;
    for (double t = fromSecs; t + kWindowSecs <= toSecs; t += kWindowSecs)
        highest = std::max(highest, toneLevel(mix, freq, t));
    return dB(highest / start);
}

class VoiceCut : public AudioRig {
protected:
    // Three 10 s tone entries played in order.
    std::shared_ptr<SFXElement> Tones(float crossFadeSecs) {
        auto e = std::make_shared<SFXElement>();
        e->Slug = e->Title = "tones";
        e->InitialGain = 1;
        e->RepeatPlaylist = true;
        e->RandomisePlaylist = PlaylistOrder::inorder;
        e->MinTriggerWait = e->MaxTriggerWait = -crossFadeSecs;
        for (int i = 0; i < 3; ++i) {
            std::string uuid = "tone" + std::to_string(i);
            auto s =
                AddSample(uuid, sineFile(10, platform::AudioFormat::Wave, kRate, kToneHz[i], 0.4),
                          "wav", false, 10000);
            EXPECT_TRUE(Preload(*s));
            auto pe = std::make_shared<PlaylistEntry>();
            pe->SampleFile = uuid;
            pe->Uuid = "tones:" + uuid;
            pe->MinGain = pe->MaxGain = 1;
            e->Playlist.push_back(pe);
        }
        e->Init(chapter.get());
        elements.push_back(e);
        return e;
    }
};

TEST_F(VoiceCut, TwoSkipsWithinFiveSecondsFadeEveryVoiceOut) {
    auto e = Tones(2);
    Run(1.0);
    constexpr double kFirstSkip = 4, kSecondSkip = 6;
    auto mix = Run(12, [&](double t) {
        if (t == 0) e->Play(0, false);
        if (std::abs(t - kFirstSkip) < 1e-6 || std::abs(t - kSecondSkip) < 1e-6)
            e->SkipToNextPlaylistItem();
    });
    // The first entry, full from 2 s (its 2 s fade-in) until the first skip.
    const double full = toneLevel(mix, kToneHz[0], 3.0);
    ASSERT_GT(full, 0.05);
    // The first entry fades from the first skip; at the second the third
    // entry starts and the first, still fading, makes room for it.
    EXPECT_LT(largestStepDown(mix, kToneHz[0], kFirstSkip - 0.5, 11.5, full), 0.35)
        << "the first entry is cut, not faded";
    EXPECT_LT(riseDb(mix, kToneHz[0], kSecondSkip - 0.02, 11.5), 0.3)
        << "the second skip lifts the first entry back up";
    // The second entry fades in after the first skip and out from the second.
    EXPECT_LT(largestStepDown(mix, kToneHz[1], kSecondSkip - 0.5, 11.5, full), 0.35);
    EXPECT_LT(riseDb(mix, kToneHz[1], kSecondSkip - 0.02, 11.5), 0.3);
    EXPECT_GT(toneLevel(mix, kToneHz[2], 10.0), full * 0.5) << "the third entry plays";
}

TEST_F(VoiceCut, ASecondFadeOutDuringAFadeNeverRaisesTheVoice) {
    struct Case {
        const char* name;
        float firstSecs, secondAt, secondSecs;
        double silentBy;  // seconds: the fade that ends sooner holds
    };
    const Case cases[] = {
        {"the same fade again half-way", 4, 2, 4, 5.2},
        {"a shorter one half-way", 4, 2, 0.5, 2.6},
        {"a longer one near the end", 2, 2.5, 5, 3.2},
    };
    auto s = AddSample("tone", sineFile(10, platform::AudioFormat::Wave, kRate, kToneHz[0], 0.4),
                       "wav", false, 10000);
    ASSERT_TRUE(Preload(*s));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto e = AddElement(std::string("e ") + c.name, {s});
        auto voice = StartVoice(*e);
        ASSERT_TRUE(voice);
        constexpr double kFirstAt = 1;
        auto mix = Run(7, [&](double t) {
            if (std::abs(t - kFirstAt) < 1e-6) voice->FadeOut(0, c.firstSecs);
            if (std::abs(t - c.secondAt) < 1e-6) voice->FadeOut(0, c.secondSecs);
        });
        const double full = toneLevel(mix, kToneHz[0], 0.5);
        ASSERT_GT(full, 0.05);
        EXPECT_LT(riseDb(mix, kToneHz[0], c.secondAt - 0.02, 7), 0.3) << "raised again";
        EXPECT_LT(largestStepDown(mix, kToneHz[0], kFirstAt, 7, full), 0.35);
        EXPECT_LT(toneLevel(mix, kToneHz[0], c.silentBy), full * 1e-3) << "silent by then";
        e->Halt();
    }
}

}  // namespace
}  // namespace enginetest
