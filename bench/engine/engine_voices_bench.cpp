// The playback engine rendering N voices (3D, four reverb presets, element
// volumes ramping every tick) against OpenAL Soft alone rendering N sources
// into four shared effect slots with their gains changed every tick. One
// iteration is one 0.1 s engine tick: the engine's element updates (ramps,
// clean-up, fades, levels) and 4800 frames of 48 kHz stereo.

#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/efx.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

#include "app/quorvane.h"
#include "engine/active_sound.h"
#include "engine/audio_output.h"
#include "engine/chapter.h"
#include "platform/clip.h"
#include "platform/openal/reverb_mapping.h"
#include "platform/scene.h"

namespace {

constexpr int kRate = 48000;
constexpr int kTickFrames = kRate / 10;
constexpr int kPresets = 4;

std::vector<float> tone(double secs) {
    std::vector<float> pcm(static_cast<std::size_t>(kRate * secs));
    for (std::size_t f = 0; f < pcm.size(); ++f)
        pcm[f] = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 330 * f / kRate));
    return pcm;
}

::ReverbPreset presetNumber(int p) {
    ::ReverbPreset preset;
    preset.Name = "preset" + std::to_string(p);
    preset.DecayTime = 1.0f + p;
    return preset;
}

// Four 3D elements, one per preset, each with count / 4 looping voices spread
// around the listener; their sliders ramp back and forth the whole time.
struct EngineRig {
    platform::Scene scene{platform::Scene::Clock::Virtual};
    std::shared_ptr<Chapter> chapter = std::make_shared<Chapter>();
    std::vector<std::shared_ptr<Element>> elements;

    explicit EngineRig(int count) {
        engine::OpenAudioOutput({platform::OutputKind::Memory});
        chapter->InitialGain = 1;
        auto sample = std::make_shared<SoundSample>();
        sample->Uuid = sample->Title = "tone";
        sample->Extension = "wav";
        sample->Is3d = true;
        chapter->AddSample(sample);
        auto wav = platform::EncodeAudio(tone(2.0), 1, kRate, platform::AudioFormat::Wave);
        sample->loadedData = std::make_shared<const std::vector<std::uint8_t>>(wav.bytes);
        for (int p = 0; p < kPresets; ++p) {
            chapter->ReverbPresets.push_back(std::make_shared<::ReverbPreset>(presetNumber(p)));
            auto e = std::make_shared<Element>();
            e->Title = e->Slug = "e" + std::to_string(p);
            e->ReverbPreset = "preset" + std::to_string(p);
            e->InitialGain = 0.8f;
            e->MinAngle = -180, e->MaxAngle = 180, e->MinDistance = 1, e->MaxDistance = 10;
            auto entry = std::make_shared<PlaylistEntry>();
            entry->SampleFile = "tone";
            entry->MinGain = 0.5f, entry->MaxGain = 1;
            e->Playlist.push_back(entry);
            e->Init(chapter.get());
            e->Play(0, false);
            for (int v = p; v < count; v += kPresets)
                e->makeSound(entry.get(), true, [](ActiveSound* voice) {
                    voice->audioSource->SetLoop(true);
                    voice->SetNormalExpectedEnd();
                });
            elements.push_back(e);
        }
    }
    ~EngineRig() {
        for (auto& e : elements) e->Halt();
        elements.clear();
        chapter.reset();
        engine::CloseAudioOutput();
    }
    void Tick(long tick, std::vector<float>& out) {
        if (tick % 10 == 0)
            for (auto& e : elements) e->setUIControlTarget(tick % 20 == 0 ? 0.3f : 0.9f, 1);
        for (auto& e : elements) e->Update();
        engine::AudioOutput()->Render(out);
        scene.Step(0.1);
    }
};

void BM_EngineVoices(benchmark::State& state) {
    EngineRig rig(static_cast<int>(state.range(0)));
    std::vector<float> out(kTickFrames * 2);
    long tick = 0;
    for (auto _ : state) {
        rig.Tick(tick++, out);
        benchmark::DoNotOptimize(out.data());
    }
    std::size_t voices = 0;
    for (auto& e : rig.elements) voices += e->activeSounds.size();
    state.counters["voices"] = static_cast<double>(voices);
    state.SetItemsProcessed(state.iterations() * kTickFrames);
}

// The same mix made by OpenAL Soft directly.
struct BareRig {
    ALCdevice* device = alcLoopbackOpenDeviceSOFT(nullptr);
    ALCcontext* context = nullptr;
    ALuint buffer = 0, filter = 0;
    ALuint slots[kPresets] = {}, effects[kPresets] = {};
    std::vector<ALuint> sources;

    explicit BareRig(int count) : sources(static_cast<std::size_t>(count)) {
        ALCint attrs[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT,
                          ALC_FLOAT_SOFT, ALC_FREQUENCY, kRate, ALC_MONO_SOURCES, 512,
                          ALC_MAX_AUXILIARY_SENDS, 1, ALC_HRTF_SOFT, ALC_FALSE, 0};
        context = alcCreateContext(device, attrs);
        alcMakeContextCurrent(context);
        std::vector<float> pcm = tone(2.0);
        std::vector<std::int16_t> pcm16(pcm.size());
        for (std::size_t i = 0; i < pcm.size(); ++i)
            pcm16[i] = static_cast<std::int16_t>(pcm[i] * 32767);
        alGenBuffers(1, &buffer);
        alBufferData(buffer, AL_FORMAT_MONO16, pcm16.data(),
                     static_cast<ALsizei>(pcm16.size() * 2), kRate);
        alGenAuxiliaryEffectSlots(kPresets, slots);
        alGenEffects(kPresets, effects);
        for (int p = 0; p < kPresets; ++p) makeSlot(p);
        alGenFilters(1, &filter);
        alFilteri(filter, AL_FILTER_TYPE, AL_FILTER_LOWPASS);
        alGenSources(count, sources.data());
        for (int v = 0; v < count; ++v) startSource(v);
    }
    void makeSlot(int p) {
        platform::ReverbParams params;
        params.decayTimeSecs = presetNumber(p).DecayTime;
        platform::openal::EaxReverb r = platform::openal::toEaxReverb(params);
        const std::pair<ALenum, float> values[] = {
            {AL_EAXREVERB_DENSITY, r.density}, {AL_EAXREVERB_DIFFUSION, r.diffusion},
            {AL_EAXREVERB_GAIN, r.gain}, {AL_EAXREVERB_GAINHF, r.gainHf},
            {AL_EAXREVERB_GAINLF, r.gainLf}, {AL_EAXREVERB_DECAY_TIME, r.decayTimeSecs},
            {AL_EAXREVERB_DECAY_HFRATIO, r.decayHfRatio},
            {AL_EAXREVERB_REFLECTIONS_GAIN, r.reflectionsGain},
            {AL_EAXREVERB_REFLECTIONS_DELAY, r.reflectionsDelaySecs},
            {AL_EAXREVERB_LATE_REVERB_GAIN, r.lateReverbGain},
            {AL_EAXREVERB_LATE_REVERB_DELAY, r.lateReverbDelaySecs},
            {AL_EAXREVERB_HFREFERENCE, r.hfReferenceHz}};
        alEffecti(effects[p], AL_EFFECT_TYPE, AL_EFFECT_EAXREVERB);
        for (auto [param, value] : values) alEffectf(effects[p], param, value);
        alAuxiliaryEffectSloti(slots[p], AL_EFFECTSLOT_AUXILIARY_SEND_AUTO, AL_FALSE);
        alAuxiliaryEffectSloti(slots[p], AL_EFFECTSLOT_EFFECT, static_cast<ALint>(effects[p]));
    }
    void startSource(int v) {
        ALuint s = sources[static_cast<std::size_t>(v)];
        float a = static_cast<float>(v) * 2.399963f, d = 1.0f + static_cast<float>(v % 10);
        alSourcei(s, AL_BUFFER, static_cast<ALint>(buffer));
        alSourcei(s, AL_LOOPING, AL_TRUE);
        alSource3f(s, AL_POSITION, d * std::sin(a), 0, -d * std::cos(a));
        alSourcei(s, AL_AUXILIARY_SEND_FILTER_GAIN_AUTO, AL_FALSE);
        alFilterf(filter, AL_LOWPASS_GAIN, std::pow(10.0f, (-2500.0f + 250.0f * (v % 10)) / 2000));
        alSource3i(s, AL_AUXILIARY_SEND_FILTER, static_cast<ALint>(slots[v % kPresets]), 0,
                   static_cast<ALint>(filter));
        alSourcePlay(s);
    }
    ~BareRig() {
        alDeleteSources(static_cast<ALsizei>(sources.size()), sources.data());
        alDeleteBuffers(1, &buffer);
        alDeleteAuxiliaryEffectSlots(kPresets, slots);
        alDeleteEffects(kPresets, effects);
        alDeleteFilters(1, &filter);
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(context);
        alcCloseDevice(device);
    }
};

void BM_BareOpenAL(benchmark::State& state) {
    BareRig rig(static_cast<int>(state.range(0)));
    std::vector<float> out(kTickFrames * 2);
    long tick = 0;
    for (auto _ : state) {
        float ramp = 0.3f + 0.06f * static_cast<float>(tick++ % 10);
        for (std::size_t v = 0; v < rig.sources.size(); ++v)
            alSourcef(rig.sources[v], AL_GAIN, ramp * ramp);
        alcRenderSamplesSOFT(rig.device, out.data(), kTickFrames);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kTickFrames);
}

BENCHMARK(BM_BareOpenAL)->Arg(8)->Arg(64)->Arg(256)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EngineVoices)->Arg(8)->Arg(64)->Arg(256)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
