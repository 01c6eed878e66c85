// One frame of a window: a pass per input event, Layout and Repaint, and the
// recorded commands presented.

#include "ui/gui/gui_context.h"

namespace gui {
using namespace gui::detail;

void FrameRunner::runPass(const GuiEvent& e, const std::function<void()>& onGui) {
    BeginPass(e, host.PixelSize());
    if (onGui) onGui();
    EndPass();
    ++stats.passes;
}

void FrameRunner::Frame(const std::function<void()>& onGui) {
    std::vector<GuiEvent> events = host.PollEvents();
    stats.passes = 0;
    stats.rasterised = false;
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
    layout.pixelPosition = host.PointerPixels();
    runPass(layout, onGui);
    GuiEvent repaint = layout;
    repaint.type = EventType::Repaint;
    runPass(repaint, onGui);
    stats.drawCommands = static_cast<int>(c.drawList.size());
    host.SetTextInput(c.textFieldFocused);
    if (!rasterise) return;
    std::vector<platform::DrawCommand> drawn = c.drawList;  // the host reorders its copy
    host.Present(drawn);
    stats.rasterised = true;
    ++stats.framesRasterised;
}

}  // namespace gui
