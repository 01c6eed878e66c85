#pragma once
// A small retained-widget layer for screens built once in code and then
// changed by their owner: a tree of named widgets (windows shown and hidden,
// labels, buttons, a slider, pictures with aspect fitting) placed by simple
// layout rules. The tree keeps its state between frames; a Canvas lays it
// out and draws it through the immediate-mode toolkit. Main thread only.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/geometry.h"
#include "platform/gui_style.h"
#include "platform/image.h"

namespace retained {

using platform::Color;
using platform::Rect;
using platform::RectOffset;
using platform::Vec2;

// How a widget places its children.
enum class Flow {
    Free,        // each child by its own Place rule
    Vertical,    // stacked top to bottom
    Horizontal,  // side by side, left to right
};

// Where a child of a Free parent goes (inside the parent less the child's margin).
enum class Place {
    Fill,     // the whole area
    Center,   // its preferred size, centred
    Top,      // full width, its preferred height, at the top
    Bottom,   // full width, its preferred height, at the bottom
    TopRight  // its preferred size, in the top-right corner
};

// Cross-axis alignment of stacked children and the main-axis position of the stack.
enum class Align { Start, Center, End, Stretch };

// A widget's part in its parent's layout. Sizes in GUI units; negative
// means "from the content".
struct LayoutElement {
    bool enabled = true;        // false: not laid out (and so not drawn)
    bool ignoreLayout = false;  // placed by its Place rule even inside a stack
    float minWidth = -1;
    float minHeight = -1;
    float preferredWidth = -1;
    float preferredHeight = -1;
    float flexibleWidth = 0;  // share of the space a stack has left over
    float flexibleHeight = 0;
};

// Keeps a picture's rectangle at an aspect ratio (width / height).
enum class AspectMode {
    None,
    WidthControlsHeight,  // height = width / ratio
    FitInParent,          // the largest rectangle inside the parent, centred
    EnvelopeParent        // the smallest rectangle covering the parent, centred (cropped)
};

class Canvas;

class Widget {
public:
    explicit Widget(std::string widgetName);
    virtual ~Widget() = default;

    std::string name;
    // Shown unless false; a hidden widget hides its whole subtree.
    bool activeSelf = true;
    LayoutElement layout;
    Flow flow = Flow::Free;
    Place place = Place::Fill;
    RectOffset margin;   // outside, used by Free parents
    RectOffset padding;  // inside, around the children
    float spacing = 0;   // between stacked children
    Align crossAlign = Align::Stretch;
    Align mainAlign = Align::Start;
    float maxWidth = 0;  // 0: no limit; a wider area centres the widget
    // Drawn behind the children (a style of the canvas's skin), or "".
    std::string background;
    // Drawing depth of the subtree (lower draws above higher); 0 keeps the parent's.
    int depth = 0;
    // The children scroll vertically when they need more height than this widget has.
    bool scrollable = false;
    Vec2 scrollPosition;

    // Where the last layout put it, in GUI units of the screen.
    Rect rect;

    Widget* Parent() const { return parent; }
    const std::vector<std::shared_ptr<Widget>>& Children() const { return children; }
    void AddChild(std::shared_ptr<Widget> child);
    // Removes the child and its subtree (destroying them unless held elsewhere).
    void RemoveChild(const Widget* child);
    // The first widget of that name in the subtree (this one included), depth first.
    Widget* Find(const std::string& widgetName);
    template <class T> T* FindAs(const std::string& widgetName) {
        return dynamic_cast<T*>(Find(widgetName));
    }
    void SetActive(bool on) { activeSelf = on; }
    // Shown and every ancestor shown.
    bool ActiveInHierarchy() const;
    // A deep copy of the subtree, outside any parent.
    std::shared_ptr<Widget> Clone() const;

    // Sizes for a parent's layout, margins excluded.
    virtual float PreferredWidth(const Canvas& canvas) const;
    virtual float PreferredHeight(const Canvas& canvas, float width) const;
    // Places the widget at `r` and its children inside.
    virtual void Arrange(const Canvas& canvas, Rect r);
    // Draws the widget (and, through DrawChildren, its children) and takes input.
    virtual void Draw(Canvas& canvas);

    // A number unique to this widget in the process (its GUI control id).
    std::uint64_t Serial() const { return serial; }

protected:
    Widget(const Widget& other);
    virtual std::shared_ptr<Widget> cloneSelf() const;
    // The children's height when stacked at `width` (padding included).
    float contentHeight(const Canvas& canvas, float width) const;
    void arrangeChildren(const Canvas& canvas);
    void drawChildren(Canvas& canvas);
    bool laidOut(const Widget& child) const;

private:
    void arrangeFree(const Canvas& canvas, Widget& child, Rect area) const;
    void arrangeStack(const Canvas& canvas, Rect inner, float contentHeight);

    Widget* parent = nullptr;
    std::vector<std::shared_ptr<Widget>> children;
    std::uint64_t serial;
};

using WidgetPtr = std::shared_ptr<Widget>;

// A window: a panel shown or hidden as a whole.
class Window : public Widget {
public:
    using Widget::Widget;
    void Show() { activeSelf = true; }
    void Hide() { activeSelf = false; }

protected:
    std::shared_ptr<Widget> cloneSelf() const override;
};

class Label : public Widget {
public:
    Label(std::string widgetName, std::string labelText, std::string styleName);
    std::string text;
    std::string style;

    float PreferredWidth(const Canvas& canvas) const override;
    float PreferredHeight(const Canvas& canvas, float width) const override;
    void Draw(Canvas& canvas) override;

protected:
    std::shared_ptr<Widget> cloneSelf() const override;
};

// A picture (a raw image or a sprite). The texture is drawn over the rect,
// or kept at its own aspect inside it with preserveAspect; its aspect fitter
// can size the rect itself.
class Picture : public Widget {
public:
    using Widget::Widget;
    platform::Picture texture;
    Color color{1, 1, 1, 1};
    bool preserveAspect = false;
    AspectMode aspectMode = AspectMode::None;
    float aspectRatio = 1;    // width / height, for the aspect fitter
    float ringThickness = 0;  // > 0: a ring of `color` drawn round the picture
    platform::Color ringColor{1, 1, 1, 0.6f};

    // The texture's width / height (1 without a texture).
    float TextureAspect() const;
    float PreferredHeight(const Canvas& canvas, float width) const override;
    void Arrange(const Canvas& canvas, Rect r) override;
    void Draw(Canvas& canvas) override;

protected:
    std::shared_ptr<Widget> cloneSelf() const override;
};

// A button: a styled area with an optional text and icon; pressed on release.
class Button : public Widget {
public:
    Button(std::string widgetName, std::string buttonText, std::string styleName);
    std::string text;
    std::string style;
    bool interactable = true;
    platform::Picture icon;
    Color iconColor{1, 1, 1, 1};
    float iconSize = 0;  // 0: the button's height less its padding
    std::function<void()> onClick;

    // Runs onClick as a press would (when interactable and shown).
    void Press();
    float PreferredWidth(const Canvas& canvas) const override;
    float PreferredHeight(const Canvas& canvas, float width) const override;
    void Draw(Canvas& canvas) override;

protected:
    std::shared_ptr<Widget> cloneSelf() const override;
};

// A horizontal slider from 0 to 1.
class Slider : public Widget {
public:
    explicit Slider(std::string widgetName);
    float Value() const { return value; }
    // Sets the value (clamped to 0..1) and, when it changed, calls onValueChanged.
    void SetValue(float v);
    // Sets the value without calling onValueChanged.
    void SetValueWithoutNotify(float v);
    std::function<void(float)> onValueChanged;

    float PreferredHeight(const Canvas& canvas, float width) const override;
    void Draw(Canvas& canvas) override;

protected:
    std::shared_ptr<Widget> cloneSelf() const override;

private:
    float value = 0;
};

// Rectangle of a picture of aspect `ratio` (width / height) fitted into or
// around `area` and centred on it.
Rect FitAspect(Rect area, float ratio, AspectMode mode);

}  // namespace retained
