// Boxes, labels, buttons, toggles, sliders and scroll views.

#include <algorithm>
#include <cmath>
#include <map>

#include "platform/sdl/gui_context.h"

namespace platform::gui {
using namespace platform::sdl;

namespace {
const GuiStyle& styleOf(const Style& s) {
    return s ? *s : *FallbackStyle();
}

// While another control holds the mouse, nothing else reports hover, so dragging a slider across a
// button does not light the button up.
bool hovering(int id, Rect r) {
    int hot = HotControl();
    return (hot == 0 || hot == id) && MouseOver(r);
}

// Press on mouse down inside, report on release inside (the press and release
// are used). Space on the focused control also presses.
bool pressBehaviour(int id, Rect r) {
    const auto& e = CurrentEvent();
    switch (e.type) {
    case EventType::MouseDown:
        // A disabled control ignores the press and leaves the event unused. The hot control set
        // here ties the later drag and release to this id, even if the pointer leaves r.
        if (e.button == 0 && GetEnabled() && MouseOver(r)) {
            SetHotControl(id);
            UseEvent();
        }
        return false;
    case EventType::MouseDrag:
        if (HotControl() == id) UseEvent();
        return false;
    case EventType::MouseUp:
        // Only the control that took the press reacts to the release. Capture is dropped before
        // the hit test, so pressing inside, dragging out and releasing returns false but still
        // frees the mouse.
        if (HotControl() != id) return false;
        SetHotControl(0);
        UseEvent();
        return MouseOver(r);
    case EventType::KeyDown:
        if (KeyboardControl() == id && e.key == Key::Space && GetEnabled()) {
            UseEvent();
            return true;
        }
        return false;
    default:
        return false;
    }
}
}  // namespace

void Box(Rect r, const std::string& text, const Style& style) {
    GetControlId(FocusType::Passive);
    DrawStyle(r, text, style, false, false, false, false);
}

void Label(Rect r, const std::string& text, const Style& style) {
    DrawStyle(r, text, style, false, false, false, false);
}

bool Button(Rect r, const std::string& text, const Style& style) {
    // The id is taken in every pass, before the event is looked at, because a press and its
    // release arrive in different passes and are matched by comparing this id with the hot
    // control.
    int id = GetControlId(FocusType::Passive);
    bool pressed = pressBehaviour(id, r);
    if (IsRepaint())
        DrawStyle(r, text, style, GetEnabled() && hovering(id, r), HotControl() == id, false,
                  KeyboardControl() == id);
    return pressed;
}

// Returns true on the press and again in each later pass while the button is hot and the pointer
// is over it. The repeat rate therefore follows the number of passes, not elapsed time.
bool RepeatButton(Rect r, const std::string& text, const Style& style) {
    int id = GetControlId(FocusType::Passive);
    const auto& e = CurrentEvent();
    bool held = false;
    if (e.type == EventType::MouseDown && e.button == 0 && GetEnabled() && MouseOver(r)) {
        SetHotControl(id);
        UseEvent();
        held = true;
    } else if (HotControl() == id) {
        if (e.type == EventType::MouseUp) {
            SetHotControl(0);
            UseEvent();
        } else {
            if (e.type == EventType::MouseDrag) UseEvent();
            held = MouseOver(r);
        }
    }
    if (IsRepaint()) DrawStyle(r, text, style, hovering(id, r), HotControl() == id, false, false);
    return held;
}

// Keeps no state of its own: a completed press returns the flipped value, which the caller must
// store and pass back. That pass draws nothing, so the new state shows at the next repaint.
bool Toggle(Rect r, bool value, const std::string& text, const Style& style) {
    int id = GetControlId(FocusType::Passive);
    if (pressBehaviour(id, r)) value = !value;
    if (!IsRepaint()) return value;
    const GuiStyle& s = styleOf(style);
    bool hover = hovering(id, r), active = HotControl() == id;
    const StyleState& state = PickState(s, hover, active, value, false);
    // The indicator sits in the left padding, centred vertically; the text
    // keeps the style's padding.
    float side = std::min(r.height - 4, std::max(10.0f, s.padding.left - 10));
    // With height 24 and left padding 28, side is min(20, max(10, 18)) = 18. The box then starts 4
    // units in and 3 down, and ends at 22, 6 units before the text.
    Rect box{r.x + 4, r.y + (r.height - side) * 0.5f, side, side};
    DrawBackground(box, s, state);
    if (value) {
        float inset = std::round(side * 0.28f);
        Rect mark{box.x + inset, box.y + inset, side - 2 * inset, side - 2 * inset};
        DrawCommand cmd;
        cmd.rect = ToPixels(ToAbs(mark));
        cmd.color = state.textColor;
        // Draw commands are in pixels while style radii are in GUI units, hence the scale. A style
        // radius of 6 with an inset of 5 gives 3.5, or 7 at scale 2; the max stops a large inset
        // from making it negative.
        cmd.radius = std::max(0.0f, state.radius - inset * 0.5f) * Ctx().matrix.scale;
        Record(cmd);
    }
    DrawText(r, text, s, state.textColor);
    return value;
}

namespace {
// Both slider directions share this code. The thumb's length is taken off the track first, so its
// centre can follow the pointer while the thumb stays inside r at both ends.
float slider(Rect r, float value, float lo, float hi, const Style& sliderStyle,
             const Style& thumbStyle, bool horizontal) {
    int id = GetControlId(FocusType::Passive);
    const GuiStyle& track = styleOf(sliderStyle);
    const GuiStyle& thumb = styleOf(thumbStyle);
    float across = horizontal ? r.height : r.width;
    float thumbLen = horizontal ? (thumb.fixedWidth > 0 ? thumb.fixedWidth : across)
                                : (thumb.fixedHeight > 0 ? thumb.fixedHeight : across);
    float length = (horizontal ? r.width : r.height) - thumbLen;
    auto fromPointer = [&] {
        Vec2 m = MousePosition();
        float pos = horizontal ? m.x - r.x - thumbLen * 0.5f : m.y - r.y - thumbLen * 0.5f;
        // A horizontal track 200 wide with a 20 wide thumb has length 180; a pointer 100 in gives
        // pos 90 and t 0.5. With no travel left t is 0, which avoids dividing by zero and yields
        // lo, or hi after the vertical flip.
        float t = length > 0 ? std::clamp(pos / length, 0.0f, 1.0f) : 0.0f;
        if (!horizontal) t = 1 - t;  // the top of a vertical slider is its maximum
        return lo + t * (hi - lo);
    };
    const auto& e = CurrentEvent();
    if (e.type == EventType::MouseDown && e.button == 0 && GetEnabled() && MouseOver(r)) {
        SetHotControl(id);
        Ctx().mouseClaimed = true;
        // The value jumps to the pointer on the press itself, as no offset within the thumb is
        // kept, unlike in scrollbar().
        value = fromPointer();
        UseEvent();
    } else if (HotControl() == id && e.type == EventType::MouseDrag) {
        value = fromPointer();
        UseEvent();
    } else if (HotControl() == id && e.type == EventType::MouseUp) {
        SetHotControl(0);
        UseEvent();
    }
    if (!IsRepaint()) return value;
    bool hover = hovering(id, r), active = HotControl() == id;
    // Only the drawn position is clamped; a value outside the range is returned as given until the
    // pointer changes it. Reversed limits work too: lo 10, hi 0 and value 2.5 give t 0.75.
    float t = hi != lo ? std::clamp((value - lo) / (hi - lo), 0.0f, 1.0f) : 0.0f;
    DrawBackground(r, track, PickState(track, hover, active, false, false));
    float thumbAcross = horizontal ? (thumb.fixedHeight > 0 ? thumb.fixedHeight : across)
                                   : (thumb.fixedWidth > 0 ? thumb.fixedWidth : across);
    Rect th = horizontal ? Rect{r.x + t * length, r.y + (r.height - thumbAcross) * 0.5f, thumbLen,
                                thumbAcross}
                         : Rect{r.x + (r.width - thumbAcross) * 0.5f, r.y + (1 - t) * length,
                                thumbAcross, thumbLen};
    // The "on" state of the track fills the part up to the thumb.
    if (track.onNormal.background && track.onNormal.background != track.normal.background) {
        // The fill ends under the middle of the thumb, which is drawn afterwards and covers the
        // edge. A vertical slider fills from there down to the bottom, where its minimum lies.
        Rect filled = horizontal ? Rect{r.x, r.y, th.x + thumbLen * 0.5f - r.x, r.height}
                                 : Rect{r.x, th.y + thumbLen * 0.5f, r.width,
                                        r.yMax() - th.y - thumbLen * 0.5f};
        DrawBackground(filled, track, track.onNormal);
    }
    DrawBackground(th, thumb, PickState(thumb, hover, active, false, false));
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

// Returns the new scroll offset, clamped to 0..range even when no event arrived. For length 200,
// visible 200 and total 1000, the thumb is 40 long, range is 800 and track 160, so value 400 puts
// the thumb at 80.
float scrollbar(Rect r, float value, float visible, float total, bool vertical) {
    int id = GetControlId(FocusType::Passive);
    Skin skin = GetSkin();
    Style bar = skin->Find(vertical ? "verticalScrollbar" : "horizontalScrollbar");
    Style thumb = skin->Find(vertical ? "verticalScrollbarThumb" : "horizontalScrollbarThumb");
    float length = vertical ? r.height : r.width;
    float range = std::max(0.0f, total - visible);
    float thumbLen = std::clamp(length * visible / std::max(total, 1.0f), 20.0f, length);
    float track = length - thumbLen;
    float thumbPos = range > 0 ? value / range * track : 0;
    Rect th = vertical ? Rect{r.x, r.y + thumbPos, r.width, thumbLen}
                       : Rect{r.x + thumbPos, r.y, thumbLen, r.height};
    // One variable serves all scroll bars, since only one control can be hot at a time. It is
    // written on the press and read only while that bar is dragged.
    static float grab = 0;
    Vec2 m = MousePosition();
    float along = vertical ? m.y - r.y : m.x - r.x;
    const auto& e = CurrentEvent();
    if (e.type == EventType::MouseDown && e.button == 0 && MouseOver(r)) {
        if (th.contains(m)) {
            SetHotControl(id);
            Ctx().mouseClaimed = true;
            grab = along - thumbPos;
        } else {
            // A page step does not capture the mouse, so holding the button does not repeat it.
            // Stepping past either end is cut off by the clamp in the return.
            value += along < thumbPos ? -visible : visible;  // page towards the pointer
        }
        UseEvent();
    } else if (HotControl() == id && e.type == EventType::MouseDrag) {
        // Inverts the thumbPos formula. Taking off the grab offset keeps the thumb from jumping:
        // with track 160 and range 800, along 120 and grab 20 give 500.
        value = track > 0 ? (along - grab) / track * range : 0;
        UseEvent();
    } else if (HotControl() == id && e.type == EventType::MouseUp) {
        SetHotControl(0);
        UseEvent();
    }
    if (IsRepaint()) {
        DrawStyle(r, "", bar, false, false, false, false);
        DrawStyle(th, "", thumb, hovering(id, th), HotControl() == id, false, false);
    }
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

// Returns the offset used in this pass; the caller must store it and hand it in next time. Each
// call needs a matching EndScrollView() to remove the group and scroll frame pushed here.
Vec2 BeginScrollView(Rect position, Vec2 scrollPos, Rect viewRect) {
    int id = GetControlId(FocusType::Passive);
    Skin skin = GetSkin();
    float barW = std::max(1.0f, skin->Find("verticalScrollbar")->fixedWidth);
    float barH = std::max(1.0f, skin->Find("horizontalScrollbar")->fixedHeight);
    bool needV = viewRect.height > position.height;
    bool needH = viewRect.width > position.width - (needV ? barW : 0);
    // Each bar takes room from the other direction. With a 100 by 100 position, 16 unit bars and
    // 110 by 95 content, the width needs a bar, which leaves 84 of height, so the vertical bar is
    // needed too.
    if (needH && !needV) needV = viewRect.height > position.height - barH;
    Rect clip{position.x, position.y, position.width - (needV ? barW : 0),
              position.height - (needH ? barH : 0)};
    float maxX = std::max(0.0f, viewRect.width - clip.width),
          maxY = std::max(0.0f, viewRect.height - clip.height);
    if (auto it = pendingWheel().find(id); it != pendingWheel().end()) {
        Vec2 steps = it->second;
        pendingWheel().erase(it);
        // A view that cannot move vertically turns the ordinary wheel into sideways scrolling.
        if (maxY > 0)
            scrollPos.y += steps.y * kWheelStep;
        else
            scrollPos.x += steps.y * kWheelStep;
        scrollPos.x += steps.x * kWheelStep;
    }
    // Clamping before the bars run keeps their thumbs on the track, also when the content has
    // shrunk since the offset was stored.
    scrollPos.x = std::clamp(scrollPos.x, 0.0f, maxX);
    scrollPos.y = std::clamp(scrollPos.y, 0.0f, maxY);
    if (needV)
        scrollPos.y = scrollbar({clip.xMax(), position.y, barW, clip.height}, scrollPos.y,
                                clip.height, viewRect.height, true);
    if (needH)
        scrollPos.x = scrollbar({position.x, clip.yMax(), clip.width, barH}, scrollPos.x,
                                clip.width, viewRect.width, false);
    auto& c = Ctx();
    // The clip and the pointer test use the enclosing group's coordinates, so both are worked out
    // before the new group is pushed.
    Rect abs = ToAbs(clip);
    bool scrollable = maxX > 0 || maxY > 0;
    bool over = MouseOver(position);
    // The origin is shifted so that the content point viewRect + scrollPos lands on the clip's
    // corner: with abs.y 60, scrollPos.y 30 and viewRect.y 0, content at y 30 appears at 60.
    // Intersecting with the parent's clip keeps nested views inside it.
    c.groups.push_back({{abs.x - scrollPos.x - viewRect.x, abs.y - scrollPos.y - viewRect.y},
                        Intersect(c.groups.back().clipPx, ToPixels(abs))});
    c.scrolls.push_back({clip, id, scrollable && over});
    return scrollPos;
}

void EndScrollView() {
    auto& c = Ctx();
    // An unmatched call returns before EndGroup(), so it cannot remove a group that belongs to
    // someone else.
    if (c.scrolls.empty()) return;
    ScrollFrame frame = c.scrolls.back();
    c.scrolls.pop_back();
    EndGroup();
    // The wheel goes to the innermost view under the pointer: views nested
    // inside this one end first and use the event before it gets here.
    if (frame.wheelOver && c.event.type == EventType::ScrollWheel) {
        // The content was already laid out with the old offset, so the steps wait for the next
        // pass. Assigning loses nothing, because BeginScrollView() took any earlier entry for this
        // id in this same pass.
        pendingWheel()[frame.id] = {c.event.delta.x, c.event.delta.y};
        UseEvent();
    }
}

}  // namespace platform::gui
