#pragma once
// The master limiter on the mixed output: keeps the float mix inside full
// scale however many voices add up, and leaves it untouched below -1 dBFS.
//
// A peak follower with instant attack and a 60 ms release drives a soft
// knee: at or below the knee (-1 dBFS) the gain is exactly 1; above it the
// output level bends smoothly towards the ceiling (-0.1 dBFS) and never
// reaches it. No look-ahead, so it adds no latency. Owned by the mixer and
// run by whichever thread renders; it never allocates. GainReductionDb() may
// be read from any thread.

#include <atomic>

namespace platform::openal {

class Limiter {
public:
    static constexpr float kKneeDb = -1.0f;
    static constexpr float kCeilingDb = -0.1f;
    static constexpr float kReleaseSecs = 0.06f;
    // How far the envelope falls before the gain is worked out again.
    static constexpr float kReuseDb = 0.02f;

    explicit Limiter(int sampleRate = 48000) { SetSampleRate(sampleRate); }
    void SetSampleRate(int sampleRate);

    // Limits `frames` interleaved frames of `channels` in place. Values that
    // are not finite become 0.
    void Process(float* samples, int frames, int channels);

    // The largest gain reduction of the last Process call, in dB (0 when
    // it left the block untouched).
    float GainReductionDb() const { return lastReductionDb.load(std::memory_order_relaxed); }
    // The largest gain reduction since the last call of this, in dB.
    float TakePeakGainReductionDb() { return peakReductionDb.exchange(0); }

private:
    float envelope = 0;      // peak follower, linear
    float gainEnvelope = 0;  // the envelope envelopeGain was worked out for
    float envelopeGain = 1;
    float releaseCoef = 0;  // per frame
    std::atomic<float> lastReductionDb{0};
    std::atomic<float> peakReductionDb{0};
};

}  // namespace platform::openal
