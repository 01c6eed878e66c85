#pragma once
// The window the interface lives in (or an offscreen surface): its input as
// events, its text metrics, and the drawing commands it rasterises. The
// immediate-mode toolkit (ui/gui) sits on this; an adapter (platform/sdl)
// implements it. Main thread only.

#include <memory>
#include <string>
#include <vector>

#include "platform/geometry.h"
#include "platform/image.h"
#include "platform/input.h"

namespace platform {

enum class EventType {
    MouseDown,
    MouseUp,
    MouseMove,
    MouseDrag,
    KeyDown,
    KeyUp,
    ScrollWheel,
    Repaint,
    Layout,
    Used,
    Ignore
};

struct GuiEvent {
    EventType type = EventType::Ignore;
    Vec2 pixelPosition;  // pointer in screen pixels, y from the top
    Vec2 delta;          // drag movement (pixels) or wheel steps (positive y scrolls down)
    int button = 0;      // 0 left, 1 right, 2 middle
    Key key = Key::None;
    std::string text;     // typed text (a KeyDown carrying characters)
    bool repeat = false;  // a KeyDown from the key's auto-repeat
    bool shift = false, ctrl = false, alt = false;
    bool operator==(const GuiEvent&) const = default;
};

// One drawing operation, in pixels, clipped to `clip`.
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
    bool operator==(const DrawCommand&) const = default;
};

namespace text {
// Overrides the font file ("" = $QUORVANE_FONT or DejaVu Sans).
void SetFontPath(const std::string& path);
// Width and line height of `text` in one line at `px` pixels.
Vec2 Measure(const std::string& text, int px, bool bold);
float LineHeight(int px, bool bold);
// Lines of `text` broken at line feeds and, when width > 0, at spaces so
// that each fits in `width` (a word longer than the width stands alone).
std::vector<std::string> Wrap(const std::string& text, float width, int px, bool bold);
}  // namespace text

namespace clipboard {
// The system clipboard while a window is open, else one kept in the process.
std::string Text();
void SetText(const std::string& text);
}  // namespace clipboard

struct GuiHostOptions {
    std::string title = "Quorvane";
    int width = 1280;
    int height = 800;
    bool offscreen = false;  // software renderer on a surface, no window, no display
    std::string fontPath;    // "" = $QUORVANE_FONT or DejaVu Sans
    float dpi = 0;           // the density reported offscreen (0 = 96)
};

class GuiHost {
public:
    virtual ~GuiHost() = default;
    // The input that arrived since the last call, as pointer, key, text and
    // wheel events in order; also publishes this frame's touches and keys
    // (platform/input.h).
    virtual std::vector<GuiEvent> PollEvents() = 0;
    // Where the pointer is (pixels, y from the top), also between presses.
    virtual Vec2 PointerPixels() const = 0;
    // A control that drags by itself took the left button's press: the
    // mouse stops standing in for a finger until the button goes up.
    virtual void ReleaseMouseFinger() = 0;
    // Typed text arrives only while on (a text field has the focus).
    virtual void SetTextInput(bool on) = 0;
    // The window's picture was lost or resized since the last call, so the
    // next frame must be drawn whole even if its commands did not change.
    virtual bool TakeRedrawRequest() = 0;
    // Redraws the window's picture inside `regions` (whole pixels) and shows
    // it: each region is cleared and every command reaching into it is drawn
    // again, clipped to it; the picture outside the regions is kept. The
    // commands are in drawing order (the first is drawn first). Returns how
    // many commands were drawn (a command is counted once per region).
    virtual int Present(const std::vector<DrawCommand>& commands,
                        const std::vector<Rect>& regions) = 0;
    // The window's picture as last presented (null when there is none).
    virtual Picture Capture() = 0;
    // Screen size in pixels and the display density (dots per inch).
    virtual Vec2 PixelSize() const = 0;
    virtual float Dpi() const = 0;
    virtual bool Offscreen() const = 0;
    // The renderer drawing the window ("software", "opengl", ...).
    virtual std::string RendererName() const { return ""; }
    // The window's close button was pressed.
    virtual bool CloseRequested() const = 0;
    // Writes the last presented frame as a PNG; "" or the reason.
    virtual std::string SaveScreenshot(const std::string& path) = 0;
    // Resizes the window or the offscreen surface (pixels).
    virtual void Resize(int width, int height) = 0;
};

struct GuiHostResult {
    std::unique_ptr<GuiHost> host;  // null on failure
    std::string error;
};
// Opens a resizable high-DPI window, or the offscreen renderer. Installs the
// system clipboard as the process's clipboard handler.
GuiHostResult CreateGuiHost(const GuiHostOptions& options);
// Whether a display is reachable (a window can be opened).
bool DisplayAvailable();

}  // namespace platform
