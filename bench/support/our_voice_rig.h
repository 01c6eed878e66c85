#pragma once
// Our side of the voice benchmarks: a memory output, one clip of the
// baselines' tone at a chosen rate, and the four shared reverb slots, with
// voices placed and sending as the bare OpenAL Soft rig places its sources.

#include <cmath>
#include <memory>
#include <vector>

#include "bench/support/bare_openal_rig.h"
#include "platform/audio.h"
#include "platform/clip.h"

namespace bench {

// Volumes that change from block to block, the same for both sides.
inline float volumeFor(int voice, long block) {
    return 0.2f + 0.6f * static_cast<float>((voice * 7 + block) % 16) / 16.0f;
}

// The bare rig's sources rendered in 1024-frame blocks, their gains set for
// each block as OurVoiceRig::RenderLooping sets its voices' volumes.
inline void RenderBareLooping(benchmark::State& state, BareOpenALRig& rig) {
    std::vector<float> out(1024 * 2);
    long block = 0;
    for (auto _ : state) {
        for (std::size_t v = 0; v < rig.sources.size(); ++v)
            alSourcef(rig.sources[v], AL_GAIN, volumeFor(static_cast<int>(v), block));
        alcRenderSamplesSOFT(rig.device, out.data(), 1024);
        benchmark::DoNotOptimize(out.data());
        ++block;
    }
    state.SetItemsProcessed(state.iterations() * 1024);
}

struct OurVoiceRig {
    explicit OurVoiceRig(int clipRate)
        : device(platform::AudioDevice::Open({platform::OutputKind::Memory})) {
        auto wav =
            platform::EncodeAudio(tone(clipRate, 2.0), 1, clipRate, platform::AudioFormat::Wave);
        auto bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(wav.bytes));
        clip = device->CreateClip(bytes, {platform::AudioFormat::Wave, true, false, "t"}).clip;
        for (int p = 0; p < kReverbPresets; ++p) {
            platform::ReverbParams params;
            params.decayTimeSecs = 1.0f + static_cast<float>(p);
            slots.push_back(device->CreateReverbSlot(params));
        }
    }

    // A playing 3D voice of the clip, standing where source `placement` of the
    // bare rig stands and sending to its slot.
    std::unique_ptr<platform::AudioVoice> Voice(int placement, bool loop) {
        auto voice = device->CreateVoice();
        voice->SetClip(clip);
        voice->SetLoop(loop);
        voice->SetSpatial(true);
        float a = angleFor(placement), d = distanceFor(placement);
        voice->SetPosition({d * std::sin(a), 0, d * std::cos(a)});
        voice->SetReverbSend(slots[static_cast<std::size_t>(placement % kReverbPresets)],
                             -500.0f + 250.0f * static_cast<float>(placement % 10));
        voice->Play();
        return voice;
    }

    // `count` looping voices, their volumes set for each 1024-frame block.
    void RenderLooping(benchmark::State& state, int count) {
        std::vector<std::unique_ptr<platform::AudioVoice>> voices;
        for (int v = 0; v < count; ++v)
            voices.push_back(Voice(v, true));
        std::vector<float> out(1024 * 2);
        long block = 0;
        for (auto _ : state) {
            for (int v = 0; v < count; ++v)
                voices[static_cast<std::size_t>(v)]->SetVolume(volumeFor(v, block));
            device->Render(out);
            benchmark::DoNotOptimize(out.data());
            ++block;
        }
        state.SetItemsProcessed(state.iterations() * 1024);
    }

    std::unique_ptr<platform::AudioDevice> device;
    std::shared_ptr<platform::AudioClip> clip;
    std::vector<platform::ReverbSlotId> slots;
};

}  // namespace bench
