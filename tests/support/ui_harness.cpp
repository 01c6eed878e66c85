/*
 * Runs a screen under test frame by frame in virtual time. Input helpers put events on SDL's
 * queue, and the next Frame() steps the scene and lets the runner take them and draw through the
 * test's callbacks. The picture built up from partial redraws can then be compared with the same
 * commands drawn whole on a second host. Toolkit state is global to the process, so it is reset
 * both before and after each harness.
 */
#include "tests/support/ui_harness.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "platform/input.h"
#include "platform/log.h"
#include "ui/dialog_manager.h"
#include "ui/double_click_tracker.h"
#include "ui/form_state_manager.h"
#include "ui/gui_scaler.h"
#include "ui/gui_state.h"
#include "ui/layout_manager.h"

namespace uitest {

// These are statics that outlive a test, so a dialog, drag or focus left by one would show up in
// the next. New global toolkit state needs a line here.
void ResetToolkitState() {
    FormStateManager::resetAll();
    DialogManager::showDialog = false;
    DialogManager::dialogName.clear();
    DialogManager::parentControl.reset();
    DialogManager::dialogCallback = nullptr;
    DialogManager::dialogSkinOverride.reset();
    LayoutManager::layoutCache.clear();
    LayoutManager::releaseDragItem();
    LayoutManager::currScrollTracker.reset();
    LayoutManager::applyDefaultFocus = false;
    LayoutManager::isDialog = false;
    DoubleClickTracker::ForgetAll();
    GuiState::boundingRectCacheHits = GuiState::boundingRectCacheMisses = 0;
    GuiState::screenRect = {0, 0, 800, 600};
    GuiState::screenPixels = {800, 600};
    GuiState::screenDpi = 96;
    GUIScaler::Initialize(1, 0);
    gui::SetHotControl(0);
    gui::SetKeyboardControl(0);
    platform::input::SetFrameInput({});
    auto& ctx = gui::detail::Ctx();
    ctx.blockAll = false;
    ctx.blockRectsPx.clear();
    ctx.layoutWindows.clear();
}

Harness::Harness(int width, int height, float dpi, bool window) {
    platform::SetLogToStderr(false);
    // Done before the host and runner exist, so nothing they set up is wiped.
    ResetToolkitState();
    platform::GuiHostOptions options;
    options.offscreen = !window;
    options.width = width;
    options.height = height;
    options.dpi = dpi;
    auto made = platform::CreateGuiHost(options);
    if (!made.host) ADD_FAILURE() << made.error;
    host = std::move(made.host);
    // SDL's queue is shared by the process: events from making the window or from an earlier test
    // would otherwise reach the first frame.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    // Looks at `screen` on each call, so a test may set it after construction or swap it between
    // frames; while it is empty nothing is drawn.
    runner = std::make_unique<ScreenRunner>(*host, [this](platform::Rect r) {
        if (screen) screen(r);
    });
}

Harness::~Harness() {
    // The runner refers to the host and has to go first.
    runner.reset();
    wholeHost.reset();
    host.reset();
    ResetToolkitState();
}

void Harness::Frame(double dt) {
    // The constructor runs before a test can set scaledGui, so the runner is replaced on the first
    // frame that finds it set. The flag keeps later frames from building it again; `screen` is no
    // longer called from then on.
    if (scaledGui && !scaledRunner) {
        runner = std::make_unique<ScreenRunner>(
            *host,
            [this] {
                if (scaledFrame) scaledFrame();
            },
            [this] { scaledGui(); });
        scaledRunner = true;
    }
    // Time moves first, so the frame draws the scene as it is after dt.
    scene.Step(dt);
    runner->Frame();
}

namespace {
void push(SDL_Event e) {
    // SDL copies the event into its queue, so a local one will do.
    SDL_PushEvent(&e);
}

SDL_Event button(Uint32 type, float x, float y) {
    SDL_Event e{};
    e.type = type;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.which = 0;
    // Fractions are cut off: 10.9 becomes 10.
    e.button.x = static_cast<int>(x);
    e.button.y = static_cast<int>(y);
    return e;
}

SDL_Event key(Uint32 type, int sym, int mods) {
    SDL_Event e{};
    e.type = type;
    // Just the key code and modifiers are filled in, not the scancode. Typed characters need
    // Text() as well.
    e.key.keysym.sym = sym;
    e.key.keysym.mod = static_cast<Uint16>(mods);
    return e;
}
}  // namespace

void Harness::MouseDown(float x, float y) {
    push(button(SDL_MOUSEBUTTONDOWN, x, y));
}
void Harness::MouseUp(float x, float y) {
    push(button(SDL_MOUSEBUTTONUP, x, y));
}

void Harness::MouseMove(float x, float y, bool leftHeld) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = static_cast<int>(x);
    e.motion.y = static_cast<int>(y);
    e.motion.state = leftHeld ? SDL_BUTTON_LMASK : 0;
    push(e);
}

void Harness::Wheel(float x, float y, int notches) {
    // The wheel event is given no position, so the pointer is moved there first, with the button
    // up.
    MouseMove(x, y, false);
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    // SDL counts scrolling up as positive; here positive notches scroll down, so 3 is sent as -3.
    e.wheel.y = -notches;
    push(e);
}

void Harness::KeyDown(int sdlKey, int mods) {
    push(key(SDL_KEYDOWN, sdlKey, mods));
}
void Harness::KeyUp(int sdlKey, int mods) {
    push(key(SDL_KEYUP, sdlKey, mods));
}

void Harness::Text(const std::string& utf8) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    // SDL2's buffer takes 31 bytes and a terminator; longer text is cut, so send it in several
    // calls.
    SDL_strlcpy(e.text.text, utf8.c_str(), sizeof e.text.text);
    push(e);
}

void Harness::Click(float x, float y) {
    MouseDown(x, y);
    // Press and release get a frame each, so a click moves virtual time on by 2/24 s.
    Frame();
    MouseUp(x, y);
    Frame();
}

const std::vector<gui::detail::DrawCommand>& Harness::DrawList() const {
    // Refers to the live list, which later frames change; copy it to compare frames.
    return gui::detail::Ctx().drawList;
}

std::string Harness::SavePng(const std::string& name) {
    // A mismatch is recorded as a failure but doesn't stop the screenshot from being written.
    ExpectSameAsWhole(name);
    std::string path = SnapshotDir() + "/" + name;
    std::string error = host->SaveScreenshot(path);
    EXPECT_EQ(error, "");
    return path;
}

platform::Picture Harness::DrawnWhole() {
    platform::Vec2 size = host->PixelSize();
    // The second host is kept between calls and made again when the window's pixel size changes.
    if (!wholeHost || wholeHost->PixelSize() != size) {
        platform::GuiHostOptions options;
        options.offscreen = true;
        options.width = static_cast<int>(size.x);
        options.height = static_cast<int>(size.y);
        wholeHost = platform::CreateGuiHost(options).host;
        if (!wholeHost) return nullptr;
    }
    // One rectangle covering the full picture, so nothing is left over from an earlier call.
    wholeHost->Present(runner->Gui().Presented(), {{0, 0, size.x, size.y}});
    return wholeHost->Capture();
}

void Harness::ExpectSameAsWhole(const std::string& name) {
    if (host->RendererName() != "software") return;
    auto partial = host->Capture();
    auto whole = DrawnWhole();
    // Ends this function alone, not the caller. A null picture from DrawnWhole() is reported here.
    ASSERT_TRUE(partial && whole) << name;
    ASSERT_EQ(partial->Width(), whole->Width()) << name;
    ASSERT_EQ(partial->Height(), whole->Height()) << name;
    const auto& a = partial->Pixels();
    const auto& b = whole->Pixels();
    size_t differing = 0;
    // The box starts inside out, so the first differing pixel sets all four edges.
    int x0 = partial->Width(), y0 = partial->Height(), x1 = -1, y1 = -1;
    for (int y = 0; y < partial->Height(); ++y)
        for (int x = 0; x < partial->Width(); ++x) {
            // Four bytes a pixel, row by row: x 2, y 1 at width 800 is 802 * 4 = 3208. The fourth
            // byte is left out of the comparison.
            size_t i = (static_cast<size_t>(y) * partial->Width() + x) * 4;
            if (a[i] == b[i] && a[i + 1] == b[i + 1] && a[i + 2] == b[i + 2]) continue;
            ++differing;
            x0 = std::min(x0, x);
            y0 = std::min(y0, y);
            x1 = std::max(x1, x);
            y1 = std::max(y1, y);
        }
    if (differing == 0) return;
    // "menu.png" gives "menu-partial.png" and "menu-whole.png".
    std::string stem = SnapshotDir() + "/" + std::filesystem::path(name).stem().string();
    platform::SavePng(*partial, stem + "-partial.png");
    platform::SavePng(*whole, stem + "-whole.png");
    ADD_FAILURE() << name << ": the partly redrawn picture differs from a full redraw in "
                  << differing << " pixels, within (" << x0 << ", " << y0 << ") to (" << x1 << ", "
                  << y1 << ")";
}

std::string SnapshotDir() {
    std::string dir = std::string(QUORVANE_BINARY_DIR) + "/ui-snapshots";
    // Makes missing parents too and does nothing when the folder is there.
    std::filesystem::create_directories(dir);
    return dir;
}

}  // namespace uitest
