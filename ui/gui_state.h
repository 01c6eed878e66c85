#pragma once
// Process-wide state the toolkit shares with the main window: the screen
// rectangle in GUI units, the skin stack, the GUI group stack, the layout
// cache counters and the one-pass UI trace switch. GUI thread only.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ui/gui/gui.h"

class GuiState {
public:
    // The whole screen in GUI units, set at the start of each GUI pass.
    static platform::Rect screenRect;
    // Screen size in pixels and density, set by the window every frame.
    static platform::Vec2 screenPixels;
    static float screenDpi;
    // The window's renderer, as its host names it.
    static std::string rendererName;

    static int boundingRectCacheHits;
    static int boundingRectCacheMisses;
    static bool uiDebugEnabled;
    static std::string renderLast;

    // Screen width and height in GUI units: pixels / GUI scale, truncated.
    static int ScreenWidth();
    static int ScreenHeight();

    static void pushSkin(platform::Skin skin);
    static platform::Skin popSkin();

    // A platform group at rect; GetCurrentGUIGroup() then holds its absolute position.
    static void BeginGUIGroup(platform::Rect rect);
    static void EndGUIGroup();
    static platform::Rect GetCurrentGUIGroup();
    // Resets the group stack to the whole screen (start of a GUI pass).
    static void ResetGUIGroups();

    // The scene's fixed-step time and last frame duration (0 without a scene).
    static double FixedTime();
    static double Time();
    static double DeltaTime();
    // Frames run so far (0 without a scene).
    static std::int64_t FrameCount();

    // Logs `line` while UI tracing is on.
    static void Trace(std::string_view line);

private:
    static std::vector<platform::Skin> skins;
    static platform::Rect currGuiGroupRect;
    static std::vector<platform::Rect> guiGroupRects;
};
