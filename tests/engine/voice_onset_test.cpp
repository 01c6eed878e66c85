// How a faded voice starts: the first 100 ms of every entry of a cross-faded
// bed, at the element's start and at each hand-over, whole and streamed
// clips, rendered offline at several tick lengths, in the program's own frame
// loop (clips decoded in the background and handed over in a later frame),
// and through SDL's disk output at its real pace. A voice sounds at its fade
// gain from its first sample: never a tick of the entry at full level.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <numbers>
#include <optional>
#include <thread>

#include "engine/sfx_element.h"
#include "platform/sdl/audio_output.h"
#include "tests/engine/audio_rig.h"
#include "tests/support/scoped_env.h"

namespace enginetest {
namespace {

// One tone per playlist entry, so each voice's level can be read in a mix
// where the voice it takes over from still sounds. Whole periods in 10 ms.
constexpr double kToneHz[] = {300, 500, 700};
constexpr int kEntries = 3;

// Level of the tone `freq` in the mid channel of `mix` (interleaved stereo)
// over frames [from, from + frames): the amplitude of its projection.
double toneLevel(const std::vector<float>& mix, double freq, std::size_t from, std::size_t frames) {
    double re = 0, im = 0;
    std::size_t n = 0;
    for (std::size_t f = from; f < from + frames && (f + 1) * 2 <= mix.size(); ++f, ++n) {
        double v = 0.5 * (mix[f * 2] + mix[f * 2 + 1]);
        double w = 2 * std::numbers::pi * freq * static_cast<double>(f) / kRate;
        re += v * std::cos(w), im += v * std::sin(w);
    }
    return n ? 2 * std::hypot(re, im) / static_cast<double>(n) : 0;
}

struct Onset {
    int entry;          // playlist index (its tone)
    std::size_t frame;  // first mixed frame of the voice
};

// The entries' first 100 ms against their full level (the middle of each
// entry), in dB: one row per entry started in `mix`.
struct OnsetRow {
    int entry;
    double startSecs, first20Db, first100Db;
};

std::vector<OnsetRow> measureOnsets(const std::vector<float>& mix, const std::vector<Onset>& onsets,
                                    double entrySecs) {
    std::vector<OnsetRow> rows;
    const auto w100 = static_cast<std::size_t>(0.1 * kRate),
               w20 = static_cast<std::size_t>(0.02 * kRate);
    for (const Onset& o : onsets) {
        double freq = kToneHz[o.entry];
        auto middle = o.frame + static_cast<std::size_t>(entrySecs / 2 * kRate);
        if ((middle + w100) * 2 > mix.size()) continue;
        double full = toneLevel(mix, freq, middle, w100);
        rows.push_back({o.entry, static_cast<double>(o.frame) / kRate,
                        dB(toneLevel(mix, freq, o.frame, w20) / full + 1e-9),
                        dB(toneLevel(mix, freq, o.frame, w100) / full + 1e-9)});
    }
    return rows;
}

void expectCleanOnsets(const std::vector<OnsetRow>& rows, std::size_t atLeast) {
    EXPECT_GE(rows.size(), atLeast) << "entries measured";
    for (const OnsetRow& r : rows) {
        SCOPED_TRACE("entry " + std::to_string(r.entry) + " from " + std::to_string(r.startSecs) +
                     " s: first 20 ms " + std::to_string(r.first20Db) + " dB, first 100 ms " +
                     std::to_string(r.first100Db) + " dB");
        // An equal-power fade-in of a second or more is 20 dB down over its
        // first 100 ms; a first tick at full level reads 0 dB.
        EXPECT_LT(r.first100Db, -10);
        EXPECT_LT(r.first20Db, -20);
    }
}

class VoiceOnset : public AudioRig {
protected:
    struct Bed {
        double entrySecs, crossFadeSecs;
        bool streamed;
    };

    // A cross-faded bed of kEntries tones played in order, its samples in the soundset.
    std::shared_ptr<SFXElement> MakeBed(const Bed& b) {
        auto e = std::make_shared<SFXElement>();
        e->Slug = e->Title = "bed";
        e->InitialGain = 1;
        e->RepeatPlaylist = true;
        e->RandomisePlaylist = PlaylistOrder::inorder;
        e->MinTriggerWait = e->MaxTriggerWait = -static_cast<float>(b.crossFadeSecs);
        for (int i = 0; i < kEntries; ++i) {
            std::string uuid = "tone" + std::to_string(i);
            auto s = AddSample(
                uuid, sineFile(b.entrySecs, platform::AudioFormat::Wave, kRate, kToneHz[i], 0.4),
                "wav", false, static_cast<int>(b.entrySecs * 1000));
            if (!b.streamed) {
                EXPECT_TRUE(Preload(*s));
            }
            auto pe = std::make_shared<PlaylistEntry>();
            pe->SampleFile = uuid;
            pe->Uuid = "bed:" + uuid;
            pe->MinGain = pe->MaxGain = 1;
            e->Playlist.push_back(pe);
        }
        chapter->AddSfxElement(e);
        elements.push_back(e);
        return e;
    }

    // Notes, after each step of the loop, the voices that have started since.
    void NoteOnsets(Element& e, std::size_t renderedFrames) {
        for (auto& v : e.activeSounds) {
            if (seen.count(v->Serial()) || !v->audioSource || !v->audioSource->IsPlaying())
                continue;
            seen[v->Serial()] = true;
            int index = 0;
            for (int i = 0; i < kEntries; ++i)
                if (e.Playlist[static_cast<std::size_t>(i)].get() == v->playlistItem) index = i;
            onsets.push_back({index, renderedFrames});
        }
    }

    // Plays `e` for `secs`: an engine tick every `tickSecs`, the mix rendered
    // in pieces of `frameSecs`. With `handOverLater`, a voice's clip reaches
    // it at the start of the next frame, between ticks, as on the speakers.
    std::vector<float> Play(Element& e, double secs, double tickSecs, double frameSecs,
                            bool handOverLater) {
        auto* device = engine::AudioOutput();
        std::vector<float> mix;
        const auto frameCount = static_cast<int>(std::lround(frameSecs * kRate));
        const auto frames = static_cast<long long>(std::lround(secs / frameSecs));
        double nextTick = 0;
        e.Play(0, false);
        for (long long i = 0; i < frames; ++i) {
            double now = static_cast<double>(i) * frameSecs;
            if (handOverLater) RunUntil([&] { return NoVoiceWaiting(); });
            NoteOnsets(e, mix.size() / 2);
            if (now + 1e-9 >= nextTick) {
                QuorvaneUtils::Update();
                e.Update();
                if (!handOverLater) RunUntil([&] { return NoVoiceWaiting(); });
                nextTick += tickSecs;
            }
            NoteOnsets(e, mix.size() / 2);
            auto block = device->Render(frameCount);
            mix.insert(mix.end(), block.begin(), block.end());
            scene.Step(frameSecs);
        }
        return mix;
    }

    std::map<std::uint64_t, bool> seen;
    std::vector<Onset> onsets;
};

TEST_F(VoiceOnset, EveryEntryOfACrossFadedBedStartsAtItsFadeGain) {
    struct Case {
        const char* name;
        Bed bed;
        double tickSecs, frameSecs;
        bool background;  // clips decoded on the device's workers, handed over in a frame
    };
    const Case cases[] = {
        {"whole clips, 0.1 s ticks (offline render)", {3, 1, false}, 0.1, 0.1, false},
        {"whole clips, 0.5 s ticks", {3, 1, false}, 0.5, 0.5, false},
        {"whole clips, the frame loop", {3, 1, false}, 0.1, 1.0 / 24, true},
        {"streamed clips, 0.1 s ticks", {12, 2, true}, 0.1, 0.1, false},
        {"streamed clips, the frame loop", {12, 2, true}, 0.1, 1.0 / 24, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::AudioDeviceOptions options{platform::OutputKind::Memory,
                                             platform::SpeakerMode::Stereo, kRate, 512};
        options.clipDecoding =
            c.background ? platform::ClipDecoding::Background : platform::ClipDecoding::Inline;
        ASSERT_TRUE(engine::OpenAudioOutput(options));
        seen.clear(), onsets.clear();
        auto bed = MakeBed(c.bed);
        Run(1.0);  // a schedule at time 0 would read as none
        // The first entry and two hand-overs, each measured to its middle.
        double secs = 3 * (c.bed.entrySecs - c.bed.crossFadeSecs) + c.bed.entrySecs / 2 + 1;
        auto mix = Play(*bed, secs, c.tickSecs, c.frameSecs, c.background);
        expectCleanOnsets(measureOnsets(mix, onsets, c.bed.entrySecs), 3);
        bed->Halt();
        elements.clear();
        chapter = std::make_shared<Chapter>();
        chapter->Title = "Rig";
        chapter->Slug = "rig";
        chapter->InitialGain = 1;
        chapter->Init(&entry);
    }
}

// Finds where each entry's tone first sounds in `mix` (no voice serials on
// this side of the speakers): the first 5 ms step whose tone level rises
// above -60 dB of its full level, searching from `after`.
std::optional<std::size_t> toneOnset(const std::vector<float>& mix, double freq, double full,
                                     std::size_t after) {
    const auto step = static_cast<std::size_t>(0.005 * kRate),
               window = static_cast<std::size_t>(0.01 * kRate);
    for (std::size_t f = after; (f + window) * 2 <= mix.size(); f += step)
        if (toneLevel(mix, freq, f, window) > full * 1e-3) return f;
    return std::nullopt;
}

// The real output path at its real pace: SDL's disk driver mixes on its own
// thread while the engine ticks every 0.1 s of the frame loop, and the mix it
// writes shows each entry starting as quietly as the offline render does.
TEST_F(VoiceOnset, TheSpeakersHearTheSameCleanStartsAsTheOfflineRender) {
    const Bed b{3, 1, false};
    const double secs = 3 * (b.entrySecs - b.crossFadeSecs) + 0.5;
    // Offline first: where each entry starts, and its levels.
    auto bed = MakeBed(b);
    Run(1.0);
    auto offline = Play(*bed, secs, 0.1, 0.1, false);
    auto offlineRows = measureOnsets(offline, onsets, b.entrySecs);
    expectCleanOnsets(offlineRows, 3);
    bed->Halt();

    testsupport::ScratchDir out;
    auto file = out / "speakers.raw";
    testsupport::ScopedEnv env;
    env.Set("SDL_AUDIODRIVER", "disk");
    env.Set("SDL_DISKAUDIOFILE", file.string());
    platform::SetSystemAudioOutput(platform::sdl::OpenAudioOutput);
    ASSERT_TRUE(engine::OpenAudioOutput(
        {platform::OutputKind::System, platform::SpeakerMode::Stereo, kRate, 512}));
    ASSERT_EQ(engine::AudioOutput()->OutputDriver(), "disk");
    ASSERT_EQ(engine::AudioOutput()->SampleRate(), kRate);
    {
        // The program's frame loop at 24 frames a second, on the wall clock.
        using Clock = std::chrono::steady_clock;
        const auto start = Clock::now();
        double lastTick = -1, virtualNow = 0;
        bed->SetPlaylistPosition(0);  // the entries in the offline render's order
        bed->Play(0, false);
        while (virtualNow < secs + 1) {
            QuorvaneUtils::Update();
            engine::AudioOutput()->Update();
            if (lastTick < 0 || virtualNow - lastTick >= kTickSecs - 1e-9) {
                bed->Update();
                lastTick = virtualNow;
            }
            std::this_thread::sleep_until(start + std::chrono::microseconds(static_cast<long>(
                                                      (virtualNow + 1.0 / 24) * 1e6)));
            double real = std::chrono::duration<double>(Clock::now() - start).count();
            scene.Step(real - virtualNow);
            virtualNow = real;
        }
        bed->Halt();
    }
    engine::CloseAudioOutput();  // joins the driver's thread: the file is complete
    platform::SetSystemAudioOutput(nullptr);

    std::ifstream in(file, std::ios::binary);
    std::vector<char> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<float> speakers(raw.size() / sizeof(float));
    std::memcpy(speakers.data(), raw.data(), speakers.size() * sizeof(float));
    ASSERT_GT(speakers.size(), static_cast<std::size_t>(secs * kRate))
        << "the disk output is short";

    // The same entries in the same order, found by their tones.
    std::vector<Onset> found;
    std::size_t after = 0;
    for (const OnsetRow& r : offlineRows) {
        auto from = static_cast<std::size_t>(r.startSecs * kRate);
        double full =
            toneLevel(offline, kToneHz[r.entry], from + static_cast<std::size_t>(kRate * 1.5),
                      static_cast<std::size_t>(0.1 * kRate));
        auto at = toneOnset(speakers, kToneHz[r.entry], full, after);
        ASSERT_TRUE(at) << "entry " << r.entry << " never sounds on the speakers";
        found.push_back({r.entry, *at});
        after = *at + static_cast<std::size_t>(kRate);
    }
    auto speakerRows = measureOnsets(speakers, found, b.entrySecs);
    expectCleanOnsets(speakerRows, 3);
    for (std::size_t i = 0; i < std::min(speakerRows.size(), offlineRows.size()); ++i) {
        SCOPED_TRACE("entry " + std::to_string(i));
        EXPECT_NEAR(speakerRows[i].first100Db, offlineRows[i].first100Db, 3);
    }
}

}  // namespace
}  // namespace enginetest
