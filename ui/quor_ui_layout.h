#pragma once
// The container control: stacks its children vertically or horizontally,
// measures them once and keeps the measurement for a while, aligns itself
// in the given rectangle, can slide towards a new position, and becomes a
// scrolling area (bar, wheel and touch with momentum) when its content does
// not fit. Scroll and animation state survive rebuilt trees through its form.

#include <initializer_list>
#include <memory>
#include <vector>

#include "ui/quor_ui_control.h"
#include "ui/scroll_tracker.h"

// One measured rectangle, held on the heap.
struct RectObject {
    explicit RectObject(platform::Rect r) : rect(r) {}
    platform::Rect rect;
};

class QuorUILayout : public QuorUIControl {
public:
    QuorUILayout() = default;
    explicit QuorUILayout(std::string formName);
    QuorUILayout(std::string formName, std::string fieldName);

    virtual QuorUILayout& setDirection(UILayoutDirection d);
    virtual QuorUILayout& setAnimate(bool a);
    virtual QuorUILayout& addChild(QuorUIControlPtr c);
    virtual QuorUILayout& addChildren(const std::vector<QuorUIControlPtr>& list);
    virtual QuorUILayout& setChildren(const std::vector<QuorUIControlPtr>& list);
    virtual std::vector<QuorUIControlPtr>& getChildren() { return children; }
    virtual QuorUILayout& clearChildren();
    virtual QuorUILayout& setAllowScroll(bool a);
    using QuorUIControl::setRectCacheMaxDuration;
    // Sets the duration here and, with setChildren, in the whole subtree.
    virtual QuorUILayout& setRectCacheMaxDuration(float secs, bool setChildren);
    // Stacks the children; the union of their rectangles relative to rect.
    virtual platform::Rect renderChildControls(platform::Rect rect, bool draw);

    void restoreFormState() override;
    void initStyles() override;
    platform::Rect renderControl(platform::Rect rect, bool draw) override;
    void saveFormState() override;

    UILayoutDirection direction = UILayoutDirection::Vert;
    bool animate = false;
    bool allowScroll = false;
    std::vector<QuorUIControlPtr> children;
    std::unique_ptr<RectObject> cachedBoundingRect;
    double boundingRectLastUpdated = 0;
    platform::Rect boundingRectScreenSize;
    platform::Vec2 animateLast{-1, -1};
    std::shared_ptr<ScrollTracker> scrollTracker;
    platform::Vec2 currScrollPos;
    platform::Style vertScrollbarStyle;
    platform::Style horizScrollbarStyle;

private:
    platform::Rect measure(platform::Rect rect);
    platform::Rect alignSelf(platform::Rect& r, platform::Rect b) const;
    void slide(platform::Rect& r);
    void drawScrolling(platform::Rect r, platform::Rect b);
    std::string key(const char* suffix) const { return name + suffix; }
};

using QuorUILayoutPtr = std::shared_ptr<QuorUILayout>;
