#pragma once
// The one-shot column of the main panel: a centred grid of the current
// soundset's one-shots, then, in a framed section pushed towards the bottom,
// the global one-shots offered with every soundset. Each button fires its
// one-shot; each has a keyboard shortcut (the digits 1..9 and 0, then the
// letters) that fires it too and that desktop users see in its tooltip. In
// link mode each button gets a link button and does not fire. The one-shot
// volume slider (OneshotSlider) lies across the bottom of the column on a
// shaded mask. Both draw with immediate GUI calls. GUI thread only.

#include <memory>
#include <optional>
#include <string>

#include "ui/gui/gui.h"
#include "ui/scroll_tracker.h"

class Chapter;
class OneshotElement;

class OneshotPanel {
public:
    static constexpr int oneshotWidth = 64, oneshotHeight = 64;
    static constexpr int oneshotHorizMargin = 35, oneshotVertMargin = 25;
    static constexpr int oneshotSectionGap = 50;
    static std::shared_ptr<ScrollTracker> oneshotTracker;  // friction 0.25
    static platform::Vec2 oneshotScrollViewVector;

    // rect = (0, 0, column width, column height).
    static void Draw(platform::Rect rect);
    static void DrawOneshotButton(int x, int y, OneshotElement& oneshot, Chapter* chapter,
                                  std::optional<char> shortcutKey);
    static void ResetScrolling();

    // The grid's geometry for a column: usable width, columns and the left
    // offset that centres them (columns 0: no one-shot fits).
    struct Grid {
        int usable = 0, columns = 0, x0 = 0;
    };
    static Grid GridFor(float columnWidth, int scrollbarWidth, float leftPadding);
    // The shortcut of the i-th local one-shot with `globals` global ones, and
    // of the i-th global one-shot.
    static std::optional<char> LocalShortcut(int i, int globals);
    static std::optional<char> GlobalShortcut(int i);
    // What a button shows: the title cut to 14 characters and "..", or to 13
    // without dots in the "tessel" edition.
    static std::string ButtonLabel(const std::string& title, bool tessel);
    // `label` cut further, by whole characters, until it and its ".." fit
    // `width` in `style`.
    static std::string FitLabel(const std::string& label, const platform::Style& style,
                                float width);
    // The tooltip: the title, with " [K]" for a shortcut on a desktop.
    static std::string Tooltip(const std::string& title, std::optional<char> key, bool mobile);

    static void ResetStatics();
};

class OneshotSlider {
public:
    static constexpr int sliderMargin = 8, sliderHeight = 32;
    // The shaded band above the strip; with the strip, the room the slider
    // takes at the bottom of the column (the one-shots stay above it).
    static constexpr int bandHeight = 8;
    static constexpr int bottomRoom = sliderHeight + bandHeight;
    static bool isOverSlider;  // the pointer is over the volume slider

    // The slider across the bottom of rect (the one-shot column).
    static void DrawBottom(platform::Rect rect);
    // The slider across the top of rect.
    static void Draw(platform::Rect rect);
    static void render(platform::Rect rect);
};
