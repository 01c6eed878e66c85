#pragma once
// Internal state of the immediate-mode GUI: the current pass, the group and
// clip stack, control ids, windows and the recorded draw commands.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/gui.h"

namespace platform::sdl {

// One recorded drawing operation, in pixels, clipped to `clip`.
struct DrawCommand {
    enum class Kind { Fill, Outline, Image, Text, Ring };
    Kind kind = Kind::Fill;
    Rect rect;
    Rect clip;
    Color color;
    float radius = 0;     // Fill/Outline corner radius
    float thickness = 1;  // Outline and Ring width
    float cutoff = 1;     // Ring
    Picture picture;
    Rect source{0, 0, 1, 1};  // Image: texture coordinates 0..1
    std::string text;
    int fontPx = 13;
    bool bold = false;
    int depth = 0;
    int layer = 0;  // 0 = screen, 1.. = windows in submission order
};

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

    int nextId = 0;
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
const StyleState& PickState(const GuiStyle& s, bool hover, bool active, bool on, bool focused);
void DrawBackground(Rect local, const GuiStyle& style, const StyleState& state);
// Text laid out in the content area (r less padding) of the style.
void DrawText(Rect local, const std::string& text, const GuiStyle& style, Color textColor);
Style FallbackStyle();
Rect Intersect(Rect a, Rect b);

// Clipboard used by text fields: the system one when a window exists.
std::string ClipboardText();
void SetClipboard(const std::string& text);
void UseSystemClipboard(bool on);

}  // namespace platform::sdl
