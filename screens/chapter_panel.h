#pragma once
// The soundset list: the column on the left of the main window with the
// campaign selector, the search field and one button per soundset of the
// current campaign (download progress bars, update badges). A click makes a
// soundset current; a click on the current one loads its document. GUI
// thread only.

#include <memory>

#include "ui/gui/gui.h"
#include "ui/scroll_tracker.h"

class QuorUI;

class ChapterPanel {
public:
    static bool selectCampaignView;
    static int activeChapterButtonCount;  // soundset buttons of the last draw
    static std::shared_ptr<ScrollTracker> chapterTracker;
    static platform::Vec2 chapterScrollViewVector;

    explicit ChapterPanel(QuorUI& window);
    // Draws in rect = (0, 0, panel width, panel height) inside the panel's group.
    void Draw(platform::Rect rect);
    // The list's draw callback (measures only when draw is false).
    platform::Rect renderChapterButtons(platform::Rect rect, bool draw);

    // A name cut to 18 characters: longer ones become 15 and "...".
    static std::string CampaignLabel(const std::string& name);
    // Back to the start state (tests).
    static void ResetStatics();

private:
    void lookUpStyles();

    QuorUI& ui;
    bool stylesLooked = false;
    platform::Style button, activebutton, dullbutton, dullactivebutton, bwbutton, bwactivebutton,
        verticalScrollbar;
};
