// Offscreen pictures of the online player for a person to look at: the
// screen in each of its six states with the status overlay over it (the
// status each state comes with, the spinner while link-up is requested, the
// spectrum of a chord playing on the memory output), landscape and portrait.
// Written to ui-snapshots/ in the build folder; the checks only make sure
// that each picture shows what its state is about.

#include <gtest/gtest.h>

#include <cmath>

#include "platform/json.h"
#include "remote/editor_ui.h"
#include "tests/online/online_fixture.h"
#include "tests/support/tones.h"
#include "ui/gui/gui.h"

namespace {

using State = MinionUiCtrl::UiState;

// A painted soundset picture: a dusk sky over two ridges and a lit window.
std::string soundsetPng() {
    const int w = 640, h = 360;
    // The buffer starts at 255 throughout and the loop writes only the first three bytes of each
    // pixel, so the fourth, alpha, stays opaque.
    std::vector<std::uint8_t> px(static_cast<size_t>(w) * h * 4, 255);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float fy = y / float(h), fx = x / float(w);
            float r = 0.16f + 0.55f * fy, g = 0.12f + 0.25f * fy, b = 0.30f - 0.12f * fy;
            // Ridge lines are fractions of the height from the top, so a larger fy lies below
            // them. The order matters: the second ridge paints over the first, and the window at
            // (0.7, 0.80) comes last because the second ridge's line is near 0.72 there and would
            // cover it.
            float ridge1 = 0.62f + 0.08f * std::sin(fx * 7.0f) + 0.04f * std::sin(fx * 23.0f);
            float ridge2 = 0.75f + 0.05f * std::sin(fx * 4.0f + 1.0f);
            if (fy > ridge1) r *= 0.35f, g *= 0.35f, b *= 0.5f;
            if (fy > ridge2) r = 0.05f, g = 0.05f, b = 0.08f;
            if (std::hypot(fx - 0.7f, fy - 0.80f) < 0.012f) r = 1.0f, g = 0.78f, b = 0.35f;
            size_t i = (static_cast<size_t>(y) * w + x) * 4;
            // The cap keeps the product within 255, since converting a larger float to a byte is
            // undefined. The cast drops the fraction: 0.78 gives 198.9, stored as 198.
            px[i] = static_cast<std::uint8_t>(std::min(1.0f, r) * 255);
            px[i + 1] = static_cast<std::uint8_t>(std::min(1.0f, g) * 255);
            px[i + 2] = static_cast<std::uint8_t>(std::min(1.0f, b) * 255);
        }
    testsupport::ScratchDir tmp("soundset");
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value.
    EXPECT_EQ(platform::SavePng(platform::Image(w, h, std::move(px)), tmp / "s.png"), "");
    return platform::ReadFileText(tmp / "s.png").value_or("");
}

class OnlineSnapshotTest : public onlinetest::OnlineScreenTest {
protected:
    void SetUp() override {
        // The base comes first: it opens the device and builds the screen used below, and its
        // Make() installs an h.screen of its own. The one set here replaces that, so calling
        // Make() again would lose the overlay.
        OnlineScreenTest::SetUp();
        auto skin = gui::LoadSkin("online");
        ASSERT_NE(skin.skin, nullptr) << skin.error;
        overlay.mainSkin = skin.skin;
        overlay.drawUi = true;
        overlay.editorVersion = "1.4.13";
        overlay.deviceName = "table-speaker, x86_64, Linux";
        overlay.Start();
        h.screen = [this](platform::Rect r) {
            if (ctrl) ctrl->OnGUI(r);
            // As the program draws it: between the backgrounds and the windows.
            int depth = gui::GetDepth();
            gui::SetDepth(MinionUiCtrl::kOverlayDepth);
            overlay.OnGUI(r);
            // Put back what was there before, so that the overlay's depth does not carry over into
            // whatever is drawn next.
            gui::SetDepth(depth);
        };
        // A chord on the memory output, so that the bars have something to show.
        std::vector<float> pcm = testsupport::Sine(110, 2.0, 48000, 1, 0.25);
        // Each tone has the length, rate and channel count of the first, so the indices match. All
        // the frequencies are whole numbers of hertz, so two seconds hold whole cycles (110 Hz
        // gives 220) and the loop joins without a jump.
        for (double f : {220.0, 440.0, 1760.0, 7040.0}) {
            auto tone = testsupport::Sine(f, 2.0, 48000, 1, 0.12);
            for (size_t i = 0; i < pcm.size(); ++i)
                pcm[i] += static_cast<float>(tone[i]);
        }
        auto clip = device->CreateClip(
            testsupport::EncodeShared(pcm, 1, 48000, platform::AudioFormat::Wave),
            {platform::AudioFormat::Wave, false, false, "chord.wav"});
        ASSERT_NE(clip.clip, nullptr);
        voice = device->CreateVoice();
        voice->SetClip(clip.clip);
        voice->SetLoop(true);
        voice->Play();
        server.Serve("/soundset.png", soundsetPng(), "image/png");
    }
    void TearDown() override {
        voice.reset();
        // Status and spinner are static and would outlast this fixture into the next test. They
        // are cleared before the base TearDown, which still draws one frame with the overlay.
        EditorUI::status.clear();
        EditorUI::showSpinner = false;
        OnlineScreenTest::TearDown();
    }

    // Frames with the mix rendered before each, as the audio thread would.
    void Play(int frames) {
        for (int i = 0; i < frames; ++i) {
            // 2000 sample frames are 1/24 s at 48000 Hz, the same step the overlay is given below.
            // Thirty rounds thus play 60000 frames, or 1.25 s of the chord.
            device->Render(2000);
            QuorvaneUtils::Update();
            h.Frame();
            overlay.Update(1.0 / 24);
        }
    }

    // Puts the screen into `state` with the texts the protocol brings along.
    void Enter(State state) {
        // One screen goes through the states in turn, so the spinner left on by the start state
        // has to be switched off for the others.
        EditorUI::showSpinner = false;
        switch (state) {
        case State::start:
            EditorUI::SetStatus("Requesting linkup (4f2a9c0e5b7d4e1f8a3c6b9d2e5f8a1c)");
            EditorUI::showSpinner = true;
            break;
        case State::devicePin:
            EditorUI::SetStatus("show_linkup_pin");
            ctrl->SetDeviceLinkPinUrl("https://www.quorvane.com/pin/4f2a9c0e");
            ctrl->SetDeviceLinkPinHumanUrl("www.quorvane.com/pin");
            ctrl->SetDeviceLinkPinCode("482 913");
            break;
        case State::audioPlayer: {
            EditorUI::SetStatus("Account: ann@example.com\nFollowing: gm@example.com");
            ctrl->SetGM("Gareth the Game Master");
            ctrl->SetUser("Ann Reader");
            // The picture is fetched from the local server and arrives some frames later, so tests
            // wait for its border to show before they go on.
            ctrl->SetSoundSetImg("Mountain Pass", server.Url("/soundset.png"));
            // Formats a UTC time the given number of minutes before the real clock: at 12:00:00,
            // stamp(75) ends in T10:45:00Z. The text takes 20 characters and a terminator, well
            // within the buffer.
            auto stamp = [](int minutesAgo) {
                std::time_t t = std::time(nullptr) - minutesAgo * 60;
                std::tm tm{};
                gmtime_r(&t, &tm);
                char text[32];
                std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
                return std::string(text);
            };
            // In the raw strings a backslash before a quote reaches the JSON parser unchanged,
            // where it escapes the quotes around the mood's name.
            ctrl->SetActivityLog(platform::JsonNode::Parse(
                R"([{"description": "Gareth started the mood \"Storm over the pass\"", "timestamp": ")" +
                stamp(2) +
                R"(", "level": "info"}, {"description": "Soundset changed to Mountain Pass", "timestamp": ")" +
                stamp(14) +
                R"(", "level": "info"}, {"description": "Ann linked this player", "timestamp": ")" +
                stamp(75) + R"(", "level": "info"}])"));
            break;
        }
        case State::deviceActivate:
            EditorUI::SetStatus("show_activate_prompt");
            ctrl->SetActiveDeviceName("Living-room tablet");
            ctrl->SetActiveDeviceUuid("9b1c77e0d2a34f6e8c5b1a0f3e2d4c6b");
            break;
        case State::followGm:
            EditorUI::SetStatus("show_linkup_not_following");
            ctrl->SetFollowGmUrl("www.quorvane.com/online/follow");
            break;
        case State::unsupportedPlayerError:
            EditorUI::SetStatus("show_unsupported_player_error");
            ctrl->ShowUnsupportedPlayerError(
                "This version of the player is no longer supported by the online service.",
                "https://www.quorvane.com/player/upgrade", "www.quorvane.com/player/upgrade");
            // Returns past SetUiState(), so the call above has to bring up the error state by
            // itself; the test's check of ShownState() depends on that.
            return;
        }
        ctrl->SetUiState(state, 0);
    }

    EditorUI overlay;
    std::unique_ptr<platform::AudioVoice> voice;
};

TEST_F(OnlineSnapshotTest, EveryStateInLandscapeAndPortrait) {
    struct Case {
        State state;
        const char* name;
    };
    const Case states[] = {{State::start, "start"},
                           {State::devicePin, "link-pin"},
                           {State::audioPlayer, "audio-player"},
                           {State::deviceActivate, "activate"},
                           {State::followGm, "not-following"},
                           {State::unsupportedPlayerError, "unsupported-player"}};
    const std::pair<int, int> sizes[] = {{1280, 800}, {720, 1280}};
    for (auto [width, height] : sizes) {
        h.Host().Resize(width, height);
        for (const auto& c : states) {
            std::string file = std::string("online-") + c.name + "-" + std::to_string(width) + "x" +
                               std::to_string(height) + ".png";
            SCOPED_TRACE(file);
            Enter(c.state);
            if (c.state == State::audioPlayer) {
                // The reply comes from server threads in real time, which a fixed number of frames
                // would not wait for.
                ASSERT_TRUE(FramesUntil([&] { return ctrl->imgSoundSetBorder->activeSelf; }));
            }
            Play(30);
            ASSERT_EQ(ctrl->ShownState(), c.state);
            // Every card fits the screen.
            for (auto* w : {ctrl->devicePinWindow, ctrl->deviceActivateWindow, ctrl->followGmWindow,
                            ctrl->unsupportedPlayerErrorWindow})
                if (w->activeSelf) {
                    // The card is the window's first child; touching the screen's edge still
                    // counts as fitting.
                    const auto& card = w->Children().front()->rect;
                    EXPECT_GE(card.x, 0);
                    EXPECT_LE(card.xMax(), static_cast<float>(width));
                    EXPECT_GE(card.y, 0);
                    EXPECT_LE(card.yMax(), static_cast<float>(height));
                }
            h.SavePng(file);
        }
    }
}

TEST_F(OnlineSnapshotTest, ThePlayingSpectrumRedrawsOnlyTheStripItsBarsReach) {
    Enter(State::audioPlayer);
    ASSERT_TRUE(FramesUntil([&] { return ctrl->imgSoundSetBorder->activeSelf; }));
    Play(30);
    // The bars: one-pixel pictures stretched up from the bottom of the screen.
    float bottom = h.Host().PixelSize().y;
    auto barsTop = [&] {
        // y grows downwards, so the smallest y is the tallest bar's top. With no bars the result
        // stays at the bottom and the check below fails.
        float top = bottom;
        for (const auto& cmd : h.DrawList())
            if (cmd.kind == gui::detail::DrawCommand::Kind::Image && cmd.picture &&
                cmd.picture->Width() == 1 && std::fabs(cmd.rect.yMax() - bottom) < 1)
                top = std::min(top, cmd.rect.y);
        return top;
    };
    ASSERT_LT(barsTop(), bottom) << "bars are drawn";
    float screenPixels = h.Host().PixelSize().x * bottom;
    int redrawn = 0;
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        float before = barsTop();
        Play(1);
        auto stats = h.Runner().Gui().Stats();
        if (!stats.rasterised) continue;
        ++redrawn;
        // A bar that shrank leaves its old area to repaint, so the higher of the two tops counts.
        // Going from 600 to 650 gives 600, and regions may start no higher than 598.
        float top = std::min(before, barsTop());
        for (const auto& r : stats.regions)
            EXPECT_GE(r.y, std::floor(top) - 2) << r.ToString();
        EXPECT_LT(stats.regionPixels / screenPixels, 0.3);
        h.ExpectSameAsWhole("online-spectrum-" + std::to_string(i));
    }
    // Frames that rasterised nothing skip the checks above, so at least 7 of the 12 must have
    // redrawn for the test to mean something.
    EXPECT_GT(redrawn, 6) << "the bars move while the chord plays";
}

}  // namespace
