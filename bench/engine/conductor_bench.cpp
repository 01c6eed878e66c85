// One engine tick of the conductor with 10 loaded soundsets of 40 elements
// and 300 sounding voices between them (each soundset's update, every
// element's ramps, clean-up, schedule check and voice fades), against the
// same tick with nothing loaded. Audio is not rendered: this is the engine's
// own per-tick work on the main thread.

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>

#include "engine/active_sound.h"
#include "engine/audio_output.h"
#include "engine/chapter.h"
#include "engine/conductor.h"
#include "platform/clip.h"
#include "platform/scene.h"

namespace {

constexpr int kRate = 48000;
constexpr int kSoundsets = 10;
constexpr int kElements = 40;
constexpr int kVoices = 300;

std::shared_ptr<const std::vector<std::uint8_t>> toneWav() {
    std::vector<float> pcm(kRate);
    // 330 Hz completes whole cycles in the one-second clip, so the looped tone has no jump at the
    // seam.
    for (std::size_t f = 0; f < pcm.size(); ++f)
        pcm[f] = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 330 * f / kRate));
    auto wav = platform::EncodeAudio(pcm, 1, kRate, platform::AudioFormat::Wave);
    return std::make_shared<const std::vector<std::uint8_t>>(wav.bytes);
}

// Builds one soundset in memory, where all 40 elements play the same sample through a playlist
// entry naming it "tone". Init comes last, once the samples and elements are in place.
std::shared_ptr<Chapter> soundset(int index,
                                  const std::shared_ptr<const std::vector<std::uint8_t>>& wav) {
    auto c = std::make_shared<Chapter>();
    c->Slug = c->Title = "soundset" + std::to_string(index);
    c->InitialGain = 1;
    auto sample = std::make_shared<SoundSample>();
    sample->Uuid = sample->Title = "tone";
    sample->Extension = "wav";
    sample->Is3d = true;
    // The encoded bytes are handed over directly and shared by all the soundsets, so no audio file
    // is needed on disk.
    sample->loadedData = wav;
    c->Samples.push_back(sample);
    for (int i = 0; i < kElements; ++i) {
        auto e = std::make_shared<SFXElement>();
        e->Slug = e->Title = "e" + std::to_string(i);
        e->InitialGain = 0.8f;
        e->RepeatPlaylist = true;
        e->MinAngle = -180, e->MaxAngle = 180, e->MinDistance = 1, e->MaxDistance = 10;
        e->MinTriggerWait = 5, e->MaxTriggerWait = 20;
        auto entry = std::make_shared<PlaylistEntry>();
        entry->SampleFile = "tone";
        entry->MinGain = 0.5f, entry->MaxGain = 1;
        e->Playlist.push_back(entry);
        c->SfxElements.push_back(e);
    }
    c->Init(nullptr);
    return c;
}

// Holds the engine state for one benchmark case. The conductor is declared last, so it is
// destroyed before the chapters and the scene.
struct ConductorRig {
    platform::Scene scene{platform::Scene::Clock::Virtual};
    std::vector<std::shared_ptr<Chapter>> chapters;
    Conductor conductor;

    explicit ConductorRig(bool loaded) {
        engine::OpenAudioOutput({platform::OutputKind::Memory});
        scene.Step(1);
        // The hook captures this rig and hands out raw pointers into `chapters`, so the rig must
        // stay at one address and clear the hook before it goes. It is installed in the unloaded
        // case too, where it returns an empty list.
        Conductor::loadedChapters = [this] {
            std::vector<Chapter*> all;
            for (auto& c : chapters)
                all.push_back(c.get());
            return all;
        };
        if (!loaded) return;
        auto wav = toneWav();
        for (int s = 0; s < kSoundsets; ++s)
            chapters.push_back(soundset(s, wav));
        int made = 0;
        for (int v = 0; made < kVoices; ++v) {
            // Soundsets take turns, moving to the next element after each round of ten: v = 123
            // lands on soundset 3, element 12. With 300 voices, elements 0 to 29 of each soundset
            // get one voice and the last ten stay unplayed.
            auto& e = chapters[v % kSoundsets]->SfxElements[(v / kSoundsets) % kElements];
            if (!e->isActive) e->Play(0, false);
            // At 0.1 s a tick the clock gets nowhere near this time, so the elements' own
            // schedules should not add voices while the loop is measured.
            e->nextPlayTime = 1e9f;  // the voices below stand for what it triggered
            e->makeSound(e->Playlist[0].get(), true, [](ActiveSound* voice) {
                // The tone lasts only ten ticks' worth of time; looping keeps the number of voices
                // steady however many iterations run.
                voice->audioSource->SetLoop(true);
                voice->SetNormalExpectedEnd();
            });
            ++made;
        }
        // Run here so the cost of starting 300 voices stays out of the timed loop.
        Tick();  // the voices start
    }
    ~ConductorRig() {
        // Sounds are halted while their chapters still exist, and the output closes only after
        // both are gone.
        conductor.HaltSounds();
        chapters.clear();
        Conductor::loadedChapters = nullptr;
        engine::CloseAudioOutput();
    }
    // Time moves by a fixed 0.1 s after each update, so the work per tick does not depend on how
    // fast the machine runs.
    void Tick() {
        conductor.Update();
        scene.Step(0.1);
    }
};

void BM_ConductorTick(benchmark::State& state) {
    ConductorRig rig(state.range(0) != 0);
    for (auto _ : state)
        rig.Tick();
    // Counted after timing as a check on the load: a loaded run that kept its voices reports 300,
    // an unloaded one 0.
    std::size_t voices = 0;
    for (auto& c : rig.chapters)
        for (auto& e : c->Elements())
            voices += e->activeSounds.size();
    state.counters["voices"] = static_cast<double>(voices);
}
BENCHMARK(BM_ConductorTick)->ArgName("loaded")->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
