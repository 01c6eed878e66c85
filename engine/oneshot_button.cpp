#include "engine/oneshot_button.h"

#include "platform/scene.h"

bool OneshotButton::IsPressed() {
    if (!platform::input::GetKeyDown(keyCode)) {
        pressed = false;
        return false;
    }
    // A press in the very next frame is a new press even though the flag is
    // still set, so the frame it was reported in is remembered too.
    platform::Scene* scene = platform::Scene::Current();
    std::int64_t frame = scene ? scene->FrameCount() : pressedFrame;
    if (pressed && frame == pressedFrame) return false;
    pressed = true;
    pressedFrame = frame;
    return true;
}
