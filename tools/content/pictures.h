#pragma once
// Procedural pictures: the list backgrounds of each soundset and the one-shot
// button icons with their glyphs.

#include <string>

#include "tools/content/canvas.h"
#include "tools/content/soundset.h"

namespace content {

enum class IconState { Normal, Hover, Active };

// "<slug>.png", "<slug>-hover.png", "<slug>-active.png"; 128 px adds "-hires".
std::string iconFileName(const std::string& slug, IconState state, int sizePx);
void paintIconButton(Canvas& c, const IconTheme& theme, IconState state, const GlyphPainter& glyph);

// Backgrounds, 1280 x 800.
void paintTavern(Canvas& c);
void paintForest(Canvas& c);
void paintDungeon(Canvas& c);

// Glyphs (see GlyphPainter).
namespace glyph {
void door(Canvas& c, float size, Color ink, Color paper);
void bolt(Canvas& c, float size, Color ink, Color paper);
void bell(Canvas& c, float size, Color ink, Color paper);
void coins(Canvas& c, float size, Color ink, Color paper);
void chair(Canvas& c, float size, Color ink, Color paper);
void dice(Canvas& c, float size, Color ink, Color paper);
void howl(Canvas& c, float size, Color ink, Color paper);
void branch(Canvas& c, float size, Color ink, Color paper);
void wings(Canvas& c, float size, Color ink, Color paper);
void sparkle(Canvas& c, float size, Color ink, Color paper);
void horn(Canvas& c, float size, Color ink, Color paper);
void claws(Canvas& c, float size, Color ink, Color paper);
void gate(Canvas& c, float size, Color ink, Color paper);
void archway(Canvas& c, float size, Color ink, Color paper);
void gong(Canvas& c, float size, Color ink, Color paper);
void rocks(Canvas& c, float size, Color ink, Color paper);
void bones(Canvas& c, float size, Color ink, Color paper);
}  // namespace glyph

}  // namespace content
