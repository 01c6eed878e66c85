// Gains that move inside the mix: volume ramps, fades keyed by the play
// position, fading out before a stop and at the voice limit, measured on a
// steady tone in 5 ms windows against the curve they should follow.

#include <gtest/gtest.h>

#include "tests/platform/audio_fixtures.h"

using namespace audio_test;

namespace {

// Measures gain changes by rendering known tones on a memory device and comparing their level with
// the expected curve. The fixture first records the level of a steady tone, and envelope() divides
// later windows by it, so tests read gains between 0 and 1. Rendering happens only on request,
// which makes the time of each change exact to the frame. The voice limit test opens its own
// device and picks one tone out of a mix of three instead.
constexpr int kRate = 48000;
constexpr double kToneAmp = 0.5;

// RMS of the first channel in 5 ms windows, each relative to a steady
// centred tone at full level.
std::vector<double> envelope(const std::vector<float>& mix, double fullRms) {
    std::vector<double> out;
    // 240 frames, or 5 ms. The mix is interleaved stereo, hence the factor 2 in the bound; an
    // incomplete last window is dropped, and 4800 frames give 20 windows.
    const std::size_t w = kRate / 200;
    for (std::size_t f = 0; (f + w) * 2 <= mix.size(); f += w)
        out.push_back(Rms(mix, 2, 0, f, f + w) / fullRms);
    return out;
}

class VoiceGain : public ::testing::Test {
protected:
    void SetUp() override {
        device = MemoryDevice();
        ASSERT_NE(device, nullptr);
        // A tone of whole periods in every 5 ms window.
        tone = clip(Sine(1000, 2.0, kRate, 1, kToneAmp), false);
        streamedTone = clip(Sine(1000, 12.0, kRate, 1, kToneAmp), true);
        auto v = voice(tone);
        v->Play();
        // Taken from the mix rather than computed from kToneAmp, so whatever gain a centred voice
        // gets divides out. The check below also keeps envelope() from dividing by zero.
        fullRms = Rms(device->Render(kRate / 10), 2, 0);
        ASSERT_GT(fullRms, 0.1);
    }

    std::shared_ptr<platform::AudioClip> clip(const std::vector<float>& pcm, bool stream) {
        platform::ClipOptions o{platform::AudioFormat::Wave, false, stream, "tone.wav"};
        auto result = device->CreateClip(Encode(pcm, 1, kRate, platform::AudioFormat::Wave), o);
        // EXPECT, since gtest's ASSERT macros need a function returning void.
        EXPECT_EQ(result.error, "");
        return result.clip;
    }

    std::unique_ptr<platform::AudioVoice> voice(const std::shared_ptr<platform::AudioClip>& c) {
        auto v = device->CreateVoice();
        v->SetClip(c);
        return v;
    }

    // `frames` of mix rendered in pieces of `piece` frames.
    std::vector<float> render(int frames, int piece) {
        std::vector<float> mix;
        // The last piece is cut to fit: 4800 frames in pieces of 1024 are four whole ones and one
        // of 704. A piece must be above zero or the loop never ends.
        for (int done = 0; done < frames; done += piece) {
            auto block = device->Render(std::min(piece, frames - done));
            mix.insert(mix.end(), block.begin(), block.end());
        }
        return mix;
    }

    // Declared before the clips, so it is destroyed after them.
    std::unique_ptr<platform::AudioDevice> device;
    std::shared_ptr<platform::AudioClip> tone, streamedTone;
    double fullRms = 0;
};

TEST_F(VoiceGain, AVolumeRampIsAStraightLineWhateverTheRenderPieces) {
    // The 2400-frame ramp falls inside one piece, across three, or across 24. Pieces of 100 also
    // end in the middle of the 240-frame windows, where a gain moved only once per render would
    // show.
    for (int piece : {kRate / 10, 1024, 100}) {
        SCOPED_TRACE("rendered in pieces of " + std::to_string(piece) + " frames");
        auto v = voice(tone);
        v->Play();
        device->Render(kRate / 100);
        v->SetVolume(0, 0.05);  // a 50 ms ramp to silence
        auto env = envelope(render(kRate / 10, piece), fullRms);
        ASSERT_GE(env.size(), 20u);
        // Window k covers 5k..5k+5 ms: the line is at 1 - (5k + 2.5) / 50 there.
        for (std::size_t k = 0; k < 10; ++k) {
            // The line at the window's middle: 0.95 for window 0, 0.05 for window 9.
            double line = 1 - (5.0 * static_cast<double>(k) + 2.5) / 50;
            EXPECT_NEAR(env[k], line, 0.07) << "window " << k;
        }
        // Window 10, right where the ramp ends, is left unchecked.
        for (std::size_t k = 11; k < env.size(); ++k)
            EXPECT_LT(env[k], 1e-3) << "silent after 50 ms, window " << k;
        EXPECT_FLOAT_EQ(v->Volume(), 0);
    }
}

TEST_F(VoiceGain, AFadeFollowsItsCurveFromTheFirstSample) {
    struct Case {
        const char* name;
        bool streamed;
        int piece;
    };
    const Case cases[] = {{"whole clip", false, kRate / 10},
                          {"whole clip, frame-sized pieces", false, kRate / 24},
                          {"streamed clip", true, kRate / 10}};
    // In frames: 24000 at kRate.
    const std::int64_t fadeIn = kRate / 2;  // half a second
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto v = voice(c.streamed ? streamedTone : tone);
        v->SetFade({0, fadeIn, 0, 0});
        v->Play();
        // Read before anything is rendered, so the gain must already follow the play position.
        EXPECT_NEAR(v->Gain(), 0, 1e-6) << "silent at its first sample";
        auto env = envelope(render(kRate * 3 / 4, c.piece), fullRms);
        for (std::size_t k = 0; k < 100; ++k) {
            double mid = (5.0 * static_cast<double>(k) + 2.5) / 1000;  // seconds
            // EqualPowerGain takes the fraction of the fade that has passed: window 50 has its
            // middle at 0.2525 s, so 0.505.
            double curve = platform::EqualPowerGain(mid / 0.5);
            EXPECT_NEAR(env[k], curve, 0.03) << "window " << k;
        }
        EXPECT_NEAR(env.back(), 1, 0.02) << "at full level once the fade is done";
        v->Stop();
    }
}

TEST_F(VoiceGain, AFadeOutStopsTheVoiceOnceSilent) {
    auto v = voice(tone);
    v->Play();
    device->Render(kRate / 100);
    v->FadeOutAndStop(0.05);
    EXPECT_TRUE(v->IsPlaying()) << "it plays while it fades";
    auto env = envelope(render(kRate / 10, 1024), fullRms);
    EXPECT_GT(env[0], 0.8) << "no cut at the start of the fade";
    // Window 8 covers 40 to 45 ms, where a straight fade would be near 0.15; the low bound leaves
    // the shape of the curve open.
    EXPECT_GT(env[8], 0.02) << "still fading at 40 ms";
    EXPECT_LT(env[11], 1e-3);
    EXPECT_FALSE(v->IsPlaying());

    // Let go of while it plays, the device keeps it until it has faded.
    auto held = voice(tone);
    held->Play();
    device->Render(kRate / 100);
    // The voice is given away here, so only the mix can show that it fades and ends.
    platform::AudioVoice::Release(std::move(held), 0.05);
    env = envelope(render(kRate / 10, 1024), fullRms);
    EXPECT_GT(env[0], 0.8);
    EXPECT_GT(env[8], 0.02);
    EXPECT_LT(env.back(), 1e-3);
}

TEST(VoiceLimit, TheVoiceCulledToMakeRoomFadesOut) {
    platform::AudioDeviceOptions options;
    options.output = platform::OutputKind::Memory;
    // Two voices fill the limit, so playing the third forces one out; the one at half volume is
    // expected to go.
    options.maxVoices = 2;
    auto device = platform::AudioDevice::Open(options);
    ASSERT_NE(device, nullptr);
    auto make = [&](double freq, float volume) {
        auto c = device->CreateClip(
            Encode(Sine(freq, 2.0, kRate, 1, kToneAmp), 1, kRate, platform::AudioFormat::Wave),
            {platform::AudioFormat::Wave, false, false, "tone.wav"});
        auto v = device->CreateVoice();
        v->SetClip(c.clip);
        v->SetVolume(volume);
        v->Play();
        return v;
    };
    // Whole periods of each tone in 10 ms: 300, 500 and 700 Hz.
    auto quiet = make(300, 0.5f), loud = make(500, 1);
    device->Render(kRate / 10);
    auto third = make(700, 1);
    auto mix = device->Render(kRate / 10);
    // Amplitude of the 300 Hz tone alone, from its correlation with a sine and a cosine over 10
    // ms. The tones have 3, 5 and 7 whole periods there, so the other two cancel out, and hypot
    // makes the phase irrelevant.
    auto level300 = [&](std::size_t from) {
        double re = 0, im = 0;
        for (std::size_t f = from; f < from + kRate / 100; ++f) {
            double w = 2 * std::numbers::pi * 300 * static_cast<double>(f) / kRate;
            re += mix[f * 2] * std::cos(w), im += mix[f * 2] * std::sin(w);
        }
        return 2 * std::hypot(re, im) / (kRate / 100.0);
    };
    const double before = level300(0);
    EXPECT_GT(before, 0.05) << "the quiet voice sounds while it fades";
    // Starts at frame 2880, so it measures 60 to 70 ms after the third voice began.
    EXPECT_LT(level300(kRate / 100 * 6), before * 1e-3) << "gone after 50 ms";
    EXPECT_FALSE(quiet->IsPlaying());
    EXPECT_TRUE(loud->IsPlaying());
    EXPECT_TRUE(third->IsPlaying());
}

}  // namespace
