#pragma once
// A soundset played on virtual time into memory: a virtual-clock scene, the
// request queue, a memory audio output (stereo, 48 kHz), a scratch soundset
// folder with audio files written by the test, and helpers that run engine
// ticks while rendering the mix, then measure it.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/active_sound.h"
#include "engine/audio_output.h"
#include "engine/chapter.h"
#include "engine/chapter_entry.h"
#include "engine/engine_settings.h"
#include "engine/random_draws.h"
#include "net/quorvane_utils.h"
#include "platform/clip.h"
#include "platform/files.h"
#include "platform/scene.h"
#include "platform/web_request.h"
#include "tests/support/pump.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/tones.h"

namespace enginetest {

namespace fs = std::filesystem;

inline constexpr int kRate = 48000;
inline constexpr double kTickSecs = 0.1;

class FolderEntry : public ChapterEntry {
public:
    std::string dir;
    std::string folder() const override { return dir; }
};

// A sine of `freq` Hz at amplitude `amp`, `secs` long, encoded as `format`.
inline std::vector<std::uint8_t> sineFile(double secs, platform::AudioFormat format,
                                          int rate = kRate, double freq = 440, double amp = 0.5,
                                          int channels = 1) {
    return testsupport::EncodeFile(testsupport::Sine(freq, secs, rate, channels, amp), channels,
                                   rate, format);
}

// Root mean square of one channel of an interleaved stereo mix, in [from, to) seconds.
inline double rms(const std::vector<float>& mix, int channel, double from, double to) {
    auto a = static_cast<std::size_t>(from * kRate), b = static_cast<std::size_t>(to * kRate);
    b = std::min(b, mix.size() / 2);
    if (b <= a) return 0;
    double sum = 0;
    for (std::size_t i = a; i < b; ++i) {
        double v = mix[i * 2 + static_cast<std::size_t>(channel)];
        sum += v * v;
    }
    return std::sqrt(sum / static_cast<double>(b - a));
}

inline double dB(double ratio) {
    return 20 * std::log10(ratio);
}

class AudioRig : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Settings() = engine::EngineSettings{};
        fs::create_directories(dir / "a");
        platform::SetPersistentDataPath(dir);
        QuorvaneUtils::Init();
        ASSERT_TRUE(engine::OpenAudioOutput(
            {platform::OutputKind::Memory, platform::SpeakerMode::Stereo, kRate, 512}));
        engine::SetListenerPosition({0, 0, 0});
        engine::seedRandom(7);
        entry.dir = dir.string();
        chapter = std::make_shared<Chapter>();
        chapter->Title = "Rig";
        chapter->Slug = "rig";
        chapter->InitialGain = 1;
        chapter->Init(&entry);
    }

    void TearDown() override {
        for (auto& e : elements)
            e->Halt();
        elements.clear();
        chapter.reset();
        engine::CloseAudioOutput();
        QuorvaneUtils::Shutdown();
        scene.Step(0.02);
        platform::CloseIdleWebConnections();
    }

    // Writes `bytes` as the sample's file and adds the sample to the soundset.
    std::shared_ptr<SoundSample> AddSample(const std::string& uuid,
                                           const std::vector<std::uint8_t>& bytes,
                                           const std::string& ext = "wav", bool is3d = true,
                                           int durationMs = 0) {
        auto s = std::make_shared<SoundSample>();
        s->Uuid = uuid;
        s->Title = uuid;
        s->Extension = ext;
        s->Is3d = is3d;
        s->Duration = durationMs;
        s->VersionString = "v1";
        platform::WriteFileAtomic(
            dir / "a" / (uuid + "." + ext),
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        chapter->AddSample(s);
        return s;
    }

    // A plain element with one entry per sample (gain 1), bound to the soundset.
    std::shared_ptr<Element> AddElement(const std::string& slug,
                                        const std::vector<std::shared_ptr<SoundSample>>& samples,
                                        const std::function<void(Element&)>& configure = {}) {
        auto e = std::make_shared<Element>();
        e->Slug = e->Title = slug;
        e->InitialGain = 1;
        for (auto& s : samples) {
            auto pe = std::make_shared<PlaylistEntry>();
            pe->SampleFile = s->Uuid;
            pe->Uuid = slug + ":" + s->Uuid;
            pe->MinGain = pe->MaxGain = 1;
            e->Playlist.push_back(pe);
        }
        if (configure) configure(*e);
        e->Init(chapter.get());
        elements.push_back(e);
        return e;
    }

    // Runs frames (pumping the request queue) until `done`, which waits on
    // file reads of other threads. Loading takes no virtual time, so what the
    // test measures afterwards is where Run() leaves it; false after 120 s of
    // real time.
    bool RunUntil(const std::function<bool()>& done) {
        return testsupport::PumpUntil(scene, done,
                                      {.limitSecs = testsupport::kNoVirtualLimit,
                                       .frameSecs = 0,
                                       .beforeFrame =
                                           [] {
                                               QuorvaneUtils::Update();
                                               // Hands over clips decoded in the background.
                                               if (auto* device = engine::AudioOutput())
                                                   device->Update();
                                           },
                                       .realLimitSecs = 120});
    }

    // True when no element has a voice waiting for its clip.
    bool NoVoiceWaiting() const {
        for (auto& e : elements)
            for (auto& w : e->pendingSounds)
                if (!w.expired()) return false;
        return true;
    }

    bool Preload(SoundSample& s) {
        s.preload();
        return RunUntil([&] { return s.IsPreloaded(); });
    }

    // Plays the element's first entry and waits until its voice has joined the element.
    std::shared_ptr<ActiveSound> StartVoice(Element& e, size_t entryIndex = 0) {
        e.Play(0, false);
        size_t before = e.activeSounds.size();
        auto voice = e.makeSound(e.Playlist[entryIndex].get(), true, nullptr);
        if (!voice) return nullptr;
        if (!RunUntil([&] { return e.activeSounds.size() > before; })) return nullptr;
        return voice;
    }

    // `secs` of engine ticks (every element's Update, then 0.1 s of mix),
    // returning the rendered stereo mix; `onTick` runs before each tick.
    std::vector<float> Run(double secs, const std::function<void(double)>& onTick = {}) {
        std::vector<float> mix;
        auto* device = engine::AudioOutput();
        int ticks = static_cast<int>(std::lround(secs / kTickSecs));
        for (int i = 0; i < ticks; ++i) {
            if (onTick) onTick(i * kTickSecs);
            QuorvaneUtils::Update();
            for (auto& e : elements)
                e->Update();
            // Voices asked for this tick get their audio before it is mixed,
            // as in an offline render: file reads on other threads must not
            // decide in which tick a voice starts.
            RunUntil([&] { return NoVoiceWaiting(); });
            auto block = device->Render(static_cast<int>(kTickSecs * kRate));
            mix.insert(mix.end(), block.begin(), block.end());
            scene.Step(kTickSecs);
        }
        return mix;
    }

    platform::Scene scene{platform::Scene::Clock::Virtual};
    testsupport::ScratchDir scratch;
    fs::path dir = scratch.Path();
    FolderEntry entry;
    std::shared_ptr<Chapter> chapter;
    std::vector<std::shared_ptr<Element>> elements;
};

}  // namespace enginetest
