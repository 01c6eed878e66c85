// Picture scale modes, the GUI transform, depth, groups and windows, checked
// on the recorded commands and on the rasterised pixels; the GUI scale.

#include <gtest/gtest.h>

#include "platform/image.h"
#include "tests/support/ui_harness.h"
#include "ui/gui_scaler.h"
#include "ui/gui_state.h"
#include "ui/layout_manager.h"
#include "ui/quor_ui_layout.h"
#include "ui/quor_ui_spacer.h"

using platform::Color;
using platform::Rect;

namespace {

// The picture is twice as wide as high and the target is square. Cropping shows half of its width,
// from 0.25 to 0.75; fitting makes it 100 / 2 = 50 high and centres it at (100 - 50) / 2 = 25.
TEST(Drawing, PictureScaleModes) {
    uitest::Harness h;
    auto wide = platform::Image::Solid(200, 100, Color::White());  // aspect 2
    struct Case {
        const char* name;
        gui::ScaleMode mode;
        Rect rect, source;
    };
    const Case cases[] = {
        {"stretch", gui::ScaleMode::StretchToFill, {0, 0, 100, 100}, {0, 0, 1, 1}},
        {"crop keeps the middle half",
         gui::ScaleMode::ScaleAndCrop,
         {0, 0, 100, 100},
         {0.25f, 0, 0.5f, 1}},
        {"fit letterboxes", gui::ScaleMode::ScaleToFit, {0, 25, 100, 50}, {0, 0, 1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        h.screen = [&](Rect) { gui::DrawTexture({0, 0, 100, 100}, wide, c.mode); };
        h.Frame();
        // Fatal on a wrong count, because the first command is indexed below.
        ASSERT_EQ(h.DrawList().size(), 1u);
        EXPECT_EQ(h.DrawList()[0].rect, c.rect);
        EXPECT_EQ(h.DrawList()[0].source, c.source);
    }
}

Color pixel(const platform::Image& img, int x, int y) {
    // Pixels are stored row by row, 4 bytes each: (25, 25) in a 200 wide image starts at (25 * 200
    // + 25) * 4 = 20100. Nothing checks the range, so x and y must lie inside the image.
    const auto* p = &img.Pixels()[(static_cast<size_t>(y) * img.Width() + x) * 4];
    return Color::FromRgba8(p[0], p[1], p[2], p[3]);
}

TEST(Drawing, TransformDepthGroupsAndWindowsOnThePixels) {
    uitest::Harness h(200, 200);
    const Color red{1, 0, 0, 1}, green{0, 1, 0, 1}, blue{0, 0, 1, 1};
    h.screen = [&](Rect) {
        gui::SetMatrix({});  // pixels, whatever the GUI scale of this narrow screen
        gui::SetDepth(1);
        gui::FillRect({0, 0, 50, 50}, red);  // depth 1 draws above depth 2
        gui::SetDepth(2);
        gui::FillRect({0, 0, 100, 100}, green);
        gui::SetDepth(0);
        gui::SetMatrix({2, {0, 0}});
        gui::BeginGroup({60, 60, 20, 20});  // pixels 120..160, clipped
        gui::FillRect({0, 0, 100, 100}, blue);
        gui::EndGroup();
        gui::SetMatrix({});
        gui::Window(
            1, {150, 0, 50, 50},
            [&](int) {
                gui::FillRect({0, 0, 50, 50}, blue);
            },
            nullptr);
        gui::FillRect({140, 0, 60, 60}, red);  // submitted later, still under the window
    };
    h.Frame();
    // Goes through the saved PNG, so the probes read what was rasterised and not the recorded
    // commands.
    auto shot = platform::LoadImageFile(h.SavePng("drawing.png"));
    ASSERT_TRUE(shot.picture) << shot.error;
    const auto& img = *shot.picture;
    struct Probe {
        const char* name;
        int x, y;
        Color expected;
    };
    // Each probe lies where a wrong order or clip would show another colour. (170, 170) is inside
    // the scaled blue fill, which would reach 320 unclipped, but outside the group that ends at
    // 160. (175, 25) is covered by both the window and the later red fill.
    const Probe probes[] = {
        {"lower depth on top", 25, 25, red},
        {"higher depth below", 75, 75, green},
        {"scaled group", 130, 130, blue},
        {"clipped by the group", 170, 170, Color::FromRgba8(14, 16, 20)},
        {"window above the screen", 175, 25, blue},
        {"screen beside the window", 145, 55, red},
    };
    for (const auto& p : probes) {
        SCOPED_TRACE(p.name);
        EXPECT_EQ(pixel(img, p.x, p.y), p.expected);
    }
}

// The content is 1000 high in a 200 high view, so it can scroll by 800. The thumb is 200 * 200 /
// 1000 = 40 px long, which leaves 160 px of track; dragging it 80 px scrolls half of 800, which is
// 400.
TEST(Drawing, ScrollBarThumbDragsTheContent) {
    uitest::Harness h;
    auto layout = std::make_shared<QuorUILayout>();
    layout->setAllowScroll(true);
    for (int i = 0; i < 10; ++i)
        layout->addChild(std::make_shared<QuorUISpacer>(100, 100));  // 1000 high
    h.screen = [&](Rect) { LayoutManager::render(layout, {0, 0, 300, 200}); };
    h.Frame();
    // The middle of the bar, which sits at the right edge of the 300 px wide view.
    float barX = 300 - gui::GetSkin()->Find("verticalScrollbar")->fixedWidth / 2;
    h.MouseDown(barX, 10);  // on the thumb (200 / 1000 of the bar, at the top)
    h.Frame();
    h.MouseMove(barX, 90, true);  // 80 of the 160 px of free track: half way
    h.Frame();
    h.MouseUp(barX, 90);
    h.Frame();
    EXPECT_NEAR(layout->currScrollPos.y, 400, 1);
    // At 400 the thumb spans 80 to 120, so 190 is below it and the press adds one view height: 400
    // + 200 = 600.
    h.MouseDown(barX, 190);  // below the thumb: a page down
    h.Frame();
    h.MouseUp(barX, 190);
    h.Frame();
    EXPECT_NEAR(layout->currScrollPos.y, 600, 1);
}

// The density picks a whole step, 1 up to 163 dpi and 2 from 164, and the zoom multiplies it. If
// that leaves fewer than minWidth units across, the scale is lowered until they fit: 1080 / 440 =
// 2.4545, and 400 / 440 for the narrow screen.
TEST(Drawing, GuiScaleFromZoomDensityAndMinimumWidth) {
    struct Case {
        const char* name;
        float zoom, pixelWidth, dpi, minWidth;
        float scale, guiWidth;
    };
    const Case cases[] = {
        {"desktop at 1x", 1, 1280, 96, 440, 1, 1280},
        {"zoom 200 on a 1080 px phone at 480 dpi", 2, 1080, 480, 440, 2.4545f, 440},
        {"tablet at 264 dpi", 1, 2048, 264, 440, 2, 1024},
        {"too narrow at 1x", 1, 400, 96, 440, 400.0f / 440, 440},
        {"163 dpi is still 1x", 1, 800, 163, 440, 1, 800},
        {"164 dpi is 2x", 1, 1600, 164, 440, 2, 800},
        {"401 dpi is 3x", 1, 2400, 401, 440, 3, 800},
        {"zoom 80", 0.8f, 1280, 96, 440, 0.8f, 1600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Size and density have to be in place before Initialize, which computes the scale from
        // them.
        GuiState::screenPixels = {c.pixelWidth, 1000};
        GuiState::screenDpi = c.dpi;
        GUIScaler::Initialize(c.zoom, c.minWidth);
        EXPECT_NEAR(GUIScaler::scale, c.scale, 1e-3);
        EXPECT_NEAR(GuiState::ScreenWidth(), c.guiWidth, 1);
    }
    // This test has no Harness to restore the shared screen size and scale, so it does so itself
    // for the tests that follow.
    uitest::ResetToolkitState();
}

}  // namespace

namespace {

TEST(IdleFrames, AnUnchangedScreenIsDrawnOnceAndAChangeIsDrawnAtOnce) {
    uitest::Harness h;
    bool blue = false;
    std::vector<std::string> labels = {"Forest", "Harbour", "Tavern"};
    // Captures `blue` and `labels` by reference, so a change made between frames shows in the next
    // pass.
    h.screen = [&](Rect) {
        gui::FillRect({0, 0, 100, 100}, blue ? Color::Blue() : Color::Red());
        float y = 120;
        for (const auto& l : labels) {
            gui::Button({10, y, 200, 30}, l, gui::GetSkin()->Find("button"));
            y += 40;
        }
    };
    auto drawn = [&] { return h.Runner().Gui().Stats().framesRasterised; };
    h.Frame();
    EXPECT_EQ(drawn(), 1);
    h.Frames(10);
    EXPECT_EQ(drawn(), 1) << "ten frames with no input and no change draw nothing";

    blue = true;  // a change from outside the interface (a mood began, say)
    h.Frame();
    EXPECT_EQ(drawn(), 2);
    // (50, 135) lies in the first button, which covers y 120 to 150.
    h.MouseMove(50, 135, false);  // hovering the first button changes its look
    h.Frame();
    EXPECT_EQ(drawn(), 3);

    // Still for longer: the passes slow down, but input is seen at once.
    h.Frames(gui::FrameRunner::kStillFramesBeforeResting + 8);
    // The frames above go 8 past the point where resting begins, so some of them must have rested.
    EXPECT_GT(h.Runner().Gui().Stats().framesResting, 0);
    int clicked = 0;
    h.screen = [&](Rect) {
        gui::FillRect({0, 0, 100, 100}, Color::Blue());
        if (gui::Button({10, 120, 200, 30}, "Forest", gui::GetSkin()->Find("button"))) ++clicked;
    };
    h.Click(50, 135);
    EXPECT_EQ(clicked, 1);

    // Taken afresh, because the frames of the click have drawn an unstated number of times.
    auto before = drawn();
    h.Runner().Gui().Invalidate();
    h.Frame();
    EXPECT_EQ(drawn(), before + 1) << "a redraw request draws the same screen again";
}

}  // namespace
