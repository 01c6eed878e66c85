#pragma once
// DejaVu Sans through SDL_ttf: the font handles the renderer draws with.
// Measuring (platform/gui_host.h, platform::text) shares them. Main thread only.

#include "platform/geometry.h"

typedef struct _TTF_Font TTF_Font;

namespace platform::sdl {

// The font at `px` pixels (bold or regular); null when no font file loads.
TTF_Font* FontAt(int px, bool bold);

}  // namespace platform::sdl
