#pragma once
// Touch input and key-down queries, refreshed once per frame by the
// interface. Positions are screen pixels with y measured from the bottom.
// Main thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/geometry.h"

namespace platform {

enum class Key {
    None,
    Return,
    KeypadEnter,
    Escape,
    Backspace,
    Delete,
    Tab,
    Space,
    Left,
    Right,
    Up,
    Down,
    Home,
    End,
    PageUp,
    PageDown,
    KeypadPlus,
    KeypadMinus,
    Equals,
    Minus,
    BackQuote,
    A,
    B,
    C,
    D,
    E,
    F,
    G,
    H,
    I,
    J,
    K,
    L,
    M,
    N,
    O,
    P,
    Q,
    R,
    S,
    T,
    U,
    V,
    W,
    X,
    Y,
    Z,
    Digit0,
    Digit1,
    Digit2,
    Digit3,
    Digit4,
    Digit5,
    Digit6,
    Digit7,
    Digit8,
    Digit9,
    F1,
    F2,
    F3,
    F4,
    F5,
    F6,
    F7,
    F8,
    F9,
    F10,
    F11,
    F12,
    Count
};

// "Return", "A", "F5" ...; "" for None.
std::string KeyName(Key key);

enum class TouchPhase { Began, Moved, Stationary, Ended, Canceled };

struct Touch {
    std::int64_t fingerId = 0;
    Vec2 position;        // pixels, y from the bottom of the screen
    Vec2 deltaPosition;   // movement since the last frame (up is positive y)
    float deltaTime = 0;  // seconds since this touch last changed
    TouchPhase phase = TouchPhase::Began;
};

namespace input {

// Touches of the current frame: real fingers, or the left mouse button
// standing in for one on a desktop.
int TouchCount();
const Touch& GetTouch(int index);
const std::vector<Touch>& Touches();
// Screen height in pixels, for turning touch positions into top-down ones.
float ScreenHeightPixels();

// Whether `key` went down during the current frame (one-shot shortcuts).
bool GetKeyDown(Key key);
// Whether `key` is held.
bool GetKey(Key key);

// Called by the interface at the start of each frame; not for screens.
struct FrameInput {
    std::vector<Touch> touches;
    std::vector<Key> keysDown;
    std::vector<Key> keysHeld;
    float screenHeightPixels = 0;
};
void SetFrameInput(FrameInput frame);

}  // namespace input
}  // namespace platform
