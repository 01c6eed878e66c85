// Clips at another rate than the mixer's are converted once, as they are
// decoded: a 44.1 kHz tone played on the 48 kHz mixer keeps its spectrum
// clean (no images or aliases of the tone), its timing and its length, on the
// memory output and on the speakers alike.

#include <gtest/gtest.h>

#include <complex>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "platform/resampler.h"
#include "platform/sdl/audio_output.h"
#include "tests/platform/audio_fixtures.h"
#include "tests/support/pump.h"
#include "tests/support/scoped_env.h"
#include "tests/support/scratch_dir.h"

using namespace audio_test;

namespace {

constexpr int kMixRate = 48000;
constexpr int kClipRate = 44100;

// In-place radix-2 transform; a.size() must be a power of two.
void fft(std::vector<std::complex<double>>& a) {
    const std::size_t n = a.size();
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
        std::complex<double> w = std::polar(1.0, -2 * std::numbers::pi / static_cast<double>(len));
        for (std::size_t i = 0; i < n; i += len) {
            std::complex<double> wk = 1;
            for (std::size_t k = 0; k < len / 2; ++k, wk *= w) {
                auto u = a[i + k], v = a[i + k + len / 2] * wk;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
        }
    }
}

// Strongest component of channel `channel` of `pcm` more than 50 Hz away from
// `toneHz`, in dB against the tone (a 4-term Blackman-Harris window, whose
// side lobes lie 92 dB down, over 16384 frames from `fromFrame`).
double spuriousDbc(const std::vector<float>& pcm, int channels, int channel, std::size_t fromFrame,
                   double toneHz) {
    constexpr std::size_t n = 16384;
    std::vector<std::complex<double>> a(n);
    for (std::size_t i = 0; i < n; ++i) {
        double x = 2 * std::numbers::pi * static_cast<double>(i) / (n - 1);
        double w =
            0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2 * x) - 0.01168 * std::cos(3 * x);
        a[i] = w * pcm[(fromFrame + i) * channels + channel];
    }
    fft(a);
    const double binHz = static_cast<double>(kMixRate) / n;
    double tone = 0, spurious = 0;
    for (std::size_t k = 1; k < n / 2; ++k) {
        double m = std::abs(a[k]), hz = static_cast<double>(k) * binHz;
        if (std::abs(hz - toneHz) <= 50)
            tone = std::max(tone, m);
        else
            spurious = std::max(spurious, m);
    }
    return Db(spurious / tone);
}

struct SpurRow {
    const char* name;
    double toneHz;
    bool spatial;
    int channels;
    bool stream;
};

// Tones near the top of the band: 19 kHz is 86 % of the clip's Nyquist
// frequency, where a short filter lets its images through.
const SpurRow kSpurRows[] = {
    {"6 kHz, placed mono voice", 6000, true, 1, false},
    {"6 kHz, unspatialised stereo voice", 6000, false, 2, false},
    {"6 kHz, streamed stereo voice", 6000, false, 2, true},
    {"15 kHz, placed mono voice", 15000, true, 1, false},
    {"15 kHz, unspatialised stereo voice", 15000, false, 2, false},
    {"15 kHz, streamed stereo voice", 15000, false, 2, true},
    {"19 kHz, placed mono voice", 19000, true, 1, false},
    {"19 kHz, unspatialised stereo voice", 19000, false, 2, false},
    {"19 kHz, streamed stereo voice", 19000, false, 2, true},
};

std::unique_ptr<platform::AudioVoice> playTone(platform::AudioDevice& device, const SpurRow& row,
                                               double secs) {
    auto bytes = Encode(Sine(row.toneHz, secs, kClipRate, row.channels, 0.5f), row.channels,
                        kClipRate, platform::AudioFormat::Wave);
    platform::ClipOptions options;
    options.format = platform::AudioFormat::Wave;
    options.spatial = row.spatial;
    options.stream = row.stream;
    options.name = "tone.wav";
    auto clip = device.CreateClip(bytes, options);
    EXPECT_EQ(clip.error, "");
    if (!clip.clip) return nullptr;
    EXPECT_EQ(clip.clip->SampleRate(), device.SampleRate()) << "made at the mixer's rate";
    auto voice = device.CreateVoice();
    voice->SetClip(clip.clip);
    voice->SetSpatial(row.spatial);
    voice->SetPosition({0, 0, 1});
    voice->Play();
    return voice;
}

TEST(Resampling, TonesAtTheContentRateStayCleanOnTheMixer) {
    auto device = MemoryDevice();
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(device->SampleRate(), kMixRate);
    for (const SpurRow& row : kSpurRows) {
        SCOPED_TRACE(row.name);
        auto voice = playTone(*device, row, 1.0);
        ASSERT_NE(voice, nullptr);
        auto out = device->Render(kMixRate / 2);
        ASSERT_GT(Rms(out, 2, 0, 4096, 4096 + 16384), 0.05);
        const double spurs = spuriousDbc(out, 2, 0, 4096, row.toneHz);
        RecordProperty(row.name, std::to_string(spurs) + " dBc");
        EXPECT_LT(spurs, -70);
        voice->Stop();
    }
}

// The same conversion heard through the system output: SDL's disk driver
// writes what the audio thread mixed while the stream was topped up on the
// device's decoding workers.
TEST(Resampling, TonesStayCleanOnTheSpeakers) {
    testsupport::ScratchDir dir;
    auto file = dir / "disk-audio.raw";
    // SDL's disk driver for this test only (the tests run with its dummy one).
    testsupport::ScopedEnv env{{"SDL_AUDIODRIVER", "disk"},
                               {"SDL_DISKAUDIOFILE", file.string().c_str()}};
    struct DiskOutput {
        DiskOutput() { platform::SetSystemAudioOutput(platform::sdl::OpenAudioOutput); }
        ~DiskOutput() { platform::SetSystemAudioOutput(nullptr); }
    } disk;
    const SpurRow rows[] = {kSpurRows[0], kSpurRows[2], kSpurRows[8]};
    for (const SpurRow& row : rows) {
        SCOPED_TRACE(row.name);
        int rate = 0;
        {
            auto device = platform::AudioDevice::Open({});
            ASSERT_NE(device, nullptr);
            ASSERT_EQ(device->OutputDriver(), "disk");
            rate = device->SampleRate();
            auto voice = playTone(*device, row, 0.8);
            ASSERT_NE(voice, nullptr);
            // The main thread hands the stream its blocks as the player's frames do.
            ASSERT_TRUE(testsupport::PollUntil(
                [&] {
                    device->Update();
                    return !voice->IsPlaying();
                },
                20));
        }
        const std::vector<float> written = ReadFloatFile(file);
        ASSERT_EQ(rate, kMixRate);
        std::size_t first = 0;
        while (first < written.size() / 2 && std::fabs(written[first * 2]) < 1e-3f)
            ++first;
        ASSERT_LT((first + 4096 + 16384) * 2, written.size()) << "too little was played";
        EXPECT_GT(Rms(written, 2, 0, first + 4096, first + 4096 + 16384), 0.05);
        EXPECT_LT(spuriousDbc(written, 2, 0, first + 4096, row.toneHz), -70);
    }
}

// A converted clip keeps its timing and its length: a click a quarter of a
// second in sounds a quarter of a second after the voice starts, and the
// clip's length is the file's at the mixer's rate.
TEST(Resampling, AConvertedClipKeepsItsTimingAndLength) {
    auto device = MemoryDevice();
    ASSERT_NE(device, nullptr);
    for (bool stream : {false, true}) {
        SCOPED_TRACE(stream ? "streamed" : "whole");
        std::vector<float> pcm(kClipRate / 2);
        pcm[kClipRate / 4] = 0.9f;
        auto bytes = Encode(pcm, 1, kClipRate, platform::AudioFormat::Wave);
        auto clip =
            device->CreateClip(bytes, {platform::AudioFormat::Wave, false, stream, "click.wav"})
                .clip;
        ASSERT_NE(clip, nullptr);
        EXPECT_EQ(clip->LengthSamples(),
                  platform::ResampledFrames(kClipRate / 2, kClipRate, kMixRate));
        EXPECT_EQ(clip->LengthSamples(), kMixRate / 2);
        auto voice = device->CreateVoice();
        voice->SetClip(clip);
        voice->Play();
        auto out = device->Render(kMixRate / 2);
        std::size_t loudest = 0;
        for (std::size_t f = 0; f < out.size() / 2; ++f)
            if (std::fabs(out[f * 2]) > std::fabs(out[loudest * 2])) loudest = f;
        EXPECT_NEAR(static_cast<double>(loudest), kMixRate / 4.0, 1.0);
    }
}

TEST(Resampling, ResampledLengthsRoundToTheNearestFrame) {
    struct Row {
        std::int64_t frames;
        int in, out;
        std::int64_t expected;
    } rows[] = {
        {44100, 44100, 48000, 48000}, {1, 44100, 48000, 1},      {0, 44100, 48000, 0},
        {22050, 22050, 48000, 48000}, {1000, 48000, 44100, 919}, {7, 48000, 48000, 7},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.frames) + " frames, " + std::to_string(r.in) + " to " +
                     std::to_string(r.out));
        EXPECT_EQ(platform::ResampledFrames(r.frames, r.in, r.out), r.expected);
    }
}

}  // namespace
