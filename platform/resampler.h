#pragma once
// Sample-rate conversion of interleaved float audio, block by block, at very
// high quality (a linear-phase filter that keeps images and aliases far
// below anything 16-bit audio can show). Any thread may use its own
// resampler; one resampler is not shared between threads.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

class Resampler {
public:
    // A resampler of `channels` interleaved channels from `inRate` to
    // `outRate` hertz; null, with the library's reason in `error`, when it
    // cannot be made.
    static std::unique_ptr<Resampler> Create(int channels, int inRate, int outRate,
                                             std::string* error = nullptr);
    ~Resampler();
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    // Takes up to `inFrames` frames of `in` (setting `taken`) and writes up to
    // `outFrames` frames to `out`; returns the frames written. The output
    // lines up with the input from its first frame (the filter's delay is
    // taken out). With `in` null the input has ended: what the filter still
    // holds comes out, and 0 once it is all out.
    std::size_t Process(const float* in, std::size_t inFrames, std::size_t& taken, float* out,
                        std::size_t outFrames);
    // Forgets the signal so far, ready for a new one (a seek).
    void Reset();
    int Channels() const { return channels; }

private:
    Resampler(void* library, int channelCount) : state(library), channels(channelCount) {}
    void* state;  // the library's resampler
    int channels;
};

// The length at `outRate` of `frames` frames at `inRate`, rounded to the
// nearest frame: what a clip holds once converted. Pure.
inline std::int64_t ResampledFrames(std::int64_t frames, int inRate, int outRate) {
    if (inRate <= 0 || outRate <= 0 || inRate == outRate) return frames;
    return (frames * outRate + inRate / 2) / inRate;
}

}  // namespace platform
