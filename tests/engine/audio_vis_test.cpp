// The spectrum picture: 64 bars of 4 pixels, heights 120 log10(2000 peak + 1)
// centred on the middle row, each from its band's peak of the previous frame.

#include <gtest/gtest.h>

#include "engine/audio_vis_ctrl.h"
#include "engine/engine_settings.h"

namespace {

int columnHeight(const AudioVisCtrl& v, int x) {
    int n = 0;
    for (int y = 0; y < AudioVisCtrl::kSize; ++y)
        n += v.IsSet(x, y) ? 1 : 0;
    return n;
}

int setPixels(const AudioVisCtrl& v) {
    int n = 0;
    for (int x = 0; x < AudioVisCtrl::kSize; ++x)
        n += columnHeight(v, x);
    return n;
}

TEST(AudioVisCtrl, BarsShowTheirBandsPeakOfThePreviousFrame) {
    AudioVisCtrl vis;
    std::vector<float> bins(8192, 0.0f);
    bins[128 * 3 + 5] = 0.5f;   // band 3
    bins[128 * 10 + 1] = 1.0f;  // band 10
    bins[128 * 10] = 100.0f;    // the last bin of band 9
    bins[50] = 1.0f;            // band 0 never gets a bar
    vis.DrawSpectrum(bins);
    EXPECT_EQ(setPixels(vis), 0);  // the first frame only gathers peaks

    vis.texture = vis.emptyColor;
    vis.DrawSpectrum(std::vector<float>(8192, 0.0f));
    EXPECT_EQ(columnHeight(vis, 24), 360);  // 120 log10(1001) = 360.05
    EXPECT_TRUE(vis.IsSet(24, 256 - 180));
    EXPECT_FALSE(vis.IsSet(24, 256 - 181));
    EXPECT_FALSE(vis.IsSet(24, 256 + 180));
    for (int x = 24; x < 28; ++x)
        EXPECT_EQ(columnHeight(vis, x), 360) << x;
    EXPECT_EQ(columnHeight(vis, 28), 0);
    EXPECT_EQ(columnHeight(vis, 80), 396);  // 120 log10(2001) = 396.1
    EXPECT_EQ(columnHeight(vis, 72), 512);  // capped
    EXPECT_EQ(columnHeight(vis, 0), 0);
    EXPECT_EQ(setPixels(vis), 4 * (360 + 396 + 512));
    // Peaks were reset: a third frame of silence draws nothing.
    vis.texture = vis.emptyColor;
    vis.DrawSpectrum(std::vector<float>(8192, 0.0f));
    EXPECT_EQ(setPixels(vis), 0);
}

TEST(AudioVisCtrl, StoppedPlaybackShowsAnEmptyPicture) {
    engine::Settings() = engine::EngineSettings{};
    engine::Settings().isStopped = true;
    AudioVisCtrl vis;
    platform::Picture shown;
    vis.rawImage = [&](const platform::Picture& p) { shown = p; };
    vis.band.assign(64, 1.0f);
    vis.DrawFrame();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->Width(), 512);
    EXPECT_EQ(shown->Pixels(), vis.emptyColor);
    engine::Settings() = engine::EngineSettings{};
}

}  // namespace
