// 256 voices (3D, four reverb presets, volumes changing every block) through
// our voice layer, against OpenAL Soft alone rendering 256 sources into the
// same four shared effect slots. Both render 1024-frame blocks at 48 kHz stereo.

#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/efx.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "platform/audio.h"
#include "platform/clip.h"
#include "platform/openal/reverb_mapping.h"

namespace {

constexpr int kRate = 48000;
constexpr int kBlock = 1024;
constexpr int kPresets = 4;

std::vector<float> tone(int rate, double secs) {
    std::vector<float> pcm(static_cast<std::size_t>(rate * secs));
    for (std::size_t f = 0; f < pcm.size(); ++f)
        pcm[f] = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 330 * f / rate));
    return pcm;
}

// Volumes and positions that change from block to block, the same for both sides.
float volumeFor(int voice, long block) { return 0.2f + 0.6f * ((voice * 7 + block) % 16) / 16.0f; }
float angleFor(int voice) { return static_cast<float>(voice) * 2.399963f; }  // golden angle

void BM_OurVoices(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    auto device = platform::AudioDevice::Open({platform::OutputKind::Memory});
    auto wav = platform::EncodeAudio(tone(kRate, 2.0), 1, kRate, platform::AudioFormat::Wave);
    auto bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(wav.bytes));
    auto clip = device->CreateClip(bytes, {platform::AudioFormat::Wave, true, false, "t"}).clip;
    std::vector<platform::ReverbSlotId> slots;
    for (int p = 0; p < kPresets; ++p) {
        platform::ReverbParams params;
        params.decayTimeSecs = 1.0f + p;
        slots.push_back(device->CreateReverbSlot(params));
    }
    std::vector<std::unique_ptr<platform::AudioVoice>> voices;
    for (int v = 0; v < count; ++v) {
        auto voice = device->CreateVoice();
        voice->SetClip(clip);
        voice->SetLoop(true);
        voice->SetSpatial(true);
        float a = angleFor(v), d = 1.0f + v % 10;
        voice->SetPosition({d * std::sin(a), 0, d * std::cos(a)});
        voice->SetReverbSend(slots[v % kPresets], -500.0f + 250.0f * (v % 10));
        voice->Play();
        voices.push_back(std::move(voice));
    }
    std::vector<float> out(kBlock * 2);
    long block = 0;
    for (auto _ : state) {
        for (int v = 0; v < count; ++v) voices[v]->SetVolume(volumeFor(v, block));
        device->Render(out);
        benchmark::DoNotOptimize(out.data());
        ++block;
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}

void BM_BareOpenAL(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    ALCdevice* device = alcLoopbackOpenDeviceSOFT(nullptr);
    ALCint attrs[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
                      ALC_FREQUENCY, kRate, ALC_MONO_SOURCES, 512, ALC_STEREO_SOURCES, 0,
                      ALC_MAX_AUXILIARY_SENDS, 1, ALC_HRTF_SOFT, ALC_FALSE, 0};
    ALCcontext* context = alcCreateContext(device, attrs);
    alcMakeContextCurrent(context);
    std::vector<float> pcm = tone(kRate, 2.0);
    std::vector<std::int16_t> pcm16(pcm.size());
    for (std::size_t i = 0; i < pcm.size(); ++i) pcm16[i] = static_cast<std::int16_t>(pcm[i] * 32767);
    ALuint buffer;
    alGenBuffers(1, &buffer);
    alBufferData(buffer, AL_FORMAT_MONO16, pcm16.data(), static_cast<ALsizei>(pcm16.size() * 2), kRate);
    ALuint slots[kPresets], effects[kPresets], filter;
    alGenAuxiliaryEffectSlots(kPresets, slots);
    alGenEffects(kPresets, effects);
    for (int p = 0; p < kPresets; ++p) {
        // The same effect settings our layer derives from the preset.
        platform::ReverbParams params;
        params.decayTimeSecs = 1.0f + p;
        platform::openal::EaxReverb r = platform::openal::toEaxReverb(params);
        alEffecti(effects[p], AL_EFFECT_TYPE, AL_EFFECT_EAXREVERB);
        alEffectf(effects[p], AL_EAXREVERB_DENSITY, r.density);
        alEffectf(effects[p], AL_EAXREVERB_DIFFUSION, r.diffusion);
        alEffectf(effects[p], AL_EAXREVERB_GAIN, r.gain);
        alEffectf(effects[p], AL_EAXREVERB_GAINHF, r.gainHf);
        alEffectf(effects[p], AL_EAXREVERB_GAINLF, r.gainLf);
        alEffectf(effects[p], AL_EAXREVERB_DECAY_TIME, r.decayTimeSecs);
        alEffectf(effects[p], AL_EAXREVERB_DECAY_HFRATIO, r.decayHfRatio);
        alEffectf(effects[p], AL_EAXREVERB_REFLECTIONS_GAIN, r.reflectionsGain);
        alEffectf(effects[p], AL_EAXREVERB_REFLECTIONS_DELAY, r.reflectionsDelaySecs);
        alEffectf(effects[p], AL_EAXREVERB_LATE_REVERB_GAIN, r.lateReverbGain);
        alEffectf(effects[p], AL_EAXREVERB_LATE_REVERB_DELAY, r.lateReverbDelaySecs);
        alEffectf(effects[p], AL_EAXREVERB_HFREFERENCE, r.hfReferenceHz);
        alAuxiliaryEffectSloti(slots[p], AL_EFFECTSLOT_AUXILIARY_SEND_AUTO, AL_FALSE);
        alAuxiliaryEffectSloti(slots[p], AL_EFFECTSLOT_EFFECT, static_cast<ALint>(effects[p]));
    }
    alGenFilters(1, &filter);
    alFilteri(filter, AL_FILTER_TYPE, AL_FILTER_LOWPASS);
    std::vector<ALuint> sources(count);
    alGenSources(count, sources.data());
    for (int v = 0; v < count; ++v) {
        float a = angleFor(v), d = 1.0f + v % 10;
        alSourcei(sources[v], AL_BUFFER, static_cast<ALint>(buffer));
        alSourcei(sources[v], AL_LOOPING, AL_TRUE);
        alSource3f(sources[v], AL_POSITION, d * std::sin(a), 0, -d * std::cos(a));
        alSourcei(sources[v], AL_AUXILIARY_SEND_FILTER_GAIN_AUTO, AL_FALSE);
        alFilterf(filter, AL_LOWPASS_GAIN, std::pow(10.0f, (-2500.0f + 250.0f * (v % 10)) / 2000));
        alSource3i(sources[v], AL_AUXILIARY_SEND_FILTER, static_cast<ALint>(slots[v % kPresets]), 0,
                   static_cast<ALint>(filter));
        alSourcePlay(sources[v]);
    }
    std::vector<float> out(kBlock * 2);
    long block = 0;
    for (auto _ : state) {
        for (int v = 0; v < count; ++v) alSourcef(sources[v], AL_GAIN, volumeFor(v, block));
        alcRenderSamplesSOFT(device, out.data(), kBlock);
        benchmark::DoNotOptimize(out.data());
        ++block;
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
    alDeleteSources(count, sources.data());
    alDeleteBuffers(1, &buffer);
    alDeleteAuxiliaryEffectSlots(kPresets, slots);
    alDeleteEffects(kPresets, effects);
    alDeleteFilters(1, &filter);
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
    alcCloseDevice(device);
}

BENCHMARK(BM_BareOpenAL)->Arg(8)->Arg(64)->Arg(256)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OurVoices)->Arg(8)->Arg(64)->Arg(256)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
