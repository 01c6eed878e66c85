// The master limiter: untouched below its knee, never at full scale above
// it, on its own and on the mixer's output.

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/openal/limiter.h"
#include "tests/platform/audio_fixtures.h"

using namespace audio_test;
using platform::openal::Limiter;

namespace {

// Returns 0 for an empty buffer. A NaN is skipped, because std::max keeps its first argument when
// the comparison is false, so finiteness has to be checked separately.
float peakOf(const std::vector<float>& pcm) {
    float peak = 0;
    for (float v : pcm)
        peak = std::max(peak, std::abs(v));
    return peak;
}

TEST(Limiter, TransparentBelowTheKneeAndInsideFullScaleAbove) {
    // The rows bracket the knee: 0.881 is 10^(-1.1/20) and must come out bit for bit the same,
    // while 0.944 is 10^(-0.5/20) and must be reduced.
    struct Row {
        const char* name;
        float amplitude;
        bool touched;
    } rows[] = {
        {"-6 dBFS sine: untouched", 0.5f, false},  {"-1.1 dBFS sine: untouched", 0.881f, false},
        {"-0.5 dBFS sine: limited", 0.944f, true}, {"+6 dBFS sine: limited", 2.0f, true},
        {"+40 dBFS sine: limited", 100.0f, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new limiter for each row keeps gain reduction from carrying over into the next.
        Limiter limiter(48000);
        auto in = Sine(997, 0.5, 48000, 2, row.amplitude);
        auto out = in;
        // Process works in place and takes frames, not samples, hence the copy and the division by
        // two channels.
        limiter.Process(out.data(), static_cast<int>(out.size() / 2), 2);
        if (!row.touched) {
            EXPECT_EQ(out, in);
            EXPECT_EQ(limiter.GainReductionDb(), 0);
            continue;
        }
        EXPECT_LT(peakOf(out), 0.9886f);  // below the -0.1 dBFS ceiling
        EXPECT_GT(limiter.GainReductionDb(), 0);
        // Still the same tone at nearly the ceiling's level, not a clipped square.
        EXPECT_GT(Rms(out, 2, 0, 4800), 0.6);
        // A sine peaking at 0.9886 has an RMS of 0.9886 / sqrt(2), about 0.699; a square wave at
        // that peak would measure about 0.99.
        EXPECT_LT(Rms(out, 2, 0, 4800), 0.71);
    }
}

TEST(Limiter, ReleasesAfterALoudBurstAndCleansNonFiniteValues) {
    Limiter limiter(48000);
    auto loud = Sine(997, 0.1, 48000, 1, 4.0f);
    limiter.Process(loud.data(), static_cast<int>(loud.size()), 1);
    // An amplitude of 4 is about 12 dB over full scale, so at least that much must be taken off at
    // the peaks.
    EXPECT_GT(limiter.TakePeakGainReductionDb(), 10);
    // Half a second later a quiet tone passes untouched again.
    auto gap = std::vector<float>(24000, 0.0f);
    limiter.Process(gap.data(), static_cast<int>(gap.size()), 1);
    // The result is dropped on purpose: taking the peak restarts the measurement, so the zero
    // expected below covers the quiet tone alone.
    limiter.TakePeakGainReductionDb();
    auto quiet = Sine(997, 0.1, 48000, 1, 0.25f);
    auto out = quiet;
    limiter.Process(out.data(), static_cast<int>(out.size()), 1);
    EXPECT_EQ(out, quiet);
    EXPECT_EQ(limiter.TakePeakGainReductionDb(), 0);
    std::vector<float> bad = {0.1f, std::nanf(""), INFINITY, -INFINITY, 0.1f};
    limiter.Process(bad.data(), static_cast<int>(bad.size()), 1);
    for (float v : bad)
        EXPECT_TRUE(std::isfinite(v));
}

// A quiet block passes without being walked frame by frame; the envelope
// it leaves must limit what follows exactly as one long block would.
TEST(Limiter, TheSameWhateverTheBlocksItIsGiven) {
    // Quiet, a loud burst, its release into quiet, and a burst again, in stereo.
    std::vector<float> in;
    for (float amplitude : {0.3f, 3.0f, 0.5f, 0.85f, 1.5f, 0.2f}) {
        auto part = Sine(997, 0.05, 48000, 2, amplitude);
        in.insert(in.end(), part.begin(), part.end());
    }
    in[9000] = std::nanf("");  // in a quiet stretch: cleaned either way
    Limiter whole(48000);
    auto expected = in;
    whole.Process(expected.data(), static_cast<int>(expected.size() / 2), 2);
    for (int blockFrames : {1, 7, 64, 480, 4096}) {
        SCOPED_TRACE(blockFrames);
        Limiter limiter(48000);
        auto out = in;
        const int frames = static_cast<int>(out.size() / 2);
        for (int at = 0; at < frames; at += blockFrames)
            limiter.Process(out.data() + 2 * at, std::min(blockFrames, frames - at), 2);
        EXPECT_EQ(out, expected);
    }
}

TEST(Limiter, CrowdedMixStaysInsideFullScaleOnTheMixer) {
    auto device = MemoryDevice();
    ASSERT_NE(device, nullptr);
    auto bytes = Encode(Sine(220, 1.0, 48000, 1, 0.5f), 1, 48000, platform::AudioFormat::Wave);
    auto clip = device->CreateClip(bytes, {platform::AudioFormat::Wave, false, false, "tone"});
    ASSERT_EQ(clip.error, "");
    std::vector<std::unique_ptr<platform::AudioVoice>> voices;
    // Starts `count` voices on the same clip and renders them together, then destroys them so that
    // the next call begins with no voices. The device, and its limiter with it, is kept between
    // calls.
    auto play = [&](int count) {
        for (int i = 0; i < count; ++i) {
            voices.push_back(device->CreateVoice());
            voices.back()->SetClip(clip.clip);
            voices.back()->Play();
        }
        auto out = device->Render(4800);
        voices.clear();
        return out;
    };
    auto one = play(1);
    EXPECT_EQ(device->TakePeakLimiterGainReductionDb(), 0);
    EXPECT_GT(peakOf(one), 0.2f);
    auto crowd = play(200);  // 200 in phase: 100 times full scale
    EXPECT_LT(peakOf(crowd), 1.0f);
    // One voice peaks above 0.2, so 200 in phase exceed 40 times full scale, about 32 dB, which
    // leaves 30 as a floor.
    EXPECT_GT(device->LimiterGainReductionDb(), 30);
}

}  // namespace
