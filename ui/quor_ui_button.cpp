/*
 * Handles one GUI event per call: the key check of a default-action button runs before the widget
 * itself, and whichever of the two fires calls the click callback and uses the event.
 */
#include "ui/quor_ui_button.h"

namespace {
// Shown in its normal state, and never reacting.
void drawDisabled(platform::Rect r, const std::string& label, const platform::Style& style) {
    if (gui::CurrentEventType() == platform::EventType::Repaint) gui::DrawStyle(r, label, style);
}
}  // namespace

void QuorUIButton::defaultAction() {
    const auto& e = gui::CurrentEvent();
    if (!isDefaultAction || e.type != platform::EventType::KeyDown || e.repeat) return;
    if (e.key != platform::Key::Return && e.key != platform::Key::KeypadEnter) return;
    // A button or toggle with the keyboard focus takes Return itself.
    if (gui::FocusOnPressable()) return;
    fireClick();
    gui::UseEvent();
}

void QuorUIButton::press() {
    // During a scroll the press is dropped and the event stays unused, so controls later in the
    // pass can still see it.
    if (scrolling()) return;
    fireClick();
    gui::UseEvent();
}

void QuorUIButton::renderWidget(platform::Rect r) {
    if (isDisabled) return drawDisabled(r, label, style);
    defaultAction();
    if (gui::Button(r, label, style)) press();
}

void QuorUIRepeatButton::renderWidget(platform::Rect r) {
    if (isDisabled) return drawDisabled(r, label, style);
    defaultAction();
    if (gui::RepeatButton(r, label, style)) press();
}
