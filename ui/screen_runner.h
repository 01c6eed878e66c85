#pragma once
// Runs a screen's GUI function in the host's passes: keeps the screen size,
// density and GUI scale current, and gives each pass a fresh group stack.
// GUI thread only.

#include <functional>

#include "ui/gui/gui.h"

class ScreenRunner {
public:
    // `onGui` draws the screen in GUI units (0, 0, width, height).
    ScreenRunner(platform::GuiHost& host, std::function<void(platform::Rect screen)> onGui);
    // A screen that keeps its own GUI scale: `onFrame` runs every frame once
    // the screen size and density are current, before the passes; `onGui`
    // runs in each pass without scaling applied (the screen applies it).
    ScreenRunner(platform::GuiHost& host, std::function<void()> onFrame,
                 std::function<void()> onGui);
    // One frame: input passes, Layout and Repaint.
    void Frame();
    int FramesDrawn() const { return frames; }
    gui::FrameRunner& Gui() { return runner; }

private:
    void pass();

    platform::GuiHost& host;
    gui::FrameRunner runner;
    std::function<void(platform::Rect)> onGui;
    std::function<void()> onFrame;
    std::function<void()> onScaledGui;
    float lastPixelWidth = -1;
    int frames = 0;
};

// A screen for the regular player until its own screens exist.
void DrawPlaceholderScreen(platform::Rect screen);
