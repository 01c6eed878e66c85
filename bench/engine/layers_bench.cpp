// A mood of N layers the way the player runs it: each layer an effects element
// re-triggering 44.1 kHz samples with random waits, gains and places around
// the listener (one layer in eight plays a long sample that streams), about
// 150 voice starts a second in all, rendered by the 48 kHz mixer, frame by
// frame at 24 frames a second on virtual time.
//
// It prints the main thread's cost (the engine's tick, the request queue and
// the device's stream top-ups) beside the audio thread's (rendering the same
// frame), and the heap growth from the loaded soundset to the playing mood
// per concurrent voice. The run's own audio rendering is the baseline.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <thread>

#include "engine/active_sound.h"
#include "engine/audio_output.h"
#include "engine/chapter.h"
#include "engine/chapter_entry.h"
#include "engine/conductor.h"
#include "engine/engine_settings.h"
#include "engine/random_draws.h"
#include "net/quorvane_utils.h"
#include "platform/clip.h"
#include "platform/files.h"
#include "platform/scene.h"
#include "platform/web_request.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kMixRate = 48000;
constexpr int kClipRate = 44100;
constexpr int kFps = 24;
constexpr double kStartsPerSec = 150;
constexpr int kStreamedEvery = 8;  // one layer in eight streams a long sample
constexpr double kLongSecs = 12;   // longer than 10 s: such samples stream

class FolderEntry : public ChapterEntry {
public:
    std::string dir;
    std::string folder() const override { return dir; }
};

std::string encoded(double secs, double freq, platform::AudioFormat format) {
    std::vector<float> pcm(static_cast<std::size_t>(secs * kClipRate));
    for (std::size_t f = 0; f < pcm.size(); ++f)
        pcm[f] = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * freq * f / kClipRate));
    auto enc = platform::EncodeAudio(pcm, 1, kClipRate, format, 0.3);
    return std::string(enc.bytes.begin(), enc.bytes.end());
}

std::size_t heapBytes() {
    return mallinfo2().uordblks;
}

struct LayersRig {
    platform::Scene scene{platform::Scene::Clock::Virtual};
    fs::path dir =
        fs::temp_directory_path() / ("quorvane-layers-bench-" + std::to_string(getpid()));
    FolderEntry entry;
    std::shared_ptr<Chapter> chapter = std::make_shared<Chapter>();
    Conductor conductor;
    // Main thread seconds: request queue, engine tick, stream top-ups, scene tasks.
    double parts[4] = {};

    explicit LayersRig(int layers) {
        engine::Settings() = engine::EngineSettings{};
        fs::create_directories(dir / "a");
        platform::SetPersistentDataPath(dir);
        QuorvaneUtils::Init();
        engine::OpenAudioOutput(
            {platform::OutputKind::Memory, platform::SpeakerMode::Stereo, kMixRate, 512});
        engine::seedRandom(7);
        entry.dir = dir.string();
        chapter->Title = chapter->Slug = "layers";
        chapter->InitialGain = 1;
        // Each layer's mean wait makes the whole mood start kStartsPerSec voices a second.
        const float meanWait = static_cast<float>(layers / kStartsPerSec);
        for (int l = 0; l < layers; ++l) {
            bool streamed = l % kStreamedEvery == kStreamedEvery - 1;
            auto e = std::make_shared<SFXElement>();
            e->Slug = e->Title = "layer" + std::to_string(l);
            e->InitialGain = 0.5f;
            e->RepeatPlaylist = true;
            e->AllowPlaylistOverlap = true;
            e->MinAngle = -180, e->MaxAngle = 180, e->MinDistance = 1, e->MaxDistance = 10;
            e->MinTriggerWait = streamed ? 6 : meanWait * 0.5f;
            e->MaxTriggerWait = streamed ? 10 : meanWait * 1.5f;
            for (int s = 0; s < 2; ++s) {
                auto sample = std::make_shared<SoundSample>();
                sample->Uuid = sample->Title = e->Slug + "-" + std::to_string(s);
                sample->Is3d = true;
                sample->VersionString = "v1";
                double secs = streamed ? kLongSecs : 0.6 + 0.1 * (l % 5);
                sample->Extension = streamed ? "ogg" : "wav";
                sample->Duration = static_cast<int>(secs * 1000);
                platform::WriteFileAtomic(dir / "a" / (sample->Uuid + "." + sample->Extension),
                                          encoded(secs, 220 + 20 * l + 5 * s,
                                                  streamed ? platform::AudioFormat::OggVorbis
                                                           : platform::AudioFormat::Wave));
                chapter->Samples.push_back(sample);
                auto pe = std::make_shared<PlaylistEntry>();
                pe->SampleFile = sample->Uuid;
                pe->Uuid = e->Slug + ":" + sample->Uuid;
                pe->MinGain = 0.5f, pe->MaxGain = 1;
                e->Playlist.push_back(pe);
            }
            chapter->SfxElements.push_back(e);
        }
        chapter->Init(&entry);
        Conductor::loadedChapters = [this] { return std::vector<Chapter*>{chapter.get()}; };
    }
    ~LayersRig() {
        conductor.HaltSounds();
        Conductor::loadedChapters = nullptr;
        chapter.reset();
        engine::CloseAudioOutput();
        QuorvaneUtils::Shutdown();
        scene.Step(0.02);
        platform::CloseIdleWebConnections();
        fs::remove_all(dir);
    }

    // Loads every sample that does not stream, as the player does when a soundset opens.
    void Preload() {
        for (auto& s : chapter->Samples)
            if (!s->stream) s->preload();
        auto limit = Clock::now() + std::chrono::seconds(30);
        while (Clock::now() < limit &&
               std::any_of(chapter->Samples.begin(), chapter->Samples.end(),
                           [](auto& s) { return !s->stream && !s->IsPreloaded(); })) {
            QuorvaneUtils::Update();
            scene.Step(0.02);
            std::this_thread::yield();
        }
    }

    void Play() {
        for (auto& e : chapter->Elements())
            e->Play(0, false);
    }

    // One frame; adds the main thread's and the audio's seconds.
    void Frame(std::vector<float>& out, double& mainSecs, double& audioSecs) {
        auto t0 = Clock::now();
        QuorvaneUtils::Update();
        auto ta = Clock::now();
        conductor.Update();
        auto tb = Clock::now();
        engine::AudioOutput()->Update();
        auto tc = Clock::now();
        scene.Step(1.0 / kFps);
        auto t1 = Clock::now();
        parts[0] += std::chrono::duration<double>(ta - t0).count();
        parts[1] += std::chrono::duration<double>(tb - ta).count();
        parts[2] += std::chrono::duration<double>(tc - tb).count();
        parts[3] += std::chrono::duration<double>(t1 - tc).count();
        engine::AudioOutput()->Render(out);
        auto t2 = Clock::now();
        mainSecs += std::chrono::duration<double>(t1 - t0).count();
        audioSecs += std::chrono::duration<double>(t2 - t1).count();
    }

    // Voices playing a streamed sample.
    std::size_t Streamed() const {
        std::size_t n = 0;
        for (auto& e : chapter->Elements())
            for (auto& a : e->activeSounds)
                n += a->soundSample && a->soundSample->stream;
        return n;
    }
    std::size_t Voices() const {
        std::size_t n = 0;
        for (auto& e : chapter->Elements())
            n += e->activeSounds.size();
        return n;
    }
};

void BM_Layers(benchmark::State& state) {
    const int layers = static_cast<int>(state.range(0));
    LayersRig rig(layers);
    rig.Preload();
    malloc_trim(0);
    const std::size_t loadedHeap = heapBytes();
    rig.Play();
    std::vector<float> out(static_cast<std::size_t>(kMixRate / kFps) * 2);
    double mainSecs = 0, audioSecs = 0;
    for (int f = 0; f < 10 * kFps; ++f)  // ten seconds to reach a steady state
        rig.Frame(out, mainSecs, audioSecs);
    mainSecs = audioSecs = 0;
    std::fill(std::begin(rig.parts), std::end(rig.parts), 0.0);
    double streamedFrames = 0, voiceFrames = 0, heapGrowth = 0, heldPcm = 0;
    long frames = 0;
    for (auto _ : state) {
        rig.Frame(out, mainSecs, audioSecs);
        benchmark::DoNotOptimize(out.data());
        voiceFrames += static_cast<double>(rig.Voices());
        streamedFrames += static_cast<double>(rig.Streamed());
        heapGrowth += static_cast<double>(heapBytes()) - static_cast<double>(loadedHeap);
        heldPcm += static_cast<double>(engine::AudioOutput()->HeldPcmBytes());
        ++frames;
    }
    const double voices = voiceFrames / static_cast<double>(frames);
    state.counters["voices"] = voices;
    state.counters["streamed"] = streamedFrames / static_cast<double>(frames);
    const char* partNames[] = {"queue_us", "engine_us", "streams_us", "scene_us"};
    for (int i = 0; i < 4; ++i)
        state.counters[partNames[i]] = 1e6 * rig.parts[i] / static_cast<double>(frames);
    state.counters["main_us"] = 1e6 * mainSecs / static_cast<double>(frames);
    state.counters["audio_us"] = 1e6 * audioSecs / static_cast<double>(frames);
    state.counters["main/audio"] = mainSecs / audioSecs;
    state.counters["MB/voice"] = heapGrowth / static_cast<double>(frames) / voices / (1 << 20);
    // Of which decoded audio: clips, stream buffers and their copies.
    state.counters["pcm_MB/voice"] = heldPcm / static_cast<double>(frames) / voices / (1 << 20);
}
BENCHMARK(BM_Layers)->ArgName("layers")->Arg(4)->Arg(64)->Iterations(24 * 60)->Unit(
    benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
