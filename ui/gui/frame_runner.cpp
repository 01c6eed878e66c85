// One frame of a window: a pass per input event, Layout and Repaint, and the
// recorded commands presented when they changed. Rasterising is nearly all
// of a window's cost, so an unchanged frame is not drawn at all and a
// changed one redraws only the rectangles where its commands changed.

#include "ui/gui/damage.h"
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
    stats.regions.clear();
    stats.regionPixels = 0;
    stats.commandsRasterised = 0;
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
    // Most frames record what was last presented, in the same order.
    bool changed = c.drawList != presentedAsRecorded;
    std::vector<platform::DrawCommand> frame;
    if (changed) {
        presentedAsRecorded = c.drawList;
        frame = c.drawList;
        SortForDrawing(frame);
        changed = frame != presented;
    }
    stillFrames = quiet && !changed ? stillFrames + 1 : 0;
    if (!changed && !mustDraw) return;
    if (!changed) frame = presented;
    present(std::move(frame));
}

void FrameRunner::present(std::vector<platform::DrawCommand> frame) {
    Vec2 size = host.PixelSize();
    Rect screen{0, 0, size.x, size.y};
    std::vector<Rect> regions;
    if (mustDraw || size != presentedSize)
        regions = {screen};
    else
        regions = ChangedRegions(presented, frame, screen);
    presented = std::move(frame);
    presentedSize = size;
    if (!rasterise) return;
    mustDraw = false;
    // Commands changed in ways no pixel shows (a command moved off screen).
    if (regions.empty()) return;
    stats.commandsRasterised = host.Present(presented, regions);
    stats.rasterised = true;
    ++stats.framesRasterised;
    for (const Rect& r : regions)
        stats.regionPixels += static_cast<double>(r.width) * r.height;
    stats.regionsTotal += static_cast<std::int64_t>(regions.size());
    stats.regionPixelsTotal += stats.regionPixels;
    stats.regions = std::move(regions);
}

}  // namespace gui
