// The element column: Play and Stop with the rendered layer checked, the
// double click that skips, the play ring and its cut at the column's edge,
// the volume slider, and rows that do not react while the samples load.

#include <SDL2/SDL.h>

#include <cmath>
#include <functional>

#include "engine/auto_trigger_element.h"
#include "engine/chapter.h"
#include "engine/conductor.h"
#include "engine/mood.h"
#include "screens/element_panel.h"
#include "screens/notifications.h"
#include "tests/screens/panels_fixture.h"

namespace paneltest {
namespace {

using ElementPanelTest = PanelsTest;

// This one title finds both the element in the chapter and its row on screen, so ElementNamed and
// RowButton must each match it exactly.
constexpr const char* kHearth = "Crackling hearth";

// Loudness is judged from the rendered mix. Run empties the mix first, so each Rms value covers
// just the seconds of that call. Before Play it must stay below 1e-4, and the playing layer must
// exceed 1e-3, ten times as much.
TEST_F(ElementPanelTest, PlayMakesTheLayerAudibleAndOneClickOnStopFadesIt) {
    OpenPlayer();
    Element& hearth = ElementNamed(kHearth);
    EXPECT_LT(Rms(Run(1)), 1e-4);
    ClickRect(RowButton(kHearth, "Play")->rect);
    EXPECT_TRUE(hearth.isActive);
    EXPECT_GT(Rms(Run(3)), 1e-3) << "the layer is heard";
    const DrawCommand* stop = RowButton(kHearth, "Stop");
    ASSERT_NE(stop, nullptr);
    ClickRect(stop->rect);
    EXPECT_TRUE(hearth.isActive) << "a single click waits for the double-click time";
    // At 24 frames a second, 14 frames are about 0.58 s, so the wait for a second click is over.
    harness->Frames(14);  // past 0.5 s
    EXPECT_FALSE(hearth.isActive);
    // isActive is already false while sound is left: the flag drops first and the level sinks
    // afterwards, which is why silence is expected only after a further 4.5 s.
    EXPECT_GT(Rms(Run(1)), 1e-4) << "fading";
    Run(4.5);
    EXPECT_LT(Rms(Run(1)), 1e-4) << "faded out";
}

TEST_F(ElementPanelTest, TwoClicksOnStopWithinHalfASecondSkipToTheNextItem) {
    OpenPlayer();
    // Casting to a reference throws if the element has another type, so the test fails here
    // instead of reading a playlist that is not there.
    auto& rain = dynamic_cast<AutoTriggerElement&>(ElementNamed("Rain on the shutters"));
    ClickRect(RowButton(rain.Title, "Play")->rect);
    Run(2);
    ASSERT_TRUE(rain.isActive);
    int position = rain.playlistPosition;
    DoubleClick(RowButton(rain.Title, "Stop")->rect, 0.3);
    // One second is twice the double-click time, so a stop left pending by either click would have
    // fired by now.
    harness->Frames(24);
    EXPECT_TRUE(rain.isActive) << "a double click does not stop the element";
    EXPECT_NE(rain.playlistPosition, position) << "its next playlist entry started";
    EXPECT_GT(Rms(Run(1)), 1e-3);
}

// Each case clicks Stop, takes the row's Stop button away while that click is still waiting, lets
// the wait run out and brings the row back. A click remembered past that point would stop an
// element that is meant to go on playing.
TEST_F(ElementPanelTest, AClickOnStopExpiresWithItsRowWhenTheRowStopsBeingDrawn) {
    struct Case {
        const char* name;
        std::function<void()> hide, show;
    } cases[] = {
        {"dashboard Stop", [this] { ClickLastText("Stop"); },
         [this] { ClickRect(RowButton(kHearth, "Play")->rect); }},
        {"link mode", [] { QuorUI::EnableURIMode(); }, [] { QuorUI::DisableURIMode(); }},
        {"loading mask", [this] { Current().isPreloading = true; },
         [this] { Current().isPreloading = false; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OpenPlayer();
        Element& hearth = ElementNamed(kHearth);
        ClickRect(RowButton(kHearth, "Play")->rect);
        harness->Frames(2);
        ASSERT_TRUE(hearth.isActive);
        ClickRect(RowButton(kHearth, "Stop")->rect);  // pending for 0.5 s
        // The dashboard case stops the element itself, and its show step starts it anew; the other
        // two leave it playing and change how its row is drawn.
        c.hide();
        harness->Frames(24);  // the row is not drawn as Stop past the 0.5 s
        c.show();
        // Another 1.5 s, three times the wait, so that a click whose time only resumes with the
        // row would also be caught.
        harness->Frames(36);
        EXPECT_TRUE(hearth.isActive) << "the old click does not stop it now";
        Close();
    }
}

TEST_F(ElementPanelTest, StopDimsInTheFrameOfTheClickAndSkipHasItsOwnButton) {
    OpenPlayer();
    auto& rain = dynamic_cast<AutoTriggerElement&>(ElementNamed("Rain on the shutters"));
    ClickRect(RowButton(rain.Title, "Play")->rect);
    Run(2);
    ASSERT_TRUE(rain.isActive);
    const DrawCommand* stop = RowButton(rain.Title, "Stop");
    ASSERT_NE(stop, nullptr);
    EXPECT_GT(stop->color.a, 0.9f);
    ClickRect(stop->rect);  // the last frame is the one of the release
    // Looked up again because the alpha to compare is that of the repaint after the click.
    stop = RowButton(rain.Title, "Stop");
    ASSERT_NE(stop, nullptr);
    EXPECT_LT(stop->color.a, 0.6f) << "the button shows at once that it is stopping";
    harness->SavePng("elements-stopping-1280x800.png");
    harness->Frames(14);
    EXPECT_FALSE(rain.isActive) << "and the single click still stops it";

    ClickRect(RowButton(rain.Title, "Play")->rect);
    Run(1);
    ASSERT_TRUE(rain.isActive);
    // The skip button sits at the right end of the title's line.
    const DrawCommand* title = FindText(rain.Title);
    ASSERT_NE(title, nullptr);
    // Other rows may show a Skip text too, so the match must lie to the right of this title and
    // within 20 units of it vertically.
    const DrawCommand* skip = nullptr;
    for (const auto& c : harness->DrawList())
        if (c.kind == DrawCommand::Kind::Text && c.text == "Skip" && c.rect.x > title->rect.x &&
            std::fabs(c.rect.y - title->rect.y) < 20)
            skip = &c;
    ASSERT_NE(skip, nullptr);
    // Copied by value, because the frames below repaint and the pointer belongs to the list of an
    // earlier repaint.
    Rect at = skip->rect;
    harness->MouseMove(at.x + at.width / 2, at.y + at.height / 2, false);
    harness->Frames(2);
    EXPECT_NE(FindText("Skip to the next sound of " + rain.Title), nullptr) << "its tooltip";
    int position = rain.playlistPosition;
    ClickRect(at);
    // Three frames are 0.125 s, so a skip that waited for the 0.5 s would not have happened yet.
    harness->Frames(3);  // well within the double-click time
    EXPECT_NE(rain.playlistPosition, position) << "skipped at once";
    harness->Frames(24);
    EXPECT_TRUE(rain.isActive);
}

TEST_F(ElementPanelTest, InLinkModeRowsKeepShowingWhatPlaysAndCopyTheirLinks) {
    OpenPlayer();
    Element& hearth = ElementNamed(kHearth);
    ClickRect(RowButton(kHearth, "Play")->rect);
    harness->Frames(2);
    ASSERT_TRUE(hearth.isActive);
    QuorUI::EnableURIMode();
    harness->Frames(2);
    const DrawCommand* stop = RowButton(kHearth, "Stop");
    ASSERT_NE(stop, nullptr) << "a playing element still shows that it plays";
    ClickRect(stop->rect);
    // Waits out the double-click time, since an accepted click would stop the hearth only after
    // it.
    harness->Frames(14);
    EXPECT_TRUE(hearth.isActive) << "and does not react";
    const DrawCommand* title = FindText(kHearth);
    ASSERT_NE(title, nullptr);
    // The link button is found by shape: an image narrower than 40 units, right of the title and
    // on its line.
    const DrawCommand* link = nullptr;
    for (const auto& c : harness->DrawList())
        if (c.kind == DrawCommand::Kind::Image && c.rect.width < 40 && c.rect.x > title->rect.x &&
            std::fabs(c.rect.y - title->rect.y) < 20)
            link = &c;
    ASSERT_NE(link, nullptr) << "a link button on the row";
    harness->SavePng("elements-link-mode-1280x800.png");
    ClickRect(link->rect);
    EXPECT_EQ(Notifications::messages.back().message,
              std::string("Link for '") + kHearth + "' copied to clipboard");
    EXPECT_NE(clipboard.find("elements/"), std::string::npos) << clipboard;
    EXPECT_TRUE(hearth.isActive);
    QuorUI::DisableURIMode();
}

TEST_F(ElementPanelTest, StartingAnElementByHandLeavesTheCurrentMood) {
    OpenPlayer();
    ClickText(Current().Moods.front()->Title);
    ASSERT_TRUE(Conductor::Instance()->currentMood);
    harness->Frames(6);
    // The mood may have started some elements already, so the first idle one is clicked. One is
    // enough, and the click changes what is drawn.
    for (const auto& e : Current().NonOneshotElements()) {
        if (e->isActive) continue;
        ClickRect(RowButton(e->Title, "Play")->rect);
        break;
    }
    EXPECT_EQ(Conductor::Instance()->currentMood, nullptr);
}

TEST_F(ElementPanelTest, WhileTheSamplesLoadRowsLookPlayableButDoNotReact) {
    OpenPlayer();
    // Setting the flag by hand holds the loading state for as long as the test needs it, whatever
    // the real samples do.
    Current().isPreloading = true;
    harness->Frames(2);
    ClickRect(RowButton(kHearth, "Play")->rect);
    harness->Frames(2);
    EXPECT_FALSE(ElementNamed(kHearth).isActive);
    Current().isPreloading = false;
}

TEST_F(ElementPanelTest, ThePlayRingFillsWithTheWaitWhileTheElementPlays) {
    OpenPlayer();
    // Returns copies, so a result stays usable after later repaints.
    auto rings = [&] {
        std::vector<DrawCommand> out;
        for (const auto& c : harness->DrawList())
            if (c.kind == DrawCommand::Kind::Ring) out.push_back(c);
        return out;
    };
    EXPECT_TRUE(rings().empty());
    Element& thunder = ElementNamed("Distant thunder");
    ClickRect(RowButton(thunder.Title, "Play")->rect);
    Run(1);
    auto drawn = rings();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_NEAR(drawn[0].cutoff, std::clamp(thunder.WaitPercent(), 0.0f, 1.0f), 0.05f);
    // The bound is 0.792, a hair under the 0.8 that a waiting ring has at its dimmest.
    EXPECT_GE(drawn[0].color.a, 0.8f * 0.99f);
}

TEST_F(ElementPanelTest, ARingScrolledPartlyOutIsCutAtTheColumnEdge) {
    // A ring is 42 high. With its top at 79 it loses 21 rows above 100, so drawing starts 21 into
    // the ring and the source starts at 0.5. With its top at 270 it ends at 312, 12 past the edge,
    // which leaves 30 rows.
    const Rect clip{0, 100, 300, 200};  // visible content rows 100..300
    struct Case {
        const char* name;
        float top;
        bool visible;
        Rect drawn, source;
    } cases[] = {
        {"inside", 150, true, {0, 0, 42, 42}, {0, 0, 1, 1}},
        {"top cut by 21", 79, true, {0, 21, 42, 21}, {0, 0.5f, 1, 0.5f}},
        {"bottom cut by 12", 270, true, {0, 0, 42, 30}, {0, 0, 1, 1 - 12 / 42.0f}},
        {"above", 10, false, {}, {}},
        {"below", 320, false, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto cut = ElementPanel::CutRing({20, c.top, 42, 42}, clip);
        EXPECT_EQ(cut.visible, c.visible);
        if (!c.visible) continue;
        EXPECT_EQ(cut.drawn, c.drawn);
        EXPECT_NEAR(cut.source.y, c.source.y, 1e-4);
        EXPECT_NEAR(cut.source.height, c.source.height, 1e-4);
    }
}

// While waiting, the expected alpha is 0.8 + 0.2 * amplitude, so an amplitude of 0.5 gives 0.9. At
// a wait of 1 the alpha is the amplitude itself, here 0.3. An amplitude that is not a number must
// give 1.
TEST_F(ElementPanelTest, TheRingPulsesBetweenEightyPercentAndFullWhileWaiting) {
    struct Case {
        float wait, amplitude, alpha;
    } cases[] = {{0.5f, 0, 0.8f},
                 {0.5f, 1, 1},
                 {0.5f, 0.5f, 0.9f},
                 {1, 0.3f, 0.3f},
                 {0.2f, std::nanf(""), 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.wait << " " << c.amplitude);
        EXPECT_NEAR(ElementPanel::RingAlpha(c.wait, c.amplitude), c.alpha, 1e-5);
    }
}

TEST_F(ElementPanelTest, TheSliderRampsTheElementsVolume) {
    OpenPlayer();
    Element& hearth = ElementNamed(kHearth);
    const DrawCommand* title = FindText(kHearth);
    ASSERT_NE(title, nullptr);
    // The slider's track: the widest fill on the title's row, below it.
    const DrawCommand* track = nullptr;
    for (const auto& c : harness->DrawList())
        if (c.kind == DrawCommand::Kind::Fill && c.rect.y > title->rect.y &&
            c.rect.y < title->rect.y + 45 && c.rect.height <= 14 &&
            (!track || c.rect.width > track->rect.width))
            track = &c;
    ASSERT_NE(track, nullptr);
    // A click at a tenth of the track asks for a volume near 0.1; the limit of 0.2 leaves room for
    // the handle's width. The target changes at once, the value itself is checked after the ramp.
    ClickAt(track->rect.x + track->rect.width * 0.1f, track->rect.y + track->rect.height / 2);
    EXPECT_LT(hearth.getUIControlTarget(), 0.2f);
    Run(1.5);
    EXPECT_LT(hearth.UIControlValue, 0.2f);
}

}  // namespace
}  // namespace paneltest
