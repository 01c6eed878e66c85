#pragma once
// One keyboard shortcut of the one-shots: turns a key press into exactly one
// trigger, however often the interface asks in the frame (it draws in
// several passes). Main thread only.

#include <cstdint>

#include "platform/input.h"

class OneshotButton {
public:
    explicit OneshotButton(platform::Key key = platform::Key::None) : keyCode(key) {}

    platform::Key keyCode;
    bool pressed = false;  // this frame's press has been reported

    // True on the first call in a frame in which the key went down; false
    // on later calls in that frame and in frames without a press.
    bool IsPressed();

private:
    std::int64_t pressedFrame = -1;
};
