#pragma once
// The strip along the bottom of the main window: settings, the mood-edit
// switch, Stop (with the link button in link mode), the master volume
// slider, and from the right end the tooltip line and the Elements/Oneshots
// switch of the narrow layout. Rebuilt on every GUI event. GUI thread only.

#include <string>

#include "ui/gui/gui.h"

class QuorUI;

class Dashboard {
public:
    explicit Dashboard(QuorUI& window) : ui(window) {}
    // Draws in rect = (0, screen height − 50, screen width, 50); tooltipWidth
    // is 0 on mobile devices and narrow screens. Returns rect.
    platform::Rect Draw(int tooltipWidth, platform::Rect rect);
    // What plays, for the tooltip line when the pointer names nothing: the
    // soundset and mood, or the soundset and how many of its elements play
    // once the mix no longer is a mood's; "" when nothing plays.
    static std::string NowPlaying();

    // The part of the strip that the last Draw left to no control: from the
    // end of the master slider (or of Stop when the slider had no room) to
    // the Elements/Oneshots switch or the right edge. Notifications show
    // there, over no control. Empty until drawn.
    platform::Rect freeArea;

private:
    QuorUI& ui;
};
