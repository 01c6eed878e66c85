#include "ui/screen_runner.h"

#include "ui/gui_scaler.h"
#include "ui/gui_state.h"
#include "ui/layout_manager.h"
#include "ui/quor_ui_layout.h"
#include "ui/quor_ui_spacer.h"
#include "ui/quor_ui_widget.h"

namespace {
// The interface is never narrower than this many GUI units.
constexpr float kMinGuiWidth = 440;
}

ScreenRunner::ScreenRunner(platform::GuiHost& h, std::function<void(platform::Rect)> fn)
    : host(h), onGui(std::move(fn)) {}

void ScreenRunner::Frame() {
    GuiState::screenPixels = host.PixelSize();
    GuiState::screenDpi = host.Dpi();
    if (GuiState::screenPixels.x != lastPixelWidth) {
        lastPixelWidth = GuiState::screenPixels.x;
        GUIScaler::Initialize(1, kMinGuiWidth);
    }
    host.Frame([this] { pass(); });
    ++frames;
}

void ScreenRunner::pass() {
    GUIScaler::Begin();
    GuiState::screenRect = {0, 0, static_cast<float>(GuiState::ScreenWidth()),
                            static_cast<float>(GuiState::ScreenHeight())};
    GuiState::ResetGUIGroups();
    if (onGui) onGui(GuiState::screenRect);
    GUIScaler::End();
}

void DrawPlaceholderScreen(platform::Rect screen) {
    auto column = std::make_shared<QuorUILayout>();
    column->setAlignment(UIControlAlignment::Center);
    auto add = [&](std::shared_ptr<QuorUIControl> c) {
        c->setWidth(420).setAlignment(UIControlAlignment::Center);
        column->addChild(c);
    };
    add(std::make_shared<QuorUISpacer>(420, screen.height * 0.32f));
    auto title = std::make_shared<QuorUILabel>("Quorvane", "title");
    title->setHeightFromContent().setWordWrap(true);
    add(title);
    auto line = std::make_shared<QuorUILabel>("The player's screens are on their way.", "label");
    line->setHeightFromContent().setWordWrap(true);
    add(line);
    auto hint = std::make_shared<QuorUILabel>(
        "Soundsets already play from the command line: quorvane play FOLDER. "
        "Run quorvane --ui-gallery to look at the interface toolkit.", "dimLabel");
    hint->setHeightFromContent().setWordWrap(true);
    add(hint);
    LayoutManager::render(column, screen);
}
