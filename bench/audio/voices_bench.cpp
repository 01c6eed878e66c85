// 256 voices (3D, four reverb presets, volumes changing every block) through
// our voice layer, against OpenAL Soft alone rendering 256 sources into the
// same four shared effect slots. Both render 1024-frame blocks at 48 kHz stereo.
// The churn cases play 44.1 kHz clips with voices starting and stopping.

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "bench/support/bare_openal_rig.h"
#include "platform/audio.h"
#include "platform/clip.h"

namespace {

constexpr int kRate = 48000;
constexpr int kBlock = 1024;
constexpr int kPresets = bench::kReverbPresets;
using bench::angleFor;
using bench::distanceFor;
using bench::tone;

// Volumes and positions that change from block to block, the same for both sides.
float volumeFor(int voice, long block) {
    return 0.2f + 0.6f * ((voice * 7 + block) % 16) / 16.0f;
}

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
        float a = angleFor(v), d = distanceFor(v);
        voice->SetPosition({d * std::sin(a), 0, d * std::cos(a)});
        voice->SetReverbSend(slots[v % kPresets], -500.0f + 250.0f * (v % 10));
        voice->Play();
        voices.push_back(std::move(voice));
    }
    std::vector<float> out(kBlock * 2);
    long block = 0;
    for (auto _ : state) {
        for (int v = 0; v < count; ++v)
            voices[v]->SetVolume(volumeFor(v, block));
        device->Render(out);
        benchmark::DoNotOptimize(out.data());
        ++block;
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}

void BM_BareOpenAL(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    bench::BareOpenALRig rig(count, kRate);
    std::vector<float> out(kBlock * 2);
    long block = 0;
    for (auto _ : state) {
        for (int v = 0; v < count; ++v)
            alSourcef(rig.sources[static_cast<std::size_t>(v)], AL_GAIN, volumeFor(v, block));
        alcRenderSamplesSOFT(rig.device, out.data(), kBlock);
        benchmark::DoNotOptimize(out.data());
        ++block;
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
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
    auto device = platform::AudioDevice::Open({platform::OutputKind::Memory});
    auto wav =
        platform::EncodeAudio(tone(kClipRate, 2.0), 1, kClipRate, platform::AudioFormat::Wave);
    auto bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(wav.bytes));
    auto clip = device->CreateClip(bytes, {platform::AudioFormat::Wave, true, false, "t"}).clip;
    std::vector<platform::ReverbSlotId> slots;
    for (int p = 0; p < kPresets; ++p) {
        platform::ReverbParams params;
        params.decayTimeSecs = 1.0f + p;
        slots.push_back(device->CreateReverbSlot(params));
    }
    // A new voice for each start, as the engine makes one per trigger.
    auto start = [&](int placement) {
        auto voice = device->CreateVoice();
        voice->SetClip(clip);
        voice->SetSpatial(true);
        float a = angleFor(placement), d = distanceFor(placement);
        voice->SetPosition({d * std::sin(a), 0, d * std::cos(a)});
        voice->SetReverbSend(slots[placement % kPresets], -500.0f + 250.0f * (placement % 10));
        voice->SetVolume(0.5f);
        voice->Play();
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
        device->Render(out);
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
