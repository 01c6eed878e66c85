// Clips at another rate than the mixer's: a 44.1 kHz tone played on the
// 48 kHz mixer keeps its spectrum clean (no images or aliases of the tone).

#include <gtest/gtest.h>

#include <complex>

#include "tests/platform/audio_fixtures.h"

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

TEST(Resampling, ToneAtTheContentRateStaysCleanOnTheMixer) {
    struct Row {
        const char* name;
        bool spatial;
        int channels;
    } rows[] = {
        {"placed mono voice", true, 1},
        {"unspatialised stereo voice", false, 2},
    };
    auto device = MemoryDevice();
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(device->SampleRate(), kMixRate);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto bytes = Encode(Sine(6000, 1.0, kClipRate, row.channels, 0.5f), row.channels, kClipRate,
                            platform::AudioFormat::Wave);
        platform::ClipOptions options;
        options.format = platform::AudioFormat::Wave;
        options.spatial = row.spatial;
        options.name = "6k.wav";
        auto clip = device->CreateClip(bytes, options);
        ASSERT_EQ(clip.error, "");
        auto voice = device->CreateVoice();
        voice->SetClip(clip.clip);
        voice->SetSpatial(row.spatial);
        voice->SetPosition({0, 0, 1});
        voice->Play();
        auto out = device->Render(kMixRate / 2);
        ASSERT_GT(Rms(out, 2, 0, 4096, 4096 + 16384), 0.05);
        EXPECT_LT(spuriousDbc(out, 2, 0, 4096, 6000), -70);
        voice->Stop();
    }
}

}  // namespace
