/*
 * Controls that report their rectangle relative to the top-left corner of the one they are given.
 */
#include "ui/quor_ui_spacer.h"

using platform::Rect;

QuorUISpacer::QuorUISpacer(float width, float height) {
    setWidth(width);
    setHeight(height);
}

Rect QuorUISpacer::renderControl(Rect rect, bool draw) {
    Rect r = getBounds(rect, draw);
    // With rect at (10, 20) and bounds at (15, 20), the result starts at (5, 0).
    return r.moved(-rect.xMin(), -rect.yMin());
}

Rect QuorUITexture::renderControl(Rect rect, bool draw) {
    Rect b = QuorUISpacer::renderControl(rect, draw);
    // The relative rectangle is moved back to absolute coordinates for drawing.
    if (draw && texture && gui::CurrentEventType() == platform::EventType::Repaint)
        gui::DrawTexture(b.moved(rect.xMin(), rect.yMin()), texture, scaleMode);
    return b;
}

QuorUICustom::QuorUICustom(std::function<Rect(Rect, bool)> f) {
    onDraw = [f = std::move(f)](Rect r, bool draw, const std::any&) { return f(r, draw); };
}

QuorUICustom::QuorUICustom(DrawFn f, std::any data) : onDraw(std::move(f)) {
    clickData = std::move(data);
}

Rect QuorUICustom::renderControl(Rect rect, bool draw) {
    // Without a callback the control reports an empty rectangle.
    return onDraw ? onDraw(rect, draw, clickData) : Rect{};
}
