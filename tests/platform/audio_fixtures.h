#pragma once
// Test helpers: encoded fixtures, a memory-rendered device and level
// measurements.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <numbers>
#include <vector>

#include "platform/audio.h"
#include "platform/clip.h"
#include "tests/support/tones.h"

namespace audio_test {

using testsupport::Sine;

inline platform::AudioBytes Encode(const std::vector<float>& pcm, int channels, int rate,
                                   platform::AudioFormat format) {
    return testsupport::EncodeShared(pcm, channels, rate, format);
}

inline std::unique_ptr<platform::AudioDevice>
MemoryDevice(platform::SpeakerMode mode = platform::SpeakerMode::Stereo) {
    platform::AudioDeviceOptions options;
    options.output = platform::OutputKind::Memory;
    options.speakerMode = mode;
    return platform::AudioDevice::Open(options);
}

// The 32-bit float samples SDL's disk driver wrote to `file`, as they are
// (interleaved); a partial last sample is left out.
inline std::vector<float> ReadFloatFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<char> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<float> samples(raw.size() / sizeof(float));
    std::memcpy(samples.data(), raw.data(), samples.size() * sizeof(float));
    return samples;
}

// RMS of one channel of interleaved `pcm` over frames [from, to).
inline double Rms(const std::vector<float>& pcm, int channels, int channel, std::size_t from = 0,
                  std::size_t to = SIZE_MAX) {
    std::size_t frames = pcm.size() / channels;
    to = std::min(to, frames);
    // An empty range, such as one starting at 4096 in a buffer of 4000 frames, counts as silence
    // instead of dividing by zero.
    if (to <= from) return 0;
    double sum = 0;
    for (std::size_t f = from; f < to; ++f) {
        double v = pcm[f * channels + channel];
        sum += v * v;
    }
    return std::sqrt(sum / static_cast<double>(to - from));
}

inline double Db(double ratio) {
    // The floor keeps silence finite: a ratio of 0 gives -240 dB.
    return 20 * std::log10(std::max(ratio, 1e-12));
}

}  // namespace audio_test
