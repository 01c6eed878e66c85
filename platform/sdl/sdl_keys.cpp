/*
 * Translates SDL key codes into the interface's own keys: letters, digits and function keys by
 * their offset within a run, other named keys one by one, and everything else to Key::None.
 */
#include "platform/sdl/sdl_keys.h"

#include <SDL2/SDL.h>

namespace platform::sdl {

Key KeyFromSdl(int code) {
    // The offset carries over, so SDLK_c, two past SDLK_a, gives the key two past Key::A. This
    // needs the letters in Key to be consecutive and in order, and likewise the digits and F1 to
    // F12 below.
    if (code >= SDLK_a && code <= SDLK_z)
        return static_cast<Key>(static_cast<int>(Key::A) + (code - SDLK_a));
    if (code >= SDLK_0 && code <= SDLK_9)
        return static_cast<Key>(static_cast<int>(Key::Digit0) + (code - SDLK_0));
    if (code >= SDLK_F1 && code <= SDLK_F12)
        return static_cast<Key>(static_cast<int>(Key::F1) + (code - SDLK_F1));
    switch (code) {
    case SDLK_RETURN:
        return Key::Return;
    // Kept apart from Return, so code that accepts either must test for both.
    case SDLK_KP_ENTER:
        return Key::KeypadEnter;
    case SDLK_ESCAPE:
        return Key::Escape;
    case SDLK_BACKSPACE:
        return Key::Backspace;
    case SDLK_DELETE:
        return Key::Delete;
    case SDLK_TAB:
        return Key::Tab;
    case SDLK_SPACE:
        return Key::Space;
    case SDLK_LEFT:
        return Key::Left;
    case SDLK_RIGHT:
        return Key::Right;
    case SDLK_UP:
        return Key::Up;
    case SDLK_DOWN:
        return Key::Down;
    case SDLK_HOME:
        return Key::Home;
    case SDLK_END:
        return Key::End;
    case SDLK_PAGEUP:
        return Key::PageUp;
    case SDLK_PAGEDOWN:
        return Key::PageDown;
    case SDLK_KP_PLUS:
        return Key::KeypadPlus;
    case SDLK_KP_MINUS:
        return Key::KeypadMinus;
    case SDLK_EQUALS:
        return Key::Equals;
    case SDLK_MINUS:
        return Key::Minus;
    case SDLK_BACKQUOTE:
        return Key::BackQuote;
    default:
        return Key::None;
    }
}

}  // namespace platform::sdl
