// The toolkit's cost over the bare GUI layer, and the cost of rasterising.
//
// Toolkit500 measures and draws a tree of 500 controls (rows of label,
// button, toggle, slider and spacer in layouts) through the layout manager,
// with the measurement cache off; Toolkit500Rebuilt also builds the tree for
// every pass, as the screens do; RawPlatform500 draws the same widgets with the platform calls at
// precomputed rectangles. Both run the Layout and Repaint passes of a frame
// with drawing recorded but not rasterised. RasterisedFrame draws the
// toolkit frame with the software renderer at 1280 × 800 on every frame;
// IdleFrame runs the same unchanged screen as an idle window does (drawn
// once, passes at the resting rate). SdlFillFrame is the bare SDL baseline:
// clearing the same surface and filling as many rectangles as the frame
// records.

#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>

#include "platform/log.h"
#include "platform/scene.h"
#include "ui/gui/gui.h"
#include "ui/layout_manager.h"
#include "ui/quor_ui_button.h"
#include "ui/quor_ui_layout.h"
#include "ui/quor_ui_slider.h"
#include "ui/quor_ui_spacer.h"
#include "ui/quor_ui_toggle.h"
#include "ui/screen_runner.h"

namespace {

using platform::Rect;
constexpr int kRows = 100;  // 5 controls per row
constexpr float kRowHeight = 40;

QuorUIControlPtr buildTree() {
    auto page = std::make_shared<QuorUILayout>();
    page->setRectCacheMaxDuration(0, false);
    for (int i = 0; i < kRows; ++i) {
        auto row = std::make_shared<QuorUILayout>();
        row->setDirection(UILayoutDirection::Horiz);
        auto label = std::make_shared<QuorUILabel>("Element " + std::to_string(i), "label");
        label->setWidth(200).setHeight(kRowHeight);
        auto button = std::make_shared<QuorUIButton>("Play", "button", [] {});
        button->setWidth(100);
        auto toggle = std::make_shared<QuorUIToggle>("Loop", "toggle");
        toggle->setWidth(120);
        auto slider = std::make_shared<QuorUIHorizontalSlider>("v" + std::to_string(i), 0, 1);
        slider->setWidth(300);
        row->addChildren(
            {label, button, toggle, slider, std::make_shared<QuorUISpacer>(20, kRowHeight)});
        page->addChild(row);
    }
    return page;  // 100 rows × 5 widgets = 500 controls, plus 101 layouts
}

void drawRaw() {
    auto skin = gui::GetSkin();
    auto label = skin->Find("label"), button = skin->Find("button"), toggle = skin->Find("toggle");
    auto slider = skin->Find("horizontalslider"), thumb = skin->Find("horizontalsliderthumb");
    static float values[kRows] = {};
    for (int i = 0; i < kRows; ++i) {
        float y = i * kRowHeight;
        gui::Label({4, y + 2, 192, kRowHeight - 4}, "Element " + std::to_string(i), label);
        gui::Button({204, y + 4, 92, 32}, "Play", button);
        gui::Toggle({304, y + 4, 112, 30}, false, "Loop", toggle);
        values[i] = gui::HorizontalSlider({424, y + 8, 292, 18}, values[i], 0, 1, slider, thumb);
    }
}

struct Fixture {
    explicit Fixture(int w = 1280, int h = 800) {
        platform::SetLogToStderr(false);
        platform::GuiHostOptions o;
        o.offscreen = true;
        o.width = w;
        o.height = h;
        host = platform::CreateGuiHost(o).host;
    }
    platform::Scene scene{platform::Scene::Clock::Virtual};
    std::unique_ptr<platform::GuiHost> host;
};

enum class Draw { Never, Always, WhenChanged };

// Frames of `onGui` on a fresh offscreen host at 1280 × 800.
void runFrames(benchmark::State& state, std::function<void(Rect)> onGui, Draw draw) {
    Fixture f;
    ScreenRunner runner(*f.host, std::move(onGui));
    runner.Gui().SetRasterise(draw != Draw::Never);
    for (auto _ : state) {
        f.scene.Step(1.0 / 24);
        if (draw == Draw::Always) runner.Gui().Invalidate();
        runner.Frame();
    }
    auto stats = runner.Gui().Stats();
    state.counters["commands"] = stats.drawCommands;
    state.counters["drawn"] = static_cast<double>(stats.framesRasterised);
}

void drawTree(Rect screen) {
    LayoutManager::render(buildTree(), screen);
}

// The same tree every frame with the measurement cache off: measure and draw only.
void Toolkit500(benchmark::State& state) {
    auto tree = buildTree();
    static_cast<QuorUILayout&>(*tree).setRectCacheMaxDuration(0, true);
    runFrames(
        state, [tree](Rect screen) { LayoutManager::render(tree, screen); }, Draw::Never);
}
BENCHMARK(Toolkit500)->Unit(benchmark::kMicrosecond);

// A tree rebuilt for every pass, as the screens do.
void Toolkit500Rebuilt(benchmark::State& state) {
    runFrames(state, drawTree, Draw::Never);
}
BENCHMARK(Toolkit500Rebuilt)->Unit(benchmark::kMicrosecond);

void RawPlatform500(benchmark::State& state) {
    runFrames(
        state, [](Rect) { drawRaw(); }, Draw::Never);
}
BENCHMARK(RawPlatform500)->Unit(benchmark::kMicrosecond);

void RasterisedFrame(benchmark::State& state) {
    runFrames(state, drawTree, Draw::Always);
}
BENCHMARK(RasterisedFrame)->Unit(benchmark::kMicrosecond);

// The same screen standing still, as an idle window runs it: drawn once,
// then passes at the resting rate.
void IdleFrame(benchmark::State& state) {
    runFrames(state, drawTree, Draw::WhenChanged);
}
BENCHMARK(IdleFrame)->Unit(benchmark::kMicrosecond);

void SdlFillFrame(benchmark::State& state) {
    Fixture probe;
    ScreenRunner runner(*probe.host, drawTree);
    runner.Frame();
    int commands = runner.Gui().Stats().drawCommands;
    SDL_Surface* surface =
        SDL_CreateRGBSurfaceWithFormat(0, 1280, 800, 32, SDL_PIXELFORMAT_ARGB8888);
    SDL_Renderer* r = SDL_CreateSoftwareRenderer(surface);
    SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_BLEND);
    for (auto _ : state) {
        SDL_SetRenderDrawColor(r, 14, 16, 20, 255);
        SDL_RenderClear(r);
        for (int i = 0; i < commands; ++i) {
            SDL_SetRenderDrawColor(r, 40, 44, 52, 230);
            SDL_FRect rect{static_cast<float>(i % 8) * 160, static_cast<float>(i / 8 % 20) * 40,
                           150, 32};
            SDL_RenderFillRectF(r, &rect);
        }
    }
    state.counters["commands"] = commands;
    SDL_DestroyRenderer(r);
    SDL_FreeSurface(surface);
}
BENCHMARK(SdlFillFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
