/*
 * Places a leaf control, lets the subclass draw it through renderWidget, and reports the space it
 * takes. Measuring and drawing share getBounds and the final margin step, so a parent gets its
 * result in the same form either way.
 */
#include "ui/quor_ui_widget.h"

#include "ui/gui_state.h"
#include "ui/layout_manager.h"

using platform::Rect;

QuorUIWidget& QuorUIWidget::setIsDisabled(bool b) {
    isDisabled = b;
    return *this;
}
QuorUIWidget& QuorUIWidget::setIsDefaultAction(bool b) {
    isDefaultAction = b;
    return *this;
}
void QuorUIWidget::renderWidget(Rect) {}

bool QuorUIWidget::scrolling() {
    auto tracker = LayoutManager::getScrollTracker();
    return tracker && tracker->IsScrolling();
}

Rect QuorUIWidget::renderControl(Rect rect, bool draw) {
    Rect r;
    if (draw) {
        r = getBounds(rect, true);
        if (tracing())
            trace("QuorUIWidget::getBounds: after align adjustments, returning controlRect=" +
                  r.ToString());
        // The name must be set before renderWidget, so that it applies to the control drawn there
        // and focus can find it.
        if (!name.empty()) gui::SetNextControlName(name);
        bool overflows = r.xMin() < rect.xMin() || r.xMax() > rect.xMax() ||
                         r.yMin() < rect.yMin() || r.yMax() > rect.yMax();
        // A hidden widget still returns its full size.
        if (!(hideOnOverflow && overflows)) renderWidget(r);
        gui::SetNextControlName("");  // a widget that took no control id leaves no name behind
        // The flag is shared by all widgets: the first named one that wants focus takes it and
        // clears the flag, so later ones can't steal it.
        if (LayoutManager::applyDefaultFocus && !name.empty() && defaultFocus) {
            gui::FocusControl(name);
            LayoutManager::applyDefaultFocus = false;
        }
    } else {
        r = getBounds(rect, false);
    }
    // Margins are added back around r. With rect at (10, 10), r at (14, 12) sized 100 × 20, and
    // margins of 4 at the sides and 2 above and below, the result is (0, 0, 108, 24).
    platform::RectOffset m = style ? style->margin : platform::RectOffset{};
    return {r.xMin() - m.left - rect.xMin(), r.yMin() - m.top - rect.yMin(),
            r.width + m.horizontal(), r.height + m.vertical()};
}

void QuorUIBox::renderWidget(Rect r) {
    gui::Box(r, label, style);
}
void QuorUILabel::renderWidget(Rect r) {
    gui::Label(r, label, style);
}
