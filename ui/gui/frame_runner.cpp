// One frame of a window: a pass per input event, Layout and Repaint, and the
// recorded commands presented when they changed. Drawing is nearly all of an
// idle window's cost, so an unchanged frame is not drawn at all.

#include "ui/gui/gui_context.h"

namespace gui {
using namespace gui::detail;

void FrameRunner::runPass(const GuiEvent& e, const std::function<void()>& onGui) {
    BeginPass(e, host.PixelSize());
    if (onGui) onGui();
    EndPass();
    ++stats.passes;
}

bool FrameRunner::rests(bool quiet) {
    // Measuring the toolkit (no rasterising) runs every pass.
    if (!rasterise || !quiet || stillFrames < kStillFramesBeforeResting) return false;
    if (++restedFrames >= kRestingStride) {
        restedFrames = 0;
        return false;
    }
    return true;
}

void FrameRunner::Frame(const std::function<void()>& onGui) {
    std::vector<GuiEvent> events = host.PollEvents();
    if (host.TakeRedrawRequest()) mustDraw = true;
    // A pointer moving with no button down sends no event but may change
    // what is hovered.
    Vec2 pointer = host.PointerPixels();
    bool quiet =
        events.empty() && platform::input::Touches().empty() && !mustDraw && pointer == lastPointer;
    lastPointer = pointer;
    stats.passes = 0;
    stats.rasterised = false;
    if (rests(quiet)) {
        ++stats.framesResting;
        return;
    }
    auto& c = Ctx();
    c.textFieldFocused = false;
    for (auto& e : events) {
        c.mouseClaimed = false;
        runPass(e, onGui);
        if (e.type == EventType::MouseDown && c.mouseClaimed) host.ReleaseMouseFinger();
        // A control that held the pointer but was not drawn again cannot
        // release it; the button going up always does.
        if (e.type == EventType::MouseUp) c.hotControl = 0;
    }
    GuiEvent layout;
    layout.type = EventType::Layout;
    layout.pixelPosition = pointer;
    runPass(layout, onGui);
    GuiEvent repaint = layout;
    repaint.type = EventType::Repaint;
    runPass(repaint, onGui);
    stats.drawCommands = static_cast<int>(c.drawList.size());
    host.SetTextInput(c.textFieldFocused);
    bool changed = c.drawList != presented;
    stillFrames = quiet && !changed ? stillFrames + 1 : 0;
    if (!changed && !mustDraw) return;
    presented = c.drawList;
    if (!rasterise) return;
    std::vector<platform::DrawCommand> drawn = c.drawList;  // the host reorders its copy
    host.Present(drawn);
    mustDraw = false;
    stats.rasterised = true;
    ++stats.framesRasterised;
}

}  // namespace gui
