/*
 * Keeps the state of one dialog in static fields and submits it as a window in the middle of the
 * screen. SetActiveDialog stores either a fixed control tree or a callback, replacing the previous
 * dialog. On each event but repaint, DrawDialog refreshes the tree from the callback if there is
 * one, measures it, derives the window and content rectangles, and hands the platform a closure
 * that renders it.
 */
#include "ui/dialog_manager.h"

#include <algorithm>

#include "ui/gui_state.h"
#include "ui/layout_manager.h"

using platform::Rect;

bool DialogManager::showDialog = false;
std::string DialogManager::dialogName;
Rect DialogManager::dialogRect;
QuorUIControlPtr DialogManager::parentControl;
DialogManager::TreeFn DialogManager::dialogCallback;
float DialogManager::dialogWidth = 0;
Rect DialogManager::dialogWinContentRect;
platform::Skin DialogManager::dialogSkinOverride;
bool DialogManager::dialogIsModal = false;

namespace {
// Window ids of the platform GUI for the two kinds of dialog.
constexpr int kWindowId = 1;
constexpr int kModalWindowId = 2;
}  // namespace

void DialogManager::SetActiveDialog(const std::string& name, QuorUIControlPtr c, float maxWidth,
                                    platform::Skin skin, bool modal) {
    SetActiveDialog(name, std::move(c), nullptr, maxWidth, std::move(skin), modal);
}

void DialogManager::SetActiveDialog(const std::string& name, TreeFn callback, float maxWidth,
                                    platform::Skin skin, bool modal) {
    SetActiveDialog(name, nullptr, std::move(callback), maxWidth, std::move(skin), modal);
}

void DialogManager::SetActiveDialog(const std::string& name, QuorUIControlPtr c, TreeFn callback,
                                    float maxWidth, platform::Skin skin, bool modal) {
    // Must run before the fields are overwritten. Setting the same name again while it shows
    // leaves the focus alone; hiding keeps the name, so the second test catches a reopened dialog.
    if (name != dialogName || !showDialog) LayoutManager::applyDefaultFocus = true;
    dialogName = name;
    parentControl = std::move(c);
    dialogCallback = std::move(callback);
    dialogWidth = maxWidth;
    dialogSkinOverride = std::move(skin);
    dialogIsModal = modal;
    showDialog = true;
}

void DialogManager::RefreshDialog() {
    // The dialog definition is rebuilt by its callback on every event anyway.
}

void DialogManager::DrawDialog(Rect) {
    if (!showDialog || gui::CurrentEventType() == platform::EventType::Repaint) return;
    // Remembered once so that push and pop stay paired even if the callback changes the override.
    bool pushed = static_cast<bool>(dialogSkinOverride);
    if (pushed) GuiState::pushSkin(dialogSkinOverride);
    if (dialogCallback) parentControl = dialogCallback();
    platform::Style style = gui::GetSkin()->Find("infoWindow");
    Rect s{0, 0, static_cast<float>(GuiState::ScreenWidth()),
           static_cast<float>(GuiState::ScreenHeight())};
    const auto& pad = style->padding;
    // Padding comes off before measuring and is added back after: a limit of 400 with 20 of
    // horizontal padding lets content use 380.
    float w0 = std::min(dialogWidth - pad.horizontal(), s.width - pad.horizontal());
    Rect size = parentControl ? LayoutManager::getSize(parentControl, {0, 0, w0, 0}) : Rect{};
    float height = std::min(size.height + pad.vertical(), s.height);
    float width = std::min(size.width + pad.horizontal(), s.width);
    dialogRect = {s.width / 2 - width / 2, s.height / 2 - height / 2, width, height};
    // Relative to the window's own corner, unlike dialogRect, and never negative when padding
    // exceeds the window.
    dialogWinContentRect = {pad.left, pad.top, std::max(0.0f, width - pad.horizontal()),
                            std::max(0.0f, height - pad.vertical())};
    // Copied into the closure, so it draws the tree and rectangle measured here whatever the
    // static fields hold when it runs.
    QuorUIControlPtr tree = parentControl;
    Rect content = dialogWinContentRect;
    platform::Vec2 offset = dialogRect.position();
    auto contents = [tree, content, offset](int) {
        if (tree) LayoutManager::renderDialog(tree, content, offset);
    };
    if (dialogIsModal)
        gui::ModalWindow(kModalWindowId, dialogRect, contents, style);
    else
        gui::Window(kWindowId, dialogRect, contents, style);
    if (pushed) GuiState::popSkin();
}
