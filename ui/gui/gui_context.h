#pragma once
// Internal state of the immediate-mode GUI: the current pass, the group and
// clip stack, control ids, windows and the recorded draw commands.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ui/gui/gui.h"

namespace gui::detail {

using platform::DrawCommand;
using platform::GuiSkin;
using platform::GuiStyle;
using platform::Key;
using platform::RectOffset;
using platform::StyleState;
using platform::TextAnchor;

struct GroupFrame {
    Vec2 origin;  // absolute GUI position of the group's top-left corner
    Rect clipPx;  // visible area in pixels
};

struct WindowEntry {
    int id = 0;
    Rect absRect;
    std::function<void(int)> contents;
    Style style;
    bool modal = false;
    GuiTransform matrix;
    int depth = 0;
    Skin skin;
    Color color;
};

struct ScrollFrame {
    Rect clipLocal;
    int id = 0;
    bool wheelOver = false;  // scrollable and under the pointer
};

// A control Tab can move the keyboard focus to.
struct Focusable {
    int id = 0;
    bool inWindow = false;
    bool pressable = false;  // Space and Return press it
};

struct GuiContext {
    GuiEvent event;
    Vec2 screenPx;
    Color color;
    int depth = 0;
    int layer = 0;
    bool enabled = true;
    GuiTransform matrix;
    Skin skin;
    std::vector<GroupFrame> groups;
    std::vector<ScrollFrame> scrolls;

    std::vector<std::uint32_t> idStack;   // seeds; the last is the current scope
    std::map<std::uint32_t, int> idUses;  // ids handed out this pass, and how often
    int hotControl = 0;
    int keyboardControl = 0;
    std::string nextControlName;
    std::map<int, std::string> namedIds;
    bool textFieldFocused = false;  // a focused text field was drawn this frame
    // A widget that drags by itself (scroll bar, slider, text selection) took
    // the mouse press: the mouse then stands in for no finger.
    bool mouseClaimed = false;

    std::vector<WindowEntry> windows;        // submitted in this pass
    std::vector<WindowEntry> layoutWindows;  // submitted in the last Layout pass
    std::vector<Rect> blockRectsPx;          // windows of the last pass, which take the pointer
    bool blockAll = false;                   // a modal window was shown in the last pass
    bool inWindow = false;

    std::vector<Focusable> focusables;      // this pass, in drawing order
    std::vector<Focusable> lastFocusables;  // those of the last repaint

    std::vector<DrawCommand> drawList;
};

GuiContext& Ctx();

// Pass control for the host.
void BeginPass(const GuiEvent& event, Vec2 screenPx);
void EndPass();

// Helpers shared by the widget files.
Vec2 ToAbs(Vec2 local);
Rect ToAbs(Rect local);
Rect ToPixels(Rect abs);
bool PointerBlocked();
// Pointer inside r (local coordinates) and inside the visible clip area.
bool MouseOver(Rect r);
bool IsRepaint();
void Record(DrawCommand cmd);
const StyleState& PickState(const GuiStyle& s, WidgetState state);
void DrawBackground(Rect local, const GuiStyle& style, const StyleState& state);
// Text laid out in the content area (r less padding) of the style.
void DrawText(Rect local, const std::string& text, const GuiStyle& style, Color textColor);
// Lines of `text` broken at line feeds and, when width > 0, at spaces so
// that each fits in `width` (a word longer than the width stands alone).
std::vector<std::string> WrapText(const std::string& text, float width, int px, bool bold);
// `text` if it fits `width`, else cut by whole characters and ended with "…".
std::string FitWithEllipsis(const std::string& text, float width, int px, bool bold);
Style FallbackStyle();
// Offers the control to Tab's focus order of this pass (enabled controls only).
void RegisterFocusable(int id, bool pressable);
// Draws the keyboard focus ring around r (local), on the repaint event.
void DrawFocusRing(Rect r);
// Tab or Shift+Tab not used by a control: the focus moves to the next or
// previous control of the pass (those of the windows when one is modal).
void HandleFocusKeys();
Rect Intersect(Rect a, Rect b);

}  // namespace gui::detail
