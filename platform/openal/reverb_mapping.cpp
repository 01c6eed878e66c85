/*
 * Turns reverb levels in millibels and per cents into clamped linear gains, with pure functions
 * that share no state. The slot's maximum level is split between two of them: toEaxReverb makes it
 * the effect's late gain, and sendGain gives each voice its level relative to it.
 */
#include "platform/openal/reverb_mapping.h"

#include <algorithm>
#include <cmath>

namespace platform {

float MillibelsToGain(float mb) {
    return std::pow(10.0f, mb / 2000.0f);
}

namespace openal {

namespace {

// The limits of AL_EAXREVERB_* (efx.h), written out so this file needs no OpenAL header.
constexpr float kMaxLateReverbLevelMb = 2000;  // AL_EAXREVERB_MAX_LATE_REVERB_GAIN = 10

float percent(float p) {
    return std::clamp(p / 100.0f, 0.0f, 1.0f);
}
float gainOf(float mb, float maxGain) {
    return std::clamp(MillibelsToGain(mb), 0.0f, maxGain);
}

}  // namespace

EaxReverb toEaxReverb(const ReverbParams& p) {
    EaxReverb r{};
    r.density = percent(p.densityPercent);
    r.diffusion = percent(p.diffusionPercent);
    r.gain = gainOf(p.roomMb, 1.0f);
    r.gainHf = gainOf(p.roomHfMb, 1.0f);
    r.gainLf = gainOf(p.roomLfMb, 1.0f);
    r.decayTimeSecs = std::clamp(p.decayTimeSecs, 0.1f, 20.0f);
    r.decayHfRatio = std::clamp(p.decayHfRatio, 0.1f, 2.0f);
    r.reflectionsGain = gainOf(p.reflectionsLevelMb, 3.16f);
    r.reflectionsDelaySecs = std::clamp(p.reflectionsDelaySecs, 0.0f, 0.3f);
    r.lateReverbGain = gainOf(std::min(p.maxReverbLevelMb, kMaxLateReverbLevelMb), 10.0f);
    r.lateReverbDelaySecs = std::clamp(p.reverbDelaySecs, 0.0f, 0.1f);
    r.hfReferenceHz = std::clamp(p.hfReferenceHz, 1000.0f, 20000.0f);
    return r;
}

float sendGain(const ReverbParams& params, float levelMb) {
    // Must be capped as toEaxReverb caps it, so that send gain times late gain gives back the
    // voice's level: for levelMb 0 and a maximum of 2000, 0.1 * 10 = 1.
    float top = std::min(params.maxReverbLevelMb, kMaxLateReverbLevelMb);
    return std::clamp(MillibelsToGain(levelMb - top), 0.0f, 1.0f);
}

float dryGain(const ReverbParams& params) {
    return gainOf(params.dryLevelMb, 1.0f);
}

}  // namespace openal
}  // namespace platform
