/*
 * Makes test signals as interleaved float samples and encodes them in memory. Each generator
 * computes one value per frame and copies it to every channel, so the channels are identical.
 * Noise is drawn from a seeded generator, which lets a test repeat a signal. Encoding errors are
 * reported to GoogleTest as test failures.
 */
#include "tests/support/tones.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace testsupport {

namespace {
std::size_t frameCount(double secs, int rate) {
    // The fraction is dropped: 0.5 s at 11025 Hz is 5512.5 and gives 5512 frames.
    return static_cast<std::size_t>(secs * rate);
}

// Spreads one value per frame over every channel.
std::vector<float> interleave(const std::vector<float>& mono, int channels) {
    auto n = static_cast<std::size_t>(channels);
    // Frames a, b on two channels become a, a, b, b.
    std::vector<float> out(mono.size() * n);
    for (std::size_t f = 0; f < mono.size(); ++f)
        for (std::size_t c = 0; c < n; ++c)
            out[f * n + c] = mono[f];
    return out;
}
}  // namespace

std::vector<float> Sine(double freqHz, double secs, int rate, int channels, double amplitude) {
    std::vector<float> mono(frameCount(secs, rate));
    // The phase starts at 0: for 1000 Hz at rate 8000, frame 2 is a quarter turn and reaches the
    // full amplitude.
    for (std::size_t f = 0; f < mono.size(); ++f)
        mono[f] = static_cast<float>(
            amplitude * std::sin(2 * std::numbers::pi * freqHz * static_cast<double>(f) / rate));
    return interleave(mono, channels);
}

std::vector<float> WhiteNoise(double secs, int rate, int channels, double amplitude,
                              std::uint32_t seed) {
    std::mt19937 gen(seed);
    // amplitude must not be negative, as the lower bound may not exceed the upper.
    std::uniform_real_distribution<double> draw(-amplitude, amplitude);
    std::vector<float> mono(frameCount(secs, rate));
    for (float& v : mono)
        v = static_cast<float>(draw(gen));
    return interleave(mono, channels);
}

std::vector<float> PinkNoise(double secs, int rate, int channels, double amplitude,
                             std::uint32_t seed) {
    // Paul Kellet's economy filter over white noise: within 0.5 dB of -3 dB per
    // octave across the audio band. Its output has an RMS near 1.7 and peaks
    // under about 8, hence the 1/8.
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> draw(-1, 1);
    double b0 = 0, b1 = 0, b2 = 0;
    std::vector<float> mono(frameCount(secs, rate));
    for (float& v : mono) {
        double white = draw(gen);
        b0 = 0.99765 * b0 + white * 0.0990460;
        b1 = 0.96300 * b1 + white * 0.2965164;
        b2 = 0.57000 * b2 + white * 1.0526913;
        double pink = b0 + b1 + b2 + white * 0.1848;
        // Clamping before scaling keeps samples within amplitude: a filter value of 12 gives 1.5,
        // cut to 1, while 4 at amplitude 0.5 gives 0.25.
        v = static_cast<float>(std::clamp(pink / 8, -1.0, 1.0) * amplitude);
    }
    return interleave(mono, channels);
}

std::vector<std::uint8_t> EncodeFile(const std::vector<float>& pcm, int channels, int rate,
                                     platform::AudioFormat format) {
    platform::EncodedAudio encoded = platform::EncodeAudio(pcm, channels, rate, format);
    // An error fails the test but does not stop it; whatever bytes there are still go back.
    EXPECT_EQ(encoded.error, "");
    return encoded.bytes;
}

platform::AudioBytes EncodeShared(const std::vector<float>& pcm, int channels, int rate,
                                  platform::AudioFormat format) {
    platform::EncodedAudio encoded = platform::EncodeAudio(pcm, channels, rate, format);
    // Unlike EncodeFile, an error gives null here, so callers must check before dereferencing.
    if (!encoded.error.empty()) {
        ADD_FAILURE() << encoded.error;
        return nullptr;
    }
    return std::make_shared<const std::vector<std::uint8_t>>(std::move(encoded.bytes));
}

}  // namespace testsupport
