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

// Integrated loudness of 48 kHz audio: K-weighted (a high shelf for the
// head, a high-pass for the ear's low roll-off), mean square over 400 ms
// blocks every 100 ms summed over the channels, then the absolute gate at
// -70 LUFS and the relative gate 10 LU under the gated mean.
double integratedLoudness(const std::vector<float>& pcm, int channels) {
    struct Section {
        double b0, b1, b2, a1, a2, x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        double run(double x) {
            double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1, x1 = x, y2 = y1, y1 = y;
            return y;
        }
    };
    const size_t frames = pcm.size() / static_cast<size_t>(channels);
    std::vector<double> squares(frames, 0.0);
    for (int ch = 0; ch < channels; ++ch) {
        Section shelf{1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241,
                      0.73248077421585};
        Section highpass{1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621};
        for (size_t i = 0; i < frames; ++i) {
            double y = highpass.run(shelf.run(pcm[i * static_cast<size_t>(channels) + ch]));
            squares[i] += y * y;
        }
    }
    const size_t block = 19200, hop = 4800;
    std::vector<double> blocks;
    for (size_t at = 0; at + block <= frames; at += hop) {
        double sum = 0;
        for (size_t i = at; i < at + block; ++i)
            sum += squares[i];
        blocks.push_back(sum / block);
    }
    auto lufs = [](double power) { return -0.691 + 10 * std::log10(std::max(power, 1e-20)); };
    auto gatedMean = [&](double gate) {
        double sum = 0;
        int n = 0;
        for (double b : blocks)
            if (lufs(b) > gate) sum += b, ++n;
        return n ? sum / n : 0.0;
    };
    return lufs(gatedMean(lufs(gatedMean(-70)) - 10));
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
    if (info.samplerate == 48000) l.lufs = integratedLoudness(pcm, info.channels);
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
