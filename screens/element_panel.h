#pragma once
// The element column of the main panel: the current soundset's music and
// sound-effect elements as a scrolling column of 70-unit rows, each with its
// title (drop shadow), a Play or Stop button, the play ring around the button
// while the element plays (filling as it waits for its next sample, pulsing
// with its loudness) and a volume slider. One click on Stop stops the element
// once the double-click time has passed; a second click within it skips to
// the next playlist item instead. Drawn with immediate GUI calls, with the
// element skin pushed. GUI thread only.

#include <memory>
#include <string>

#include "ui/gui/gui.h"
#include "ui/scroll_tracker.h"

class Element;

class ElementPanel {
public:
    static int elementControlHeight;  // 70
    // The touch scroll of the column; its screen area is set by the main panel.
    static std::shared_ptr<ScrollTracker> elementTracker;
    static platform::Vec2 elementScrollViewVector;

    // rect = (0, 0, column width, column height).
    static void Draw(platform::Rect rect);
    // One row in rect (content coordinates); clipRect is the visible window
    // of the column in the same coordinates.
    static void DrawElement(Element& e, platform::Rect rect, platform::Rect clipRect);
    // `text` at r over its shadow one unit down and right.
    static void ShadowLabel(platform::Rect r, const std::string& text);
    // Scroll position back to the top (another soundset was chosen).
    static void ResetScrolling();

    // The part of the play ring that shows when its rectangle W (content
    // coordinates) meets the visible window: the rectangle drawn (relative to
    // the ring's own rectangle, so (0, 0, 42, 42) is all of it) and the
    // part of the ring picture it shows (0..1, y from the top).
    struct RingCut {
        bool visible = false;
        platform::Rect drawn;
        platform::Rect source;
    };
    static RingCut CutRing(platform::Rect W, platform::Rect clipRect);
    // The ring's opacity for wait fraction c (0..1) and loudness a: pulsing
    // between 0.8 and 1 while the element waits, the loudness itself once
    // the wait is over. A loudness that is not a number reads as 1.
    static float RingAlpha(float c, float a);

    // Back to the start state (tests).
    static void ResetStatics();
};
