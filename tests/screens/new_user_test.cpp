// A new user's first minutes, through synthetic input on the real event path:
// accept the privacy policy, pick a soundset (it activates and preloads while
// a mask takes the clicks), play a mood, stop it from the dashboard, turn the
// master volume down; and the compact layout's swipes.

#include <SDL2/SDL.h>

#include "engine/chapter.h"
#include "engine/conductor.h"
#include "engine/engine_settings.h"
#include "engine/mood.h"
#include "engine/sample_memory_manager.h"
#include "library/chapter_manager.h"
#include "screens/privacy_gate.h"
#include "tests/screens/main_window_fixture.h"

namespace {

using mwtest::MainWindowTest;

// Gives "(none)" when there is no Conductor as well as when no mood is playing, so tests can
// compare plain strings.
std::string currentMood() {
    Conductor* c = Conductor::Instance();
    return c && c->currentMood ? c->currentMood->Title : "(none)";
}

TEST_F(MainWindowTest, ANewUserAcceptsPicksASoundsetPlaysAMoodStopsItAndTurnsItDown) {
    Open({.privacyAccepted = false});
    harness->Frames(2);
    ClickText("Accept");
    ASSERT_FALSE(ui->GetPrivacyWindow().visible);

    ClickText("Moonlit Forest");
    auto forest = Soundset("Moonlit Forest");
    ASSERT_TRUE(forest && forest->chapter);
    // The selected soundset and the activated chapter are read separately: one click in the list
    // has to change both.
    EXPECT_EQ(ChapterManager::GetCurrentSoundset(), forest);
    EXPECT_EQ(ChapterManager::GetActivatedChapter(), forest) << "the list activates it";
    // Built-in soundsets read their samples from the program's resources as
    // they play; the mask of a preloading soundset is the next test's.
    ASSERT_TRUE(WaitForSamples());
    harness->Frames(12);
    EXPECT_FALSE(QuorUI::showingMainPanelMask);
    EXPECT_LT(Rms(Run(1)), 1e-4);

    ClickText("Still night");
    EXPECT_EQ(currentMood(), "Still night");
    EXPECT_GT(Rms(Run(3)), 1e-3) << "the mood is heard";
    EXPECT_NE(FindLastText("Stop"), nullptr);

    ClickLastText("Stop");
    // The stop flag is set at once but the sound fades, so six seconds are run before silence is
    // expected.
    EXPECT_TRUE(engine::Settings().isStopped);
    Run(6);
    EXPECT_LT(Rms(Run(1)), 1e-4) << "faded out";
    EXPECT_NE(FindText("Stopped"), nullptr);

    // The master volume slider: a press near the left end of its track.
    const gui::detail::DrawCommand* track = nullptr;
    // The track has no text to search for, so it is known by its shape: a fill 18 high, more than
    // 100 wide and below y 700. The loop does not stop at a match, so the last one drawn is taken.
    for (const auto& c : harness->DrawList())
        if (c.kind == gui::detail::DrawCommand::Kind::Fill && c.rect.height == 18 &&
            c.rect.width > 100 && c.rect.y > 700)
            track = &c;
    ASSERT_NE(track, nullptr);
    // A press at a fifth of the width should set a volume near 0.2. The bounds of 0.05 and 0.35
    // leave room for the ends of the track. The 9 is half the track's height.
    ClickAt(track->rect.x + track->rect.width * 0.2f, track->rect.y + 9);
    harness->Frame();
    EXPECT_LT(engine::Settings().mainVolume, 0.35f);
    EXPECT_GT(engine::Settings().mainVolume, 0.05f);
    // The volume in use glides towards the one that was set, so the two are compared after two
    // seconds and not straight after the click.
    Run(2);
    EXPECT_FLOAT_EQ(engine::Settings().currentVolume, engine::Settings().mainVolume);
}

TEST_F(MainWindowTest, WhileSamplesPreloadTheMaskTakesTheClicksThenFades) {
    Open();
    ASSERT_TRUE(WaitForSamples());
    auto current = ChapterManager::GetCurrentSoundset();
    ASSERT_TRUE(current && current->chapter);
    const std::string mood = current->chapter->Moods.front()->Title;
    // Preloading is switched on by hand, so the mask stays up for as long as the test needs it and
    // does not depend on how fast samples load.
    current->chapter->isPreloading = true;
    harness->Frames(2);
    EXPECT_TRUE(QuorUI::showingMainPanelMask);
    EXPECT_FLOAT_EQ(QuorUI::mainPanelMaskAlpha, 0.3f);
    ClickText(mood);
    EXPECT_EQ(currentMood(), "(none)") << "the click was swallowed";
    current->chapter->isPreloading = false;
    std::vector<float> alphas;
    // The loop ends when the mask goes away, or after 12 frames, so a mask that stays up fails the
    // check below instead of hanging the test.
    for (int i = 0; i < 12 && QuorUI::showingMainPanelMask; ++i) {
        harness->Frame();
        alphas.push_back(QuorUI::mainPanelMaskAlpha);
    }
    EXPECT_FALSE(QuorUI::showingMainPanelMask);
    ASSERT_GE(alphas.size(), 4u) << "it fades over a few frames";
    // Read backwards, the values must rise, which means the mask does not get darker again on its
    // way out: 0.3, 0.2, 0.1 passes and 0.2, 0.3 does not.
    EXPECT_TRUE(std::is_sorted(alphas.rbegin(), alphas.rend()));
    ClickText(mood);
    EXPECT_EQ(currentMood(), mood);
}

TEST_F(MainWindowTest, InCompactModeASwipeRightOpensTheListAndLeftClosesIt) {
    Open({.width = 640, .height = 600});
    harness->Frames(30);
    ASSERT_TRUE(QuorUI::showCompactUI);
    ASSERT_FLOAT_EQ(QuorUI::chapterPanelCurrentPos, 0);
    auto swipe = [&](float fromX, float toX) {
        float y = 300;
        harness->MouseDown(fromX, y);
        harness->Frame();
        // The move is split into eight steps with a frame after each, as a real drag would arrive.
        // From 20 to 240 a step is 27.5, so the first lands on 47.5 and the last on 240.
        for (int i = 1; i <= 8; ++i) {
            harness->MouseMove(fromX + (toX - fromX) * i / 8, y, true);
            harness->Frame();
        }
        harness->MouseUp(toX, y);
        harness->Frames(30);
    };
    swipe(20, 240);
    EXPECT_TRUE(QuorUI::showChapterPanel);
    EXPECT_FLOAT_EQ(QuorUI::chapterPanelCurrentPos, 142);
    EXPECT_NE(FindText("Moonlit Forest"), nullptr);
    // This swipe begins at 220, on the right of the open list, and runs back to the left edge.
    swipe(220, 0);
    EXPECT_FALSE(QuorUI::showChapterPanel);
    EXPECT_FLOAT_EQ(QuorUI::chapterPanelCurrentPos, 0);
    EXPECT_EQ(FindText("Moonlit Forest"), nullptr);
}

}  // namespace

namespace {

using mwtest::MainWindowTest;

TEST_F(MainWindowTest, PickingASoundsetCrossFadesToItsBackground) {
    Open();
    harness->Frames(20);
    ASSERT_NE(QuorUI::bgTextureCurrent, nullptr) << "the first soundset's background";
    platform::Picture first = QuorUI::bgTextureCurrent;
    ClickText("Moonlit Forest");
    // One frame only: the blend has to be caught on its way, while the old picture is still held.
    // The 20 frames further down let it finish.
    harness->Frame();
    EXPECT_LT(QuorUI::bgTextureBlend, 1.0f) << "fading in";
    EXPECT_EQ(QuorUI::bgTextureOld, first);
    harness->Frames(20);
    EXPECT_NE(QuorUI::bgTextureCurrent, first);
    EXPECT_FLOAT_EQ(QuorUI::bgTextureBlend, 1.0f);
    // Drawn behind the main area, scaled to cover it.
    bool drawn = false;
    // The width test asks for a drawing that spans the main area, so a small image of the same
    // picture would not pass.
    for (const auto& c : harness->DrawList())
        drawn = drawn || (c.kind == gui::detail::DrawCommand::Kind::Image &&
                          c.picture == QuorUI::bgTextureCurrent && c.rect.width > 1000);
    EXPECT_TRUE(drawn);
}

}  // namespace
