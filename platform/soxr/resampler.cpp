// libsoxr behind platform/resampler.h: its very-high-quality preset, one
// thread, interleaved 32-bit floats in and out.

#include "platform/resampler.h"

#include <soxr.h>

namespace platform {

// Refuses non-positive arguments before libsoxr sees them; on every failure the result is null,
// and the reason is written only when `error` is given.
std::unique_ptr<Resampler> Resampler::Create(int channels, int inRate, int outRate,
                                             std::string* error) {
    if (channels <= 0 || inRate <= 0 || outRate <= 0) {
        if (error) *error = "no channels or no rate";
        return nullptr;
    }
    soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
    // On the caller's thread: the decoding workers are the threads.
    soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_error_t failed = nullptr;
    soxr_t state = soxr_create(inRate, outRate, static_cast<unsigned>(channels), &failed, &io,
                               &quality, &runtime);
    if (!state) {
        if (error) *error = failed ? failed : "could not make a resampler";
        return nullptr;
    }
    // The new object takes over `state`, which its destructor hands to soxr_delete.
    return std::unique_ptr<Resampler>(new Resampler(state, channels));
}

Resampler::~Resampler() {
    soxr_delete(static_cast<soxr_t>(state));
}

std::size_t Resampler::Process(const float* in, std::size_t inFrames, std::size_t& taken,
                               float* out, std::size_t outFrames) {
    std::size_t done = 0;
    taken = 0;
    // Lengths count frames, not floats: 480 stereo frames are 960 interleaved floats. A null `in`
    // tells libsoxr the input has ended, so repeated calls drain the samples its filter still
    // holds.
    soxr_process(static_cast<soxr_t>(state), in, in ? inFrames : 0, &taken, out, outFrames, &done);
    return done;
}

void Resampler::Reset() {
    // Drops buffered signal and the end-of-input state but keeps rates and channels, so an
    // unrelated stream can follow.
    soxr_clear(static_cast<soxr_t>(state));
}

}  // namespace platform
