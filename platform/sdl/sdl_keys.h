#pragma once
// The mapping from SDL key codes to the interface's keys.

#include "platform/input.h"

namespace platform::sdl {

// Key for an SDL_Keycode; Key::None for keys the interface does not name.
Key KeyFromSdl(int sdlKeycode);

}  // namespace platform::sdl
