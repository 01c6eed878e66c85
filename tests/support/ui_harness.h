#pragma once
// Test support: a virtual-time scene, the offscreen SDL host and helpers that
// push synthetic SDL events (mouse, keys, typed text, fingers) before a frame.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/scene.h"
#include "ui/gui/gui.h"
#include "ui/gui/gui_context.h"
#include "ui/screen_runner.h"

namespace uitest {

// Forgets every piece of process-wide toolkit state.
void ResetToolkitState();

class Harness {
public:
    // `window`: a real window on the display SDL's video driver reaches,
    // instead of the offscreen renderer.
    explicit Harness(int width = 800, int height = 600, float dpi = 0, bool window = false);
    ~Harness();

    // The screen drawn on every GUI pass.
    std::function<void(platform::Rect)> screen;
    // Or a screen that keeps its own GUI scale: its work on every frame
    // (before the passes) and its GUI function. Set before the first frame.
    std::function<void()> scaledFrame;
    std::function<void()> scaledGui;

    // Advances virtual time by dt and runs one frame (its events, Layout, Repaint).
    void Frame(double dt = 1.0 / 24);
    void Frames(int n, double dt = 1.0 / 24) {
        for (int i = 0; i < n; ++i)
            Frame(dt);
    }

    // Synthetic input, delivered by the next Frame().
    void MouseDown(float x, float y);
    void MouseUp(float x, float y);
    void MouseMove(float x, float y, bool leftHeld);
    void Wheel(float x, float y, int notches);
    void KeyDown(int sdlKey, int mods = 0);
    void KeyUp(int sdlKey, int mods = 0);
    void Text(const std::string& utf8);
    // Click = down in one frame, up in the next.
    void Click(float x, float y);

    // Commands recorded by the last Repaint.
    const std::vector<gui::detail::DrawCommand>& DrawList() const;
    platform::GuiHost& Host() { return *host; }
    ScreenRunner& Runner() { return *runner; }
    platform::Scene& Scene() { return scene; }
    // Writes the window's picture as a PNG in the snapshot folder (after
    // ExpectSameAsWhole(name)); returns its path.
    std::string SavePng(const std::string& name);
    // The commands last presented drawn whole, in one go, on a fresh
    // offscreen host of the window's size: what a full redraw shows.
    platform::Picture DrawnWhole();
    // Fails the test unless the window's picture, built frame by frame from
    // the rectangles that changed, is pixel for pixel a full redraw of the
    // same frame. Pictures of a failure are written as `name`-partial.png
    // and `name`-whole.png. Only for software renderers (the offscreen one).
    void ExpectSameAsWhole(const std::string& name);

private:
    platform::Scene scene{platform::Scene::Clock::Virtual};
    std::unique_ptr<platform::GuiHost> host;
    std::unique_ptr<platform::GuiHost> wholeHost;  // made for DrawnWhole()
    std::unique_ptr<ScreenRunner> runner;
    bool scaledRunner = false;
};

// Output folder for PNG snapshots (in the build tree).
std::string SnapshotDir();

}  // namespace uitest
