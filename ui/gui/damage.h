#pragma once
// What a frame must redraw: its commands compared with those of the frame
// last shown. A window keeps its picture between frames, so only the pixels
// that a changed command touched (before or now) are drawn again, clipped to
// a few rectangles. Pure functions; any thread.

#include <vector>

#include "platform/gui_host.h"

namespace gui {

using platform::DrawCommand;
using platform::Rect;

// Puts a frame's commands in drawing order: higher depths first (lower
// depths draw on top), then the screen before the windows in submission
// order; commands of one depth and layer keep their recorded order.
void SortForDrawing(std::vector<DrawCommand>& commands);

// Whole pixels a command can touch when rasterised: its rectangle (for a
// text, its line as rendered at its pixel size) grown by a pixel, inside its
// clip rounded outwards. Empty when nothing shows.
Rect PixelBounds(const DrawCommand& cmd);

// Rectangles (whole pixels, inside `screen`, at most kMaxRegions, not
// overlapping) outside which a frame drawing `now` shows the same pixels as
// one drawing `before`; both lists in drawing order. Empty when the two
// draw the same. Commands are matched in order (a longest common
// subsequence), so a command that moved, changed, came or went marks its
// old and new bounds, and one that changed places with an overlapping one
// marks both.
std::vector<Rect> ChangedRegions(const std::vector<DrawCommand>& before,
                                 const std::vector<DrawCommand>& now, Rect screen);

// A frame redraws at most this many rectangles; more changes are merged
// into fewer, larger ones (those that grow the redrawn area least first).
constexpr int kMaxRegions = 8;

}  // namespace gui
