/*
 * Opens a GUI host, picks the one screen to run on it and, when asked, saves a screenshot. The
 * caller drives Frame() until QuitRequested() or the end of its run, then calls Finish(), which
 * writes a screenshot still pending. Two flags record the outcome of the write, so Finish()
 * neither repeats a successful one nor retries a failed one.
 */
#include "ui/interface_session.h"

#include <algorithm>
#include <cstdio>

#include "platform/log.h"
#include "ui/screen_runner.h"
#include "ui/ui_gallery.h"

std::unique_ptr<InterfaceSession> InterfaceSession::Open(const InterfaceOptions& options) {
    platform::GuiHostOptions hostOptions;
    hostOptions.width = options.width;
    hostOptions.height = options.height;
    hostOptions.offscreen = options.screenshot.has_value() || !platform::DisplayAvailable();
    if (hostOptions.offscreen && !options.screenshot)
        platform::Log("Interface: no display; drawing offscreen");
    auto made = platform::CreateGuiHost(hostOptions);
    if (!made.host) {
        platform::Log("Interface: could not open the interface: " + made.error);
        return nullptr;
    }
    // The constructor is private, so std::make_unique could not call it.
    return std::unique_ptr<InterfaceSession>(new InterfaceSession(options, std::move(made.host)));
}

InterfaceSession::InterfaceSession(InterfaceOptions o, std::unique_ptr<platform::GuiHost> h)
    : options(std::move(o)), host(std::move(h)) {
    // The first match wins: gallery, playerGui, playerScreen, then the placeholder. playerFrame is
    // passed on only together with playerGui.
    if (options.gallery) {
        gallery = std::make_unique<UIGallery>();
        // The lambda reaches gallery through this. runner is declared after gallery and host, so
        // it is destroyed before both.
        runner = std::make_unique<ScreenRunner>(
            *host, [this](platform::Rect screen) { gallery->OnGUI(screen); });
    } else if (options.playerGui) {
        runner = std::make_unique<ScreenRunner>(*host, options.playerFrame, options.playerGui);
    } else if (options.playerScreen) {
        runner = std::make_unique<ScreenRunner>(*host, options.playerScreen);
    } else {
        runner = std::make_unique<ScreenRunner>(
            *host, [](platform::Rect screen) { DrawPlaceholderScreen(screen); });
    }
}

InterfaceSession::~InterfaceSession() {
    // What the window cost to draw, for the log and the benchmarks.
    auto stats = runner->Gui().Stats();
    // At least 1, so a run without a drawn frame does not divide by zero.
    double drawn = static_cast<double>(std::max<std::int64_t>(1, stats.framesRasterised));
    char line[200];
    std::snprintf(line, sizeof line,
                  "Interface: %d frames, %lld drawn, %.2f regions and %.0f pixels a drawn frame",
                  runner->FramesDrawn(), static_cast<long long>(stats.framesRasterised),
                  static_cast<double>(stats.regionsTotal) / drawn, stats.regionPixelsTotal / drawn);
    platform::Log(line);
}

void InterfaceSession::Frame() {
    runner->Frame();
    // A negative runForSecs asks for the screenshot right after a frame; otherwise it waits for
    // Finish().
    if (options.screenshot && options.runForSecs < 0 && !screenshotWritten) writeScreenshot();
}

bool InterfaceSession::QuitRequested() const {
    if (host->CloseRequested()) return true;
    return options.screenshot && options.runForSecs < 0 && (screenshotWritten || screenshotFailed);
}

bool InterfaceSession::Finish() {
    if (!options.screenshot || screenshotWritten || screenshotFailed) return !screenshotFailed;
    // Draws one frame if none has run yet, so that there is something to capture.
    if (runner->FramesDrawn() == 0) runner->Frame();
    return writeScreenshot();
}

bool InterfaceSession::writeScreenshot() {
    std::string error = host->SaveScreenshot(*options.screenshot);
    // An empty string means the file was written.
    if (!error.empty()) {
        platform::Log("Interface: " + error);
        screenshotFailed = true;
        return false;
    }
    platform::Log("Interface: screenshot written to " + *options.screenshot);
    screenshotWritten = true;
    return true;
}
