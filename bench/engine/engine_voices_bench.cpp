// The playback engine rendering N voices (3D, four reverb presets) against
// OpenAL Soft alone rendering N sources into four shared effect slots. One
// iteration is one 0.1 s engine tick: the engine's element updates (ramps,
// clean-up, fades, levels) and 4800 frames of 48 kHz stereo.
//
// Two loads, each with its like-for-like baseline:
// - steady: the elements stay at their volume (BM_EngineVoicesSteady), against
//   sources whose gains are left alone (BM_BareOpenALSteady);
// - ramping: every element's slider ramps back and forth the whole time
//   (BM_EngineVoices). The engine moves every voice's gain along its ramp in
//   steps of 10 ms inside the mix; BM_BareOpenAL10ms makes OpenAL Soft do the
//   same (the gains of the same ramp set before each 10 ms of mix), and
//   BM_BareOpenAL sets them once a tick, a staircase the engine no longer
//   plays (each gain change makes the library recompute the source, so the
//   two differ by what smooth ramps cost in the library itself).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "bench/support/bare_openal_rig.h"
#include "engine/active_sound.h"
#include "engine/audio_output.h"
#include "engine/chapter.h"
#include "platform/clip.h"
#include "platform/scene.h"

namespace {

constexpr int kRate = 48000;
constexpr int kTickFrames = kRate / 10;
constexpr int kPresets = bench::kReverbPresets;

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
        auto wav =
            platform::EncodeAudio(bench::tone(kRate, 2.0), 1, kRate, platform::AudioFormat::Wave);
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
        for (auto& e : elements)
            e->Halt();
        elements.clear();
        chapter.reset();
        engine::CloseAudioOutput();
    }
    void Tick(long tick, std::vector<float>& out, bool ramping) {
        if (ramping && tick % 10 == 0)
            for (auto& e : elements)
                e->setUIControlTarget(tick % 20 == 0 ? 0.3f : 0.9f, 1);
        for (auto& e : elements)
            e->Update();
        engine::AudioOutput()->Render(out);
        scene.Step(0.1);
    }
};

void engineVoices(benchmark::State& state, bool ramping) {
    EngineRig rig(static_cast<int>(state.range(0)));
    std::vector<float> out(kTickFrames * 2);
    long tick = 0;
    // A second in, so that every voice has made its first step.
    for (; tick < 10; ++tick)
        rig.Tick(tick, out, ramping);
    for (auto _ : state) {
        rig.Tick(tick++, out, ramping);
        benchmark::DoNotOptimize(out.data());
    }
    std::size_t voices = 0;
    for (auto& e : rig.elements)
        voices += e->activeSounds.size();
    state.counters["voices"] = static_cast<double>(voices);
    state.SetItemsProcessed(state.iterations() * kTickFrames);
}

void BM_EngineVoices(benchmark::State& state) {
    engineVoices(state, true);
}
void BM_EngineVoicesSteady(benchmark::State& state) {
    engineVoices(state, false);
}

// The same mix made by OpenAL Soft directly, the gains set `steps` times a
// tick along a ramp (none: left where they are).
void bareOpenAL(benchmark::State& state, int steps) {
    bench::BareOpenALRig rig(static_cast<int>(state.range(0)), kRate);
    std::vector<float> out(kTickFrames * 2);
    long tick = 0;
    const int piece = kTickFrames / std::max(steps, 1);
    for (auto _ : state) {
        for (int p = 0; p < std::max(steps, 1); ++p) {
            if (steps > 0) {
                float ramp = 0.3f + 0.006f * static_cast<float>((tick * steps + p) % (10 * steps));
                for (std::size_t v = 0; v < rig.sources.size(); ++v)
                    alSourcef(rig.sources[v], AL_GAIN, ramp * ramp);
            }
            alcRenderSamplesSOFT(rig.device, out.data() + p * piece * 2, piece);
        }
        ++tick;
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kTickFrames);
}

void BM_BareOpenALSteady(benchmark::State& state) {
    bareOpenAL(state, 0);
}
void BM_BareOpenAL(benchmark::State& state) {
    bareOpenAL(state, 1);
}
void BM_BareOpenAL10ms(benchmark::State& state) {
    bareOpenAL(state, 10);
}

BENCHMARK(BM_BareOpenALSteady)->Arg(8)->Arg(64)->Arg(256)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EngineVoicesSteady)->Arg(8)->Arg(64)->Arg(256)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareOpenAL)->Arg(8)->Arg(64)->Arg(256)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareOpenAL10ms)->Arg(8)->Arg(64)->Arg(256)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EngineVoices)->Arg(8)->Arg(64)->Arg(256)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
