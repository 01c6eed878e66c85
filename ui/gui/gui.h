#pragma once
// The immediate-mode GUI toolkit: the current event, control ids (hashed
// from labels, with an id stack) and hot and keyboard controls, widgets,
// scroll views, groups, windows, picture drawing, GUI colour, depth and
// transform, skins loaded from JSON, and the frame runner that turns a
// window's input into passes and presents what Repaint recorded.
//
// Event model: the runner calls the screen's GUI function once per input
// event (mouse down/up/drag, key down/up, scroll wheel), then once for
// Layout and once for Repaint each frame. Only Repaint draws. A widget that
// handles an event uses it (the event type becomes Used). Main thread only.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/gui_host.h"
#include "platform/gui_style.h"

namespace gui {

using platform::Color;
using platform::EventType;
using platform::GuiEvent;
using platform::Picture;
using platform::Rect;
using platform::Skin;
using platform::Style;
using platform::Vec2;

struct SkinLoadResult {
    Skin skin;          // null on failure
    std::string error;  // "" on success
};
// Parses a skin from JSON text. Pictures named in it are resource names.
SkinLoadResult ParseSkin(const std::string& name, const std::string& jsonText);
// Loads the built-in skin "skins/<name>" (cached after the first load).
SkinLoadResult LoadSkin(const std::string& name);

enum class ScaleMode { StretchToFill, ScaleAndCrop, ScaleToFit };

// A uniform scale followed by a translation, from GUI units to pixels.
struct GuiTransform {
    float scale = 1;
    Vec2 translate;
    bool operator==(const GuiTransform&) const = default;
};

enum class FocusType { Passive, Keyboard };

// How a control looks this pass: which of the style's states it draws in.
struct WidgetState {
    bool hovered = false;
    bool active = false;  // held by the pointer
    bool on = false;      // a toggle that is on
    bool focused = false;
};

// ---- the current event and drawing state --------------------------------
const GuiEvent& CurrentEvent();
EventType CurrentEventType();
void UseEvent();
bool IsPointerEvent();  // MouseDown, MouseUp or MouseDrag
bool IsKeyEvent();      // KeyDown or KeyUp
// Pointer in the current group's coordinates (GUI units).
Vec2 MousePosition();
// A text field held the keyboard focus in the last frame (keys are text then).
bool TextInputActive();
// The keyboard focus is on a button or toggle, which takes Return itself.
bool FocusOnPressable();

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
// Ids are hashed from a label within the id stack (PushId/PopId), so a
// control keeps its id when others come and go before it. In a label, text
// from "##" on only makes the id ("Play##mood3"); from "###" on it is the
// whole id ("Stop###transport" and "Play###transport" are one control).
// A second control with the same label in one scope gets an id of its own.
int GetId(const std::string& label);
// An id for a control without a label: the next one of this scope (or the
// name set by SetNextControlName).
int GetControlId(FocusType focus);
void PushId(const std::string& label);
void PushId(int number);
void PopId();
int HotControl();
void SetHotControl(int id);
int KeyboardControl();
void SetKeyboardControl(int id);
void SetNextControlName(const std::string& name);
void FocusControl(const std::string& name);
std::string GetNameOfFocusedControl();
// The part of a label that is shown (before "##").
std::string VisibleLabel(const std::string& label);

// One behaviour for every pressable control: pointer press, hold, release
// and drag, hovering, and the keyboard. Rectangle in the current group.
enum PressFlags : unsigned {
    PressOnRelease = 0,         // pressed = released inside after a press inside
    PressRepeat = 1u << 0,      // pressed on the press and on every event while held inside
    PressWithSpace = 1u << 1,   // Space on the focused control presses too
    PressClaimsMouse = 1u << 2  // the control drags by itself: the mouse is no finger then
};
struct PressResult {
    bool pressed = false;
    bool hovered = false;  // under the pointer and no other control holds it
    bool held = false;     // this control holds the pointer
};
PressResult PressBehaviour(int id, Rect r, unsigned flags = PressOnRelease);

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
void DrawStyle(Rect r, const std::string& text, const Style& style, WidgetState state = {});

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

// ---- frames -----------------------------------------------------------------

struct FrameStats {
    int passes = 0;           // GUI passes of the last frame (input events + Layout + Repaint)
    int drawCommands = 0;     // commands recorded by the last Repaint
    bool rasterised = false;  // the last frame was drawn and presented
    // What the last frame redrew: the rectangles (pixels), their area and
    // the commands drawn into them (none when nothing changed).
    std::vector<Rect> regions;
    double regionPixels = 0;
    int commandsRasterised = 0;
    std::int64_t framesRasterised = 0;  // since the runner was made
    std::int64_t framesResting = 0;     // frames that ran no pass (the screen stood still)
    std::int64_t regionsTotal = 0;      // regions redrawn since the runner was made
    double regionPixelsTotal = 0;       // and their area
};

// Runs a screen's GUI function in the passes of one window, frame by frame.
// The window keeps its picture: a frame redraws only the rectangles where
// its recorded commands differ from those last presented, and a frame whose
// commands equal them is not drawn at all. Once the screen has stood still
// for a second with no input and no finger down, the passes run on every
// fourth frame only (input, a finger or a redraw request brings the full
// rate back at once).
class FrameRunner {
public:
    explicit FrameRunner(platform::GuiHost& window) : host(window) {}
    // One frame: one pass per input event, then Layout and Repaint; then,
    // when rasterising and something changed, redraws the changed
    // rectangles and presents the picture.
    void Frame(const std::function<void()>& onGui);
    // Off: Repaint records commands but nothing is rasterised (measuring the toolkit).
    void SetRasterise(bool on) { rasterise = on; }
    // The next frame runs its passes and is drawn whole even if nothing changed.
    void Invalidate() { mustDraw = true; }
    FrameStats Stats() const { return stats; }
    // The commands last presented, in drawing order.
    const std::vector<platform::DrawCommand>& Presented() const { return presented; }
    platform::GuiHost& Host() { return host; }

    // Frames without a change before the passes slow down, and the slowed
    // rate: a pass every kRestingStride frames.
    static constexpr int kStillFramesBeforeResting = 24;
    static constexpr int kRestingStride = 4;

private:
    void runPass(const GuiEvent& e, const std::function<void()>& onGui);
    bool rests(bool quiet);
    void present(std::vector<platform::DrawCommand> frame);

    platform::GuiHost& host;
    bool rasterise = true;
    bool mustDraw = true;  // the first frame is always drawn
    int stillFrames = 0;   // frames in a row whose commands did not change
    int restedFrames = 0;  // frames skipped since the last pass while resting
    Vec2 lastPointer;
    Vec2 presentedSize;                                      // pixels of the picture last presented
    std::vector<platform::DrawCommand> presented;            // as last presented, in drawing order
    std::vector<platform::DrawCommand> presentedAsRecorded;  // the same in recorded order
    FrameStats stats;
};

}  // namespace gui
