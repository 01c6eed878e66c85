#include "ui/quor_ui_button.h"

namespace {
// Shown in its normal state, and never reacting.
void drawDisabled(platform::Rect r, const std::string& label, const platform::Style& style) {
    if (platform::gui::CurrentEventType() == platform::EventType::Repaint)
        platform::gui::DrawStyle(r, label, style, false, false, false, false);
}
}  // namespace

void QuorUIButton::defaultAction() {
    const auto& e = platform::gui::CurrentEvent();
    if (!isDefaultAction || e.type != platform::EventType::KeyDown || e.repeat) return;
    if (e.key != platform::Key::Return && e.key != platform::Key::KeypadEnter) return;
    fireClick();
    platform::gui::UseEvent();
}

void QuorUIButton::press() {
    if (scrolling()) return;
    fireClick();
    platform::gui::UseEvent();
}

void QuorUIButton::renderWidget(platform::Rect r) {
    if (isDisabled) return drawDisabled(r, label, style);
    defaultAction();
    if (platform::gui::Button(r, label, style)) press();
}

void QuorUIRepeatButton::renderWidget(platform::Rect r) {
    if (isDisabled) return drawDisabled(r, label, style);
    defaultAction();
    if (platform::gui::RepeatButton(r, label, style)) press();
}
