// The SDL host: a resizable high-DPI window with an SDL_Renderer, or a
// software renderer on a surface with no window and no display. Turns SDL
// events into GUI events, touches and key-down queries, and rasterises the
// toolkit's drawing commands into the window's picture, which is kept from
// one frame to the next: the offscreen surface; for a window drawn by the
// CPU (no accelerated renderer, or an OpenGL that rasterises in software)
// the window's own surface, of which only the changed rectangles are sent
// to the display; otherwise a target texture (SDL does not keep a window's
// back buffer from one present to the next), copied to the window on each
// present.

#include <SDL2/SDL.h>

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "platform/device.h"
#include "platform/gui_host.h"
#include "platform/log.h"
#include "platform/scene.h"
#include "platform/sdl/rasteriser.h"
#include "platform/sdl/sdl_keys.h"

namespace platform::sdl {
namespace {

// Runs the SDL side of a frame in two halves: PollEvents drains the event queue into GUI events,
// updates the touches and keys it keeps and publishes them as input, and Present has the
// rasteriser draw the recorded commands and puts the result on display. The redrawRequested flag
// links the halves: a resize or a lost picture sets it, and TakeRedrawRequest hands it over once.
// CreateGuiHost picks the renderer and with it the drawing path. Rasteriser, renderer and window
// must be torn down in that order. The clipboard state sits outside the host and outlives it.
bool systemClipboard = false;
std::string localClipboard;

// The left mouse button stands in for a finger under this id.
constexpr std::int64_t kMouseFinger = -1;
const Color kBackground = Color::FromRgba8(14, 16, 20);
// The window's picture is opaque: no alpha channel, so that opaque pictures
// copy into it like memory.
constexpr Uint32 kPictureFormat = SDL_PIXELFORMAT_RGB888;

// A touch with the bookkeeping stampTouches needs: `changed` is set by a press or move since the
// poll began, `lastChange` is the time of the last poll that saw one.
struct TrackedTouch {
    Touch touch;
    double lastChange = 0;
    bool changed = false;
};

// Whether an OpenGL renderer rasterises on the CPU (llvmpipe, softpipe,
// swrast): it is then no faster than the software renderer, and it sends
// the whole window to the display on every present.
bool softwareGl(SDL_Renderer* r) {
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(r, &info) != 0 || !info.name) return false;
    // A prefix test, so "opengles2" counts as well as "opengl". Other backends leave here, before
    // any GL function is asked for.
    if (std::string(info.name).rfind("opengl", 0) != 0) return false;
    using GetString = const unsigned char* (*)(unsigned);
    auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    constexpr unsigned kGlRenderer = 0x1F01;
    // Without a name nothing below matches, and the accelerated renderer is kept.
    const unsigned char* text = getString ? getString(kGlRenderer) : nullptr;
    std::string name = text ? reinterpret_cast<const char*>(text) : "";
    for (const char* cpu : {"llvmpipe", "softpipe", "Software Rasterizer", "swrast"})
        if (name.find(cpu) != std::string::npos) return true;
    return false;
}

// The software renderer on the window's own surface (the display's shared
// memory image on X11, not a texture SDL would draw with OpenGL).
SDL_Renderer* windowSurfaceRenderer(SDL_Window* w) {
    // Set before the surface is first asked for, because SDL chooses the kind of framebuffer at
    // that moment.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_Surface* s = SDL_GetWindowSurface(w);
    return s ? SDL_CreateSoftwareRenderer(s) : nullptr;
}

// The host is in one of three states: offscreen (`window` null, `surface` owned), drawing into the
// window's surface (`windowSurface` set, `surface` SDL's), or drawing through a window renderer
// (`surface` null, `picture` used if targets work).
class SdlGuiHost final : public GuiHost {
public:
    // `s`: the offscreen surface (owned), or the window's surface when
    // `onWindowSurface` (SDL's).
    SdlGuiHost(SDL_Window* w, SDL_Renderer* r, SDL_Surface* s, Uint32 subsystems,
               bool onWindowSurface = false)
        : window(w), renderer(r), surface(s), sdlSubsystems(subsystems),
          windowSurface(onWindowSurface) {
        rasteriser = std::make_unique<Rasteriser>(renderer);
    }
    ~SdlGuiHost() override {
        // The rasteriser destroys its textures in its destructor, so it must go while the renderer
        // still exists.
        rasteriser.reset();
        if (picture) SDL_DestroyTexture(picture);
        SDL_DestroyRenderer(renderer);
        // A window's surface belongs to SDL and goes with the window; freeing it here would free
        // it twice.
        if (surface && !windowSurface) SDL_FreeSurface(surface);
        if (window) SDL_DestroyWindow(window);
        SDL_QuitSubSystem(sdlSubsystems);
        // Clipboard calls made after this use the local copy, as the video subsystem may have been
        // stopped.
        systemClipboard = false;
    }

    std::vector<GuiEvent> PollEvents() override;
    Vec2 PointerPixels() const override { return mousePx; }
    bool TakeRedrawRequest() override { return std::exchange(redrawRequested, false); }
    void ReleaseMouseFinger() override {
        // Erased rather than ended, and published again at once, so the current frame's input
        // already lacks this touch. Later motion with the button still held finds no entry in
        // touchMoved and does nothing until the next press.
        if (touches.erase(kMouseFinger)) publishInput();
    }
    void SetTextInput(bool on) override;
    int Present(const std::vector<DrawCommand>& commands,
                const std::vector<Rect>& regions) override;
    Picture Capture() override;
    Vec2 PixelSize() const override {
        int w = 0, h = 0;
        SDL_GetRendererOutputSize(renderer, &w, &h);
        return {static_cast<float>(w), static_cast<float>(h)};
    }
    // A window also falls back to offscreenDpi when SDL cannot tell its display's density.
    float Dpi() const override {
        float ddpi = 0;
        if (window &&
            SDL_GetDisplayDPI(SDL_GetWindowDisplayIndex(window), &ddpi, nullptr, nullptr) == 0 &&
            ddpi > 0)
            return ddpi;
        return offscreenDpi;
    }
    float offscreenDpi = 96;
    bool Offscreen() const override { return window == nullptr; }
    std::string RendererName() const override {
        SDL_RendererInfo info{};
        return SDL_GetRendererInfo(renderer, &info) == 0 && info.name ? info.name : "";
    }
    bool CloseRequested() const override { return closeRequested; }
    std::string SaveScreenshot(const std::string& path) override;
    void Resize(int width, int height) override;

private:
    // Seconds on the scene's clock while there is a current scene, otherwise since SDL started.
    double now() const {
        Scene* scene = Scene::Current();
        return scene ? scene->Time() : SDL_GetTicks64() / 1000.0;
    }
    Vec2 toPixels(int x, int y) const {
        if (!window) return {static_cast<float>(x), static_cast<float>(y)};
        int ww = 1, wh = 1;
        SDL_GetWindowSize(window, &ww, &wh);
        Vec2 px = PixelSize();
        // SDL gives mouse positions in window units, which differ from pixels on a high-DPI
        // display: with a window 800 wide and 1600 pixels of output, x = 100 becomes 200. The
        // lower bound of 1 prevents a division by zero.
        return {x * px.x / std::max(1, ww), y * px.y / std::max(1, wh)};
    }
    void collectEvents(std::vector<GuiEvent>& events);
    void onPointer(const SDL_Event& ev, std::vector<GuiEvent>& events);
    void onKey(const SDL_Event& ev, std::vector<GuiEvent>& events);
    void onFinger(const SDL_Event& ev);
    void touchBegan(std::int64_t id, Vec2 px);
    void touchMoved(std::int64_t id, Vec2 px);
    void touchEnded(std::int64_t id, Vec2 px);
    void stampTouches();
    void publishInput();
    bool pictureReady();
    void showPicture();
    void windowResized();

    SDL_Window* window;
    SDL_Renderer* renderer;
    SDL_Surface* surface;
    Uint32 sdlSubsystems;  // started for this host, stopped with it
    bool windowSurface;    // drawing into the window's own surface
    std::unique_ptr<Rasteriser> rasteriser;
    // A window's picture (null offscreen, or where the renderer has no
    // target textures: then every present draws the whole frame).
    SDL_Texture* picture = nullptr;
    bool pictureFresh = false;  // made since the last present: nothing drawn in it yet
    // Support is asked for once; targetsSupported is also cleared when a picture cannot be made,
    // so that failure is not retried on every present.
    bool targetsChecked = false, targetsSupported = false;
    bool exposed = false;  // the window must be shown again (no redraw needed)
    bool closeRequested = false;
    // Mirrors SDL's own state; CreateGuiHost stops text input before building a window's host so
    // that both start off.
    bool textInputOn = false;
    bool redrawRequested = true;  // the first frame is always drawn
    // Far outside any window, so nothing counts as under the pointer before the first motion.
    Vec2 mousePx{-100000, -100000};
    std::map<std::int64_t, TrackedTouch> touches;
    // Keys pressed since the last poll began, without auto-repeats; keysHeld keeps a key until its
    // release.
    std::vector<Key> keysDown;
    std::set<Key> keysHeld;
};

void SdlGuiHost::touchBegan(std::int64_t id, Vec2 px) {
    float h = PixelSize().y;
    auto& t = touches[id];
    // Touch positions count y from the bottom edge, SDL from the top: in a picture 600 pixels
    // high, a press at y = 100 is stored as 500.
    t.touch = {id, {px.x, h - px.y}, {0, 0}, 0, TouchPhase::Began};
    t.lastChange = now();
    t.changed = true;
}

void SdlGuiHost::touchMoved(std::int64_t id, Vec2 px) {
    auto it = touches.find(id);
    // Motion for a finger that is not tracked is dropped, such as a mouse finger already released
    // to a widget.
    if (it == touches.end()) return;
    auto& t = it->second.touch;
    Vec2 pos{px.x, PixelSize().y - px.y};
    // Added up, since one poll can bring several motions: moves of 3 and 4 pixels report 7.
    // PollEvents sets the sum back to zero.
    t.deltaPosition.x += pos.x - t.position.x;
    t.deltaPosition.y += pos.y - t.position.y;
    t.position = pos;
    // A finger that lands and moves within one poll must still be reported as Began, or its start
    // would be lost.
    if (t.phase != TouchPhase::Began) t.phase = TouchPhase::Moved;
    it->second.changed = true;
}

void SdlGuiHost::touchEnded(std::int64_t id, Vec2 px) {
    auto it = touches.find(id);
    if (it == touches.end()) return;
    // Adds the last stretch of movement first; the phase it sets is then replaced by Ended. The
    // entry stays in the map so that publishInput reports the end, and the next PollEvents removes
    // it.
    touchMoved(id, px);
    it->second.touch.phase = TouchPhase::Ended;
}

void SdlGuiHost::onPointer(const SDL_Event& ev, std::vector<GuiEvent>& events) {
    GuiEvent e;
    SDL_Keymod mod = SDL_GetModState();
    e.shift = mod & KMOD_SHIFT;
    e.ctrl = mod & KMOD_CTRL;
    e.alt = mod & KMOD_ALT;
    if (ev.type == SDL_MOUSEMOTION) {
        Vec2 px = toPixels(ev.motion.x, ev.motion.y);
        // Taken before mousePx is overwritten, as it is the distance from the previous position.
        e.delta = {px.x - mousePx.x, px.y - mousePx.y};
        mousePx = px;
        // Motion that SDL derives from a real finger is left out, because onFinger already tracks
        // that finger under its own id.
        if (ev.motion.which != SDL_TOUCH_MOUSEID && (ev.motion.state & SDL_BUTTON_LMASK))
            touchMoved(kMouseFinger, px);
        // Plain hovering makes no GUI event; it only updates mousePx, which the host exposes
        // through PointerPixels.
        if (!ev.motion.state) return;
        e.type = EventType::MouseDrag;
    } else if (ev.type == SDL_MOUSEWHEEL) {
        e.type = EventType::ScrollWheel;
        // SDL counts scrolling up as positive; the sign is turned so that positive y means down.
        e.delta = {static_cast<float>(ev.wheel.x), static_cast<float>(-ev.wheel.y)};
    } else {
        mousePx = toPixels(ev.button.x, ev.button.y);
        bool down = ev.type == SDL_MOUSEBUTTONDOWN;
        e.type = down ? EventType::MouseDown : EventType::MouseUp;
        // Right is 1, middle is 2 and the rest are 0. The finger test below looks at SDL's own
        // button, so that only the left one makes a touch.
        e.button = ev.button.button == SDL_BUTTON_RIGHT    ? 1
                   : ev.button.button == SDL_BUTTON_MIDDLE ? 2
                                                           : 0;
        if (ev.button.which != SDL_TOUCH_MOUSEID && ev.button.button == SDL_BUTTON_LEFT) {
            if (down)
                touchBegan(kMouseFinger, mousePx);
            else
                touchEnded(kMouseFinger, mousePx);
        }
    }
    // Wheel events carry no position taken from SDL here, so they use the last one known.
    e.pixelPosition = mousePx;
    events.push_back(e);
}

void SdlGuiHost::onKey(const SDL_Event& ev, std::vector<GuiEvent>& events) {
    GuiEvent e;
    e.pixelPosition = mousePx;
    // Typed characters travel as a KeyDown that carries text, separate from the KeyDown of the
    // physical key. With text input on, typing a letter can therefore give two KeyDown events, and
    // neither keysDown nor keysHeld is touched by the text one.
    if (ev.type == SDL_TEXTINPUT) {
        e.type = EventType::KeyDown;
        e.text = ev.text.text;
        events.push_back(e);
        return;
    }
    e.key = KeyFromSdl(ev.key.keysym.sym);
    e.shift = ev.key.keysym.mod & KMOD_SHIFT;
    e.ctrl = ev.key.keysym.mod & KMOD_CTRL;
    e.alt = ev.key.keysym.mod & KMOD_ALT;
    bool down = ev.type == SDL_KEYDOWN;
    e.type = down ? EventType::KeyDown : EventType::KeyUp;
    e.repeat = down && ev.key.repeat;
    // Keys without a mapping still reach the GUI as events but are kept out of the key queries.
    if (e.key != Key::None) {
        // Auto-repeats are left out so that a held key counts as pressed once; the GUI still sees
        // them through e.repeat.
        if (down && !ev.key.repeat) keysDown.push_back(e.key);
        if (down)
            keysHeld.insert(e.key);
        else
            keysHeld.erase(e.key);
    }
    events.push_back(e);
}

void SdlGuiHost::onFinger(const SDL_Event& ev) {
    Vec2 size = PixelSize();
    // SDL reports fingers as fractions of the window: 0.5 across 800 pixels is 400.
    Vec2 px{ev.tfinger.x * size.x, ev.tfinger.y * size.y};
    auto id = static_cast<std::int64_t>(ev.tfinger.fingerId);
    if (ev.type == SDL_FINGERDOWN)
        touchBegan(id, px);
    else if (ev.type == SDL_FINGERMOTION)
        touchMoved(id, px);
    else
        touchEnded(id, px);
}

void SdlGuiHost::collectEvents(std::vector<GuiEvent>& events) {
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) {
        switch (ev.type) {
        case SDL_QUIT:
            closeRequested = true;
            break;
        case SDL_MOUSEMOTION:
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
        case SDL_MOUSEWHEEL:
            onPointer(ev, events);
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
        case SDL_TEXTINPUT:
            onKey(ev, events);
            break;
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP:
            onFinger(ev);
            break;
        case SDL_WINDOWEVENT:
            // Puts the pointer back outside, so nothing stays hovered after it leaves the window.
            if (ev.window.event == SDL_WINDOWEVENT_LEAVE) mousePx = {-100000, -100000};
            // Only noted here; PollEvents acts once the queue is empty, when a resize or reset in
            // the same batch has already asked for a redraw.
            if (ev.window.event == SDL_WINDOWEVENT_EXPOSED ||
                ev.window.event == SDL_WINDOWEVENT_SHOWN ||
                ev.window.event == SDL_WINDOWEVENT_RESTORED)
                exposed = true;
            // SDL sends this for sizes set by the program as well as by the user, so Resize relies
            // on it too.
            if (ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) windowResized();
            break;
        case SDL_RENDER_TARGETS_RESET:
        case SDL_RENDER_DEVICE_RESET:
            // The window's picture is lost.
            redrawRequested = true;
            break;
        default:
            break;
        }
    }
}

void SdlGuiHost::stampTouches() {
    double t = now();
    for (auto& [id, tracked] : touches) {
        // Measured before lastChange moves on. A resting finger keeps its old time, so one that
        // moves at 1.00 s and next at 1.05 s reports 0.05, not just the last frame's length.
        tracked.touch.deltaTime = static_cast<float>(t - tracked.lastChange);
        if (tracked.changed) tracked.lastChange = t;
    }
}

void SdlGuiHost::publishInput() {
    input::FrameInput frame;
    for (auto& [id, tracked] : touches)
        frame.touches.push_back(tracked.touch);
    frame.keysDown = keysDown;
    // The set gives each held key once, in order.
    frame.keysHeld.assign(keysHeld.begin(), keysHeld.end());
    frame.screenHeightPixels = PixelSize().y;
    input::SetFrameInput(std::move(frame));
}

std::vector<GuiEvent> SdlGuiHost::PollEvents() {
    // Touches that ended last frame are gone; the rest stand still until moved.
    for (auto it = touches.begin(); it != touches.end();) {
        auto phase = it->second.touch.phase;
        if (phase == TouchPhase::Ended || phase == TouchPhase::Canceled) {
            // Ended touches are removed here and not in touchEnded, so that they have been
            // published once by now.
            it = touches.erase(it);
            continue;
        }
        it->second.touch.phase = TouchPhase::Stationary;
        it->second.touch.deltaPosition = {0, 0};
        it->second.changed = false;
        ++it;
    }
    keysDown.clear();
    std::vector<GuiEvent> events;
    collectEvents(events);
    // Must follow collectEvents, which sets the `changed` flags, and precede publishInput, which
    // copies the touches.
    stampTouches();
    publishInput();
    // An uncovered window shows its picture again without redrawing it; one
    // without a picture is drawn again whole.
    if (std::exchange(exposed, false)) {
        // A pending redraw will present anyway, and the old picture may be the wrong size or lost,
        // so it is not shown first.
        if (windowSurface && !redrawRequested)
            SDL_UpdateWindowSurface(window);
        else if (picture && !pictureFresh && !redrawRequested)
            showPicture();
        else if (window)
            redrawRequested = true;
    }
    return events;
}

void SdlGuiHost::SetTextInput(bool on) {
    // Repeating the current state costs nothing and does not restart SDL's text input; offscreen
    // there is no window to type into.
    if (!window || on == textInputOn) return;
    textInputOn = on;
    if (on)
        SDL_StartTextInput();
    else
        SDL_StopTextInput();
}

// A window's picture at the renderer's output size, when the renderer can
// draw into textures.
bool SdlGuiHost::pictureReady() {
    if (!targetsChecked) {
        targetsChecked = true;
        targetsSupported = SDL_RenderTargetSupported(renderer);
        if (!targetsSupported)
            Log("GuiHost: the renderer cannot draw into textures; every frame is drawn whole");
    }
    if (!targetsSupported) return false;
    Vec2 size = PixelSize();
    int w = 0, h = 0;
    if (picture) SDL_QueryTexture(picture, nullptr, nullptr, &w, &h);
    // A picture of the right size is reused with its contents; any other size, as after a resize,
    // makes a new one below.
    if (picture && w == static_cast<int>(size.x) && h == static_cast<int>(size.y)) return true;
    if (picture) SDL_DestroyTexture(picture);
    picture = SDL_CreateTexture(renderer, kPictureFormat, SDL_TEXTUREACCESS_TARGET,
                                static_cast<int>(size.x), static_cast<int>(size.y));
    if (!picture) {
        Log(std::string("GuiHost: could not make the window's picture: ") + SDL_GetError());
        targetsSupported = false;
        return false;
    }
    // The copy to the window replaces what is there, and it is made at equal size, so nearest
    // sampling keeps pixels exact where the scale-quality hint would ask for filtering.
    SDL_SetTextureBlendMode(picture, SDL_BLENDMODE_NONE);
    SDL_SetTextureScaleMode(picture, SDL_ScaleModeNearest);
    // A new texture's contents are undefined, so Present must fill all of it and PollEvents must
    // not show it yet.
    pictureFresh = true;
    return true;
}

void SdlGuiHost::showPicture() {
    // Back to the window first, since a texture cannot be copied while it is itself the target;
    // the clip is dropped so that the whole picture is copied.
    SDL_SetRenderTarget(renderer, nullptr);
    SDL_RenderSetClipRect(renderer, nullptr);
    SDL_RenderCopy(renderer, picture, nullptr, nullptr);
    SDL_RenderPresent(renderer);
}

// Returns the rasteriser's count of drawn commands, where a command that touches two regions
// counts twice.
int SdlGuiHost::Present(const std::vector<DrawCommand>& commands,
                        const std::vector<Rect>& regions) {
    if (!window) return rasteriser->Draw(commands, regions, kBackground);
    if (windowSurface) {
        int drawn = rasteriser->Draw(commands, regions, kBackground);
        // The surface keeps its pixels between frames, so only the redrawn regions are sent; the
        // casts suit regions that are already in whole pixels.
        std::vector<SDL_Rect> rects;
        for (const Rect& r : regions)
            rects.push_back({static_cast<int>(r.x), static_cast<int>(r.y),
                             static_cast<int>(r.width), static_cast<int>(r.height)});
        SDL_UpdateWindowSurfaceRects(window, rects.data(), static_cast<int>(rects.size()));
        return drawn;
    }
    Vec2 size = PixelSize();
    const std::vector<Rect> whole{{0, 0, size.x, size.y}};
    if (!pictureReady()) {
        // With no kept picture, the areas outside the regions cannot be trusted to hold the last
        // frame, so the regions are ignored.
        int drawn = rasteriser->Draw(commands, whole, kBackground);
        SDL_RenderPresent(renderer);
        return drawn;
    }
    SDL_SetRenderTarget(renderer, picture);
    // Only the changed regions are drawn over a kept picture; a fresh one has nothing to keep.
    int drawn = rasteriser->Draw(commands, pictureFresh ? whole : regions, kBackground);
    pictureFresh = false;
    showPicture();
    return drawn;
}

Picture SdlGuiHost::Capture() {
    Vec2 size = PixelSize();
    int w = static_cast<int>(size.x), h = static_cast<int>(size.y);
    // No picture for an empty output, such as a window without area.
    if (w <= 0 || h <= 0) return nullptr;
    std::vector<std::uint8_t> rgba(static_cast<size_t>(w) * h * 4);
    int rc = 0;
    // Covers offscreen and window-surface drawing: the pixels are in memory, and `pitch` allows
    // for rows padded beyond their width.
    if (surface) {
        rc = SDL_ConvertPixels(w, h, surface->format->format, surface->pixels, surface->pitch,
                               SDL_PIXELFORMAT_RGBA32, rgba.data(), w * 4);
    } else {
        // Read from the kept texture, because the window's back buffer need not survive a present.
        // The target is put back to the window afterwards, whether or not the read worked.
        if (picture && !pictureFresh) SDL_SetRenderTarget(renderer, picture);
        rc = SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_RGBA32, rgba.data(), w * 4);
        SDL_SetRenderTarget(renderer, nullptr);
    }
    if (rc != 0) {
        Log(std::string("GuiHost: could not read the window's picture: ") + SDL_GetError());
        return nullptr;
    }
    // The picture is opaque; the surface's alpha channel means nothing.
    for (size_t i = 3; i < rgba.size(); i += 4)
        rgba[i] = 255;
    return std::make_shared<Image>(w, h, std::move(rgba));
}

std::string SdlGuiHost::SaveScreenshot(const std::string& path) {
    Picture shot = Capture();
    if (!shot) return SDL_GetError();
    return SavePng(*shot, path);
}

// The window's surface is made anew at the new size; the renderer drawing
// into the old one goes with it.
void SdlGuiHost::windowResized() {
    redrawRequested = true;
    // On the other window path pictureReady notices the new size at the next present.
    if (!windowSurface) return;
    // Same order as in the destructor: the rasteriser's textures belong to the renderer destroyed
    // next.
    rasteriser.reset();
    SDL_DestroyRenderer(renderer);
    surface = SDL_GetWindowSurface(window);
    renderer = surface ? SDL_CreateSoftwareRenderer(surface) : nullptr;
    if (!renderer) {
        // The window can still be drawn by SDL's own software renderer.
        Log(std::string("GuiHost: could not draw into the resized window: ") + SDL_GetError());
        // From here Present takes the path with a target texture, as for any window renderer.
        windowSurface = false;
        surface = nullptr;
        renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    }
    rasteriser = std::make_unique<Rasteriser>(renderer);
}

void SdlGuiHost::Resize(int width, int height) {
    if (window) {
        // The rest follows when the size event reaches windowResized in a later poll.
        SDL_SetWindowSize(window, width, height);
        return;
    }
    // The new surface and renderer are complete before the old ones go, so a failure leaves the
    // host drawing at its old size.
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, kPictureFormat);
    SDL_Renderer* r = s ? SDL_CreateSoftwareRenderer(s) : nullptr;
    if (!r) {
        Log(std::string("GuiHost: could not resize the offscreen surface: ") + SDL_GetError());
        if (s) SDL_FreeSurface(s);
        return;
    }
    rasteriser.reset();
    SDL_DestroyRenderer(renderer);
    SDL_FreeSurface(surface);
    surface = s;
    renderer = r;
    rasteriser = std::make_unique<Rasteriser>(renderer);
    redrawRequested = true;
}

void UseSystemClipboard(bool on) {
    systemClipboard = on;
}

}  // namespace
}  // namespace platform::sdl

namespace platform {

namespace clipboard {
std::string Text() {
    // An empty system clipboard falls through to the text last set here.
    if (sdl::systemClipboard && SDL_HasClipboardText()) {
        char* text = SDL_GetClipboardText();
        std::string out = text ? text : "";
        // The text was allocated by SDL and must be given back through SDL_free.
        SDL_free(text);
        return out;
    }
    return sdl::localClipboard;
}

void SetText(const std::string& text) {
    // Kept locally in both modes, so the text is still there once the system clipboard is switched
    // off.
    sdl::localClipboard = text;
    if (sdl::systemClipboard) SDL_SetClipboardText(text.c_str());
}
}  // namespace clipboard

bool DisplayAvailable() {
    const char* driver = SDL_getenv("SDL_VIDEODRIVER");
    // An explicitly chosen driver decides alone; "dummy" and "offscreen" show nothing, so they
    // count as no display.
    if (driver && *driver)
        return std::string(driver) != "dummy" && std::string(driver) != "offscreen";
    // A desktop session has an X11 or Wayland display; without one SDL would
    // fall back to drivers that take over the console, which a desktop
    // player must not do.
    const char* x11 = SDL_getenv("DISPLAY");
    const char* wayland = SDL_getenv("WAYLAND_DISPLAY");
    return (x11 && *x11) || (wayland && *wayland);
}

GuiHostResult CreateGuiHost(const GuiHostOptions& options) {
    if (!options.fontPath.empty()) text::SetFontPath(options.fontPath);
    // Offscreen needs events alone; video is started further down, so this path works without a
    // display.
    if (SDL_InitSubSystem(SDL_INIT_EVENTS) != 0)
        return {nullptr, std::string("SDL events: ") + SDL_GetError()};
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "1");
    // Otherwise SDL would also report mouse presses as fingers, and a click would be tracked
    // twice, once under kMouseFinger.
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    if (options.offscreen) {
        SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, options.width, options.height, 32,
                                                        sdl::kPictureFormat);
        SDL_Renderer* r = s ? SDL_CreateSoftwareRenderer(s) : nullptr;
        if (!r) {
            if (s) SDL_FreeSurface(s);
            SDL_QuitSubSystem(SDL_INIT_EVENTS);
            return {nullptr, std::string("offscreen renderer: ") + SDL_GetError()};
        }
        sdl::UseSystemClipboard(false);
        SetClipboardHandler([](const std::string& text) {
            clipboard::SetText(text);
            return true;
        });
        // The host now owns the renderer and surface, and stops the subsystems passed to it when
        // it is destroyed.
        auto host = std::make_unique<sdl::SdlGuiHost>(nullptr, r, s, SDL_INIT_EVENTS);
        if (options.dpi > 0) host->offscreenDpi = options.dpi;
        return {std::move(host), ""};
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        // Copied before the clean-up, which could overwrite SDL's error text.
        std::string error = std::string("SDL video: ") + SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
        return {nullptr, error};
    }
    SDL_Window* w = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED,
                                     SDL_WINDOWPOS_CENTERED, options.width, options.height,
                                     SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!w) {
        std::string error = std::string("window: ") + SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        return {nullptr, error};
    }
    SDL_Renderer* r = SDL_CreateRenderer(w, -1, SDL_RENDERER_ACCELERATED);
    // Can be asked only now, because the GL context it queries is made along with the renderer.
    if (r && sdl::softwareGl(r)) {
        Log("GuiHost: OpenGL rasterises on the CPU here; drawing into the window's surface");
        // The renderer has to leave the window before the window's surface is requested; SDL does
        // not support using both at once.
        SDL_DestroyRenderer(r);
        r = nullptr;
    }
    bool onWindowSurface = false;
    if (!r) {
        r = sdl::windowSurfaceRenderer(w);
        onWindowSurface = r != nullptr;
    }
    // Last resort, when the window's surface could not be had or drawn into.
    if (!r) r = SDL_CreateRenderer(w, -1, SDL_RENDERER_SOFTWARE);
    if (!r) {
        std::string error = std::string("renderer: ") + SDL_GetError();
        SDL_DestroyWindow(w);
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        return {nullptr, error};
    }
    // SDL may turn text input on by itself when video starts.
    SDL_StopTextInput();
    sdl::UseSystemClipboard(true);
    SetClipboardHandler([](const std::string& text) {
        clipboard::SetText(text);
        return true;
    });
    // Returns the same surface the renderer draws into, as long as the window has not been
    // resized.
    SDL_Surface* surface = onWindowSurface ? SDL_GetWindowSurface(w) : nullptr;
    return {std::make_unique<sdl::SdlGuiHost>(w, r, surface, SDL_INIT_VIDEO | SDL_INIT_EVENTS,
                                              onWindowSurface),
            ""};
}

}  // namespace platform
