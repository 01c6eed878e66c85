// 256 voices (3D, four reverb presets, volumes changing every block) through
// our voice layer, against OpenAL Soft alone rendering 256 sources into the
// same four shared effect slots. Both render 1024-frame blocks at 48 kHz stereo.
// The churn cases play 44.1 kHz clips with voices starting and stopping.

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "bench/support/bare_openal_rig.h"
#include "bench/support/our_voice_rig.h"
#include "platform/audio.h"
#include "platform/clip.h"

namespace {

constexpr int kRate = 48000;
constexpr int kBlock = 1024;
using bench::angleFor;
using bench::distanceFor;
using bench::tone;

using bench::volumeFor;

void BM_OurVoices(benchmark::State& state) {
    bench::OurVoiceRig rig(kRate);
    rig.RenderLooping(state, static_cast<int>(state.range(0)));
}

void BM_BareOpenAL(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    bench::BareOpenALRig rig(count, kRate);
    bench::RenderBareLooping(state, rig);
}

BENCHMARK(BM_BareOpenAL)->Arg(8)->Arg(64)->Arg(256)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OurVoices)->Arg(8)->Arg(64)->Arg(256)->Unit(benchmark::kMicrosecond);

// What the player does: 44.1 kHz clips resampled by the 48 kHz mixer, and
// voices starting and stopping about 150 times a second (each start ends the
// oldest voice, so `count` stay sounding).
constexpr int kClipRate = 44100;
constexpr double kStartsPerSec = 150;

// Voices due in this block, carrying the fraction over.
int startsDue(double& owed) {
    owed += kStartsPerSec * kBlock / kRate;
    int n = static_cast<int>(owed);
    owed -= n;
    return n;
}

void BM_OurVoicesChurn(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    bench::OurVoiceRig rig(kClipRate);
    // A new voice for each start, as the engine makes one per trigger.
    auto start = [&](int placement) {
        auto voice = rig.Voice(placement, false);
        voice->SetVolume(0.5f);
        return voice;
    };
    std::vector<std::unique_ptr<platform::AudioVoice>> voices;
    for (int v = 0; v < count; ++v)
        voices.push_back(start(v));
    std::vector<float> out(kBlock * 2);
    double owed = 0;
    int next = 0, placement = count;
    for (auto _ : state) {
        for (int n = startsDue(owed); n > 0; --n, next = (next + 1) % count)
            voices[static_cast<std::size_t>(next)] = start(placement++);
        rig.device->Render(out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}

void BM_BareOpenALChurn(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    bench::BareOpenALRig rig(count, kRate, kClipRate, true);
    std::vector<float> out(kBlock * 2);
    double owed = 0;
    int next = 0, placement = count;
    for (auto _ : state) {
        for (int n = startsDue(owed); n > 0; --n, next = (next + 1) % count) {
            alSourcef(rig.sources[static_cast<std::size_t>(next)], AL_GAIN, 0.5f);
            rig.restartSource(next, placement++);
        }
        alcRenderSamplesSOFT(rig.device, out.data(), kBlock);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}

BENCHMARK(BM_BareOpenALChurn)->Arg(8)->Arg(64)->Arg(256)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OurVoicesChurn)->Arg(8)->Arg(64)->Arg(256)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
