/*
 * Makes, encodes, renders and measures sound for the audio tests. PCM is interleaved throughout:
 * channel c of frame f sits at f * channels + c, so the channel count given to Encode or Rms must
 * be the one the buffer was made with.
 */
#pragma once
// Test helpers: synthesised PCM, encoded fixtures, a memory-rendered device
// and level measurements.

#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <vector>

#include "platform/audio.h"
#include "platform/clip.h"

namespace audio_test {

// Interleaved sine of `freqHz` at `amplitude`, the same in every channel.
inline std::vector<float> Sine(double freqHz, double secs, int rate, int channels = 1,
                               float amplitude = 0.5f) {
    // The cast drops a partial frame: 0.01 s at 22050 Hz is 220.5 and gives 220.
    auto frames = static_cast<std::size_t>(secs * rate);
    std::vector<float> out(frames * channels);
    for (std::size_t f = 0; f < frames; ++f) {
        auto v = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * freqHz * f / rate));
        for (int c = 0; c < channels; ++c)
            out[f * channels + c] = v;
    }
    return out;
}

inline platform::AudioBytes Encode(const std::vector<float>& pcm, int channels, int rate,
                                   platform::AudioFormat format) {
    platform::EncodedAudio enc = platform::EncodeAudio(pcm, channels, rate, format);
    // An encoder error becomes a null pointer, which the caller has to check.
    if (!enc.error.empty()) return nullptr;
    return std::make_shared<const std::vector<std::uint8_t>>(std::move(enc.bytes));
}

inline std::unique_ptr<platform::AudioDevice>
MemoryDevice(platform::SpeakerMode mode = platform::SpeakerMode::Stereo) {
    platform::AudioDeviceOptions options;
    options.output = platform::OutputKind::Memory;
    options.speakerMode = mode;
    return platform::AudioDevice::Open(options);
}

// RMS of one channel of interleaved `pcm` over frames [from, to).
inline double Rms(const std::vector<float>& pcm, int channels, int channel, std::size_t from = 0,
                  std::size_t to = SIZE_MAX) {
    std::size_t frames = pcm.size() / channels;
    // Cuts the SIZE_MAX default down to the real length, counted in frames: 8 stereo samples are
    // 4.
    to = std::min(to, frames);
    // An empty range counts as silence and avoids dividing by zero.
    if (to <= from) return 0;
    double sum = 0;
    for (std::size_t f = from; f < to; ++f) {
        double v = pcm[f * channels + channel];
        sum += v * v;
    }
    return std::sqrt(sum / static_cast<double>(to - from));
}

inline double Db(double ratio) {
    // The floor keeps silence finite, at -240 dB; a ratio of 0.5 gives about -6 dB.
    return 20 * std::log10(std::max(ratio, 1e-12));
}

}  // namespace audio_test
