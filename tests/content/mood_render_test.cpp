// Every mood of every built-in soundset, rendered offline through the play
// tool, is neither silent nor clipped and sits in a sensible loudness range.

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <sstream>

#include "app/tools/soundset_play.h"
#include "engine/engine_settings.h"
#include "engine/random_draws.h"
#include "platform/files.h"
#include "tests/content/content_fixture.h"

namespace content_test {
namespace {

constexpr double kRenderSecs = 30;

struct Level {
    double peakDb = -200, rmsDb = -200;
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
    return {toDb(peak), toDb(std::sqrt(sum / std::max<size_t>(pcm.size(), 1))), true};
}

TEST(BuiltinMoods, EveryMoodRendersNeitherSilentNorClippedAtASensibleLevel) {
    fs::path dir = fs::temp_directory_path() / ("quorvane-mood-render-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    platform::SetPersistentDataPath(dir / "data");
    ASSERT_FALSE(LoadSoundsets().empty());
    for (const auto& soundset : LoadSoundsets()) {
        ASSERT_TRUE(soundset.chapter) << soundset.error;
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
        }
    }
    fs::remove_all(dir);
}

}  // namespace
}  // namespace content_test
