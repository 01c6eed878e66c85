#pragma once
// PCM conversions shared by whole and streamed clips.

#include <algorithm>
#include <cstdint>

namespace platform::openal {

// -1..1 to 16 bits, saturating and truncating toward zero (at most one step
// off, and the loops over it vectorise).
inline std::int16_t toPcm16(float v) {
    return static_cast<std::int16_t>(std::clamp(v, -1.0f, 1.0f) * 32767.0f);
}
// Channels a clip plays with: 1 for spatial clips (mixed down), else at most 2.
int playedChannels(int sourceChannels, bool spatial);
// Interleaved floats of `inChannels` to interleaved 16-bit PCM of `outChannels`
// (1: the mean of all channels; 2: front left and right).
void convertFrames(const float* in, int inChannels, int outChannels, std::int64_t frames,
                   std::int16_t* out);
// The same channel mapping, staying in floats (in == out channels copies).
void mixFrames(const float* in, int inChannels, int outChannels, std::int64_t frames, float* out);
// The OpenAL buffer format of 16-bit PCM with 1 or 2 channels.
int alFormatFor(int channels);
// The OpenAL buffer format of 32-bit float PCM with 1 or 2 channels.
int alFloatFormatFor(int channels);

}  // namespace platform::openal
