// The one-shot column: buttons and shortcut keys fire one voice each, the
// grid's geometry and shortcut letters, labels and tooltips, link buttons,
// and the one-shot volume slider over its mask.

#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "engine/chapter.h"
#include "engine/conductor.h"
#include "engine/engine_settings.h"
#include "engine/oneshot_element.h"
#include "engine/oneshot_key_manager.h"
#include "library/chapter_manager.h"
#include "platform/prefs.h"
#include "screens/notifications.h"
#include "screens/oneshot_panel.h"
#include "tests/screens/panels_fixture.h"

namespace paneltest {
namespace {

// Drives the one-shot column through a real player window and reads the results from three places:
// the draw list, the `activeSounds` of the one-shot and the rendered audio. Buttons carry no
// handle a test could ask for, so the helpers find them by position, starting from the title drawn
// under each picture. Input or a changed title shows up only after frames have run, which is why
// nearly every action is followed by `Frames`. The grid, shortcut and label rules are checked
// directly through the static functions of `OneshotPanel`, with no window open.
class OneshotPanelTest : public PanelsTest {
protected:
    // The key manager is created after the base set-up and before any test body opens a window, so
    // the tests that press shortcut keys find it in place.
    void SetUp() override {
        PanelsTest::SetUp();
        OneshotKeyManager::Create();
    }
    // Clicks the picture of the one-shot whose label (under it) reads `title`.
    void ClickOneshot(const std::string& title) {
        // The fatal assertion leaves only this helper, not the calling test, so a missing title
        // fails the test but the lines after the call still run.
        const DrawCommand* label = FindText(title);
        ASSERT_NE(label, nullptr) << title;
        // Y grows downwards, so 30 above the top of the label lands in the picture and not on the
        // text.
        ClickAt(label->rect.x + label->rect.width / 2, label->rect.y - 30);
    }
    // The one-shot volume slider's track: the widest thin fill at the
    // bottom of the one-shot column.
    const DrawCommand* VolumeTrack() const {
        // Stays null when nothing matches, so callers assert on the result before using it.
        const DrawCommand* track = nullptr;
        // The search strip is the 50 pixels above this value, both ends excluded: in an 800 high
        // window the top of the track must lie between 700 and 750, in a 170 high one between 70
        // and 120.
        float columnBottom = static_cast<float>(harness->Host().PixelSize().y) - 50;
        for (const auto& c : harness->DrawList())
            if (c.kind == DrawCommand::Kind::Fill && c.rect.height == 10 &&
                c.rect.y > columnBottom - 50 && c.rect.y < columnBottom &&
                (!track || c.rect.width > track->rect.width))
                track = &c;
        return track;
    }
};

TEST_F(OneshotPanelTest, AButtonAndItsKeyEachFireTheOneshotOnce) {
    OpenPlayer();
    OneshotElement& door = OneshotNamed("Door slam");
    ClickOneshot("Door slam");
    harness->Frames(3);
    EXPECT_EQ(door.activeSounds.size(), 1u);
    EXPECT_GT(Rms(Run(0.5)), 1e-3) << "heard";
    // Lets the first sound run out. The key check below expects exactly one active sound, so a
    // leftover from the click would spoil the count.
    Run(3);
    ASSERT_TRUE(door.activeSounds.empty());
    PressKey(SDLK_1);
    harness->Frames(2);
    EXPECT_EQ(door.activeSounds.size(), 1u) << "the first one-shot's key is 1";
    // A one-shot that was fired takes its volume from the one-shot slider's setting.
    EXPECT_FLOAT_EQ(door.GetAutoVolume(), engine::OneshotVolume());
    // The global dice roll takes the first letter.
    OneshotElement* dice = Conductor::Instance()->GlobalOneshots().front().get();
    PressKey(SDLK_a);
    harness->Frames(2);
    EXPECT_EQ(dice->activeSounds.size(), 1u);
}

TEST_F(OneshotPanelTest, AOneshotFiredElsewhereLightsItsButtonForTheLengthOfItsSound) {
    // How the button above the label `title` looks: its picture and outline.
    auto look = [&](const std::string& title) {
        // Stays at its defaults when the label is not drawn, which is why the idle look is
        // asserted to hold a picture before it serves as the reference.
        std::pair<platform::Picture, platform::Color> out;
        const DrawCommand* label = FindText(title);
        if (!label) return out;
        float cx = label->rect.x + label->rect.width / 2;
        for (const auto& c : harness->DrawList()) {
            // At least 64 wide leaves out small pictures such as a link button. The item must span
            // the centre of the label and end close to its top: with the label at y 300, the
            // bottom edge has to be above 260 and at most 308.
            bool above = c.rect.width >= 64 && c.rect.x <= cx && c.rect.xMax() >= cx &&
                         c.rect.yMax() <= label->rect.y + 8 && c.rect.yMax() > label->rect.y - 40;
            if (above && c.kind == DrawCommand::Kind::Image) out.first = c.picture;
            if (above && c.kind == DrawCommand::Kind::Outline) out.second = c.color;
        }
        return out;
    };
    // Neither case clicks the button: one goes through the keyboard, the other calls `Play` on the
    // one-shot itself. The lit look therefore has to follow the sound and not a click.
    struct Case {
        const char* name;
        std::function<void()> fire;
    } cases[] = {
        {"its key", [this] { PressKey(SDLK_1); }},
        {"a link or the online controller", [this] { OneshotNamed("Door slam").Play(0, true); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OpenPlayer();
        OneshotElement& door = OneshotNamed("Door slam");
        // Keeps hovering out of the comparison, so that a change of look can only come from the
        // sound.
        harness->MouseMove(5, 5, false);  // the pointer far away
        harness->Frames(2);
        const auto idle = look("Door slam");
        ASSERT_NE(idle.first, nullptr);
        c.fire();
        harness->Frames(2);
        ASSERT_FALSE(door.activeSounds.empty());
        EXPECT_NE(look("Door slam"), idle) << "lit while it sounds";
        if (std::string(c.name) == "its key") harness->SavePng("oneshots-lit-1280x800.png");
        // Waits for the sound list itself to empty and not for a fixed time, so the check does not
        // depend on how long the sample is.
        ASSERT_TRUE(FramesUntil([&] { return door.activeSounds.empty(); }, 1.0 / 24));
        // The sound may end after the last frame was drawn, so the button gets two more frames to
        // return to its idle look.
        harness->Frames(2);
        EXPECT_EQ(look("Door slam"), idle) << "and back once it has ended";
        Close();
    }
}

TEST_F(OneshotPanelTest, EachButtonShowsItsShortcutKey) {
    OpenPlayer();
    // The first two belong to the chapter and take digits, while the dice roll is global and takes
    // a letter.
    struct Case {
        const char* title;
        const char* key;
    } cases[] = {{"Door slam", "1"}, {"Thunderclap", "2"}, {"Dice roll", "A"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        const DrawCommand* label = FindText(c.title);
        ASSERT_NE(label, nullptr);
        // The button: the picture right above its label.
        const DrawCommand* button = nullptr;
        // The picture must reach across the whole label and end near its top, which keeps out the
        // neighbouring buttons.
        for (const auto& d : harness->DrawList())
            if (d.kind == DrawCommand::Kind::Image && d.rect.x <= label->rect.x &&
                d.rect.xMax() >= label->rect.xMax() && d.rect.yMax() <= label->rect.y + 8 &&
                d.rect.yMax() > label->rect.y - 40)
                button = &d;
        ASSERT_NE(button, nullptr);
        const DrawCommand* key = nullptr;
        // The text must equal the key and lie inside the button, with one pixel of slack at the
        // right and bottom, so the same character drawn elsewhere does not count.
        for (const auto& d : harness->DrawList())
            if (d.kind == DrawCommand::Kind::Text && d.text == c.key &&
                d.rect.x >= button->rect.x && d.rect.xMax() <= button->rect.xMax() + 1 &&
                d.rect.y >= button->rect.y && d.rect.yMax() <= button->rect.yMax() + 1)
                key = &d;
        EXPECT_NE(key, nullptr) << "the key " << c.key << " on the button";
    }
    harness->SavePng("oneshots-keys-1280x800.png");
}

TEST_F(OneshotPanelTest, AtZeroTheVolumeSliderSilencesOneshotsWhileMoodsPlay) {
    OpenPlayer();
    const DrawCommand* track = VolumeTrack();
    ASSERT_NE(track, nullptr);
    // One pixel inside the left end is still on the track, and the volume there has to be exactly
    // 0, not merely small.
    ClickAt(track->rect.x + 1, track->rect.y + track->rect.height / 2);
    harness->Frame();
    EXPECT_FLOAT_EQ(engine::OneshotVolume(), 0);
    // The fallback of -1 tells a stored 0 from a value that was never written.
    EXPECT_FLOAT_EQ(platform::Prefs::GetFloat(engine::kOneshotVolumeKey, -1), 0);
    ClickOneshot("Thunderclap");
    harness->Frames(2);
    // Measured before the mood starts, because the mood's own sound would hide whether the
    // one-shot is silent.
    EXPECT_LT(Rms(Run(1)), 1e-4) << "the one-shot is silent";
    ClickText(Current().Moods.front()->Title);
    EXPECT_GT(Rms(Run(3)), 1e-3) << "the mood is heard";
}

// The usable width is the width less twice the scrollbar and once the padding: 300 - 2 * 15 - 10 =
// 260. The expected values agree with buttons 64 wide and 35 apart. Three need 3 * 64 + 2 * 35 =
// 262, so 270 holds three with (270 - 262) / 2 = 4 at the left, while 260 holds only two, with
// (260 - 163) / 2 = 48 after rounding down. At 63 not even one fits, and both the columns and the
// offset are 0.
TEST_F(OneshotPanelTest, TheGridCentresItsColumnsAndLeavesOutWhatDoesNotFit) {
    struct Case {
        const char* name;
        float width;
        int scrollbar;
        float padding;
        int usable, columns, x0;
    } cases[] = {
        {"300 wide, 15 bar", 300, 15, 0, 270, 3, 4},
        {"padding counts", 300, 15, 10, 260, 2, 48},
        {"one column", 130, 10, 0, 110, 1, 23},
        {"too narrow for one", 83, 10, 0, 63, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto g = OneshotPanel::GridFor(c.width, c.scrollbar, c.padding);
        EXPECT_EQ(g.usable, c.usable);
        EXPECT_EQ(g.columns, c.columns);
        EXPECT_EQ(g.x0, c.x0);
    }
}

// Chapter one-shots take 1 to 9, then 0, then the letters left over by the globals, which come
// first. With 3 globals holding A, B and C, index 10 gets letter number 10 - 10 + 3 = 3 counted
// from 0, which is D. Past Z there is no key: index 10 behind 30 globals gets none, and neither
// does global index 26.
TEST_F(OneshotPanelTest, ShortcutsAreDigitsThenLettersSharedWithTheGlobalOneshots) {
    struct Case {
        int index, globals;
        bool global;
        std::optional<char> key;
    } cases[] = {
        {0, 3, false, '1'},
        {8, 3, false, '9'},
        {9, 3, false, '0'},
        {10, 3, false, 'D'},
        {10, 0, false, 'A'},
        {35, 0, false, 'Z'},
        {10, 30, false, std::nullopt},
        {0, 30, true, 'A'},
        {25, 30, true, 'Z'},
        {26, 30, true, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.index << "/" << c.globals << (c.global ? " g" : ""));
        auto key = c.global ? OneshotPanel::GlobalShortcut(c.index)
                            : OneshotPanel::LocalShortcut(c.index, c.globals);
        EXPECT_EQ(key, c.key);
    }
}

TEST_F(OneshotPanelTest, LabelsAreCutAndTooltipsNameTheKeyOnDesktops) {
    const std::string twenty = "Twenty characters!!!";
    // With the flag false a long title keeps 14 characters and gains the two dots. With it true it
    // keeps 13 and gets no marker.
    EXPECT_EQ(OneshotPanel::ButtonLabel(twenty, false), "Twenty charact..");
    EXPECT_EQ(OneshotPanel::ButtonLabel(twenty, true), "Twenty charac");
    EXPECT_EQ(OneshotPanel::ButtonLabel("Door slam", false), "Door slam");
    // Cut by characters, never inside one.
    EXPECT_EQ(OneshotPanel::ButtonLabel("Glockenspiel über alles", false), "Glockenspiel ü..");
    EXPECT_EQ(OneshotPanel::ButtonLabel("Glockenspiel über alles", true), "Glockenspiel ");
    // Has 14 characters but 15 bytes in UTF-8, so it stays whole only if the length is counted in
    // characters.
    EXPECT_EQ(OneshotPanel::ButtonLabel("Glöckchenspiel", false), "Glöckchenspiel");
    EXPECT_EQ(OneshotPanel::Tooltip("Gong", 'B', false), "Gong [B]");
    EXPECT_EQ(OneshotPanel::Tooltip("Gong", 'B', true), "Gong");
    // Without a shortcut the brackets are left out too, not drawn empty.
    EXPECT_EQ(OneshotPanel::Tooltip("Gong", std::nullopt, false), "Gong");

    OpenPlayer();
    const DrawCommand* door = FindText("Door slam");
    ASSERT_NE(door, nullptr);
    harness->MouseMove(door->rect.x + door->rect.width / 2, door->rect.y - 20, false);
    harness->Frames(2);
    EXPECT_NE(FindText("Door slam [1]"), nullptr) << "the dashboard shows the tooltip";

    // As drawn: whole characters, its whole marker, within its button.
    OneshotElement& oneshot = OneshotNamed("Door slam");
    // The first title puts a two-byte character right at the cut, the second is made of wide
    // letters so that the width limit matters as well as the character count.
    for (const char* title : {"Glockenspiel über alles", "WWWWWWWWWWWWWWWWWW"}) {
        SCOPED_TRACE(title);
        oneshot.Title = title;
        harness->Frames(2);
        const DrawCommand* cut = nullptr;
        // Where the title gets cut is not known beforehand, so the label is recognised by its
        // first three bytes, "Glo" or "WWW".
        for (const auto& c : harness->DrawList())
            if (c.kind == DrawCommand::Kind::Text && c.rect.y < 750 &&  // not the tooltip
                c.text.rfind(std::string(title, 3), 0) == 0)
                cut = &c;
        ASSERT_NE(cut, nullptr);
        EXPECT_TRUE(cut->text.ends_with("..")) << cut->text;
        // 0xC3 is the first byte of "ü" in UTF-8, and the search starts at the last byte before
        // the two dots. A whole "ü" ends in 0xBC there and passes, while one cut in half would
        // leave 0xC3 in that place and be found.
        EXPECT_EQ(cut->text.find('\xc3', cut->text.size() - 3), std::string::npos) << cut->text;
        // The text may be up to 12 wider than the button, but no more.
        EXPECT_LE(cut->rect.width, OneshotPanel::oneshotWidth + 12) << cut->text;
    }
    // Puts the name back, since the title was changed on the chapter's own one-shot and lookups go
    // by title.
    oneshot.Title = "Door slam";
}

TEST_F(OneshotPanelTest, WithThePointerOverTheVolumeSliderButtonsUnderItDoNotFire) {
    // A column so short that the first row of buttons lies under the slider.
    OpenPlayer({.width = 1280, .height = 170});
    const DrawCommand* track = VolumeTrack();
    ASSERT_NE(track, nullptr);
    const DrawCommand* door = nullptr;
    // Looks for a picture that starts near the left end of the track and reaches below its top
    // edge, so the two overlap in height.
    for (const auto& c : harness->DrawList())
        if (c.kind == DrawCommand::Kind::Image && c.rect.x < track->rect.x + 90 &&
            c.rect.x > track->rect.x - 40 && c.rect.yMax() > track->rect.y)
            door = &c;
    ASSERT_NE(door, nullptr) << "a button reaching under the slider";
    // Two pixels below the top edge of the track, in the middle of the button's width.
    float x = door->rect.x + door->rect.width / 2, y = track->rect.y + 2;
    harness->MouseMove(x, y, false);
    harness->Frames(2);
    for (const auto& c : harness->DrawList()) {
        if (c.kind == DrawCommand::Kind::Image && c.rect == door->rect) {
            EXPECT_FLOAT_EQ(c.color.a, 1) << "drawn at full opacity";
        }
    }
    ClickAt(x, y);
    harness->Frames(2);
    // The button was found by position and its title is unknown, so all one-shots of the chapter
    // are checked for silence.
    for (const auto& o : Current().OneshotElements)
        EXPECT_TRUE(o->activeSounds.empty()) << o->Title;
}

TEST_F(OneshotPanelTest, TheVolumeSliderAndItsBandNeverCoverAOneshot) {
    struct Case {
        int width, height, zoom;
    } cases[] = {{800, 480, 100}, {1280, 800, 150}, {1280, 800, 100}, {1920, 1080, 100}};
    for (const auto& c : cases) {
        std::string name = std::to_string(c.width) + "x" + std::to_string(c.height) + "-zoom-" +
                           std::to_string(c.zoom);
        SCOPED_TRACE(name);
        OpenPlayer({.width = c.width, .height = c.height});
        // The zoom is set once the window is open, so the frames that follow lay the column out
        // again at the new scale.
        QuorUI::uiZoomLevel = c.zoom;
        harness->Frames(4);
        // The band: the shaded fills at the bottom of the one-shot column.
        Rect band{};
        // The band is recognised by its colour, red 0x0e and alpha 0x59 (about 0.35), each within
        // 0.01. Of several such fills the topmost is kept, because its upper edge is the limit
        // that one-shots must not cross.
        for (const auto& d : harness->DrawList())
            if (d.kind == DrawCommand::Kind::Fill && std::fabs(d.color.a - 0x59 / 255.0f) < 0.01f &&
                std::fabs(d.color.r - 0x0e / 255.0f) < 0.01f &&
                (band.width == 0 || d.rect.y < band.y))
                band = d.rect;
        ASSERT_GT(band.width, 0);
        int seen = 0;
        for (const auto& d : harness->DrawList()) {
            if (d.kind != DrawCommand::Kind::Image && d.kind != DrawCommand::Kind::Text) continue;
            // Only items lying wholly within the band's width belong to the column.
            if (d.rect.x < band.x || d.rect.xMax() > band.xMax() + 1) continue;
            // What shows of it: its rectangle within its clip.
            float top = std::max(d.rect.y, d.clip.y);
            float bottom = std::min(d.rect.yMax(), d.clip.yMax());
            // Skips what is clipped away completely and what starts below the band.
            if (bottom <= top || top >= band.yMax()) continue;
            ++seen;
            EXPECT_LE(bottom, band.y + 0.5f) << (d.text.empty() ? "a picture" : d.text);
        }
        // Without this the loop would also pass if no one-shot were drawn at all.
        EXPECT_GT(seen, 0) << "one-shots show above the band";
        harness->SavePng("oneshots-slider-" + name + ".png");
        Close();
    }
}

TEST_F(OneshotPanelTest, InLinkModeButtonsCopyLinksAndDoNotFire) {
    OpenPlayer();
    QuorUI::EnableURIMode();
    harness->Frames(2);
    ClickOneshot("Tavern bell");
    harness->Frames(2);
    EXPECT_TRUE(OneshotNamed("Tavern bell").activeSounds.empty());
    const DrawCommand* label = FindText("Tavern bell");
    ASSERT_NE(label, nullptr);
    EXPECT_NEAR(label->color.a, 0.5f, 0.02f) << "dimmed";
    // The link button sits on the top-right corner of the button.
    const DrawCommand* link = nullptr;
    // The link picture is told from the button by being under 40 wide, and by its top lying more
    // than 60 above the label near the label's right end.
    for (const auto& c : harness->DrawList())
        if (c.kind == DrawCommand::Kind::Image && c.rect.width < 40 && c.rect.x > label->rect.x &&
            c.rect.x < label->rect.xMax() + 30 && c.rect.y < label->rect.y - 60)
            link = &c;
    ASSERT_NE(link, nullptr);
    ClickRect(link->rect);
    EXPECT_FALSE(clipboard.empty());
    EXPECT_EQ(Notifications::messages.back().message, "Link for 'Tavern bell' copied to clipboard");
    // Cuts off whatever stands before "elements/", so the request handler gets only the path, with
    // a leading slash.
    auto at = clipboard.find("elements/");
    ASSERT_NE(at, std::string::npos) << clipboard;
    // False is the expected result even for a link that works: the sound counted below shows that
    // the request was carried out.
    EXPECT_FALSE(ChapterManager::ProcessUriRequest("/" + clipboard.substr(at)));
    harness->Frames(3);
    EXPECT_EQ(OneshotNamed("Tavern bell").activeSounds.size(), 1u) << "the link fires it";
}

}  // namespace
}  // namespace paneltest
