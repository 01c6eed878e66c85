// Every mood of every built-in soundset, rendered offline through the play
// tool, is neither silent nor clipped and sits near one loudness.

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <sstream>

#include "app/tools/soundset_play.h"
#include "engine/engine_settings.h"
#include "engine/random_draws.h"
#include "platform/files.h"
#include "tests/content/content_fixture.h"
#include "tests/content/loudness.h"
#include "tests/support/scratch_dir.h"

namespace content_test {
namespace {

constexpr double kRenderSecs = 30;

struct Level {
    double peakDb = -200, rmsDb = -200;
    double lufs = -200;  // integrated loudness, as a loudness meter shows it
    bool read = false;
};

double toDb(double v) {
    return v > 0 ? 20 * std::log10(v) : -200;
}

Level measure(const fs::path& wav) {
    SF_INFO info{};
    SNDFILE* f = sf_open(wav.c_str(), SFM_READ, &info);
    if (!f) return {};
    std::vector<float> pcm(static_cast<size_t>(info.frames * info.channels));
    sf_readf_float(f, pcm.data(), info.frames);
    sf_close(f);
    double peak = 0, sum = 0;
    for (float v : pcm) {
        peak = std::max(peak, static_cast<double>(std::fabs(v)));
        sum += static_cast<double>(v) * v;
    }
    Level l{toDb(peak), toDb(std::sqrt(sum / std::max<size_t>(pcm.size(), 1))), -200, true};
    l.lufs = IntegratedLufs({pcm, info.channels, info.samplerate});
    return l;
}

TEST(BuiltinMoods, EveryMoodRendersNeitherSilentNorClippedAtOneLoudness) {
    testsupport::ScratchDir dir;
    platform::SetPersistentDataPath(dir / "data");
    ASSERT_FALSE(LoadSoundsets().empty());
    for (const auto& soundset : LoadSoundsets()) {
        ASSERT_TRUE(soundset.chapter) << soundset.error;
        double quietest = 0, loudest = -200;
        for (const auto& mood : soundset.chapter->Moods) {
            SCOPED_TRACE(soundset.slug + ": " + mood->Title);
            engine::Settings() = engine::EngineSettings{};
            engine::seedRandom(1);
            tools::PlayOptions options;
            options.path = ContentDir() / soundset.slug;
            options.mood = mood->Title;
            options.runForSecs = kRenderSecs;
            options.renderTo = dir / "mood.wav";
            std::ostringstream out, err;
            ASSERT_EQ(tools::PlaySoundset(options, out, err), 0) << err.str();
            Level level = measure(options.renderTo);
            ASSERT_TRUE(level.read);
            EXPECT_LT(level.peakDb, -1.0);  // headroom: never clipped
            EXPECT_GT(level.rmsDb, -36.0);  // clearly audible
            EXPECT_LT(level.rmsDb, -14.0);  // a background, not a wall of sound
            // Moods share one loudness, so switching between them (or between
            // soundsets) keeps the table's level.
            EXPECT_NEAR(level.lufs, -20.0, 3.0);
            quietest = std::min(quietest, level.lufs);
            loudest = std::max(loudest, level.lufs);
        }
        EXPECT_LT(loudest - quietest, 3.0) << soundset.slug << ": moods differ in loudness";
    }
}

}  // namespace
}  // namespace content_test
