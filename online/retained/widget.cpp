/*
 * Arranges a tree of retained widgets in screen coordinates and draws it through the
 * immediate-mode toolkit. Parents first ask their children for preferred sizes, then Arrange hands
 * each laid-out child a rectangle, which it keeps. Draw relies on those rectangles, so arranging
 * has to come first; it paints on Repaint, while buttons and sliders also read input in the other
 * passes. Parents own their children through shared pointers, and a child's pointer back does not
 * own. Inside a scroll view the canvas's origin translates the stored rectangles.
 */
#include "online/retained/widget.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cmath>

#include "online/retained/canvas.h"
#include "ui/gui/gui.h"
#include "ui/gui/gui_context.h"

namespace retained {

namespace {
// Buttons and sliders build their toolkit ids from the serial, so every widget, clones included,
// takes a fresh one; a shared serial would mix up their input state.
std::uint64_t nextSerial() {
    static std::atomic<std::uint64_t> serial{1};
    return serial++;
}

Rect inset(Rect r, const RectOffset& o) {
    return {r.x + o.left, r.y + o.top, std::max(0.0f, r.width - o.horizontal()),
            std::max(0.0f, r.height - o.vertical())};
}

// The width a stacked child takes in a vertical stack of inner width `inner`.
float stackedWidth(const Canvas& canvas, const Widget& child, Align align, float inner) {
    float avail = std::max(0.0f, inner - child.margin.horizontal());
    float w = align == Align::Stretch ? avail : std::min(avail, child.PreferredWidth(canvas));
    if (child.maxWidth > 0) w = std::min(w, child.maxWidth);
    return w;
}

// Start and Stretch begin at 0. An item larger than its space also gets 0, so it overflows at the
// far end rather than before the start.
float alignOffset(Align align, float space, float size) {
    switch (align) {
    case Align::Center:
        return std::max(0.0f, (space - size) * 0.5f);
    case Align::End:
        return std::max(0.0f, space - size);
    default:
        return 0;
    }
}
}  // namespace

Rect FitAspect(Rect area, float ratio, AspectMode mode) {
    // Written as !(ratio > 0) so that NaN is turned away along with zero and negatives; the area
    // then comes back unchanged.
    if (!(ratio > 0) || !std::isfinite(ratio) || mode == AspectMode::None) return area;
    float w = area.width, h = area.width / ratio;
    if (mode == AspectMode::WidthControlsHeight) return {area.x, area.y, w, h};
    bool tooTall = h > area.height;
    // Decides whether the height must control instead of the width. A 400 x 300 area at ratio 2
    // first gives 400 x 200: FitInParent keeps that, while EnvelopeParent switches to 600 x 300,
    // starting 100 to the left of the area.
    if ((mode == AspectMode::FitInParent) == tooTall) {
        h = area.height;
        w = area.height * ratio;
    }
    return {area.x + (area.width - w) * 0.5f, area.y + (area.height - h) * 0.5f, w, h};
}

// ---- Widget -------------------------------------------------------------------

Widget::Widget(std::string widgetName) : name(std::move(widgetName)), serial(nextSerial()) {}

// Parent, children and scroll position keep their defaults, so the copy is a single detached
// widget. A new field must be added to this list to survive Clone.
Widget::Widget(const Widget& other)
    : name(other.name), activeSelf(other.activeSelf), layout(other.layout), flow(other.flow),
      place(other.place), margin(other.margin), padding(other.padding), spacing(other.spacing),
      crossAlign(other.crossAlign), mainAlign(other.mainAlign), maxWidth(other.maxWidth),
      background(other.background), scrollable(other.scrollable), rect(other.rect),
      serial(nextSerial()) {}

std::shared_ptr<Widget> Widget::cloneSelf() const {
    return std::shared_ptr<Widget>(new Widget(*this));
}

std::shared_ptr<Widget> Widget::Clone() const {
    auto copy = cloneSelf();
    for (const auto& child : children)
        copy->AddChild(child->Clone());
    return copy;
}

// The list's order is both the stacking order and the drawing order. A child must be detached
// before it is added elsewhere, as it can point back to one parent only.
void Widget::AddChild(std::shared_ptr<Widget> child) {
    assert(child && !child->parent && "a widget has one parent");
    child->parent = this;
    children.push_back(std::move(child));
}

// A widget that is not a direct child is ignored. If nobody else holds the child, the erase
// destroys it.
void Widget::RemoveChild(const Widget* child) {
    auto it = std::find_if(children.begin(), children.end(),
                           [child](const WidgetPtr& c) { return c.get() == child; });
    if (it == children.end()) return;
    (*it)->parent = nullptr;
    children.erase(it);
}

// Searches depth first, starting with this widget, so the first of several equal names wins.
// Inactive widgets are found as well.
Widget* Widget::Find(const std::string& widgetName) {
    if (name == widgetName) return this;
    for (const auto& child : children)
        if (Widget* found = child->Find(widgetName)) return found;
    return nullptr;
}

bool Widget::ActiveInHierarchy() const {
    for (const Widget* w = this; w; w = w->parent)
        if (!w->activeSelf) return false;
    return true;
}

// A child that fails this takes no space and is neither arranged nor drawn; its rect keeps its
// last values.
bool Widget::laidOut(const Widget& child) const {
    return child.activeSelf && child.layout.enabled;
}

float Widget::PreferredWidth(const Canvas& canvas) const {
    float w = layout.preferredWidth;
    // A negative preferred width means the content decides. Children of 40 and 60, with spacing 10
    // and padding 5 on each side, give 120 in a horizontal flow and 70 in a vertical one.
    if (w < 0) {
        w = 0;
        float count = 0;
        for (const auto& c : children) {
            if (!laidOut(*c) || c->layout.ignoreLayout) continue;
            float cw = c->PreferredWidth(canvas) + c->margin.horizontal();
            w = flow == Flow::Horizontal ? w + cw : std::max(w, cw);
            ++count;
        }
        if (flow == Flow::Horizontal && count > 1) w += spacing * (count - 1);
        w += padding.horizontal();
    }
    if (maxWidth > 0) w = std::min(w, maxWidth);
    return std::max(w, layout.minWidth);
}

float Widget::PreferredHeight(const Canvas& canvas, float width) const {
    float h = layout.preferredHeight >= 0 ? layout.preferredHeight : contentHeight(canvas, width);
    return std::max(h, layout.minHeight);
}

// Returns the height with padding for a given outer width. The child widths worked out here must
// match those in arrangeStack, or wrapped text would be measured at one width and drawn at
// another.
float Widget::contentHeight(const Canvas& canvas, float width) const {
    float inner = std::max(0.0f, width - padding.horizontal());
    float h = 0;
    int count = 0;
    if (flow == Flow::Horizontal) {
        // Children keep their preferred widths; flexible ones share the rest.
        float fixed = 0, flex = 0;
        for (const auto& c : children) {
            if (!laidOut(*c) || c->layout.ignoreLayout) continue;
            fixed += c->PreferredWidth(canvas) + c->margin.horizontal();
            flex += c->layout.flexibleWidth;
            ++count;
        }
        // With an inner width of 300, two children needing 200 together and spacing 10, the rest
        // is 90; flexible widths of 1 and 2 share it as 30 and 60.
        float rest = std::max(0.0f, inner - fixed - spacing * std::max(0, count - 1));
        for (const auto& c : children) {
            if (!laidOut(*c) || c->layout.ignoreLayout) continue;
            float cw = c->PreferredWidth(canvas);
            if (flex > 0) cw += rest * c->layout.flexibleWidth / flex;
            h = std::max(h, c->PreferredHeight(canvas, cw) + c->margin.vertical());
        }
        return h + padding.vertical();
    }
    for (const auto& c : children) {
        if (!laidOut(*c) || c->layout.ignoreLayout) continue;
        float cw = flow == Flow::Vertical ? stackedWidth(canvas, *c, crossAlign, inner)
                                          : std::max(0.0f, inner - c->margin.horizontal());
        if (flow == Flow::Free && c->maxWidth > 0) cw = std::min(cw, c->maxWidth);
        float ch = c->PreferredHeight(canvas, cw) + c->margin.vertical();
        h = flow == Flow::Vertical ? h + ch : std::max(h, ch);
        ++count;
    }
    if (flow == Flow::Vertical && count > 1) h += spacing * (count - 1);
    return h + padding.vertical();
}

void Widget::Arrange(const Canvas& canvas, Rect r) {
    rect = r;
    arrangeChildren(canvas);
}

void Widget::arrangeChildren(const Canvas& canvas) {
    Rect inner = inset(rect, padding);
    float needed = contentHeight(canvas, rect.width);
    if (scrollable && needed > rect.height) {
        // The bar takes its width at the right; the children get the rest.
        float bar = std::max(1.0f, canvas.StyleOf("verticalScrollbar")->fixedWidth);
        inner.width = std::max(0.0f, inner.width - bar);
        // Measured again because narrower children may wrap to more lines. The inner height then
        // becomes that of the whole content, so children can be placed below the visible part.
        needed = contentHeight(canvas, rect.width - bar);
        inner.height = needed - padding.vertical();
    } else if (scrollable) {
        // Everything fits, so a position left over from longer content is dropped; otherwise it
        // would apply again once the content grew.
        scrollPosition = {};
    }
    if (flow != Flow::Free) arrangeStack(canvas, inner, needed - padding.vertical());
    for (const auto& c : children)
        if (laidOut(*c) && (flow == Flow::Free || c->layout.ignoreLayout))
            arrangeFree(canvas, *c, inner);
}

// The place decides what a child too tall for the area does: Center cuts its height, Top and
// TopRight let it run past the bottom, and Bottom lets it stick out at the top. A child narrowed
// by maxWidth is centred, except at TopRight, which keeps to the right edge.
void Widget::arrangeFree(const Canvas& canvas, Widget& child, Rect area) const {
    Rect a = inset(area, child.margin);
    float w = a.width;
    if (child.maxWidth > 0) w = std::min(w, child.maxWidth);
    Rect r;
    switch (child.place) {
    case Place::Fill:
        r = {a.x + (a.width - w) * 0.5f, a.y, w, a.height};
        break;
    case Place::Center: {
        float h = std::min(a.height, child.PreferredHeight(canvas, w));
        r = {a.x + (a.width - w) * 0.5f, a.y + (a.height - h) * 0.5f, w, h};
        break;
    }
    case Place::Top:
        r = {a.x + (a.width - w) * 0.5f, a.y, w, child.PreferredHeight(canvas, w)};
        break;
    case Place::Bottom: {
        float h = child.PreferredHeight(canvas, w);
        r = {a.x + (a.width - w) * 0.5f, a.yMax() - h, w, h};
        break;
    }
    case Place::TopRight: {
        float cw = std::min(a.width, child.PreferredWidth(canvas));
        r = {a.xMax() - cw, a.y, cw, child.PreferredHeight(canvas, cw)};
        break;
    }
    }
    child.Arrange(canvas, r);
}

void Widget::arrangeStack(const Canvas& canvas, Rect inner, float used) {
    bool vertical = flow == Flow::Vertical;
    std::vector<Widget*> stacked;
    float flex = 0;
    for (const auto& c : children)
        if (laidOut(*c) && !c->layout.ignoreLayout) {
            stacked.push_back(c.get());
            flex += vertical ? c->layout.flexibleHeight : c->layout.flexibleWidth;
        }
    float gaps = spacing * std::max<int>(0, static_cast<int>(stacked.size()) - 1);
    if (vertical) {
        float rest = std::max(0.0f, inner.height - used);
        // Spare height goes to flexible children, so mainAlign matters only when there are none.
        // With 500 available, 380 used and flexible heights of 1 and 3, the children gain 30 and
        // 90.
        float y = inner.y + (flex > 0 ? 0 : alignOffset(mainAlign, inner.height, used));
        for (Widget* c : stacked) {
            float w = stackedWidth(canvas, *c, crossAlign, inner.width);
            float h = c->PreferredHeight(canvas, w);
            if (flex > 0) h += rest * c->layout.flexibleHeight / flex;
            float space = inner.width - c->margin.horizontal();
            // A stretched child is narrower than its space only when maxWidth limits it, and it is
            // then centred.
            float x =
                inner.x + c->margin.left +
                alignOffset(crossAlign == Align::Stretch ? Align::Center : crossAlign, space, w);
            c->Arrange(canvas, {x, y + c->margin.top, w, h});
            y += h + c->margin.vertical() + spacing;
        }
        return;
    }
    float fixed = gaps;
    for (Widget* c : stacked)
        fixed += c->PreferredWidth(canvas) + c->margin.horizontal();
    float rest = std::max(0.0f, inner.width - fixed);
    float x = inner.x + (flex > 0 ? 0 : alignOffset(mainAlign, inner.width, fixed));
    for (Widget* c : stacked) {
        float w = c->PreferredWidth(canvas);
        if (flex > 0) w += rest * c->layout.flexibleWidth / flex;
        float h = c->PreferredHeight(canvas, w);
        float space = inner.height - c->margin.vertical();
        // Stretch raises a child to the row's height but does not cut a taller one.
        if (crossAlign == Align::Stretch) h = std::max(h, space);
        float y = inner.y + c->margin.top + alignOffset(crossAlign, space, h);
        c->Arrange(canvas, {x + c->margin.left, y, w, h});
        x += w + c->margin.horizontal() + spacing;
    }
}

void Widget::Draw(Canvas& canvas) {
    if (!background.empty() && gui::CurrentEventType() == platform::EventType::Repaint)
        gui::DrawStyle(canvas.Local(rect), "", canvas.StyleOf(background));
    drawChildren(canvas);
}

void Widget::drawChildren(Canvas& canvas) {
    // This has to be the same test as in arrangeChildren; if they differed, children would be
    // placed for a scroll bar that is not drawn, or the reverse.
    bool scrolls = scrollable && contentHeight(canvas, rect.width) > rect.height;
    Vec2 savedOrigin = canvas.Origin();
    if (scrolls) {
        Rect view{0, 0,
                  rect.width - std::max(1.0f, canvas.StyleOf("verticalScrollbar")->fixedWidth), 0};
        // Child rects are in screen coordinates, so the content is measured from this widget's
        // top: with rect.y at 100 and the lowest child ending at 720, it is 620 before the bottom
        // padding.
        for (const auto& c : children)
            if (laidOut(*c)) view.height = std::max(view.height, c->rect.yMax() - rect.y);
        view.height += padding.bottom;
        scrollPosition = gui::BeginScrollView(canvas.Local(rect), scrollPosition, view);
        // Set only after BeginScrollView, whose own rect needed the outer origin. From here Local
        // gives the children coordinates relative to this view, and saving the old origin lets
        // scroll views nest.
        canvas.SetOrigin(rect.position());
    }
    // A copy: a control's action may change the tree.
    auto list = children;
    // The copied pointers also keep a child alive until the loop ends, even if an action removes
    // it from the tree.
    for (const auto& c : list) {
        if (!laidOut(*c)) continue;
        int savedDepth = gui::GetDepth();
        // A depth of 0 keeps the surrounding depth. Restoring it after each child stops one
        // child's depth from reaching its siblings.
        if (c->depth != 0) gui::SetDepth(c->depth);
        c->Draw(canvas);
        gui::SetDepth(savedDepth);
    }
    if (scrolls) {
        gui::EndScrollView();
        canvas.SetOrigin(savedOrigin);
    }
}

// ---- Window ---------------------------------------------------------------------

std::shared_ptr<Widget> Window::cloneSelf() const {
    return std::shared_ptr<Widget>(new Window(*this));
}

// ---- Label ----------------------------------------------------------------------

Label::Label(std::string widgetName, std::string labelText, std::string styleName)
    : Widget(std::move(widgetName)), text(std::move(labelText)), style(std::move(styleName)) {}

std::shared_ptr<Widget> Label::cloneSelf() const {
    return std::shared_ptr<Widget>(new Label(*this));
}

float Label::PreferredWidth(const Canvas& canvas) const {
    if (layout.preferredWidth >= 0) return std::max(layout.preferredWidth, layout.minWidth);
    return std::max(canvas.StyleOf(style)->CalcSize(text).x, layout.minWidth);
}

float Label::PreferredHeight(const Canvas& canvas, float width) const {
    if (layout.preferredHeight >= 0) return std::max(layout.preferredHeight, layout.minHeight);
    auto s = canvas.StyleOf(style);
    // A fixed height in the style comes before the text's own. Wrapped text is the one case that
    // depends on the width passed in.
    float h = s->fixedHeight > 0 ? s->fixedHeight
              : s->wordWrap      ? s->CalcHeight(text, width)
                                 : s->CalcSize(text).y;
    return std::max(h, layout.minHeight);
}

void Label::Draw(Canvas& canvas) {
    if (gui::CurrentEventType() == platform::EventType::Repaint) {
        auto s = canvas.StyleOf(style);
        Rect local = canvas.Local(rect);
        gui::detail::DrawBackground(local, *s, s->normal);
        gui::detail::DrawText(local, text, *s, s->normal.textColor);
    }
    drawChildren(canvas);
}

// ---- Picture --------------------------------------------------------------------

std::shared_ptr<Widget> Picture::cloneSelf() const {
    return std::shared_ptr<Widget>(new Picture(*this));
}

float Picture::TextureAspect() const {
    if (!texture || texture->Height() <= 0) return 1;
    return static_cast<float>(texture->Width()) / static_cast<float>(texture->Height());
}

// When the width controls the height, 320 wide at a ratio of 1.6 asks for 200. A preferred height
// set in the layout takes precedence.
float Picture::PreferredHeight(const Canvas& canvas, float width) const {
    if (layout.preferredHeight < 0 && aspectMode == AspectMode::WidthControlsHeight &&
        aspectRatio > 0)
        return std::max(width / aspectRatio, layout.minHeight);
    return Widget::PreferredHeight(canvas, width);
}

// The fitted rect is the one stored, so the texture, ring and children follow it; with
// EnvelopeParent it can reach beyond the area given.
void Picture::Arrange(const Canvas& canvas, Rect r) {
    if (aspectMode == AspectMode::FitInParent || aspectMode == AspectMode::EnvelopeParent)
        r = FitAspect(r, aspectRatio, aspectMode);
    Widget::Arrange(canvas, r);
}

void Picture::Draw(Canvas& canvas) {
    if (gui::CurrentEventType() == platform::EventType::Repaint) {
        Rect local = canvas.Local(rect);
        if (!background.empty()) gui::DrawStyle(local, "", canvas.StyleOf(background));
        if (texture) {
            Color saved = gui::GetColor();
            // Multiplied into the current GUI colour, so a tint or fade set outside still applies.
            // The ring uses its own colour unmixed.
            gui::SetColor(
                {saved.r * color.r, saved.g * color.g, saved.b * color.b, saved.a * color.a});
            gui::DrawTexture(local, texture,
                             preserveAspect ? gui::ScaleMode::ScaleToFit
                                            : gui::ScaleMode::StretchToFill);
            gui::SetColor(saved);
        }
        if (ringThickness > 0) {
            Color saved = gui::GetColor();
            gui::SetColor(ringColor);
            gui::DrawRing(local, nullptr, 1, 1, ringThickness);
            gui::SetColor(saved);
        }
    }
    drawChildren(canvas);
}

// ---- Button ---------------------------------------------------------------------

Button::Button(std::string widgetName, std::string buttonText, std::string styleName)
    : Widget(std::move(widgetName)), text(std::move(buttonText)), style(std::move(styleName)) {}

std::shared_ptr<Widget> Button::cloneSelf() const {
    return std::shared_ptr<Widget>(new Button(*this));
}

// The state is checked at the moment of the press, so code that calls this directly is held to the
// same conditions as a click.
void Button::Press() {
    if (interactable && ActiveInHierarchy() && onClick) onClick();
}

float Button::PreferredWidth(const Canvas& canvas) const {
    if (layout.preferredWidth >= 0) return std::max(layout.preferredWidth, layout.minWidth);
    auto s = canvas.StyleOf(style);
    float w = s->fixedWidth > 0 ? s->fixedWidth : s->CalcSize(text).x;
    // Without text or a fixed width, the button is sized by its icon or its children. Passing 0 as
    // the width does no harm, because a button's height ignores it.
    if (text.empty() && s->fixedWidth <= 0) {
        if (icon)
            w = PreferredHeight(canvas, 0);  // an icon button is square
        else if (!Children().empty())
            w = Widget::PreferredWidth(canvas) + s->padding.horizontal();  // its labels
    }
    return std::max(w, layout.minWidth);
}

float Button::PreferredHeight(const Canvas& canvas, float) const {
    if (layout.preferredHeight >= 0) return std::max(layout.preferredHeight, layout.minHeight);
    auto s = canvas.StyleOf(style);
    float h = s->fixedHeight > 0 ? s->fixedHeight : s->CalcSize(text).y;
    return std::max(h, layout.minHeight);
}

void Button::Draw(Canvas& canvas) {
    Rect local = canvas.Local(rect);
    auto s = canvas.StyleOf(style);
    // Built from the serial, the id stays the same while the text or the siblings change, which a
    // press that spans several passes depends on.
    int id = gui::GetId("##retained" + std::to_string(Serial()));
    bool enabled = interactable && gui::GetEnabled();
    gui::PressResult p;
    if (enabled) p = gui::PressBehaviour(id, local, gui::PressWithSpace);
    if (gui::CurrentEventType() == platform::EventType::Repaint) {
        Color saved = gui::GetColor();
        // A button that cannot be pressed is drawn faded.
        if (!interactable) gui::SetColor({saved.r, saved.g, saved.b, saved.a * 0.45f});
        gui::DrawStyle(local, "", s, {p.hovered, p.held, false, false});
        if (!text.empty())
            gui::detail::DrawText(local, text, *s,
                                  gui::detail::PickState(*s, {p.hovered, p.held}).textColor);
        if (icon) {
            // Without an icon size the icon fills the height inside the padding: 40 high with 6
            // above and below gives a centred 28 x 28 square.
            float side = iconSize > 0 ? iconSize : local.height - s->padding.vertical();
            Rect r{local.x + (local.width - side) * 0.5f, local.y + (local.height - side) * 0.5f,
                   side, side};
            Color c = gui::GetColor();
            gui::SetColor(
                {c.r * iconColor.r, c.g * iconColor.g, c.b * iconColor.b, c.a * iconColor.a});
            gui::DrawTexture(r, icon, gui::ScaleMode::ScaleToFit);
        }
        gui::SetColor(saved);
    }
    drawChildren(canvas);
    // Left until last because the action may change the tree. By now the GUI colour is restored
    // and the children are drawn, and the parent's copied list keeps this button alive during the
    // call.
    if (p.pressed) Press();
}

// ---- Slider ---------------------------------------------------------------------

Slider::Slider(std::string widgetName) : Widget(std::move(widgetName)) {}

std::shared_ptr<Widget> Slider::cloneSelf() const {
    auto copy = std::shared_ptr<Slider>(new Slider(*this));
    copy->onValueChanged = nullptr;  // a copy reports to nobody until told
    return copy;
}

// Reports only when the clamped value changes: at 1, a call with 1.4 stays at 1 and reports
// nothing. The value is stored first, so a handler that sets the same value again does not loop.
void Slider::SetValue(float v) {
    float before = value;
    SetValueWithoutNotify(v);
    if (value != before && onValueChanged) onValueChanged(value);
}

void Slider::SetValueWithoutNotify(float v) {
    // Clamping alone would let NaN through, so a value that is not finite, infinities included,
    // becomes 0.
    value = std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f;
}

float Slider::PreferredHeight(const Canvas& canvas, float width) const {
    if (layout.preferredHeight >= 0) return std::max(layout.preferredHeight, layout.minHeight);
    auto s = canvas.StyleOf("horizontalslider");
    (void)width;
    // The style's margin is added as room around the track, which Draw centres at its own height.
    return std::max(s->fixedHeight + s->margin.vertical(), layout.minHeight);
}

void Slider::Draw(Canvas& canvas) {
    Rect local = canvas.Local(rect);
    auto track = canvas.StyleOf("horizontalslider");
    // The track sits centred in the rect at its own height.
    float h = track->fixedHeight > 0 ? track->fixedHeight : local.height;
    Rect r{local.x, local.y + (local.height - h) * 0.5f, local.width, h};
    // HorizontalSlider is given no id, so the pushed serial tells sliders apart. The pop comes
    // before SetValue, so the handler runs with the id stack restored.
    gui::PushId(static_cast<int>(Serial()));
    float v = gui::HorizontalSlider(r, value, 0, 1, track, canvas.StyleOf("horizontalsliderthumb"));
    gui::PopId();
    if (v != value) SetValue(v);
    drawChildren(canvas);
}

}  // namespace retained
