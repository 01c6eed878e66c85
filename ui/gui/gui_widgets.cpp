// Boxes, labels, buttons, toggles, sliders and scroll views, all pressed
// through one behaviour.

#include <algorithm>
#include <cmath>
#include <map>

#include "ui/gui/gui_context.h"

namespace gui {
using namespace gui::detail;

namespace {
// Implements the widgets on top of the shared GUI context. A widget takes its id, passes its
// rectangle to PressBehaviour, which handles press, drag, release and keys through the hot and
// keyboard control, and then draws itself on Repaint. Values such as a toggle's state or a scroll
// position belong to the caller, who must store what is returned and pass it in again. Ids have to
// be taken in the same order in every pass, or a press loses its control halfway. Scroll views
// push a shifted group and scroll frame that EndScrollView must take off again.
const GuiStyle& styleOf(const Style& s) {
    return s ? *s : *FallbackStyle();
}

// Using the event changes its type, so of two overlapping controls the one called first gets the
// press.
bool pressStarts(const GuiEvent& e, Rect r) {
    return e.type == EventType::MouseDown && e.button == 0 && GetEnabled() && MouseOver(r);
}
}  // namespace

// The control that takes the press becomes hot and keeps receiving drags and the release, even
// with the pointer outside r. Since e refers to the live event, each UseEvent also changes e.type.
PressResult PressBehaviour(int id, Rect r, unsigned flags) {
    PressResult out;
    const auto& e = CurrentEvent();
    bool repeat = flags & PressRepeat;
    if (pressStarts(e, r)) {
        SetHotControl(id);
        if (flags & PressClaimsMouse) Ctx().mouseClaimed = true;
        UseEvent();
        // A repeat button fires at once on the press; a plain one waits for the release.
        out.pressed = repeat;
    } else if (HotControl() == id) {
        switch (e.type) {
        case EventType::MouseUp:
            // The release frees the hot control wherever it happens, but it counts as a click only
            // inside r, so dragging off cancels it.
            SetHotControl(0);
            UseEvent();
            out.pressed = !repeat && MouseOver(r);
            break;
        case EventType::MouseDrag:
            UseEvent();
            out.pressed = repeat && MouseOver(r);
            break;
        default:
            // A repeat button reports every pass while held inside it.
            out.pressed = repeat && MouseOver(r);
            break;
        }
    } else if ((flags & PressWithSpace) && e.type == EventType::KeyDown && !e.repeat &&
               (e.key == Key::Space || e.key == Key::Return || e.key == Key::KeypadEnter) &&
               KeyboardControl() == id && GetEnabled()) {
        UseEvent();
        out.pressed = true;
    }
    // Registered in every pass, whatever the event, so the Tab order is complete. Controls without
    // this flag, such as repeat buttons, aren't reached by Tab.
    if (flags & PressWithSpace) RegisterFocusable(id, true);
    // Read after the handling above, so the result already reflects a press or release from this
    // very event.
    int hot = HotControl();
    out.held = hot == id;
    // While one control is hot no other one shows as hovered, even with the pointer over it.
    out.hovered = GetEnabled() && (hot == 0 || hot == id) && MouseOver(r);
    return out;
}

void Box(Rect r, const std::string& text, const Style& style) {
    // The id itself isn't needed, but taking it uses up a pending control name and counts the
    // label, which affects the ids of later controls.
    GetId(text);
    DrawStyle(r, text, style);
}

void Label(Rect r, const std::string& text, const Style& style) {
    DrawStyle(r, text, style);
}

// Returns true in the single pass that brings the release or key press. That is not the Repaint
// pass, so the caller's reaction shows at the next one.
bool Button(Rect r, const std::string& text, const Style& style) {
    int id = GetId(text);
    PressResult p = PressBehaviour(id, r, PressWithSpace);
    if (IsRepaint()) {
        DrawStyle(r, text, style, {p.hovered, p.held, false, KeyboardControl() == id});
        if (KeyboardControl() == id) DrawFocusRing(r);
    }
    return p.pressed;
}

bool RepeatButton(Rect r, const std::string& text, const Style& style) {
    int id = GetId(text);
    PressResult p = PressBehaviour(id, r, PressRepeat);
    if (IsRepaint()) DrawStyle(r, text, style, {p.hovered, p.held, false, false});
    return p.pressed;
}

bool Toggle(Rect r, bool value, const std::string& text, const Style& style) {
    int id = GetId(text);
    PressResult p = PressBehaviour(id, r, PressWithSpace);
    // The flipped value is only returned; unless the caller stores it, the next pass shows the old
    // state.
    if (p.pressed) value = !value;
    if (!IsRepaint()) return value;
    const GuiStyle& s = styleOf(style);
    const StyleState& state = PickState(s, {p.hovered, p.held, value, false});
    // The indicator sits in the left padding, centred vertically; the text
    // keeps the style's padding.
    float side = std::min(r.height - 4, std::max(10.0f, s.padding.left - 10));
    Rect box{r.x + 4, r.y + (r.height - side) * 0.5f, side, side};
    DrawBackground(box, s, state);
    if (value) {
        // For a side of 20 the inset is round(5.6) = 6, which leaves a mark of 8.
        float inset = std::round(side * 0.28f);
        Rect mark{box.x + inset, box.y + inset, side - 2 * inset, side - 2 * inset};
        DrawCommand cmd;
        cmd.rect = ToPixels(ToAbs(mark));
        cmd.color = state.textColor;
        cmd.radius = std::max(0.0f, state.radius - inset * 0.5f) * Ctx().matrix.scale;
        Record(cmd);
    }
    DrawText(r, VisibleLabel(text), s, state.textColor);
    if (KeyboardControl() == id) DrawFocusRing(r);
    return value;
}

namespace {
float slider(Rect r, float value, float lo, float hi, const Style& sliderStyle,
             const Style& thumbStyle, bool horizontal) {
    int id = GetControlId(FocusType::Passive);
    const GuiStyle& track = styleOf(sliderStyle);
    const GuiStyle& thumb = styleOf(thumbStyle);
    float across = horizontal ? r.height : r.width;
    // A thumb without a fixed size is as long as the track is thick, which makes it square.
    float thumbLen = horizontal ? (thumb.fixedWidth > 0 ? thumb.fixedWidth : across)
                                : (thumb.fixedHeight > 0 ? thumb.fixedHeight : across);
    // The distance the thumb can travel, which is shorter than the track by the thumb itself.
    float length = (horizontal ? r.width : r.height) - thumbLen;
    auto fromPointer = [&] {
        Vec2 m = MousePosition();
        // Puts the thumb's middle under the pointer: width 110 and thumb 10 leave a travel of 100,
        // and a pointer 30 in gives (30 - 5) / 100 = 0.25.
        float pos = horizontal ? m.x - r.x - thumbLen * 0.5f : m.y - r.y - thumbLen * 0.5f;
        float t = length > 0 ? std::clamp(pos / length, 0.0f, 1.0f) : 0.0f;
        if (!horizontal) t = 1 - t;  // the top of a vertical slider is its maximum
        return lo + t * (hi - lo);
    };
    EventType type = CurrentEventType();  // before the behaviour uses the event
    PressResult p = PressBehaviour(id, r, PressClaimsMouse);
    // Only a press or drag sets the value; a Layout or Repaint while held leaves it unchanged.
    if (p.held && (type == EventType::MouseDown || type == EventType::MouseDrag))
        value = fromPointer();
    if (!IsRepaint()) return value;
    WidgetState look{p.hovered, p.held, false, false};
    // Clamped for drawing only: a value outside the range is returned as it came. An empty range
    // puts t at 0 instead of dividing by zero.
    float t = hi != lo ? std::clamp((value - lo) / (hi - lo), 0.0f, 1.0f) : 0.0f;
    DrawBackground(r, track, PickState(track, look));
    float thumbAcross = horizontal ? (thumb.fixedHeight > 0 ? thumb.fixedHeight : across)
                                   : (thumb.fixedWidth > 0 ? thumb.fixedWidth : across);
    Rect th = horizontal ? Rect{r.x + t * length, r.y + (r.height - thumbAcross) * 0.5f, thumbLen,
                                thumbAcross}
                         : Rect{r.x + (r.width - thumbAcross) * 0.5f, r.y + (1 - t) * length,
                                thumbAcross, thumbLen};
    // The "on" state of the track fills the part up to the thumb.
    if (track.onNormal.background && track.onNormal.background != track.normal.background) {
        // The fill reaches the middle of the thumb, from the left end or, when vertical, from the
        // bottom.
        Rect filled = horizontal ? Rect{r.x, r.y, th.x + thumbLen * 0.5f - r.x, r.height}
                                 : Rect{r.x, th.y + thumbLen * 0.5f, r.width,
                                        r.yMax() - th.y - thumbLen * 0.5f};
        DrawBackground(filled, track, track.onNormal);
    }
    DrawBackground(th, thumb, PickState(thumb, look));
    // While dragged, the value shows beside the thumb, as a percentage of
    // the range, on the side with room (skins without the style show none).
    Skin skin = GetSkin();
    if (p.held && skin && skin->Has("sliderValue")) {
        Style bubble = skin->Find("sliderValue");
        std::string text = std::to_string(static_cast<int>(std::lround(t * 100))) + "%";
        Vec2 size = bubble->CalcSize(text);
        float w = std::max(size.x, 34.0f), h = std::max(size.y, 18.0f);
        Rect b{th.xMax() + 4, th.y + th.height * 0.5f - h * 0.5f, w, h};
        // A bubble that would pass the slider's right end moves to the left of the thumb.
        if (horizontal && b.xMax() > r.xMax()) b.x = th.x - 4 - w;
        DrawStyle(b, text, bubble);
    }
    return value;
}
}  // namespace

float HorizontalSlider(Rect r, float value, float lo, float hi, const Style& s,
                       const Style& thumb) {
    return slider(r, value, lo, hi, s, thumb, true);
}

float VerticalSlider(Rect r, float value, float lo, float hi, const Style& s, const Style& thumb) {
    return slider(r, value, lo, hi, s, thumb, false);
}

namespace {
constexpr float kWheelStep = 24;  // GUI units scrolled per wheel notch

float scrollbar(Rect r, float value, float visible, float total, bool vertical) {
    int id = GetControlId(FocusType::Passive);
    Skin skin = GetSkin();
    Style bar = skin->Find(vertical ? "verticalScrollbar" : "horizontalScrollbar");
    Style thumb = skin->Find(vertical ? "verticalScrollbarThumb" : "horizontalScrollbarThumb");
    float length = vertical ? r.height : r.width;
    float range = std::max(0.0f, total - visible);
    float thumbLen = std::clamp(length * visible / std::max(total, 1.0f), 20.0f, length);
    float track = length - thumbLen;
    // With length 200, visible 100 and total 400 the thumb is 50 long, the range 300 and the track
    // 150, so value 100 puts the thumb at 50.
    float thumbPos = range > 0 ? value / range * track : 0;
    Rect th = vertical ? Rect{r.x, r.y + thumbPos, r.width, thumbLen}
                       : Rect{r.x + thumbPos, r.y, thumbLen, r.height};
    // One variable serves all scroll bars, as only one control can be hot at a time.
    static float grab = 0;
    Vec2 m = MousePosition();
    float along = vertical ? m.y - r.y : m.x - r.x;
    const auto& e = CurrentEvent();
    EventType type = e.type;  // before the behaviour uses the event
    bool pressInBar = type == EventType::MouseDown && e.button == 0 && GetEnabled() && MouseOver(r);
    // Only the thumb becomes hot. A press elsewhere in the bar is left unused and handled as
    // paging below.
    PressResult p = PressBehaviour(id, th, PressClaimsMouse);
    if (type == EventType::MouseDown && p.held) {
        // Remembers where on the thumb it was taken, so it doesn't jump to the pointer when the
        // drag starts.
        grab = along - thumbPos;
    } else if (pressInBar && !p.held) {
        // Moves by one visible length per press; since nothing becomes hot, holding the button
        // doesn't page on.
        value += along < thumbPos ? -visible : visible;  // page towards the pointer
        UseEvent();
    } else if (p.held && type == EventType::MouseDrag) {
        // The inverse of thumbPos: with a track of 150 and a range of 300, dragging 15 further
        // adds 30.
        value = track > 0 ? (along - grab) / track * range : 0;
    }
    if (IsRepaint()) {
        DrawStyle(r, "", bar);
        DrawStyle(th, "", thumb, {p.hovered, p.held, false, false});
    }
    // Paging and dragging may overshoot; this brings the value back between 0 and the range.
    return std::clamp(value, 0.0f, range);
}
}  // namespace

namespace {
// Wheel steps a scroll view took in one pass, applied when it opens in the
// next; keyed by the view's control id.
std::map<int, Vec2>& pendingWheel() {
    static std::map<int, Vec2> p;
    return p;
}
}  // namespace

// Returns the corrected scroll position, which the caller must pass in next time. Each call needs
// an EndScrollView, because a group and a scroll frame are pushed even when nothing can scroll.
Vec2 BeginScrollView(Rect position, Vec2 scrollPos, Rect viewRect) {
    int id = GetControlId(FocusType::Passive);
    Skin skin = GetSkin();
    float barW = std::max(1.0f, skin->Find("verticalScrollbar")->fixedWidth);
    float barH = std::max(1.0f, skin->Find("horizontalScrollbar")->fixedHeight);
    bool needV = viewRect.height > position.height;
    // One bar takes room from the other: in a 100x100 area with bars of 10, a 95x120 view needs
    // the vertical bar, and with 90 left it then needs the horizontal one too.
    bool needH = viewRect.width > position.width - (needV ? barW : 0);
    // The same check the other way round, for a horizontal bar that takes the height the contents
    // needed.
    if (needH && !needV) needV = viewRect.height > position.height - barH;
    Rect clip{position.x, position.y, position.width - (needV ? barW : 0),
              position.height - (needH ? barH : 0)};
    float maxX = std::max(0.0f, viewRect.width - clip.width),
          maxY = std::max(0.0f, viewRect.height - clip.height);
    if (auto it = pendingWheel().find(id); it != pendingWheel().end()) {
        Vec2 steps = it->second;
        pendingWheel().erase(it);
        // Without anything to scroll vertically, the ordinary wheel moves the view sideways. Two
        // steps make 48 units.
        if (maxY > 0)
            scrollPos.y += steps.y * kWheelStep;
        else
            scrollPos.x += steps.y * kWheelStep;
        scrollPos.x += steps.x * kWheelStep;
    }
    // Also pulls the position back when the contents have shrunk since the last pass.
    scrollPos.x = std::clamp(scrollPos.x, 0.0f, maxX);
    scrollPos.y = std::clamp(scrollPos.y, 0.0f, maxY);
    // The bars are handled before the group is pushed, since they lie outside the clip and must
    // not move with the contents.
    if (needV)
        scrollPos.y = scrollbar({clip.xMax(), position.y, barW, clip.height}, scrollPos.y,
                                clip.height, viewRect.height, true);
    if (needH)
        scrollPos.x = scrollbar({position.x, clip.yMax(), clip.width, barH}, scrollPos.x,
                                clip.width, viewRect.width, false);
    auto& c = Ctx();
    Rect abs = ToAbs(clip);
    bool scrollable = maxX > 0 || maxY > 0;
    // Has to be tested before the push below, while position still refers to the enclosing group.
    bool over = MouseOver(position);
    // Shifts the origin so that the scrolled-to point lands on the clip's corner: clip at 50,
    // scroll 30 and view start 0 give origin 20, and an item at 30 appears at 50.
    c.groups.push_back({{abs.x - scrollPos.x - viewRect.x, abs.y - scrollPos.y - viewRect.y},
                        Intersect(c.groups.back().clipPx, ToPixels(abs))});
    c.scrolls.push_back({clip, id, scrollable && over});
    return scrollPos;
}

void EndScrollView() {
    auto& c = Ctx();
    if (c.scrolls.empty()) return;
    ScrollFrame frame = c.scrolls.back();
    c.scrolls.pop_back();
    // Removes the group pushed by BeginScrollView, so groups opened inside the view must be closed
    // before this call.
    EndGroup();
    // The wheel goes to the innermost view under the pointer: views nested
    // inside this one end first and use the event before it gets here.
    if (frame.wheelOver && c.event.type == EventType::ScrollWheel) {
        // The contents are already laid out by now, so the steps wait for this view's next
        // BeginScrollView, which finds them by the id and erases them.
        pendingWheel()[frame.id] = {c.event.delta.x, c.event.delta.y};
        UseEvent();
    }
}

}  // namespace gui
