#pragma once
// The mapping from an I3DL2 reverb description to OpenAL's EAX reverb effect,
// kept free of OpenAL types so tests can check it with a table.

#include "platform/audio.h"

namespace platform::openal {

// EAX reverb parameters as AL_EAXREVERB_* takes them (linear gains, ratios 0..1).
struct EaxReverb {
    float density, diffusion;
    float gain, gainHf, gainLf;
    float decayTimeSecs, decayHfRatio;
    float reflectionsGain, reflectionsDelaySecs;
    float lateReverbGain, lateReverbDelaySecs;
    float hfReferenceHz;
};

// Millibels become 10^(mB / 2000), per cent becomes / 100; every value is
// clamped to the range OpenAL accepts for it.
EaxReverb toEaxReverb(const ReverbParams& params);

// Gain of the send filter of a voice sending at `levelMb` to a slot rendering
// `params`: the level below the slot's maximum, as a gain in 0..1.
float sendGain(const ReverbParams& params, float levelMb);

// Direct-path gain of a voice sending to a slot rendering `params` (DryLevel), 0..1.
float dryGain(const ReverbParams& params);

}  // namespace platform::openal
