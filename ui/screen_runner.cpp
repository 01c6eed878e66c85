/*
 * Publishes the host's screen data to the shared GUI state, then has the frame runner call the
 * screen's function for its passes. A screen with its own scale is called directly, while the
 * others go through pass, which wraps them in the common scale. The placeholder screen is
 * separate: it measures a column of labels and draws it on a card.
 */
#include "ui/screen_runner.h"

#include "ui/gui_scaler.h"
#include "ui/gui_state.h"
#include "ui/layout_manager.h"
#include "ui/quor_ui_layout.h"
#include "ui/quor_ui_widget.h"

namespace {
// The interface is never narrower than this many GUI units.
constexpr float kMinGuiWidth = 440;
}  // namespace

// The host is kept by reference and must outlive this object.
ScreenRunner::ScreenRunner(platform::GuiHost& h, std::function<void(platform::Rect)> fn)
    : host(h), runner(h), onGui(std::move(fn)) {}

ScreenRunner::ScreenRunner(platform::GuiHost& h, std::function<void()> frame,
                           std::function<void()> gui)
    : host(h), runner(h), onFrame(std::move(frame)), onScaledGui(std::move(gui)) {}

void ScreenRunner::Frame() {
    GuiState::screenPixels = host.PixelSize();
    GuiState::screenDpi = host.Dpi();
    if (GuiState::rendererName.empty()) GuiState::rendererName = host.RendererName();
    // This branch returns before the width check, so the common scale is neither initialized nor
    // applied here.
    if (onScaledGui) {
        if (onFrame) onFrame();
        runner.Frame(onScaledGui);
        ++frames;
        return;
    }
    // lastPixelWidth starts at -1, so the first frame initializes the scale. After that a new
    // width does so, but a change of height alone does not.
    if (GuiState::screenPixels.x != lastPixelWidth) {
        lastPixelWidth = GuiState::screenPixels.x;
        GUIScaler::Initialize(1, kMinGuiWidth);
    }
    runner.Frame([this] { pass(); });
    ++frames;
}

void ScreenRunner::pass() {
    GUIScaler::Begin();
    GuiState::screenRect = {0, 0, static_cast<float>(GuiState::ScreenWidth()),
                            static_cast<float>(GuiState::ScreenHeight())};
    // Groups left open by an earlier pass must not shift this one.
    GuiState::ResetGUIGroups();
    if (onGui) onGui(GuiState::screenRect);
    GUIScaler::End();
}

void DrawPlaceholderScreen(platform::Rect screen) {
    constexpr float kWidth = 440;
    auto column = std::make_shared<QuorUILayout>();
    auto add = [&](const char* textStyle, const char* text) {
        auto l = std::make_shared<QuorUILabel>(text, textStyle);
        l->setHeightFromContent().setWordWrap(true);
        column->addChild(l);
    };
    add("title", "Quorvane");
    add("heading", "The player's screens are on their way");
    add("label", "The sound engine already plays the built-in soundsets; the soundset library "
                 "and the mood, element and one-shot panels come next.");
    add("dimLabel", "Soundsets play from the command line meanwhile: quorvane play FOLDER. "
                    "Run quorvane --ui-gallery to look at the interface toolkit and its skins.");
    auto box = gui::GetSkin()->Find("box");
    const auto& pad = box->padding;
    // The column is measured first because the card's height depends on how the labels wrap.
    platform::Rect size = LayoutManager::getSize(column, {0, 0, kWidth - pad.horizontal(), 0});
    float height = size.height + pad.vertical();
    // Centred across and a little above the middle: on a 1000 × 800 screen a card 300 high starts
    // at (280, 210). When little height is left, the top stays at 16.
    platform::Rect card{(screen.width - kWidth) / 2,
                        std::max(16.0f, (screen.height - height) * 0.42f), kWidth, height};
    gui::Box(card, "", box);
    // Uses the same inner width as the measurement, so the text wraps the same way; drawn after
    // the box to lie on top of it.
    LayoutManager::render(
        column, {card.x + pad.left, card.y + pad.top, kWidth - pad.horizontal(), size.height});
}
