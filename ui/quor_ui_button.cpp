#include "ui/quor_ui_button.h"

void QuorUIButton::defaultAction() {
    const auto& e = platform::gui::CurrentEvent();
    if (isDefaultAction && platform::gui::IsKeyEvent() &&
        (e.key == platform::Key::Return || e.key == platform::Key::KeypadEnter))
        fireClick();
}

void QuorUIButton::press() {
    if (scrolling()) return;
    fireClick();
    platform::gui::UseEvent();
}

void QuorUIButton::renderWidget(platform::Rect r) {
    if (isDisabled) {
        // Shown in its normal state, and never reacting.
        if (platform::gui::CurrentEventType() == platform::EventType::Repaint)
            platform::gui::DrawStyle(r, label, style, false, false, false, false);
        return;
    }
    defaultAction();
    if (platform::gui::Button(r, label, style)) press();
}

void QuorUIRepeatButton::renderWidget(platform::Rect r) {
    defaultAction();
    if (platform::gui::RepeatButton(r, label, style)) press();
}
