/*
 * Implements the common base of the toolkit's controls: chained setters, sizing, alignment and the
 * shared render step. render() restores form state once, resolves the style, shrinks the rectangle
 * by the offset and hands over to renderControl(), which draws or measures. On a draw pass it then
 * handles dragging, clicks, the tooltip and the debug outline. Drag state lives in LayoutManager
 * and the hovered tooltip in a file-level string, so both are shared by all controls.
 */
#include "ui/quor_ui_control.h"

#include <utility>

#include <algorithm>
#include <set>
#include <sstream>
#include <typeindex>

#include "platform/log.h"
#include "ui/gui_state.h"
#include "ui/layout_manager.h"

using platform::Rect;

// Controls are handled on many events, so each pair of types is logged once per process: emplace()
// reports false for a pair already in the set.
void ui_detail::reportClickDataMismatch(const std::type_info& held, const std::type_info& wanted) {
    static std::set<std::pair<std::type_index, std::type_index>> reported;
    if (!reported.emplace(held, wanted).second) return;
    platform::Log(std::string("QuorUIControl: click data of type ") + held.name() +
                  " does not fit a handler taking " + wanted.name() + "; the click is ignored");
}

QuorUIControl::QuorUIControl(std::string l) : label(std::move(l)) {}
QuorUIControl::QuorUIControl(std::string l, platform::Style s)
    : style(std::move(s)), label(std::move(l)) {}
QuorUIControl::QuorUIControl(std::string l, std::string s)
    : styleName(std::move(s)), label(std::move(l)) {}

QuorUIControl& QuorUIControl::setIsCached(bool b) {
    _isCached = b;
    return *this;
}
QuorUIControl& QuorUIControl::setDebug(bool d) {
    debug = d;
    return *this;
}
QuorUIControl& QuorUIControl::setDebug(bool d, platform::Color c) {
    debug = d;
    debugColor = c;
    return *this;
}
QuorUIControl& QuorUIControl::setStyle(platform::Style s) {
    style = std::move(s);
    return *this;
}
// The resolved style is dropped only when the name changes, so initStyles() looks up the new one
// at the next render. Setting the same name again keeps the current style, including one given
// directly as an object.
QuorUIControl& QuorUIControl::setStyle(const std::string& n) {
    if (n != styleName) {
        styleName = n;
        style.reset();
    }
    return *this;
}
QuorUIControl& QuorUIControl::setLabel(std::string s) {
    label = std::move(s);
    return *this;
}
QuorUIControl& QuorUIControl::setDefaultFocus(bool b) {
    defaultFocus = b;
    return *this;
}
QuorUIControl& QuorUIControl::setOnClickHandler(ClickCallback f) {
    onClick = std::move(f);
    return *this;
}
// Adapts a text handler to the general click callback. The pointer form of any_cast gives null
// instead of throwing, so a value that is not a std::string reaches f as an empty string.
QuorUIControl&
QuorUIControl::setOnChange(std::function<void(const std::any&, const std::string&)> f) {
    onClick = [f = std::move(f)](const std::any& data, const std::any& value) -> std::any {
        const std::string* text = std::any_cast<std::string>(&value);
        f(data, text ? *text : std::string());
        return {};
    };
    return *this;
}
QuorUIControl&
QuorUIControl::setOnChange(std::function<void(const std::any&, const std::string&)> f,
                           std::any data) {
    // fireClick() passes clickData as the first argument, which is how data reaches f.
    clickData = std::move(data);
    return setOnChange(std::move(f));
}
QuorUIControl& QuorUIControl::setOnDrag(std::function<void(QuorUIControl&)> f) {
    onDrag = std::move(f);
    return *this;
}
QuorUIControl& QuorUIControl::setOnDrag(std::function<void(QuorUIControl&)> f, std::any) {
    onDrag = std::move(f);
    return *this;
}
QuorUIControl& QuorUIControl::setAlpha(float a) {
    alpha = a;
    return *this;
}
QuorUIControl& QuorUIControl::setWordWrap(bool b) {
    wordWrap = b;
    return *this;
}
QuorUIControl& QuorUIControl::setOffset(platform::Vec2 v) {
    offset = v;
    return *this;
}
// Only the top-left corner is used; the width and height of r are ignored.
QuorUIControl& QuorUIControl::setOffset(Rect r) {
    offset = {r.xMin(), r.yMin()};
    return *this;
}
QuorUIControl& QuorUIControl::setAlignment(UIControlAlignment a) {
    align = a;
    return *this;
}
QuorUIControl& QuorUIControl::setName(std::string n) {
    name = std::move(n);
    return *this;
}
QuorUIControl& QuorUIControl::setForm(std::string f) {
    form = std::move(f);
    return *this;
}
// Leaves the sizing modes alone, so the values matter only on an axis whose mode is Fixed or
// Percent.
QuorUIControl& QuorUIControl::setSize(platform::Vec2 v) {
    size = v;
    return *this;
}
QuorUIControl& QuorUIControl::setWidthFromContent() {
    widthMode = SizingMode::Content;
    return *this;
}
QuorUIControl& QuorUIControl::setHeightFromContent() {
    heightMode = SizingMode::Content;
    return *this;
}
QuorUIControl& QuorUIControl::expandWidth() {
    widthMode = SizingMode::Expand;
    return *this;
}
QuorUIControl& QuorUIControl::expandHeight() {
    heightMode = SizingMode::Expand;
    return *this;
}
// p is a fraction, not a number out of 100: 0.5 takes half the width left inside the margins. It
// shares size.x with setWidth(), so the later call of the two wins.
QuorUIControl& QuorUIControl::setWidthByPercent(float p) {
    widthMode = SizingMode::Percent;
    size.x = p;
    return *this;
}
QuorUIControl& QuorUIControl::setHeightByPercent(float p) {
    heightMode = SizingMode::Percent;
    size.y = p;
    return *this;
}
QuorUIControl& QuorUIControl::setWidth(float x) {
    widthMode = SizingMode::Fixed;
    size.x = x;
    return *this;
}
QuorUIControl& QuorUIControl::setHeight(float y) {
    heightMode = SizingMode::Fixed;
    size.y = y;
    return *this;
}
// The limit and its mode are set together, because getBounds() reads the same number as units or
// as a fraction depending on the mode.
QuorUIControl& QuorUIControl::setMinWidth(float x) {
    minWidth = x;
    minWidthMode = SizingMode::Fixed;
    return *this;
}
QuorUIControl& QuorUIControl::setMinWidthByPercent(float p) {
    minWidth = p;
    minWidthMode = SizingMode::Percent;
    return *this;
}
QuorUIControl& QuorUIControl::setMaxWidth(float x) {
    maxWidth = x;
    maxWidthMode = SizingMode::Fixed;
    return *this;
}
QuorUIControl& QuorUIControl::setMaxWidthByPercent(float p) {
    maxWidth = p;
    maxWidthMode = SizingMode::Percent;
    return *this;
}
QuorUIControl& QuorUIControl::enableDrag(std::string id) {
    dragId = std::move(id);
    return *this;
}
QuorUIControl& QuorUIControl::disableDrag() {
    dragId.clear();
    return *this;
}
QuorUIControl& QuorUIControl::setDebugColor(platform::Color c) {
    debugColor = c;
    return *this;
}
QuorUIControl& QuorUIControl::setRectCacheMaxDuration(float secs) {
    rectCacheMaxDuration = secs;
    return *this;
}
QuorUIControl& QuorUIControl::setHideOnOverflow(bool b) {
    hideOnOverflow = b;
    return *this;
}

// A style that is already set wins over the name. Otherwise an empty name falls back to the class
// default, and the name is looked up in the skin active at that moment.
void QuorUIControl::initStyles() {
    if (style) return;
    if (styleName.empty()) styleName = getDefaultStyle();
    style = gui::GetSkin()->Find(styleName);
}

// Needs both the control's own flag and the global switch. Callers test it before building a trace
// line, which avoids the string work when tracing is off.
bool QuorUIControl::tracing() const {
    return debug && GuiState::uiDebugEnabled;
}

void QuorUIControl::trace(const std::string& line) const {
    GuiState::Trace(line);
}

// Works out the width first, then the height, since wrapped text needs the final width. Without a
// style the margins are zero and Style mode fills the available space. useAlignment also caps
// content and fixed sizes to that space.
Rect QuorUIControl::getBounds(Rect rect, bool useAlignment) {
    platform::RectOffset m;
    float fw = 0, fh = 0;
    bool sw = true, sh = true;
    if (style) {
        m = style->margin;
        fw = style->fixedWidth;
        fh = style->fixedHeight;
        sw = style->stretchWidth;
        sh = style->stretchHeight;
    }
    // Space left inside the margins: a rect 200 wide with margins of 4 on both sides leaves 192.
    float availW = rect.width - m.horizontal(), availH = rect.height - m.vertical();
    if (tracing())
        trace("QuorUIControl::getBounds: this=" + label + ", rect=" + rect.ToString() +
              ", widthMode=" + std::to_string(static_cast<int>(widthMode)) +
              ", heightMode=" + std::to_string(static_cast<int>(heightMode)));
    float w = 0;
    // Set only when the width comes from the content. The same measurement then serves a Content
    // height, and word wrap is not consulted.
    std::optional<float> contentHeight;
    switch (widthMode) {
    case SizingMode::Content:
        if (style) {
            platform::Vec2 c = style->CalcSize(label);
            w = c.x;
            contentHeight = c.y;
        } else {
            contentHeight = 0;
        }
        if (useAlignment) w = std::min(w, availW);
        break;
    case SizingMode::Percent:
        w = availW * size.x;
        if (tracing()) trace("QuorUIControl::getBounds: calculated width=" + std::to_string(w));
        break;
    case SizingMode::Fixed:
        w = useAlignment ? std::min(size.x, availW) : size.x;
        break;
    case SizingMode::Style:
        w = sw ? availW : std::min(fw, availW);
        break;
    case SizingMode::Expand:
        w = availW;
        break;
    }
    // Turns a limit into units: with 192 available, a Percent limit of 0.25 is 48, while any other
    // mode uses the number as it is.
    auto bound = [&](float value, SizingMode mode) {
        return mode == SizingMode::Percent ? availW * value : value;
    };
    // A limit of -1 or less is off. The maximum is applied last, so it wins a conflict: a minimum
    // of 300 with a maximum of 200 gives 200.
    if (minWidth > -1) w = std::max(w, bound(minWidth, minWidthMode));
    if (maxWidth > -1) w = std::min(w, bound(maxWidth, maxWidthMode));
    float h = 0;
    switch (heightMode) {
    case SizingMode::Content:
        if (contentHeight)
            h = *contentHeight;
        else if (style)
            h = wordWrap ? style->CalcHeight(label, w) : style->CalcSize(label).y;
        break;
    case SizingMode::Percent:
        h = availH * size.y;
        break;
    case SizingMode::Fixed:
        h = useAlignment ? std::min(size.y, availH) : size.y;
        break;
    case SizingMode::Style:
        h = sh ? availH : fh;
        break;
    case SizingMode::Expand:
        h = availH;
        break;
    }
    Rect r{rect.xMin() + m.left, rect.yMin() + m.top, w, h};
    if (tracing())
        trace("QuorUIControl::getBounds: before align adjustments, controlRect=" + r.ToString());
    if (useAlignment) r = applyAlignment(r, rect, w, h);
    return r;
}

// Moves r along one axis within rect and leaves it alone for alignments not listed. For example,
// Right with rect from 100 to 300, w 50 and a right margin of 10 gives x = 300 - 50 - 10 = 240.
// Right and Bottom never go below coordinate 0.
Rect QuorUIControl::applyAlignment(Rect r, Rect rect, float w, float h) const {
    float marginRight = style ? style->margin.right : 0,
          marginBottom = style ? style->margin.bottom : 0;
    switch (align) {
    case UIControlAlignment::Center: {
        float left = r.xMin();
        // With no margin and rect at 0, 200 wide, a width of 50 gives x = 0 + 100 - 25 = 75.
        r.x = left + rect.width * 0.5f - w * 0.5f;
        r.width = w;
        break;
    }
    case UIControlAlignment::Right:
        r.x = std::max(0.0f, rect.xMax() - w - marginRight);
        r.width = w;
        break;
    case UIControlAlignment::Bottom:
        r.y = std::max(0.0f, rect.yMax() - h - marginBottom);
        r.height = h;
        break;
    default:
        break;
    }
    return r;
}

namespace {
// Shared by all controls; when several under the pointer have a tooltip, the last one to finish
// rendering wins.
std::string hoveredTooltip;
}  // namespace

QuorUIControl& QuorUIControl::setTooltip(std::string text) {
    tooltip = std::move(text);
    return *this;
}

std::string QuorUIControl::TakeHoveredTooltip() {
    // Taking the text also clears it, so it does not linger once no control is hovered.
    return std::exchange(hoveredTooltip, {});
}

// The base draws nothing and reports an empty rectangle; derived controls supply the real work.
Rect QuorUIControl::renderControl(Rect, bool) {
    return {};
}

void QuorUIControl::fireClick(const std::any& value) {
    if (onClick) onClick(clickData, value);
}

// bounding must be in the same coordinates as the pointer. Does nothing for a control without a
// drag id.
void QuorUIControl::handleDragAndClick(const Rect& bounding) {
    using platform::EventType;
    if (dragId.empty() || !gui::IsPointerEvent()) return;
    platform::Vec2 p = gui::MousePosition();
    switch (gui::CurrentEventType()) {
    case EventType::MouseDown:
        // A press is claimed only while no other item is held, and the event is used up so that it
        // is not handled twice.
        if (!LayoutManager::getDragItem() && bounding.contains(p)) {
            LayoutManager::setDragItem(dragId);
            gui::UseEvent();
        }
        break;
    case EventType::MouseUp:
        // Counts as a click only if this id is held, no drag event came in between and the pointer
        // is still inside. With no item held, the empty optional compares unequal to dragId.
        if (LayoutManager::getDragItem() == dragId && !LayoutManager::getDragItemDragged() &&
            bounding.contains(p)) {
            fireClick();
            gui::UseEvent();
        }
        if (LayoutManager::getDragItem()) LayoutManager::releaseDragItem();
        break;
    case EventType::MouseDrag:
        // There is no bounds test here, so the drag continues when the pointer leaves the control.
        if (LayoutManager::getDragItem() == dragId) {
            LayoutManager::setDragItemDragged(true);
            if (onDrag) onDrag(*this);
            gui::UseEvent();
        }
        break;
    default:
        break;
    }
}

Rect QuorUIControl::render(Rect rect, bool draw) {
    // Stays alive until the function returns, so the form state restored below and everything
    // rendered inside belong to this form.
    FormScope scope(form);
    // Runs once per control, on whichever pass comes first, so even a measure pass sees the
    // restored state.
    if (firstFrame) {
        firstFrame = false;
        restoreFormState();
    }
    initStyles();
    // The offset moves the left and top edges while the right and bottom stay put: a rect from 0
    // to 200 with an x offset of 30 becomes 30 to 200, 170 wide.
    Rect offsetRect{rect.xMin() + offset.x, rect.yMin() + offset.y, 0, 0};
    offsetRect.setXMax(rect.xMax());
    offsetRect.setYMax(rect.yMax());
    if (tracing())
        trace("QuorUIControl::render: this=" + label + ", name=" + name +
              ", rect=" + rect.ToString() + ", draw=" + (draw ? "True" : "False") +
              ", offsetRect=" + offsetRect.ToString());
    platform::Color colour = gui::GetColor();
    float rememberedAlpha = colour.a;
    // Replaces the current alpha rather than multiplying it; at 1 or more the inherited alpha
    // stays.
    if (draw && alpha < 1) gui::SetColor({colour.r, colour.g, colour.b, alpha});
    Rect bounding = renderControl(offsetRect, draw);
    if (tracing())
        trace("QuorUIControl::render: after renderControl: offsetRect=" + offsetRect.ToString() +
              ", boundingRect=" + bounding.ToString());
    if (draw) {
        platform::Color now = gui::GetColor();
        // Only the alpha is put back. Red, green and blue are read again, so a colour change made
        // by renderControl() persists.
        gui::SetColor({now.r, now.g, now.b, rememberedAlpha});
        // The bounding rectangle is relative to offsetRect; the pointer is not.
        Rect absolute = bounding.moved(offsetRect.x, offsetRect.y);
        handleDragAndClick(absolute);
        // Checked on repaint only, the event on which the interface is actually painted.
        if (!tooltip.empty() && gui::CurrentEventType() == platform::EventType::Repaint &&
            absolute.contains(gui::MousePosition()))
            hoveredTooltip = tooltip;
        if (debug) LayoutManager::drawDebugRect(absolute, debugColor);
    }
    return bounding;
}
