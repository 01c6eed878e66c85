#pragma once
// The player's interface for one run: the host (a window, or the offscreen
// renderer when asked for a screenshot or when there is no display), the
// screen it shows, and the screenshot written at the end. GUI thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ui/gui/gui.h"

class ScreenRunner;
class UIGallery;

struct InterfaceOptions {
    bool gallery = false;                   // the toolkit gallery instead of the player screen
    std::optional<std::string> screenshot;  // write the screen to this PNG
    double runForSecs = -1;                 // with a screenshot: taken at the end of the run
    int width = 1280;
    int height = 800;
    // The player screen's GUI function (unset: a placeholder card).
    std::function<void(platform::Rect)> playerScreen;
    // A player screen that keeps its own GUI scale instead: its work on
    // every frame and its GUI function (see ScreenRunner).
    std::function<void()> playerFrame;
    std::function<void()> playerGui;
};

class InterfaceSession {
public:
    // Opens the host; nothing (and a log line) when no host can be made.
    static std::unique_ptr<InterfaceSession> Open(const InterfaceOptions& options);
    ~InterfaceSession();

    // One frame of the interface (call from the frame loop).
    void Frame();
    // The window was closed, or the screenshot of the first frame is written.
    bool QuitRequested() const;
    // Writes a pending screenshot; returns false when writing failed.
    bool Finish();
    platform::GuiHost& Host() { return *host; }

private:
    InterfaceSession(InterfaceOptions options, std::unique_ptr<platform::GuiHost> host);
    bool writeScreenshot();

    InterfaceOptions options;
    std::unique_ptr<platform::GuiHost> host;
    std::unique_ptr<UIGallery> gallery;
    std::unique_ptr<ScreenRunner> runner;
    bool screenshotWritten = false;
    bool screenshotFailed = false;
};
