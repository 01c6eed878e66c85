#pragma once
// DejaVu Sans through SDL_ttf: measuring with a cache, line breaking, and
// the font handles the renderer draws with. Main thread only.

#include <string>
#include <vector>

#include "platform/geometry.h"

typedef struct _TTF_Font TTF_Font;

namespace platform::sdl {

// Overrides the font file ("" = $QUORVANE_FONT or DejaVu Sans).
void SetFontPath(const std::string& path);
// The font at `px` pixels (bold or regular); null when no font file loads.
TTF_Font* FontAt(int px, bool bold);
// Width and line height of `text` in one line at `px`.
Vec2 MeasureText(const std::string& text, int px, bool bold);
float LineHeight(int px, bool bold);
// Lines of `text` broken at line feeds and, when width > 0, at spaces so
// that each fits in `width` (a word longer than the width stands alone).
std::vector<std::string> WrapText(const std::string& text, float width, int px, bool bold);

}  // namespace platform::sdl
