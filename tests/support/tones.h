#pragma once
// Test signals: a sine, white and pink noise (seeded, so every run gets the
// same values), interleaved with the same signal in every channel, and their
// encoding into audio files.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/clip.h"

namespace testsupport {

// `secs` of a sine of `freqHz` at peak `amplitude`, sampled at `rate`.
std::vector<float> Sine(double freqHz, double secs, int rate, int channels = 1,
                        double amplitude = 0.5);
// Uniform white noise in [-amplitude, amplitude].
std::vector<float> WhiteNoise(double secs, int rate, int channels = 1, double amplitude = 0.5,
                              std::uint32_t seed = 1);
// Pink (-3 dB per octave) noise with peaks near `amplitude`.
std::vector<float> PinkNoise(double secs, int rate, int channels = 1, double amplitude = 0.5,
                             std::uint32_t seed = 1);

// The file bytes of `pcm` encoded as `format`; fails the running test (and
// returns nothing) when the encoder refuses.
std::vector<std::uint8_t> EncodeFile(const std::vector<float>& pcm, int channels, int rate,
                                     platform::AudioFormat format);
// The same, shared as clip sources take them.
platform::AudioBytes EncodeShared(const std::vector<float>& pcm, int channels, int rate,
                                  platform::AudioFormat format);

}  // namespace testsupport
