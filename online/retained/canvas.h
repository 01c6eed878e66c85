#pragma once
// The root of a retained-widget tree on the screen: lays the tree out for
// the screen's size and draws it in the immediate-mode toolkit's passes,
// where its buttons and sliders take their input. Main thread only.

#include <memory>
#include <string>

#include "online/retained/widget.h"
#include "platform/gui_style.h"

namespace retained {

class Canvas {
public:
    explicit Canvas(platform::Skin canvasSkin);

    // The tree; the root fills the screen.
    const std::shared_ptr<Widget>& Root() const { return root; }
    // A style of the canvas's skin (the skin's error style when it has none).
    platform::Style StyleOf(const std::string& name) const;
    const platform::Skin& Skin() const { return skin; }

    // Lays the tree out for `screen` now (GUI units), so that rectangles and
    // sizes are current before the next pass.
    void ForceUpdateCanvases(Rect screen);
    void ForceUpdateCanvases() { ForceUpdateCanvases(screenRect); }
    // One GUI pass: lays the tree out in the Layout pass (and when the screen
    // changed), then draws it and lets its controls take the pass's input.
    void OnGUI(Rect screen);
    // The screen the tree was last laid out for; its width / height.
    Rect Screen() const { return screenRect; }
    float AspectRatio() const;

    // Drawing: widgets keep screen rectangles; inside a scroll view the
    // toolkit's coordinates start at the view's origin.
    Rect Local(Rect screenRectOfWidget) const {
        return screenRectOfWidget.moved(-origin.x, -origin.y);
    }
    Vec2 Origin() const { return origin; }
    void SetOrigin(Vec2 o) { origin = o; }

private:
    platform::Skin skin;
    std::shared_ptr<Widget> root;
    Rect screenRect;
    bool laidOut = false;
    Vec2 origin;
};

}  // namespace retained
