#pragma once
// The baseline of the voice benchmarks: OpenAL Soft alone, on its loopback
// device, playing `count` 3D sources of a 330 Hz tone spread around
// the listener, each sending to one of four shared EAX reverb slots (decay
// 1, 2, 3 and 4 s) through a send filter whose gain follows its distance.
// The effect settings are the ones our layer derives from the same presets.

#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/efx.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/audio.h"
#include "platform/openal/reverb_mapping.h"

namespace bench {

constexpr int kReverbPresets = 4;

// `secs` of a 330 Hz sine at 0.3 of full scale, mono.
inline std::vector<float> tone(int rate, double secs) {
    std::vector<float> pcm(static_cast<std::size_t>(rate * secs));
    for (std::size_t f = 0; f < pcm.size(); ++f)
        pcm[f] = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 330 * f / rate));
    return pcm;
}

// Where voice `v` stands: the golden angle apart, 1 to 10 m away.
inline float angleFor(int v) {
    return static_cast<float>(v) * 2.399963f;
}
inline float distanceFor(int v) {
    return 1.0f + static_cast<float>(v % 10);
}

// The resampler our mixer gives every source (the longest sinc one), so the
// baseline resamples 44.1 kHz clips the same way; -1: the library's default.
inline int sameResampler() {
    if (!alIsExtensionPresent("AL_SOFT_source_resampler")) return -1;
    const ALint count = alGetInteger(AL_NUM_RESAMPLERS_SOFT);
    for (const char* want : {"23rd order Sinc", "11th order Sinc"})
        for (ALint i = 0; i < count; ++i)
            if (const ALchar* name = alGetStringiSOFT(AL_RESAMPLER_NAME_SOFT, i);
                name && std::string_view(name) == want)
                return static_cast<int>(i);
    return -1;
}

struct BareOpenALRig {
    ALCdevice* device = alcLoopbackOpenDeviceSOFT(nullptr);
    ALCcontext* context = nullptr;
    ALuint buffer = 0, filter = 0;
    ALuint slots[kReverbPresets] = {}, effects[kReverbPresets] = {};
    std::vector<ALuint> sources;

    // `count` sources on a mixer at `rate`, playing a tone recorded at
    // `clipRate` (0: the mixer's rate); looping unless `churn`, where the
    // caller restarts them.
    BareOpenALRig(int count, int rate, int clipRate = 0, bool churn = false)
        : sources(static_cast<std::size_t>(count)) {
        if (clipRate == 0) clipRate = rate;
        ALCint attrs[] = {ALC_FORMAT_CHANNELS_SOFT,
                          ALC_STEREO_SOFT,
                          ALC_FORMAT_TYPE_SOFT,
                          ALC_FLOAT_SOFT,
                          ALC_FREQUENCY,
                          rate,
                          ALC_MONO_SOURCES,
                          512,
                          ALC_MAX_AUXILIARY_SENDS,
                          1,
                          ALC_HRTF_SOFT,
                          ALC_FALSE,
                          0};
        context = alcCreateContext(device, attrs);
        alcMakeContextCurrent(context);
        std::vector<float> pcm = tone(clipRate, 2.0);
        std::vector<std::int16_t> pcm16(pcm.size());
        for (std::size_t i = 0; i < pcm.size(); ++i)
            pcm16[i] = static_cast<std::int16_t>(pcm[i] * 32767);
        alGenBuffers(1, &buffer);
        alBufferData(buffer, AL_FORMAT_MONO16, pcm16.data(), static_cast<ALsizei>(pcm16.size() * 2),
                     clipRate);
        alGenAuxiliaryEffectSlots(kReverbPresets, slots);
        alGenEffects(kReverbPresets, effects);
        for (int p = 0; p < kReverbPresets; ++p)
            makeSlot(p);
        alGenFilters(1, &filter);
        alFilteri(filter, AL_FILTER_TYPE, AL_FILTER_LOWPASS);
        alGenSources(count, sources.data());
        looping = !churn;
        resampler = sameResampler();
        for (int v = 0; v < count; ++v)
            startSource(v);
    }
    bool looping = true;
    int resampler = -1;
    BareOpenALRig(const BareOpenALRig&) = delete;
    BareOpenALRig& operator=(const BareOpenALRig&) = delete;

    void makeSlot(int p) {
        platform::ReverbParams params;
        params.decayTimeSecs = 1.0f + static_cast<float>(p);
        platform::openal::EaxReverb r = platform::openal::toEaxReverb(params);
        const std::pair<ALenum, float> values[] = {
            {AL_EAXREVERB_DENSITY, r.density},
            {AL_EAXREVERB_DIFFUSION, r.diffusion},
            {AL_EAXREVERB_GAIN, r.gain},
            {AL_EAXREVERB_GAINHF, r.gainHf},
            {AL_EAXREVERB_GAINLF, r.gainLf},
            {AL_EAXREVERB_DECAY_TIME, r.decayTimeSecs},
            {AL_EAXREVERB_DECAY_HFRATIO, r.decayHfRatio},
            {AL_EAXREVERB_REFLECTIONS_GAIN, r.reflectionsGain},
            {AL_EAXREVERB_REFLECTIONS_DELAY, r.reflectionsDelaySecs},
            {AL_EAXREVERB_LATE_REVERB_GAIN, r.lateReverbGain},
            {AL_EAXREVERB_LATE_REVERB_DELAY, r.lateReverbDelaySecs},
            {AL_EAXREVERB_HFREFERENCE, r.hfReferenceHz}};
        alEffecti(effects[p], AL_EFFECT_TYPE, AL_EFFECT_EAXREVERB);
        for (auto [param, value] : values)
            alEffectf(effects[p], param, value);
        alAuxiliaryEffectSloti(slots[p], AL_EFFECTSLOT_AUXILIARY_SEND_AUTO, AL_FALSE);
        alAuxiliaryEffectSloti(slots[p], AL_EFFECTSLOT_EFFECT, static_cast<ALint>(effects[p]));
    }
    // Starts source `v` at the place of voice number `placement` (default: v).
    void startSource(int v, int placement = -1) {
        ALuint s = sources[static_cast<std::size_t>(v)];
        if (placement < 0) placement = v;
        float a = angleFor(placement), d = distanceFor(placement);
        alSourcei(s, AL_BUFFER, static_cast<ALint>(buffer));
        alSourcei(s, AL_LOOPING, looping ? AL_TRUE : AL_FALSE);
        if (resampler >= 0) alSourcei(s, AL_SOURCE_RESAMPLER_SOFT, resampler);
        alSource3f(s, AL_POSITION, d * std::sin(a), 0, -d * std::cos(a));
        alSourcei(s, AL_AUXILIARY_SEND_FILTER_GAIN_AUTO, AL_FALSE);
        alFilterf(filter, AL_LOWPASS_GAIN, std::pow(10.0f, (-2500.0f + 250.0f * (v % 10)) / 2000));
        alSource3i(s, AL_AUXILIARY_SEND_FILTER, static_cast<ALint>(slots[v % kReverbPresets]), 0,
                   static_cast<ALint>(filter));
        alSourcePlay(s);
    }
    // Stops source `v` and starts it again from the top somewhere else.
    void restartSource(int v, int placement) {
        alSourceStop(sources[static_cast<std::size_t>(v)]);
        startSource(v, placement);
    }
    ~BareOpenALRig() {
        alDeleteSources(static_cast<ALsizei>(sources.size()), sources.data());
        alDeleteBuffers(1, &buffer);
        alDeleteAuxiliaryEffectSlots(kReverbPresets, slots);
        alDeleteEffects(kReverbPresets, effects);
        alDeleteFilters(1, &filter);
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(context);
        alcCloseDevice(device);
    }
};

}  // namespace bench
