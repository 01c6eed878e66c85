#include "platform/openal/limiter.h"

#include <algorithm>
#include <cmath>

namespace platform::openal {

namespace {

float dbToGain(float db) {
    return std::pow(10.0f, db / 20);
}

// Gain for a peak level `envelope` above the knee: the output level is
// knee + width * tanh(over / width), which leaves the knee with slope 1 and
// approaches the ceiling.
float kneeGain(float envelope) {
    const float width = Limiter::kCeilingDb - Limiter::kKneeDb;
    float levelDb = 20 * std::log10(envelope);
    float outDb = Limiter::kKneeDb + width * std::tanh((levelDb - Limiter::kKneeDb) / width);
    return dbToGain(outDb - levelDb);
}

// The block's peak (the largest value in size) when every value is finite
// and at most `knee` in size; else -1 (NaN fails the test too). Branch-free,
// so the loop vectorises.
float quietPeak(const float* samples, std::ptrdiff_t count, float knee) {
    float peak = 0;
    bool loud = false;
    for (std::ptrdiff_t i = 0; i < count; ++i) {
        const float size = std::abs(samples[i]);
        loud |= !(size <= knee);
        peak = std::max(peak, size);
    }
    return loud ? -1 : peak;
}

}  // namespace

void Limiter::SetSampleRate(int sampleRate) {
    releaseCoef = std::exp(-1.0f / (kReleaseSecs * static_cast<float>(std::max(sampleRate, 1))));
}

void Limiter::Process(float* samples, int frames, int channels) {
    static const float knee = dbToGain(kKneeDb);
    // While the envelope falls, the gain worked out for a slightly higher one
    // (at most kReuseDb above) is kept: a touch more reduction, never less.
    static const float reuse = dbToGain(-kReuseDb);
    float lowestGain = 1;
    const float quiet =
        envelope <= knee ? quietPeak(samples, static_cast<std::ptrdiff_t>(frames) * channels, knee)
                         : -1;
    if (quiet >= 0) {
        // Nothing reaches the knee: the block passes as it is. While the
        // envelope stays at or under the knee its exact value changes
        // nothing (the next peak over the knee sets it outright), so it
        // takes a bound of it: still under the knee, never below the follower.
        envelope = std::max(quiet, envelope * std::pow(releaseCoef, static_cast<float>(frames)));
    } else {
        for (int f = 0; f < frames; ++f) {
            float* frame = samples + static_cast<std::ptrdiff_t>(f) * channels;
            float peak = 0;
            for (int c = 0; c < channels; ++c) {
                if (!std::isfinite(frame[c])) frame[c] = 0;
                peak = std::max(peak, std::abs(frame[c]));
            }
            envelope = std::max(peak, envelope * releaseCoef);
            if (envelope <= knee) continue;
            if (envelope > gainEnvelope || envelope < gainEnvelope * reuse) {
                gainEnvelope = envelope;
                envelopeGain = kneeGain(envelope);
            }
            float gain = envelopeGain;
            lowestGain = std::min(lowestGain, gain);
            for (int c = 0; c < channels; ++c)
                frame[c] *= gain;
        }
    }
    if (envelope < 1e-9f) envelope = 0;  // no denormals in the quiet
    float reductionDb = lowestGain < 1 ? -20 * std::log10(lowestGain) : 0.0f;
    lastReductionDb.store(reductionDb, std::memory_order_relaxed);
    float peakSoFar = peakReductionDb.load(std::memory_order_relaxed);
    while (reductionDb > peakSoFar &&
           !peakReductionDb.compare_exchange_weak(peakSoFar, reductionDb)) {
    }
}

}  // namespace platform::openal
