// The play tool: a two-mood soundset written by the test, rendered offline to
// WAVE and measured; unknown moods and elements are named with what exists.

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <set>
#include <sstream>

#include "app/tools/seam_audit.h"
#include "app/tools/soundset_inspect.h"
#include "app/tools/soundset_play.h"
#include "engine/chapter_xml.h"
#include "platform/clip.h"
#include "tests/engine/audio_rig.h"
#include "tests/support/scratch_dir.h"

namespace enginetest {
namespace {

// Writes a small soundset into a scratch folder, runs the play tool or the seam audit on it, and
// checks status, messages and sound. writeSoundset must come first, since the tools read the
// folder from disk; its callback lets a test alter the chapter before it is saved. A render goes
// to a WAVE file, which readWav decodes into a Mix for measuring level, length and first sound.
// Engine settings and the random generator are shared by the process, so the fixture resets both
// before each test, and tests that compare renders reseed before each run.
struct Mix {
    double peak = 0, rms = 0, secs = 0;
    std::vector<float> pcm;  // interleaved stereo
    // RMS of both channels over [from, to) seconds.
    double Rms(double from, double to) const {
        // Seconds become a whole frame number first and are doubled afterwards, so both indices
        // are even and the window starts on a left-channel value.
        auto a = static_cast<size_t>(from * kRate) * 2, b = static_cast<size_t>(to * kRate) * 2;
        // A window past the end is clipped; one that starts there leaves b <= a and reads as 0.
        b = std::min(b, pcm.size());
        double sum = 0;
        for (size_t i = a; i < b; ++i)
            sum += double(pcm[i]) * pcm[i];
        return b > a ? std::sqrt(sum / double(b - a)) : 0;
    }
    // Seconds to the first value above `threshold`, or -1.
    double FirstSound(float threshold = 1e-4f) const {
        // Either channel counts as sound. Halving the index gives the frame: value 5 is the right
        // channel of frame 2.
        for (size_t i = 0; i < pcm.size(); ++i)
            if (std::fabs(pcm[i]) > threshold) return double(i / 2) / kRate;
        return -1;
    }
};

// Failures are recorded with EXPECT because ASSERT cannot be used in a function that returns a
// value. The caller then gets an empty Mix with zero length and level.
Mix readWav(const fs::path& file) {
    auto bytes = platform::ReadFileBytes(file);
    EXPECT_TRUE(bytes.has_value());
    if (!bytes) return {};
    std::string error;
    auto decoder = platform::AudioDecoder::Open(
        std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes)),
        platform::AudioFormat::Wave, file.string(), &error);
    EXPECT_NE(decoder, nullptr) << error;
    if (!decoder) return {};
    const auto& info = decoder->Info();
    std::vector<float> pcm(static_cast<size_t>(info.frames * info.channels));
    decoder->Read(pcm.data(), info.frames);
    Mix m;
    double sum = 0;
    for (float v : pcm)
        m.peak = std::max(m.peak, static_cast<double>(std::fabs(v))), sum += v * v;
    // The divisor is at least 1, so a file without frames gives 0 and not 0/0.
    m.rms = std::sqrt(sum / std::max<size_t>(pcm.size(), 1));
    m.secs = static_cast<double>(info.frames) / info.sampleRate;
    // Moved last, because the RMS above still needs the size of pcm.
    m.pcm = std::move(pcm);
    return m;
}

// Builds an element with a single playlist entry. `music` decides the concrete type, and callers
// cast the result back statically, so the flag they pass must match the type they cast to.
std::shared_ptr<AutoTriggerElement> element(bool music, const std::string& slug,
                                            const std::string& sample) {
    std::shared_ptr<AutoTriggerElement> e;
    if (music)
        e = std::make_shared<MusicElement>();
    else
        e = std::make_shared<SFXElement>();
    e->Slug = e->Title = slug;
    e->InitialGain = 0.8f;
    e->RepeatPlaylist = true;
    e->MinDistance = e->MaxDistance = 2;
    e->BypassPosition = music;
    auto entry = std::make_shared<PlaylistEntry>();
    entry->Uuid = slug + "-1";
    entry->SampleFile = sample;
    // Equal bounds fix the level of a take; SeamAuditGivesOneVerdictPerSeed lowers MinGain to open
    // a range for the random draw.
    entry->MinGain = entry->MaxGain = 1;
    e->Playlist.push_back(entry);
    return e;
}

// A soundset folder: a music drone and a sound effect, and a mood for each.
// `builtInLayout`: the document is "chapter" and audio files have no extension.
void writeSoundset(const fs::path& dir, bool builtInLayout,
                   const std::function<void(Chapter&)>& change = {}) {
    // Existing folders are no error here, so a test may write the same soundset again to replace
    // or repair it.
    fs::create_directories(dir / "a");
    Chapter c;
    c.Title = "Test Halls";
    c.Slug = "test-halls";
    c.InitialGain = 1;
    c.FormatVersion = "1";
    const std::pair<const char*, double> samples[] = {{"drone", 220}, {"drip", 880}};
    // The id doubles as the file name, and elements refer to samples by it. The sample is "drip"
    // but the element that plays it is "drips", so the two are not interchangeable in tests.
    for (auto& [uuid, freq] : samples) {
        auto s = std::make_shared<SoundSample>();
        s->Uuid = s->Title = uuid;
        s->Extension = "wav";
        // Milliseconds, to match the 4 s sine written below.
        s->Duration = 4000;
        // uuid is a plain C string; wrapping it compares the text, where == alone would compare
        // pointers.
        s->Is3d = std::string(uuid) == "drip";
        c.Samples.push_back(s);
        auto bytes = sineFile(4, platform::AudioFormat::Wave, kRate, freq, 0.5);
        platform::WriteFileAtomic(dir / "a" / (builtInLayout ? uuid : std::string(uuid) + ".wav"),
                                  std::string(bytes.begin(), bytes.end()));
    }
    c.MusicElements.push_back(
        std::static_pointer_cast<MusicElement>(element(true, "drone", "drone")));
    c.SfxElements.push_back(std::static_pointer_cast<SFXElement>(element(false, "drips", "drip")));
    // Only the sound effect gets its own waits here; the drone keeps the defaults of its class
    // unless a test changes them.
    c.SfxElements[0]->MinTriggerWait = 0.5f, c.SfxElements[0]->MaxTriggerWait = 1;
    // The order matters: tests reach "Calm" as Moods[0], and the error for an unknown mood is
    // expected to list "Calm" before "Wet".
    for (auto [title, slug] : {std::pair{"Calm", "drone"}, std::pair{"Wet", "drips"}}) {
        auto m = std::make_shared<Mood>();
        m->Title = title;
        auto p = std::make_shared<ElementParameter>();
        p->ElementSlug = slug;
        p->Volume = 0.9f;
        p->Plays = true;
        m->ElementParameters.push_back(p);
        c.Moods.push_back(m);
    }
    // Runs on the complete chapter just before it is saved, so a callback can index the elements
    // and moods made above or clear them. An empty function tests false and is skipped.
    if (change) change(c);
    platform::WriteFileAtomic(dir / (builtInLayout ? "chapter" : "chapter.xml"),
                              engine::WriteChapterDocument(c));
}

class SoundsetPlayTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Fresh settings and a fixed seed keep a test independent of whichever tests ran before it
        // in the process.
        engine::Settings() = engine::EngineSettings{};
        engine::seedRandom(5);
        platform::SetPersistentDataPath(dir / "data");
    }
    // Renders `options` (its path and output file filled in) and returns the exit status.
    int Render(tools::PlayOptions options, const std::string& file = "out.wav") {
        options.path = options.path.empty() ? dir / "s" : options.path;
        options.renderTo = dir / file;
        // Clears the text of the previous render, so a message found afterwards belongs to this
        // one.
        told.str(""), complaints.str("");
        return tools::PlaySoundset(options, told, complaints);
    }

    // Must stay above dir: members are initialised in declaration order, and dir is taken from it.
    testsupport::ScratchDir scratch;
    fs::path dir = scratch.Path();
    std::ostringstream told, complaints;  // what the last Render wrote
};

TEST_F(SoundsetPlayTest, RendersEachMoodToAWaveThatIsNeitherSilentNorClipped) {
    struct Case {
        const char* name;
        bool builtInLayout;
        std::string mood;
        std::vector<std::string> elements;
    };
    const Case cases[] = {
        {"first mood by default", false, "", {}},
        {"the other mood by title", false, "Wet", {}},
        {"an element by slug, built-in layout", true, "", {"drips"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each layout has its own folder, so "chapter" and "chapter.xml" never lie side by side.
        fs::path folder = dir / (c.builtInLayout ? "built-in" : "folder");
        writeSoundset(folder, c.builtInLayout);
        tools::PlayOptions options;
        options.path = folder;
        options.mood = c.mood;
        options.elements = c.elements;
        // Longer than the 4 s samples, so the render goes on past the length of one take.
        options.runForSecs = 6;
        options.renderTo = dir / "out.wav";
        std::ostringstream out, err;
        ASSERT_EQ(tools::PlaySoundset(options, out, err), 0) << err.str();
        EXPECT_NE(out.str().find("Rendered 6 s"), std::string::npos) << out.str();
        Mix mix = readWav(options.renderTo);
        EXPECT_NEAR(mix.secs, 6, 0.01);
        EXPECT_GT(mix.rms, 0.01);
        EXPECT_LT(mix.peak, 0.99);
    }
}

TEST_F(SoundsetPlayTest, UnknownNamesAndUnreadableFoldersAreOneLineErrors) {
    writeSoundset(dir / "s", false);
    struct Case {
        const char* name;
        fs::path path;
        std::string mood, element, message;
    };
    const Case cases[] = {
        {"mood", dir / "s", "Stormy", "", "no mood \"Stormy\"; moods: \"Calm\", \"Wet\"\n"},
        {"element", dir / "s", "", "rain", "no element \"rain\"; elements: \"drone\", \"drips\"\n"},
        {"folder", dir / "nothing", "", "", "cannot read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tools::PlayOptions options;
        options.path = c.path;
        options.mood = c.mood;
        // Filled only when the case names an element; otherwise the list would hold one empty name
        // instead of being empty.
        if (!c.element.empty()) options.elements = {c.element};
        options.renderTo = dir / "x.wav";
        std::ostringstream out, err;
        EXPECT_EQ(tools::PlaySoundset(options, out, err), 2);
        std::string text = err.str();
        EXPECT_NE(text.find(c.message), std::string::npos) << text;
        // Exactly one line break means one line of complaint, with nothing added before or after
        // it.
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
        // A refused request must not leave an output file behind. The cases share this name, so a
        // leftover would fail the later ones too.
        EXPECT_FALSE(fs::exists(dir / "x.wav"));
    }
}

TEST_F(SoundsetPlayTest, RendersOfOneSeedAreIdenticalAndABedSoundsOnItsScheduledTick) {
    // The drone cross-fades into itself and starts 1 s after the mood; the
    // drips draw their waits and places at random.
    writeSoundset(dir / "s", false, [](Chapter& c) {
        auto& drone = *c.MusicElements[0];
        // A negative wait is an overlap: -1 cross-fades successive takes over 1 s.
        drone.MinTriggerWait = drone.MaxTriggerWait = -1;
        drone.StartDelay = 1;
        auto p = std::make_shared<ElementParameter>();
        p->ElementSlug = "drips";
        p->Volume = 0.7f;
        p->Plays = true;
        // Adds the drips to "Calm", so the renders compared below contain random waits that could
        // make them differ.
        c.Moods[0]->ElementParameters.push_back(p);
    });
    tools::PlayOptions options;
    options.mood = "Calm";
    options.runForSecs = 8;
    std::vector<std::uint8_t> files[2];
    for (int run = 0; run < 2; ++run) {
        // The previous run has advanced the generator, so settings and seed are both put back
        // before each render.
        engine::Settings() = engine::EngineSettings{};
        engine::seedRandom(42);
        ASSERT_EQ(Render(options, "run" + std::to_string(run) + ".wav"), 0) << complaints.str();
        files[run] = platform::ReadFileBytes(dir / ("run" + std::to_string(run) + ".wav")).value();
    }
    EXPECT_EQ(files[0].size(), files[1].size());
    // Compared inside EXPECT_TRUE so that a mismatch prints the message and not the bytes of both
    // files.
    EXPECT_TRUE(files[0] == files[1]) << "two renders of seed 42 differ";
    // The same through the command line's seed, whatever the draws before it.
    for (int run = 0; run < 2; ++run) {
        engine::Settings() = engine::EngineSettings{};
        // Seeds 0 and 1 leave the generator in states other than that of 42, so a match with the
        // earlier files has to come from --seed.
        engine::seedRandom(run);
        auto file = dir / ("cli" + std::to_string(run) + ".wav");
        ASSERT_EQ(tools::RunPlayTool({"play", (dir / "s").string(), "--mood", "Calm", "--run-for",
                                      "8", "--seed", "42", "--render-to", file.string()}),
                  0);
        EXPECT_TRUE(platform::ReadFileBytes(file).value() == files[0]) << "--seed 42, run " << run;
    }

    options.mood = "";
    options.elements = {"drone"};
    options.runForSecs = 3;
    // The chapter is built anew, which drops the drips added to "Calm" above; the first sound can
    // then only be the drone.
    writeSoundset(dir / "s", false, [](Chapter& c) {
        auto& drone = *c.MusicElements[0];
        drone.MinTriggerWait = drone.MaxTriggerWait = -1;
        drone.StartDelay = 1;
        c.Moods[0]->ElementParameters[0]->ElementSlug = "drone";
    });
    options.elements.clear();
    ASSERT_EQ(Render(options), 0) << complaints.str();
    Mix mix = readWav(dir / "out.wav");
    // The extra 1e-6 keeps a start exactly 0.1 s away from failing through rounding. A silent
    // render gives -1 and fails as well.
    EXPECT_NEAR(mix.FirstSound(), 1.0, 0.1 + 1e-6);
}

TEST_F(SoundsetPlayTest, ScriptedEventsChangeWhatPlaysAtTheirTime) {
    writeSoundset(dir / "s", false);
    struct Row {
        const char* name;
        std::vector<std::pair<double, std::string>> at;
        double quietFrom, quietTo;  // where the level must have fallen by 20 dB
        std::string told;
    };
    // Each stop has 5.2 s to die away before its quiet window opens: 6.2 - 1, and 8.2 - 3 in the
    // last row. That row also lists its events out of time order, so it passes only if they take
    // effect by time and not by position.
    const Row rows[] = {
        {"stop the drone at 1 s", {{1, "stop:drone"}}, 6.2, 7, "At 1 s: stop drone"},
        {"stop everything", {{1, "stop:all"}}, 6.2, 7, "At 1 s: stop all"},
        {"turn the drone down", {{1, "volume:drone=0.08"}}, 3, 7, "volume of drone to 0.08"},
        {"another mood beside, then both stopped",
         {{3, "stop:drips"}, {1, "mood:Wet"}, {3, "stop:drone"}},
         8.2,
         11,
         "At 1 s: mood \"Wet\""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        tools::PlayOptions options;
        options.mood = "Calm";
        options.runForSecs = 11;
        for (auto& [at, text] : row.at) {
            tools::TimedEvent ev;
            std::string problem;
            ASSERT_TRUE(tools::ParseTimedEvent(at, text, ev, problem)) << problem;
            options.events.push_back(ev);
        }
        ASSERT_EQ(Render(options), 0) << complaints.str();
        EXPECT_NE(told.str().find(row.told), std::string::npos) << told.str();
        Mix mix = readWav(dir / "out.wav");
        // Ends before the earliest event at 1 s, so it measures the mood undisturbed.
        double before = mix.Rms(0.3, 0.9);
        // With silence to start from, the comparison below would say nothing about the event.
        ASSERT_GT(before, 0.01);
        // A tenth of the amplitude is 20 dB. The volume row passes narrowly: going from the mood's
        // 0.9 to 0.08 leaves a ratio of about 0.089.
        EXPECT_LT(mix.Rms(row.quietFrom, row.quietTo), before / 10);
    }
}

TEST_F(SoundsetPlayTest, BadArgumentsAndEventsAreRefused) {
    struct Row {
        const char* name;
        std::vector<std::string> args;
        int status;
    };
    // The refused runs cover more than bad syntax: 3e8 s, about 9.5 years, is a finite,
    // well-formed number, so turning it down takes an upper limit on the length.
    const Row rows[] = {
        {"help", {"play", "--help"}, 0},
        {"infinite run", {"play", "x", "--run-for", "inf"}, 2},
        {"huge run", {"play", "x", "--run-for", "1e300"}, 2},
        {"ten years", {"play", "x", "--run-for", "3e8"}, 2},
        {"not a number", {"play", "x", "--run-for", "10s"}, 2},
        {"negative time", {"play", "x", "--at", "-1", "stop:drone"}, 2},
        {"unknown event", {"play", "x", "--at", "1", "explode:drone"}, 2},
        {"volume above 1", {"play", "x", "--at", "1", "volume:drone=3"}, 2},
        {"volume without a value", {"play", "x", "--at", "1", "volume:drone"}, 2},
        {"16-bit without a file", {"play", "x", "--pcm16"}, 2},
        {"seed not a number", {"play", "x", "--seed", "lucky"}, 2},
        {"seed beyond an int", {"play", "x", "--seed", "99999999999"}, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_EQ(tools::RunPlayTool(row.args), row.status);
        // Fetching the text also ends the capture, which must happen before the next row starts a
        // new one.
        std::string said = testing::internal::GetCapturedStdout();
        std::string complaint = testing::internal::GetCapturedStderr();
        if (row.status == 0)
            EXPECT_NE(said.find("mood:TITLE"), std::string::npos);
        else
            EXPECT_FALSE(complaint.empty());
    }
}

TEST_F(SoundsetPlayTest, WhatCouldNotPlayIsNamedWithANonZeroStatus) {
    struct Row {
        const char* name;
        std::function<void(const fs::path&)> spoil;
        int status;
        std::string message;
    };
    // Status 3 is for a sample that could not be played, 2 for a request that is refused because
    // of the soundset or the script.
    const Row rows[] = {
        {"missing sample file", [](const fs::path& d) { fs::remove(d / "a" / "drone.wav"); }, 3,
         "could not play \"drone\""},
        {"undecodable sample",
         [](const fs::path& d) { platform::WriteFileAtomic(d / "a" / "drone.wav", "not audio"); },
         3, "could not play \"drone\""},
        {"no moods",
         [](const fs::path& d) { writeSoundset(d, false, [](Chapter& c) { c.Moods.clear(); }); }, 2,
         "has no moods"},
        {"script naming an unknown element", [](const fs::path&) {}, 2, "no element \"rain\""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Writing the whole soundset again undoes what the previous row spoiled, such as the
        // removed drone.wav; it has to come before spoil.
        writeSoundset(dir / "s", false);
        row.spoil(dir / "s");
        tools::PlayOptions options;
        options.runForSecs = 2;
        // The event is tied to the word "script" in the row's name, so renaming that row would
        // drop it.
        if (std::string(row.name).find("script") != std::string::npos) {
            tools::TimedEvent ev;
            std::string problem;
            // Parsing succeeds although no element is called "rain": it is not given the chapter,
            // so the name is only refused once the soundset is played.
            ASSERT_TRUE(tools::ParseTimedEvent(1, "stop:rain", ev, problem));
            options.events.push_back(ev);
        }
        EXPECT_EQ(Render(options), row.status) << told.str();
        EXPECT_NE(complaints.str().find(row.message), std::string::npos) << complaints.str();
    }
}

TEST_F(SoundsetPlayTest, RendersAreFloatOrDithered16BitAndEndOnTheAskedLength) {
    writeSoundset(dir / "s", false);
    for (bool pcm16 : {false, true}) {
        SCOPED_TRACE(pcm16 ? "16-bit" : "float");
        tools::PlayOptions options;
        options.runForSecs = 2.05;
        options.pcm16 = pcm16;
        ASSERT_EQ(Render(options), 0) << complaints.str();
        auto bytes = platform::ReadFileBytes(dir / "out.wav").value();
        // Adding 0.5 rounds to the nearest frame. 2.05 has no exact binary form, so a product just
        // below a whole number would otherwise lose a frame.
        auto frames = static_cast<std::size_t>(2.05 * kRate + 0.5);
        std::size_t header = pcm16 ? 44 : 58;
        // Two channels of 2 or 4 bytes each follow the header, so one missing or extra frame
        // changes the size by 4 or 8 bytes.
        EXPECT_EQ(bytes.size(), header + frames * 2 * (pcm16 ? 2 : 4));
        // The tag is a little-endian 16-bit number; both expected values fit in its low byte, the
        // one read here.
        EXPECT_EQ(bytes[20], pcm16 ? 1 : 3);  // the format tag: PCM or IEEE float
        EXPECT_FALSE(fs::exists(dir / "out.wav.part"));
        Mix mix = readWav(dir / "out.wav");
        EXPECT_NEAR(mix.secs, 2.05, 1e-4);
        EXPECT_GT(mix.rms, 0.01);
    }
}

TEST_F(SoundsetPlayTest, SeamAuditMeasuresBedsAndFlagsClicksAndOffsets) {
    // The drone cross-fades into itself; the drip sample is spoiled: a DC
    // offset of 0.1 and a loop that ends half-way up a wave.
    writeSoundset(dir / "s", false, [](Chapter& c) {
        auto& drone = *c.MusicElements[0];
        drone.MinTriggerWait = drone.MaxTriggerWait = -1;
    });
    // One second holds 330 whole waves and a quarter. The last value is therefore near the crest,
    // about 0.1 + 0.4 = 0.5, while the first is 0.1: a jump of about 0.4 where the loop closes.
    std::vector<float> spoiled(kRate);
    for (std::size_t i = 0; i < spoiled.size(); ++i)
        spoiled[i] = 0.1f + 0.4f * static_cast<float>(std::sin(2 * M_PI * 330.25 * i / kRate));
    auto bytes = platform::EncodeAudio(spoiled, 1, kRate, platform::AudioFormat::Wave).bytes;
    // Has to follow writeSoundset, which would put the plain sine back.
    platform::WriteFileAtomic(dir / "s" / "a" / "drip.wav",
                              std::string(bytes.begin(), bytes.end()));
    std::ostringstream out, err;
    int missed = tools::AuditSeams(dir / "s", out, err);
    std::string text = out.str();
    // Returns the report from `start` to the end of that line, or an empty string if it is absent.
    // On a last line without a line break the count is huge, and substr cuts it to what is left.
    auto line = [&](const std::string& start) {
        auto at = text.find(start);
        return at == std::string::npos ? std::string() : text.substr(at, text.find('\n', at) - at);
    };
    std::string drone = line("  element \"drone\""), droneSample = line("  sample \"drone\"");
    std::string drip = line("  sample \"drip\"");
    EXPECT_NE(drone.find("hand-over dip 0.0 dB, 0.0 dB"), std::string::npos) << text;
    EXPECT_EQ(droneSample.find('!'), std::string::npos) << text;
    // An offset of 0.1 is 20 * log10(0.1) = -20 dBFS; the unfinished quarter wave shifts the mean
    // too little to show in one decimal. The "!" marks a value that is flagged.
    EXPECT_NE(drip.find("DC -20.0 dBFS !"), std::string::npos) << text;
    // Needed beside the next check, which would also pass if the line mentioned no jump at all.
    EXPECT_NE(drip.find("seam jump"), std::string::npos) << text;
    EXPECT_EQ(drip.find("seam jump 0.0"), std::string::npos) << text;
    // The two faults built into the drip sample; the drone adds none.
    EXPECT_EQ(missed, 2) << text;
    EXPECT_EQ(err.str(), "");
}

TEST_F(SoundsetPlayTest, SeamAuditGivesOneVerdictPerSeed) {
    // Takes at random levels: the hand-over dips depend on the draws.
    writeSoundset(dir / "s", false, [](Chapter& c) {
        auto& drone = *c.MusicElements[0];
        drone.MinTriggerWait = drone.MaxTriggerWait = -1;
        drone.Playlist[0]->MinGain = 0.3f;
    });
    // Gives the drone's line alone, so other parts of the report cannot affect the comparison. If
    // the line is missing, the whole report is returned and appears in the failure.
    auto audit = [&](int seed) {
        std::ostringstream out, err;
        tools::AuditSeams(dir / "s", out, err, {}, seed);
        auto at = out.str().find("  element \"drone\"");
        return at == std::string::npos ? out.str()
                                       : out.str().substr(at, out.str().find('\n', at) - at);
    };
    std::set<std::string> verdicts;
    for (int seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::string first = audit(seed);
        // Moves the shared generator to another state, so the second audit matches only if it
        // depends on its own seed.
        engine::seedRandom(1000 + seed);  // whatever the process drew in between
        EXPECT_EQ(audit(seed), first);
        verdicts.insert(first);
    }
    // Without this an audit that ignored its seed would pass the loop above. Two different lines
    // among the four seeds are enough.
    EXPECT_GT(verdicts.size(), 1u) << "the seed decides the draws";
    const std::string path = (dir / "s").string();
    // The three refusals are a seed that is no number, a seed without a value, and a seed given
    // without --audio.
    EXPECT_EQ(tools::RunSoundsetTool({"soundset", "inspect", path, "--audio", "--seed", "x"}), 2);
    EXPECT_EQ(tools::RunSoundsetTool({"soundset", "inspect", path, "--audio", "--seed"}), 2);
    EXPECT_EQ(tools::RunSoundsetTool({"soundset", "inspect", path, "--seed", "3"}), 2);
}

}  // namespace
}  // namespace enginetest
