#pragma once
// Renders control trees as roots (resetting the per-render state and saving
// the tree's form state afterwards), measures trees, holds the pointer-drag
// state, the current scroll tracker and the window offset, draws debug
// outlines, and keeps a small cache of layouts that screens reuse.
// Process-wide; GUI thread only.

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "ui/quor_ui_layout.h"

struct LayoutCacheEntry {
    LayoutCacheEntry(QuorUILayoutPtr l, double time) : cacheTime(time), layout(std::move(l)) {}
    double cacheTime;  // fixed-step time when stored
    QuorUILayoutPtr layout;
};

class LayoutManager {
public:
    static platform::Rect render(const QuorUIControlPtr& ctrl, platform::Rect rect);
    static platform::Rect renderDialog(const QuorUIControlPtr& ctrl, platform::Rect rect,
                                       platform::Vec2 offset);
    static platform::Rect render(const QuorUIControlPtr& ctrl, platform::Rect rect,
                                 platform::Vec2 offset, bool dialog);
    // A measure pass only; no state is reset or saved.
    static platform::Rect getSize(const QuorUIControlPtr& ctrl, platform::Rect rect);

    static void setDragItem(const std::string& id);
    static const std::optional<std::string>& getDragItem() { return currDragItemId; }
    static bool getDragItemDragged() { return currDragItemDragged; }
    static void setDragItemDragged(bool b) { currDragItemDragged = b; }
    static void releaseDragItem();

    static std::shared_ptr<ScrollTracker> getScrollTracker() { return currScrollTracker; }
    static void setScrollTracker(std::shared_ptr<ScrollTracker> s) {
        currScrollTracker = std::move(s);
    }

    // Fills rect with the colour at alpha 0.2, on the repaint event only.
    static void drawDebugRect(platform::Rect rect);
    static void drawDebugRect(platform::Rect rect, platform::Color colour);

    static void cacheLayout(const std::string& key, const QuorUILayoutPtr& layout);
    // The layout while younger than maxAge seconds; an older entry is removed
    // and its layout's state saved, and none is returned.
    static QuorUILayoutPtr getCachedLayout(const std::string& key, double maxAge);
    static void purgeCachedLayout(const std::string& key);

    static std::optional<std::string> currDragItemId;
    static bool currDragItemDragged;
    static std::shared_ptr<ScrollTracker> currScrollTracker;
    static platform::Vec2 currWindowOffset;
    static bool applyDefaultFocus;
    static int renderStepCurrent;
    static bool isDialog;
    static std::map<std::string, LayoutCacheEntry> layoutCache;
};
