/*
 * Drives one widget tree: a GUI pass arranges it first if its layout is stale, since drawing and
 * input use the stored rectangles, then draws it under the canvas's skin and puts the caller's
 * skin back.
 */
#include "online/retained/canvas.h"

#include "ui/gui/gui.h"

namespace retained {

Canvas::Canvas(platform::Skin canvasSkin)
    : skin(std::move(canvasSkin)), root(std::make_shared<Widget>("Canvas")) {}

platform::Style Canvas::StyleOf(const std::string& name) const {
    return skin ? skin->Find(name) : gui::DefaultSkin()->Find(name);
}

void Canvas::ForceUpdateCanvases(Rect screen) {
    screenRect = screen;
    origin = {};
    root->Arrange(*this, screen);
    laidOut = true;
}

void Canvas::OnGUI(Rect screen) {
    if (!laidOut || screen != screenRect || gui::CurrentEventType() == platform::EventType::Layout)
        ForceUpdateCanvases(screen);
    platform::Skin saved = gui::GetSkin();
    if (skin) gui::SetSkin(skin);
    origin = {};
    if (root->activeSelf) root->Draw(*this);
    gui::SetSkin(saved);
}

float Canvas::AspectRatio() const {
    // The ratio is 1 until there is a height to divide by.
    return screenRect.height > 0 ? screenRect.width / screenRect.height : 1;
}

}  // namespace retained
