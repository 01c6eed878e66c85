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
    // One frame: input passes, Layout and Repaint.
    void Frame();
    int FramesDrawn() const { return frames; }
    gui::FrameRunner& Gui() { return runner; }

private:
    void pass();

    platform::GuiHost& host;
    gui::FrameRunner runner;
    std::function<void(platform::Rect)> onGui;
    float lastPixelWidth = -1;
    int frames = 0;
};

// A screen for the regular player until its own screens exist.
void DrawPlaceholderScreen(platform::Rect screen);
