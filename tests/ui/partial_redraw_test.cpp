// The window keeps its picture and redraws only what changed: the
// rectangles found by comparing a frame's commands with the last ones shown,
// a still frame that draws nothing, a pulsing ring that draws only its own
// rectangle, and the pixels of the redrawn picture against a full redraw.

#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include "platform/image.h"
#include "tests/support/ui_harness.h"
#include "ui/gui/damage.h"

namespace {

using platform::Color;
using platform::DrawCommand;
using platform::Rect;

// Tests the redraw at two levels. The ChangedRegions tests pass hand-built command lists to
// gui::ChangedRegions and compare the rectangles it returns. The PartialRedraw tests run a screen
// through a Harness: a first frame fills the picture, then one input or value changes, another
// frame runs, and the result is judged by statistics, captured pixels or a comparison with a full
// redraw. The Rasteriser test checks single pixels of one translucent shape.
const Rect kScreen{0, 0, 400, 300};

// The clip is the whole screen, so the expected regions follow from the rectangle alone unless a
// test narrows the clip afterwards.
DrawCommand fill(Rect r, Color c = Color::Red()) {
    DrawCommand cmd;
    cmd.rect = r;
    cmd.clip = kScreen;
    cmd.color = c;
    return cmd;
}

// The size of 13 pixels must match the one passed to Measure and LineHeight in the text test, or
// the expected extent belongs to another font size.
DrawCommand text(const std::string& s, Rect r) {
    DrawCommand cmd;
    cmd.kind = DrawCommand::Kind::Text;
    cmd.text = s;
    cmd.rect = r;
    cmd.clip = kScreen;
    cmd.fontPx = 13;
    return cmd;
}

// Shared edges count as inside, so a rectangle is inside itself.
bool inside(Rect inner, Rect outer) {
    return inner.x >= outer.x && inner.y >= outer.y && inner.xMax() <= outer.xMax() &&
           inner.yMax() <= outer.yMax();
}

// One region must hold all of `r`; a rectangle spread over two adjoining regions counts as not
// covered.
bool covered(Rect r, const std::vector<Rect>& regions) {
    for (const auto& region : regions)
        if (inside(r, region)) return true;
    return false;
}

TEST(ChangedRegions, MarkWhatChangedAndOnlyThat) {
    const DrawCommand a = fill({10, 10, 20, 20}), b = fill({200, 150, 30, 30}, Color::Blue());
    const DrawCommand overlapping = fill({20, 20, 20, 20}, Color::White());
    struct Case {
        const char* name;
        std::vector<DrawCommand> before, now;
        std::vector<Rect> regions;
    };
    // The expected rectangles have a margin of one pixel on each side: {10, 10, 20, 20} gives 9 to
    // 31, so {9, 9, 22, 22}. In the small move the two places span 9 to 31 and 39 to 61, and the
    // joined one is 52 wide. The fractional edges 10.5 and 15.5 round to 10 and 16, then the
    // margin makes 9 to 17, a width of 8.
    const Case cases[] = {
        {"nothing changed", {a, b}, {a, b}, {}},
        {"a colour changed", {a, b}, {fill(a.rect, Color::Blue()), b}, {{9, 9, 22, 22}}},
        {"moved a little: old and new place as one",
         {a},
         {fill({40, 10, 20, 20})},
         {{9, 9, 52, 22}}},
        {"moved far: two rectangles",
         {a},
         {fill({300, 200, 20, 20})},
         {{9, 9, 22, 22}, {299, 199, 22, 22}}},
        {"came", {a}, {a, b}, {{199, 149, 32, 32}}},
        {"went", {a, b}, {b}, {{9, 9, 22, 22}}},
        {"fractional edges round outwards", {}, {fill({10.5f, 10.25f, 5, 5})}, {{9, 9, 8, 8}}},
        {"kept inside its clip",
         {},
         {[] {
             // The clip also cuts off the margin, so the expected region is exactly the clip.
             auto c = fill({0, 0, 100, 100});
             c.clip = {50, 50, 20, 20};
             return c;
         }()},
         {{50, 50, 20, 20}}},
        {"off the screen", {a}, {a, fill({500, 400, 10, 10})}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Vectors compare element by element, so the order counts too: the far move expects the
        // old place before the new one.
        EXPECT_EQ(gui::ChangedRegions(c.before, c.now, kScreen), c.regions);
    }

    SCOPED_TRACE("two overlapping commands changing places");
    // Both lists hold the same commands, so a comparison that ignored order would find nothing,
    // yet the other colour ends up on top where they cross, from 20 to 30 on both axes.
    auto swapped = gui::ChangedRegions({a, overlapping}, {overlapping, a}, kScreen);
    ASSERT_EQ(swapped.size(), 1u);
    EXPECT_TRUE(inside({20, 20, 10, 10}, swapped[0])) << "the overlap is redrawn";
}

TEST(ChangedRegions, ATextReachesAsFarAsItsRenderedLine) {
    // A line box narrower and lower than the line rendered at 13 pixels.
    const DrawCommand narrow = text("A rather long line of text", {20, 20, 10, 4});
    auto regions = gui::ChangedRegions({}, {narrow}, kScreen);
    ASSERT_EQ(regions.size(), 1u);
    platform::Vec2 size = platform::text::Measure(narrow.text, 13, false);
    EXPECT_GE(regions[0].xMax(), 20 + size.x);
    // The box runs from 20 to 24, so its middle is 22; a line centred there reaches half a line
    // height above it, beyond the top of the box.
    EXPECT_LE(regions[0].y, 22 - platform::text::LineHeight(13, false) / 2);
}

TEST(ChangedRegions, ALongListFindsTheOneChangeAndScatteredChangesMergeIntoFew) {
    std::vector<DrawCommand> rows;
    for (int i = 0; i < 60; ++i)
        rows.push_back(fill({10, 5.0f * i, 100, 4}, Color{0.1f * (i % 10), 0, 0, 1}));
    auto inserted = rows;
    // The insertion shifts thirty rows by one index. Comparing index by index would report those
    // rows as changed, while the expected answer is the new rectangle with its margin.
    inserted.insert(inserted.begin() + 30, fill({300, 10, 20, 20}));
    EXPECT_EQ(gui::ChangedRegions(rows, inserted, kScreen), (std::vector<Rect>{{299, 9, 22, 22}}));

    std::vector<DrawCommand> dots, moved;
    for (int i = 0; i < 40; ++i) {
        // Eight columns 50 apart and five rows 60 apart spread 40 small changes over the screen,
        // to force merging down to kMaxRegions. Merging may enlarge regions but must not lose an
        // old or a new place.
        Rect r{static_cast<float>(i % 8) * 50, static_cast<float>(i / 8) * 60, 4, 4};
        dots.push_back(fill(r));
        moved.push_back(fill(r.moved(2, 2)));
    }
    auto regions = gui::ChangedRegions(dots, moved, kScreen);
    EXPECT_LE(regions.size(), static_cast<size_t>(gui::kMaxRegions));
    for (size_t i = 0; i < dots.size(); ++i) {
        EXPECT_TRUE(covered(gui::PixelBounds(dots[i]), regions)) << i;
        EXPECT_TRUE(covered(gui::PixelBounds(moved[i]), regions)) << i;
    }
    for (size_t i = 0; i < regions.size(); ++i)
        for (size_t j = i + 1; j < regions.size(); ++j) {
            // Regions may touch, which gives an intersection of zero width or height, but no pixel
            // may belong to two of them.
            Rect r = gui::detail::Intersect(regions[i], regions[j]);
            EXPECT_TRUE(r.width <= 0 || r.height <= 0) << "regions overlap";
        }
}

// A screen with a background, texts and buttons, and a ring whose arc
// grows whenever `cutoff` does.
struct RingScreen {
    float cutoff = 0.25f;
    // The rectangle passed in is ignored: the background stays 400 by 300 even in the 800 by 600
    // harnesses. Nothing but that background lies under the ring, which the count of two
    // rasterised commands relies on.
    void operator()(Rect) const {
        gui::FillRect({0, 0, 400, 300}, Color{0.2f, 0.25f, 0.3f, 1});
        auto skin = gui::GetSkin();
        gui::Label({20, 20, 300, 24}, "Rain on the shutters", skin->Find("label"));
        gui::Button({20, 60, 120, 30}, "Play", skin->Find("button"));
        gui::Button({20, 200, 120, 30}, "Stop", skin->Find("button"));
        gui::SetColor({1, 0.8f, 0.4f, 1});
        gui::DrawRing({200, 100, 40, 40}, nullptr, cutoff, 0.8f, 3);
        // White is set again because the dialog test draws its window right after this screen in
        // the same frame.
        gui::SetColor(Color::White());
    }
};

// Pixels where two pictures differ, and the rectangle around them.
struct Difference {
    size_t pixels = 0;
    Rect around;
};
// Both pictures must have the same size, as the loops and the offset use only the size of `a`.
// Three of each pixel's four bytes are compared, so a difference in the fourth goes unnoticed.
Difference compare(const platform::Image& a, const platform::Image& b) {
    Difference d;
    // The bounds start inside out, so the first differing pixel sets all four of them.
    int x0 = a.Width(), y0 = a.Height(), x1 = -1, y1 = -1;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x) {
            size_t i = (static_cast<size_t>(y) * a.Width() + x) * 4;
            if (std::equal(&a.Pixels()[i], &a.Pixels()[i] + 3, &b.Pixels()[i])) continue;
            ++d.pixels;
            x0 = std::min(x0, x);
            y0 = std::min(y0, y);
            x1 = std::max(x1, x);
            y1 = std::max(y1, y);
        }
    if (d.pixels)
        d.around = {static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1 - x0 + 1),
                    static_cast<float>(y1 - y0 + 1)};
    return d;
}

TEST(PartialRedraw, AStillFrameRasterisesNothingAndAPulsingRingOnlyItsOwnRectangle) {
    uitest::Harness h(800, 600);
    RingScreen ring;
    h.screen = [&](Rect r) { ring(r); };
    h.Frame();
    // This is a copy, so it has to be fetched again after each frame.
    auto stats = h.Runner().Gui().Stats();
    ASSERT_TRUE(stats.rasterised);
    EXPECT_EQ(stats.regions, (std::vector<Rect>{{0, 0, 800, 600}})) << "the first frame is whole";

    auto before = h.Host().Capture();
    h.Frame();
    stats = h.Runner().Gui().Stats();
    EXPECT_FALSE(stats.rasterised);
    EXPECT_TRUE(stats.regions.empty());
    EXPECT_EQ(stats.commandsRasterised, 0);
    // A running total: it still stands at one after the second frame.
    EXPECT_EQ(stats.framesRasterised, 1);

    const DrawCommand* ringCmd = nullptr;
    for (const auto& cmd : h.DrawList())
        if (cmd.kind == DrawCommand::Kind::Ring) ringCmd = &cmd;
    ASSERT_NE(ringCmd, nullptr);
    // The bounds are copied before further frames run, so the pointer into the draw list is not
    // used after that.
    Rect ringRect = gui::PixelBounds(*ringCmd);
    EXPECT_EQ(ringRect, (Rect{199, 99, 42, 42}));
    // Each value differs from the one before, starting from 0.25; a repeated value would make a
    // still frame and fail the check that something was rasterised.
    for (float cutoff : {0.5f, 0.75f, 1.0f}) {
        SCOPED_TRACE(cutoff);
        ring.cutoff = cutoff;
        h.Frame();
        stats = h.Runner().Gui().Stats();
        ASSERT_TRUE(stats.rasterised);
        EXPECT_EQ(stats.regions, (std::vector<Rect>{ringRect}));
        EXPECT_EQ(stats.regionPixels, 42.0 * 42.0);
        EXPECT_EQ(stats.commandsRasterised, 2) << "the background under the ring and the ring";
        auto after = h.Host().Capture();
        Difference d = compare(*before, *after);
        EXPECT_GT(d.pixels, 0u);
        EXPECT_TRUE(inside(d.around, ringRect)) << d.around.ToString();
        h.ExpectSameAsWhole("ring-" + std::to_string(cutoff));
        // Moving the reference on makes each round measure only its own change.
        before = after;
    }
}

TEST(PartialRedraw, HoverPressAndDialogFramesEqualAFullRedraw) {
    uitest::Harness h(800, 600);
    RingScreen ring;
    bool dialog = false;
    h.screen = [&](Rect r) {
        ring(r);
        if (dialog)
            gui::Window(
                1, {150, 120, 300, 160},
                [](int) {
                    gui::Label({10, 10, 280, 24}, "Delete this SoundSet?",
                               gui::GetSkin()->Find("label"));
                    gui::Button({10, 100, 120, 30}, "Delete", gui::GetSkin()->Find("button"));
                },
                gui::GetSkin()->Find("window"));
    };
    // This frame takes the whole-window redraw, so that the steps below exercise partial ones.
    h.Frame();
    struct Step {
        const char* name;
        std::function<void()> act;
    };
    // The steps build on each other, so their order matters. The point (60, 75) lies in the Play
    // button and (700, 500) outside everything drawn. The dialog starts at y 120 and covers the
    // lower half of the ring, which spans 100 to 140, so changing the ring there must leave the
    // dialog on top.
    const Step steps[] = {
        {"hover", [&] { h.MouseMove(60, 75, false); }},
        {"press", [&] { h.MouseDown(60, 75); }},
        {"release", [&] { h.MouseUp(60, 75); }},
        {"leave", [&] { h.MouseMove(700, 500, false); }},
        {"dialog", [&] { dialog = true; }},
        {"ring under the dialog", [&] { ring.cutoff = 0.6f; }},
        {"dialog closed", [&] { dialog = false; }},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        h.Frame();
        h.ExpectSameAsWhole(std::string("partial-") + step.name);
    }
}

TEST(PartialRedraw, AWindowKeepsItsPictureOnItsSurfaceOrInATexture) {
    // Real windows on SDL's dummy video driver: drawn into the window's own
    // surface (no accelerated renderer there), and, with SDL told to use its
    // software renderer as the window's renderer, into a target texture
    // copied to the window.
    const char* driver = SDL_getenv("SDL_VIDEODRIVER");
    if (!driver || std::string(driver) != "dummy") GTEST_SKIP() << "needs SDL's dummy video driver";
    for (const char* renderDriver : {"", "software"}) {
        SCOPED_TRACE(*renderDriver ? "target texture" : "window surface");
        // SDL reads this hint when a renderer is created, so it has to be set before the harness
        // is built.
        SDL_SetHint(SDL_HINT_RENDER_DRIVER, renderDriver);
        uitest::Harness h(800, 600, 0, true);
        ASSERT_FALSE(h.Host().Offscreen());
        RingScreen ring;
        h.screen = [&](Rect r) { ring(r); };
        h.Frame();
        for (float cutoff : {0.4f, 0.7f}) {
            ring.cutoff = cutoff;
            h.Frame();
            EXPECT_EQ(h.Runner().Gui().Stats().regions.size(), 1u);
            h.ExpectSameAsWhole(std::string("window-") + (*renderDriver ? "texture-" : "surface-") +
                                std::to_string(cutoff));
        }
    }
    // Hints last for the whole process, so the software choice would otherwise carry over into
    // later tests.
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "");
}

TEST(Rasteriser, ATranslucentRoundedFillBlendsEachPixelOnce) {
    uitest::Harness h(200, 120);
    h.screen = [&](Rect) {
        gui::SetMatrix({});
        gui::FillRect({0, 0, 200, 120}, Color::Black());
        // The screen function also runs for other event types; the command is recorded only for
        // the repaint.
        if (gui::CurrentEventType() != platform::EventType::Repaint) return;
        DrawCommand cmd;
        cmd.rect = {20, 20, 160, 80};
        cmd.color = {1, 1, 1, 0.5f};
        cmd.radius = 12;
        gui::detail::Record(cmd);
    };
    h.Frame();
    auto shot = h.Host().Capture();
    ASSERT_TRUE(shot);
    auto value = [&](int x, int y) {
        // One channel is enough, since white over black gives equal ones.
        return shot->Pixels()[(static_cast<size_t>(y) * shot->Width() + x) * 4];
    };
    int inner = value(100, 60);
    // Half of 255 is 127.5, so rounding either way passes. The pixels below must then equal this
    // one exactly, not merely come close.
    EXPECT_NEAR(inner, 128, 2);
    // Every pixel away from the corners, also on the seams between the
    // bands and the corners, is blended once.
    for (int y = 21; y < 99; ++y)
        for (int x = 33; x < 167; ++x)
            ASSERT_EQ(value(x, y), inner) << x << ", " << y;
    // The side bands: with a radius of 12 the corners end at y 32 and 88, and the loop stays one
    // pixel clear of them and of the outer edges.
    for (int y = 33; y < 87; ++y)
        for (int x = 21; x < 179; ++x)
            ASSERT_EQ(value(x, y), inner) << x << ", " << y;
    // Across the seams between a corner and its bands (a pixel blended
    // twice would be near 191).
    for (int i = 26; i < 38; ++i) {
        ASSERT_EQ(value(i, 26), inner) << i << ", 26";
        ASSERT_EQ(value(26, i), inner) << "26, " << i;
    }
    // The corner's arc is centred on (32, 32); this pixel lies about 16 away, beyond the radius of
    // 12, so the black background shows.
    EXPECT_EQ(value(20, 20), 0) << "the corner is cut";
}

}  // namespace
