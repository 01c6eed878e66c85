// Every mood of every built-in soundset starts from silence: rendered
// offline through the play tool, its first 100 ms sit far under the level
// it settles at, and two renders of one seed are the same.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>

#include "app/tools/soundset_play.h"
#include "engine/engine_settings.h"
#include "engine/soundset_folder.h"
#include "platform/clip.h"
#include "platform/files.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

// Samples are interleaved, so the length of data is frames times channels. A rate of 0 marks a
// file that could not be read.
struct Pcm {
    int channels = 0, rate = 0;
    std::vector<float> data;
};

// Returns the default Pcm when the file is unreadable or cannot be opened as a wave; the caller
// must check the rate before measuring.
Pcm readWav(const fs::path& file) {
    Pcm p;
    auto bytes = platform::ReadFileBytes(file);
    if (!bytes) return p;
    auto shared = std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes));
    std::string error;
    auto decoder =
        platform::AudioDecoder::Open(shared, platform::AudioFormat::Wave, file.string(), &error);
    if (!decoder) return p;
    p.channels = decoder->Info().channels, p.rate = decoder->Info().sampleRate;
    p.data.resize(static_cast<std::size_t>(decoder->Info().frames * p.channels));
    decoder->Read(p.data.data(), decoder->Info().frames);
    return p;
}

// Mean square of every channel over [from, to) seconds, in dB.
double levelDb(const Pcm& p, double from, double to) {
    // The time is cut to a whole frame before the channels are multiplied in, so a range never
    // begins between two channels. For stereo at 48 kHz, 0.1 s is frame 4800, index 9600.
    auto a = static_cast<std::size_t>(from * p.rate) * p.channels;
    // Only the end is clamped to the data. A range that begins past the end therefore has b at or
    // below a and takes the -200 result below.
    auto b = std::min(static_cast<std::size_t>(to * p.rate) * p.channels, p.data.size());
    double sum = 0;
    for (std::size_t i = a; i < b; ++i)
        sum += static_cast<double>(p.data[i]) * p.data[i];
    // The 1e-20 keeps the logarithm finite: pure silence reads as -200 dB, the same as an empty
    // range.
    return b > a ? 10 * std::log10(sum / static_cast<double>(b - a) + 1e-20) : -200;
}

TEST(BuiltinMoodOnsets, EveryMoodStartsFarUnderItsLevel) {
    testsupport::ScratchDir dir;
    platform::SetPersistentDataPath(dir / "data");
    const fs::path content = QUORVANE_CONTENT_DIR;
    int moods = 0;
    for (const auto& folder : fs::directory_iterator(content)) {
        if (!fs::exists(folder.path() / "chapter.xml") && !fs::exists(folder.path() / "chapter"))
            continue;
        engine::FolderSoundset set = engine::LoadSoundsetFolder(folder.path());
        ASSERT_TRUE(set.chapter) << set.error;
        for (const auto& mood : set.chapter->Moods) {
            SCOPED_TRACE(folder.path().filename().string() + ": " + mood->Title);
            // The settings are one global object, so defaults are put back before each render to
            // keep one mood's run from affecting the next.
            engine::Settings() = engine::EngineSettings{};
            tools::PlayOptions options;
            options.path = folder.path();
            options.mood = mood->Title;
            options.runForSecs = 12;
            options.seed = 1;
            options.renderTo = dir / "mood.wav";
            std::ostringstream out, err;
            ASSERT_EQ(tools::PlaySoundset(options, out, err), 0) << err.str();
            Pcm p = readWav(options.renderTo);
            ASSERT_GT(p.rate, 0);
            // Settled once the layers have faded in (5 s) and a take or two played.
            double level = levelDb(p, 6, 12);
            EXPECT_GT(level, -45) << "the mood is silent";
            // Ten dB is a factor of ten in mean square: a mood settling at -20 dB must open under
            // -30 dB.
            EXPECT_LT(levelDb(p, 0, 0.1), level - 10)
                << "first 100 ms at " << levelDb(p, 0, 0.1) - level << " dB of the mood's level";
            ++moods;
            // The count has already been raised, so only the first mood goes on to the second
            // render.
            if (moods > 1) continue;
            // One seed, one render.
            options.renderTo = dir / "again.wav";
            engine::Settings() = engine::EngineSettings{};
            ASSERT_EQ(tools::PlaySoundset(options, out, err), 0) << err.str();
            EXPECT_EQ(platform::ReadFileBytes(dir / "mood.wav"),
                      platform::ReadFileBytes(dir / "again.wav"));
        }
    }
    // Without a minimum count, a content folder with no soundsets in it would skip the loop body
    // and pass.
    EXPECT_GE(moods, 3) << "built-in moods in " << content;
}

}  // namespace
