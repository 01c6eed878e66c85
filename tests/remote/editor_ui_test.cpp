// The status overlay on the offscreen host: the D key, the spectrum bars
// from a tone rendered on a memory output (each bar shows what its band
// gathered in the previous repaint), the spinner dimming the rest, the text
// lines and the debug counters; and its pictures for a person to look at.

#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>

#include "engine/engine_settings.h"
#include "platform/audio.h"
#include "remote/editor_ui.h"
#include "tests/support/tones.h"
#include "tests/support/ui_harness.h"
#include "ui/gui/gui.h"

namespace {

using platform::DrawCommand;

constexpr int kRate = 48000;
// A tone centred on bin 100 of the 8192-bin spectrum: band 6 (bins 63 to 126).
constexpr double kToneHz = 100.0 * kRate / 16384;
// A bin is 48000 / 16384, about 2.93 Hz, wide, so the tone is near 293 Hz. Bin 100 is far from
// both ends of the band, so what spreads to its neighbours stays in the same bar.
constexpr int kToneBand = 6;

// Joins an overlay to a memory audio device and an interface harness, so a test decides exactly
// how much sound is rendered and when a repaint happens. The skin and the labels are set before
// Start.
class EditorUITest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::AudioDeviceOptions options;
        options.output = platform::OutputKind::Memory;
        options.sampleRate = kRate;
        device = platform::AudioDevice::Open(options);
        ASSERT_NE(device, nullptr);
        auto skin = gui::LoadSkin("online");
        ASSERT_NE(skin.skin, nullptr) << skin.error;
        overlay.mainSkin = skin.skin;
        overlay.editorVersion = "1.4.13";
        overlay.deviceName = "table-speaker";
        overlay.Start();
        h.screen = [this](platform::Rect r) { overlay.OnGUI(r); };
    }
    void TearDown() override {
        // The voice goes first, while its device still exists. The status, the spinner flag and
        // the DEBUG setting are shared by the whole process and would otherwise leak into the next
        // test.
        voice.reset();
        EditorUI::status.clear();
        EditorUI::showSpinner = false;
        engine::Settings().DEBUG = false;
    }

    void PlayTone(double hz, double amplitude) {
        auto clip = device->CreateClip(
            testsupport::EncodeShared(testsupport::Sine(hz, 1.0, kRate, 1, amplitude), 1, kRate,
                                      platform::AudioFormat::Wave),
            {platform::AudioFormat::Wave, false, false, "tone.wav"});
        ASSERT_NE(clip.clip, nullptr);
        voice = device->CreateVoice();
        voice->SetClip(clip.clip);
        voice->SetLoop(true);
        voice->Play();
    }

    // Frames of the interface with the overlay's own frame step after each.
    void Frame() {
        h.Frame();
        // At 0.8 turns a second this step moves the spinner by 12 degrees. A test that needs the
        // angle as drawn calls h.Frame() alone.
        overlay.Update(1.0 / 24);
    }

    // The spectrum bars of the last repaint: pictures standing on the bottom edge.
    std::vector<DrawCommand> Bars() {
        std::vector<DrawCommand> bars;
        // Read on each call, so the search still works after the window is resized.
        float bottom = h.Host().PixelSize().y;
        // The width limit keeps out a full-window background, which stands on the bottom edge too.
        // At 1280 pixels a bar is 45.5 wide.
        for (const auto& c : h.DrawList())
            if (c.kind == DrawCommand::Kind::Image && std::fabs(c.rect.yMax() - bottom) < 0.01f &&
                c.rect.height > 1 && c.rect.width < 100)
                bars.push_back(c);
        return bars;
    }
    // Keeps the drawing order: for a line with a shadow, entry 0 is the shadow and entry 1 the
    // text itself.
    std::vector<DrawCommand> Texts(const std::string& text) const {
        std::vector<DrawCommand> found;
        for (const auto& c : h.DrawList())
            if (c.kind == DrawCommand::Kind::Text && c.text == text) found.push_back(c);
        return found;
    }

    std::unique_ptr<platform::AudioDevice> device;
    std::unique_ptr<platform::AudioVoice> voice;
    uitest::Harness h{1280, 800};
    EditorUI overlay;
};

TEST_F(EditorUITest, BandsAreOneMoreThanTheHalvingsOfTheBinCount) {
    // 8192 halves 13 times down to 1, which gives 14 bands; 1024 halves 10 times, which gives 11.
    EXPECT_EQ(EditorUI::BandCount(8192), 14);
    EXPECT_EQ(EditorUI::BandCount(1024), 11);
    EXPECT_EQ(overlay.band.size(), 14u);
    EXPECT_EQ(EditorUI::Instance, &overlay);
}

TEST_F(EditorUITest, TheDKeyShowsAndHidesTheOverlay) {
    Frame();
    EXPECT_TRUE(h.DrawList().empty()) << "nothing is drawn until the overlay is switched on";
    h.KeyDown(SDLK_d);
    Frame();
    EXPECT_TRUE(overlay.drawUi);
    // The release gets a frame of its own, so the next press counts as a new one. The overlay must
    // still be on after it: the key switches on press, not while held.
    h.KeyUp(SDLK_d);
    Frame();
    EXPECT_FALSE(h.DrawList().empty());
    h.KeyDown(SDLK_d);
    Frame();
    h.KeyUp(SDLK_d);
    Frame();
    EXPECT_FALSE(overlay.drawUi);
    EXPECT_TRUE(h.DrawList().empty());
}

TEST_F(EditorUITest, EachBarShowsWhatItsBandGatheredInThePreviousRepaint) {
    overlay.drawUi = true;
    PlayTone(kToneHz, 0.5);
    // Enough to fill the 16384 samples behind the spectrum twice over, yet less than the 48000 of
    // the clip, so the seam of the loop is not reached.
    device->Render(32768);
    std::vector<float> bins(8192);
    // No sound is rendered between this reading and the first two frames, so the overlay works
    // from the same spectrum.
    device->Spectrum(bins);
    // The end is exclusive, so this covers bins 63 to 126.
    float peak = *std::max_element(bins.begin() + 63, bins.begin() + 127);
    ASSERT_GT(peak, 0.2f);

    Frame();
    EXPECT_TRUE(Bars().empty()) << "the first repaint only gathers";
    Frame();
    auto bars = Bars();
    ASSERT_EQ(bars.size(), 1u);
    // The division is done in whole numbers: 1280 / 14 gives 91, not 91.43. The bar of band 6 then
    // starts at 22.75 + 546 = 568.75 and is 45.5 wide, with a quarter of the slot free on each
    // side.
    float m = static_cast<float>(1280 / 14);
    EXPECT_FLOAT_EQ(bars[0].rect.x, 0.25f * m + m * kToneBand);
    EXPECT_FLOAT_EQ(bars[0].rect.width, 0.5f * m);
    // The height follows the strongest bin of the band, not a sum or a mean.
    EXPECT_NEAR(bars[0].rect.height, EditorUI::BarHeight(peak), 0.5f);
    EXPECT_NEAR(EditorUI::BarHeight(0.5f), 180.03f, 0.01f);  // 60 log10(1001)
    // The bar colour (white, half transparent) is the bar picture's one pixel.
    EXPECT_FLOAT_EQ(bars[0].color.a, 1.0f);
    EXPECT_EQ(bars[0].picture->Pixels(), (std::vector<std::uint8_t>{255, 255, 255, 128}));

    // Silence: the bar stays for one more repaint, then goes.
    voice->Stop();
    // As many samples again, now silent, push the tone out of the spectrum completely.
    device->Render(32768);
    Frame();
    EXPECT_EQ(Bars().size(), 1u);
    Frame();
    EXPECT_TRUE(Bars().empty());
}

TEST_F(EditorUITest, TheSpinnerTurnsAndDimsTheBackgroundAndTheBars) {
    overlay.drawUi = true;
    // Twice as wide as high, while the window is only 1.6 times as wide. To cover it the full
    // height of 100 is used and 160 of the 200 columns, which is the 0.8 checked below.
    overlay.bgTexture = platform::Image::Solid(200, 100, {0.3f, 0.2f, 0.1f, 1});
    PlayTone(kToneHz, 0.5);
    device->Render(32768);
    EditorUI::SetStatus("Requesting linkup (dev-1)");
    EditorUI::showSpinner = true;
    // Gathers the bands, without which the next repaint would have no bar to dim.
    Frame();
    h.Frame();  // drawn at the angle SpinnerAlphas reads below
    ASSERT_EQ(Bars().size(), 1u);
    // The spinner halves the draw colour; the transparency stored in the bar picture comes on top
    // of that.
    EXPECT_FLOAT_EQ(Bars()[0].color.a, 0.5f);
    const auto& list = h.DrawList();
    auto background = std::find_if(list.begin(), list.end(), [&](const DrawCommand& c) {
        return c.picture == overlay.bgTexture;
    });
    ASSERT_NE(background, list.end());
    EXPECT_EQ(background->rect, (platform::Rect{0, 0, 1280, 800}));
    EXPECT_FLOAT_EQ(background->source.width, 0.8f);  // covered and cropped
    EXPECT_FLOAT_EQ(background->color.a, 0.5f);
    for (const auto& text : Texts("Requesting linkup (dev-1)"))
        EXPECT_GT(text.color.a, 0.6f) << "the status stays readable";

    // The spinner's lines: centred pictures, faded by the trail.
    std::vector<float> lineAlphas;
    for (const auto& c : list)
        if (c.kind == DrawCommand::Kind::Image && c.picture != overlay.bgTexture &&
            std::fabs(c.rect.x + c.rect.width / 2 - 640) < 0.5f &&
            std::fabs(c.rect.y + c.rect.height / 2 - 400) < 0.5f)
            lineAlphas.push_back(c.color.a);
    auto alphas = overlay.SpinnerAlphas();
    ASSERT_EQ(alphas.size(), 15u);
    std::vector<float> expected;
    // The lines are drawn at half their trail value, and a line that comes out at zero is not
    // drawn, so it must not be expected either.
    for (float a : alphas)
        if (a * 0.5f > 0) expected.push_back(a * 0.5f);
    // The comparison is exact and in order, so it also fixes the sequence in which the lines are
    // drawn.
    EXPECT_EQ(lineAlphas, expected);

    // The bright head moves with the angle: line 0 at 0 degrees, line 7 at 180.
    struct Case {
        int angle;
        size_t head;
    };
    for (auto [angle, head] : {Case{0, 0}, Case{180, 7}}) {
        overlay.spinnerAngle = angle;
        auto a = overlay.SpinnerAlphas();
        EXPECT_EQ(static_cast<size_t>(std::max_element(a.begin(), a.end()) - a.begin()), head)
            << angle;
    }
    overlay.spinnerAngle = 0;
    overlay.Update(0.5);
    // Half a second is 0.4 of a turn, or 144 degrees.
    EXPECT_EQ(overlay.spinnerAngle, 144);  // 0.8 turns a second
    overlay.Update(1.0);
    // One more second adds 288, and 432 less a full turn leaves 72.
    EXPECT_EQ(overlay.spinnerAngle, 72);  // past 360 it starts over
}

TEST_F(EditorUITest, TextLinesAndTheDebugCounters) {
    overlay.drawUi = true;
    overlay.preloadedSamples = [] { return 3; };
    EditorUI::SetStatus("Account: ann@example.com\nFollowing: gm@example.com");
    struct Case {
        bool debug;
        bool counters;
    };
    // The first case also shows that the status, version and device lines do not depend on DEBUG.
    for (auto [debug, counters] : {Case{false, false}, Case{true, true}}) {
        SCOPED_TRACE(debug);
        engine::Settings().DEBUG = debug;
        Frame();
        // A status of two lines is two lines at the top, each with its shadow.
        auto first = Texts("Account: ann@example.com");
        auto second = Texts("Following: gm@example.com");
        ASSERT_EQ(first.size(), 2u);
        ASSERT_EQ(second.size(), 2u);
        EXPECT_GT(second[1].rect.y, first[1].rect.y);
        // Both status lines have to fit into the top 50 pixels.
        EXPECT_LT(second[1].rect.yMax(), 50);
        EXPECT_LT(first[0].color.r, 0.1f) << "the shadow comes first";
        ASSERT_EQ(Texts("v1.4.13").size(), 2u);
        // The lines at the bottom are placed in steps of 25 pixels up from the edge, with the text
        // about 4 further down in its row: the version at 25, the device name at 50 and the
        // preloaded count at 175.
        EXPECT_NEAR(Texts("v1.4.13")[1].rect.y, 800 - 25 + 4, 2);
        ASSERT_EQ(Texts("Device Name: table-speaker").size(), 2u);
        EXPECT_NEAR(Texts("Device Name: table-speaker")[1].rect.y, 800 - 50 + 4, 2);
        // Two matches when shown, since the counters have a shadow as well.
        for (const char* line : {"preloaded: 3", "sample mem: 0MB", "WWW Active: 0",
                                 "Local Queued: 0", "Remote Queued: 0"})
            EXPECT_EQ(Texts(line).size(), counters ? 2u : 0u) << line;
        if (counters) {
            EXPECT_NEAR(Texts("preloaded: 3")[1].rect.y, 800 - 175 + 4, 2);
        }
    }
}

TEST_F(EditorUITest, SnapshotsWithSpinnerAndSpectrum) {
    // A dusk gradient as the background picture.
    std::vector<std::uint8_t> px(64 * 36 * 4, 255);
    // From top to bottom red rises from 30 to 135 and green from 25 to 60, while blue falls from
    // 60 to 25, so no value leaves the range of a byte. Alpha keeps the 255 from the fill.
    for (int y = 0; y < 36; ++y)
        for (int x = 0; x < 64; ++x) {
            size_t i = (static_cast<size_t>(y) * 64 + x) * 4;
            px[i] = static_cast<std::uint8_t>(30 + y * 3);
            px[i + 1] = static_cast<std::uint8_t>(25 + y);
            px[i + 2] = static_cast<std::uint8_t>(60 - y);
        }
    overlay.bgTexture = std::make_shared<platform::Image>(64, 36, std::move(px));
    overlay.drawUi = true;
    engine::Settings().DEBUG = true;
    // A chord across the bands.
    std::vector<float> pcm = testsupport::Sine(90, 1.0, kRate, 1, 0.2);
    // Together with the first tone the amplitudes add up to at most 0.8, so the mix cannot clip.
    // The frequencies are whole numbers of hertz in a clip of one second, so it loops without a
    // jump.
    for (double f : {180.0, 700.0, 1500.0, 3100.0, 6000.0, 12000.0}) {
        auto tone = testsupport::Sine(f, 1.0, kRate, 1, 0.1);
        for (size_t i = 0; i < pcm.size(); ++i)
            pcm[i] += tone[i];
    }
    auto clip =
        device->CreateClip(testsupport::EncodeShared(pcm, 1, kRate, platform::AudioFormat::Wave),
                           {platform::AudioFormat::Wave, false, false, "chord.wav"});
    ASSERT_NE(clip.clip, nullptr);
    voice = device->CreateVoice();
    voice->SetClip(clip.clip);
    voice->SetLoop(true);
    voice->Play();
    EditorUI::SetStatus("Requesting linkup (4f2a9c0e5b7d4e1f8a3c6b9d2e5f8a1c)");
    EditorUI::showSpinner = true;
    // A landscape and a portrait window, one after the other with the same overlay, so the second
    // also shows it adapting to a resize.
    for (auto [w, hgt] : {std::pair{1280, 800}, std::pair{720, 1280}}) {
        h.Host().Resize(w, hgt);
        for (int i = 0; i < 10; ++i) {
            // 2000 samples are 1/24 second at 48000, the same step that Frame gives the overlay,
            // so sound and spinner keep pace. Ten rounds render 20000 samples, more than the 16384
            // behind the spectrum.
            device->Render(2000);
            Frame();
        }
        // The only check on the result; the saved pictures are not compared with anything.
        EXPECT_FALSE(Bars().empty());
        h.SavePng("overlay-spinner-spectrum-" + std::to_string(w) + "x" + std::to_string(hgt) +
                  ".png");
    }
}

}  // namespace
