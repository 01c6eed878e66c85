#pragma once
// The immediate-mode GUI layer: skins of named styles, the current event,
// control ids with hot and keyboard controls, widgets, scroll views, groups,
// windows, picture drawing, GUI colour, depth and transform, and the host
// that owns the window (or the offscreen surface) and runs the passes.
//
// Event model: the host calls the screen's GUI function once per input event
// (mouse down/up/drag, key down/up, scroll wheel), then once for Layout and
// once for Repaint each frame. Only Repaint draws. A widget that handles an
// event uses it (the event type becomes Used). Main thread only.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/geometry.h"
#include "platform/image.h"
#include "platform/input.h"

namespace platform {

struct RectOffset {
    float left = 0;
    float right = 0;
    float top = 0;
    float bottom = 0;
    float horizontal() const { return left + right; }
    float vertical() const { return top + bottom; }
    bool operator==(const RectOffset&) const = default;
};

enum class TextAnchor {
    UpperLeft,
    UpperCenter,
    UpperRight,
    MiddleLeft,
    MiddleCenter,
    MiddleRight,
    LowerLeft,
    LowerCenter,
    LowerRight
};

// How one state of a style draws: a fill (colour and corner radius, or a
// picture sliced by the style's border), an outline, and the text colour.
struct StyleState {
    std::optional<Color> background;
    Picture image;
    std::optional<Color> outline;
    float radius = 0;
    Color textColor = {0.85f, 0.87f, 0.9f, 1};
};

struct GuiStyle {
    std::string name;
    RectOffset margin, padding, overflow, border;
    float fixedWidth = 0;   // 0 = not fixed
    float fixedHeight = 0;  // 0 = not fixed
    bool stretchWidth = true;
    bool stretchHeight = false;
    bool wordWrap = false;
    bool clipText = false;  // clip text to the content area instead of overflowing
    TextAnchor alignment = TextAnchor::UpperLeft;
    int fontSize = 13;
    bool bold = false;
    StyleState normal, hover, active, focused, onNormal, onHover, onActive, onFocused;
    bool isErrorStyle = false;

    // Size needed to show `text` in one line, padding included (GUI units).
    Vec2 CalcSize(const std::string& text) const;
    // Height needed to show `text` wrapped at `width`, padding included.
    float CalcHeight(const std::string& text, float width) const;
};

using Style = std::shared_ptr<const GuiStyle>;

class GuiSkin {
public:
    explicit GuiSkin(std::string name);
    const std::string& Name() const { return name; }
    // The style of that name; a missing one gives the skin's error style
    // (logged once per name).
    Style Find(const std::string& styleName) const;
    bool Has(const std::string& styleName) const;
    void Add(Style style);
    std::vector<std::string> StyleNames() const;

private:
    std::string name;
    std::map<std::string, Style> styles;
    Style errorStyle;
};

using Skin = std::shared_ptr<GuiSkin>;

struct SkinLoadResult {
    Skin skin;          // null on failure
    std::string error;  // "" on success
};
// Parses a skin from JSON text. Pictures named in it are resource names.
SkinLoadResult ParseSkin(const std::string& name, const std::string& jsonText);
// Loads the built-in skin "skins/<name>" (cached after the first load).
SkinLoadResult LoadSkin(const std::string& name);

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
};

enum class ScaleMode { StretchToFill, ScaleAndCrop, ScaleToFit };

// A uniform scale followed by a translation, from GUI units to pixels.
struct GuiTransform {
    float scale = 1;
    Vec2 translate;
    bool operator==(const GuiTransform&) const = default;
};

enum class FocusType { Passive, Keyboard };

namespace gui {

// ---- the current event and drawing state --------------------------------
const GuiEvent& CurrentEvent();
EventType CurrentEventType();
void UseEvent();
bool IsPointerEvent();  // MouseDown, MouseUp or MouseDrag
bool IsKeyEvent();      // KeyDown or KeyUp
// Pointer in the current group's coordinates (GUI units).
Vec2 MousePosition();

Color GetColor();
void SetColor(Color c);
int GetDepth();
void SetDepth(int depth);  // lower depths draw above higher ones
GuiTransform GetMatrix();
void SetMatrix(GuiTransform m);
Skin GetSkin();
void SetSkin(Skin skin);  // null restores the default skin
Skin DefaultSkin();
bool GetEnabled();
void SetEnabled(bool enabled);

// ---- control ids and focus ---------------------------------------------------
int GetControlId(FocusType focus);
int HotControl();
void SetHotControl(int id);
int KeyboardControl();
void SetKeyboardControl(int id);
void SetNextControlName(const std::string& name);
void FocusControl(const std::string& name);
std::string GetNameOfFocusedControl();

// ---- widgets (rectangles in the current group's coordinates) ---------------
void Box(Rect r, const std::string& text, const Style& style);
void Label(Rect r, const std::string& text, const Style& style);
bool Button(Rect r, const std::string& text, const Style& style);
bool RepeatButton(Rect r, const std::string& text, const Style& style);
bool Toggle(Rect r, bool value, const std::string& text, const Style& style);
std::string TextField(Rect r, const std::string& text, int maxLength, const Style& style);
std::string PasswordField(Rect r, const std::string& text, char mask, int maxLength,
                          const Style& style);
std::string TextArea(Rect r, const std::string& text, int maxLength, const Style& style);
float HorizontalSlider(Rect r, float value, float minValue, float maxValue, const Style& slider,
                       const Style& thumb);
float VerticalSlider(Rect r, float value, float minValue, float maxValue, const Style& slider,
                     const Style& thumb);
// Draws a style's background and text in one state (no input handling).
void DrawStyle(Rect r, const std::string& text, const Style& style, bool hover, bool active,
               bool on, bool focused);

// A scroll view at `position` over content `viewRect`; returns the new scroll
// position, limited to the scrollable range, after the wheel and the bars.
Vec2 BeginScrollView(Rect position, Vec2 scrollPos, Rect viewRect);
void EndScrollView();

void BeginGroup(Rect r);
void EndGroup();

// A window: `contents(id)` runs inside a group at rect. Windows draw above the
// rest of the screen and take the pointer first; a modal window blocks the
// pointer everywhere behind it.
void Window(int id, Rect r, std::function<void(int)> contents, const Style& style);
void ModalWindow(int id, Rect r, std::function<void(int)> contents, const Style& style);

// ---- pictures and shapes (Repaint only; other events ignore them) ----------
void DrawTexture(Rect r, const Picture& picture, ScaleMode mode = ScaleMode::StretchToFill,
                 float alpha = 1);
// Draws the part `source` (0..1 texture coordinates, y from the top) of the picture.
void DrawTextureWithTexCoords(Rect r, const Picture& picture, Rect source);
void FillRect(Rect r, Color c);
void DrawOutline(Rect r, Color c, float thickness = 1);
// A ring inside r, `thickness` GUI units wide, drawn clockwise from the top
// up to `cutoff` (0..1) of the circle, with `opacity`. With a picture, the
// picture textures the ring (stretched over r); otherwise the GUI colour.
void DrawRing(Rect r, const Picture& picture, float cutoff, float opacity, float thickness);

}  // namespace gui

// ---- the host ---------------------------------------------------------------

struct GuiHostOptions {
    std::string title = "Quorvane";
    int width = 1280;
    int height = 800;
    bool offscreen = false;  // software renderer on a surface, no window, no display
    std::string fontPath;    // "" = $QUORVANE_FONT or DejaVu Sans
};

struct GuiFrameStats {
    int passes = 0;        // GUI passes of the last frame (input events + Layout + Repaint)
    int drawCommands = 0;  // commands recorded by the last Repaint
};

class GuiHost {
public:
    virtual ~GuiHost() = default;
    // Runs one frame: one pass per queued input event, then Layout and Repaint;
    // then, when rasterising, draws the recorded commands and presents them.
    virtual void Frame(const std::function<void()>& onGui) = 0;
    // Screen size in pixels and the display density (dots per inch).
    virtual Vec2 PixelSize() const = 0;
    virtual float Dpi() const = 0;
    virtual bool Offscreen() const = 0;
    // The window's close button was pressed.
    virtual bool CloseRequested() const = 0;
    // Writes the last presented frame as a PNG; "" or the reason.
    virtual std::string SaveScreenshot(const std::string& path) = 0;
    // Resizes the window or the offscreen surface (pixels).
    virtual void Resize(int width, int height) = 0;
    // Off: Repaint records commands but nothing is rasterised (measuring the toolkit).
    virtual void SetRasterise(bool on) = 0;
    virtual GuiFrameStats Stats() const = 0;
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
