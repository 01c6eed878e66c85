/*
 * Stacks children along one direction and, when allowed, scrolls them if they do not fit. Each
 * renderControl call first measures the children or reuses a cached measurement; a draw call then
 * aligns the block, may slide it towards its place, and renders the children directly or inside a
 * scroll view. renderChildControls serves both measuring and drawing, so a change to its stacking
 * affects both. Scroll and animation positions live in the form state between layouts.
 */
#include "ui/quor_ui_layout.h"

#include <algorithm>

#include "ui/dialog_manager.h"
#include "ui/gui_state.h"
#include "ui/layout_manager.h"

using platform::Rect;

QuorUILayout::QuorUILayout(std::string formName) {
    form = std::move(formName);
}
QuorUILayout::QuorUILayout(std::string formName, std::string fieldName) {
    form = std::move(formName);
    name = std::move(fieldName);
}

QuorUILayout& QuorUILayout::setDirection(UILayoutDirection d) {
    direction = d;
    return *this;
}
QuorUILayout& QuorUILayout::setAnimate(bool a) {
    animate = a;
    return *this;
}
// c must not be null: rendering and saving call through each child unchecked. The cached
// measurement is not dropped here, so a new child counts in the size once that entry is renewed.
QuorUILayout& QuorUILayout::addChild(QuorUIControlPtr c) {
    children.push_back(std::move(c));
    return *this;
}
QuorUILayout& QuorUILayout::addChildren(const std::vector<QuorUIControlPtr>& list) {
    children.insert(children.end(), list.begin(), list.end());
    return *this;
}
QuorUILayout& QuorUILayout::setChildren(const std::vector<QuorUIControlPtr>& list) {
    children = list;
    return *this;
}
QuorUILayout& QuorUILayout::clearChildren() {
    children.clear();
    return *this;
}
QuorUILayout& QuorUILayout::setAllowScroll(bool a) {
    allowScroll = a;
    return *this;
}

QuorUILayout& QuorUILayout::setRectCacheMaxDuration(float secs, bool setChildren) {
    rectCacheMaxDuration = secs;
    if (!setChildren) return *this;
    for (auto& c : children) {
        if (auto* layout = dynamic_cast<QuorUILayout*>(c.get()))
            layout->setRectCacheMaxDuration(secs, true);
        else
            c->setRectCacheMaxDuration(secs);
    }
    return *this;
}

void QuorUILayout::initStyles() {
    // A layout has no style of its own (zero margins); only the bars' styles.
    auto skin = gui::GetSkin();
    if (!vertScrollbarStyle) vertScrollbarStyle = skin->Find("verticalScrollbar");
    if (!horizScrollbarStyle) horizScrollbarStyle = skin->Find("horizontalScrollbar");
}

// Each child is given what is left of rect, and its bounds are then cut off that remainder.
// Drawing in a column 100 high, a top child of 20 and a bottom one of 30 take 0-20 and 70-100,
// leaving 20-70 for later children. Measuring ignores Bottom and Right, so the same pair counts as
// 50 high.
Rect QuorUILayout::renderChildControls(Rect rect, bool draw) {
    Rect remaining = rect;
    float left = rect.xMin(), top = rect.yMin(), right = rect.xMin(), bottom = rect.yMin();
    for (auto& c : children) {
        Rect b = c->render(remaining, draw);
        UIControlAlignment a = c->getAlignment();
        if (direction == UILayoutDirection::Vert) {
            if (a == UIControlAlignment::Bottom && draw && b.height > 0) {
                if (tracing()) trace("QuorUILayout::renderChildControls: Vert / aligned-bottom");
                b = {remaining.xMin() + b.x, remaining.yMax() - b.height, b.width, b.height};
                remaining.setYMax(b.yMin());
            } else {
                if (tracing()) trace("QuorUILayout::renderChildControls: Vert / aligned-top");
                b = {remaining.xMin() + b.x, remaining.yMin() + b.y, b.width, b.height};
                remaining.setYMin(b.yMax());
            }
        } else {
            if (a == UIControlAlignment::Right && draw && b.width > 0) {
                if (tracing()) trace("QuorUILayout::renderChildControls: Horiz / aligned-right");
                b = {remaining.xMax() - b.width, remaining.yMin() + b.y, b.width, b.height};
                remaining.setXMax(b.xMin());
            } else {
                if (tracing())
                    trace(
                        "QuorUILayout::renderChildControls: Horiz / aligned-left (or draw=False)");
                b = {remaining.xMin() + b.x, remaining.yMin() + b.y, b.width, b.height};
                remaining.setXMin(b.xMax());
            }
        }
        // A child larger than the remainder pushes the near edge past the far one; this resets the
        // size to 0 so that later children do not get a negative one.
        remaining.setXMax(std::max(remaining.xMin(), remaining.xMax()));
        remaining.setYMax(std::max(remaining.yMin(), remaining.yMax()));
        left = std::min(left, b.xMin());
        top = std::min(top, b.yMin());
        right = std::max(right, b.xMax());
        bottom = std::max(bottom, b.yMax());
    }
    return {left - rect.xMin(), top - rect.yMin(), right - left, bottom - top};
}

Rect QuorUILayout::measure(Rect rect) {
    double now = GuiState::FixedTime();
    // A duration of 0 turns caching off, since 0 < 0 is false. Draw passes measure again at each
    // level, so the cache also spares nested layouts repeated walks of their subtrees.
    if (cachedBoundingRect && now - boundingRectLastUpdated < rectCacheMaxDuration &&
        boundingRectScreenSize == GuiState::screenRect) {
        ++GuiState::boundingRectCacheHits;
        if (tracing())
            trace("QuorUILayout::renderControl: got cached bounding rect=" +
                  cachedBoundingRect->rect.ToString());
        return cachedBoundingRect->rect;
    }
    if (tracing()) trace("QuorUILayout::renderControl: no cached bounding rect, recalculating...");
    Rect b = renderChildControls(rect, false);
    cachedBoundingRect = std::make_unique<RectObject>(b);
    boundingRectLastUpdated = now;
    boundingRectScreenSize = GuiState::screenRect;
    ++GuiState::boundingRectCacheMisses;
    return b;
}

// Fits r to the block's place and returns b relative to the original r. Right: x = 10, width 200
// and a block 50 wide give b.x = 150 and r from 160 to 210. Bottom: a block 30 high in a height of
// 100 gives b.y = 70.
Rect QuorUILayout::alignSelf(Rect& r, Rect b) const {
    switch (align) {
    case UIControlAlignment::Right:
        b.x = r.width - b.width;
        r.setXMin(r.xMin() + b.x);
        r.setXMax(r.xMin() + b.width);
        break;
    case UIControlAlignment::Center:
        b.x = b.x + r.width * 0.5f - b.width * 0.5f;
        r.setXMin(r.xMin() + b.x);
        r.setXMax(r.xMin() + b.width);
        break;
    case UIControlAlignment::Bottom: {
        float given = r.yMin();
        float blockTop = b.height < r.height ? r.yMax() - b.height : r.yMin();
        float blockHeight = std::min(b.height, r.height);
        r.y = blockTop;
        r.height = blockHeight;
        b.y = blockTop - given;
        b.height = blockHeight;
        break;
    }
    default:
        break;
    }
    return b;
}

// Covers a fifth of the remaining distance per draw call, not per unit of time: from 0 towards 100
// an edge goes to 20, 36, 48.8. A stored value of -1 or less means no earlier position, and the
// edge starts at its target.
void QuorUILayout::slide(Rect& r) {
    if (animateLast.x > -1) {
        animateLast.x = animateLast.x + (r.xMin() - animateLast.x) * 0.2f;
        r.setXMin(animateLast.x);
    } else {
        animateLast.x = r.xMin();
    }
    if (animateLast.y > -1) {
        animateLast.y = animateLast.y + (r.yMin() - animateLast.y) * 0.2f;
        r.setYMin(animateLast.y);
    } else {
        animateLast.y = r.yMin();
    }
}

void QuorUILayout::drawScrolling(Rect r, Rect b) {
    float d = 0;
    // While a dialog is active, a layout drawn outside it sets no tracker and d stays 0, so
    // tracked movement does not scroll it.
    if (LayoutManager::isDialog || DialogManager::GetActiveDialog().empty()) {
        if (!scrollTracker) scrollTracker = std::make_shared<ScrollTracker>();
        platform::Vec2 w = LayoutManager::currWindowOffset;
        Rect group = GuiState::GetCurrentGUIGroup();
        scrollTracker->setRect({w.x + group.x + r.x, w.y + group.y + r.y, r.width, r.height});
        if (debug) LayoutManager::drawDebugRect(r, platform::Color::White());
        LayoutManager::setScrollTracker(scrollTracker);
        d = scrollTracker->getYDelta();
    }
    float barWidth = vertScrollbarStyle ? vertScrollbarStyle->fixedWidth : 0;
    // The scroll view has its own origin, hence 0, 0. The width leaves room for the vertical bar:
    // a block 300 wide with a bar of 15 gives 284.
    Rect content{0, 0, b.width - barWidth - 1, b.height};
    platform::Vec2 p = gui::BeginScrollView(r, currScrollPos, content);
    // The tracker's movement shows on the next pass, since this one has already begun at the old
    // position.
    currScrollPos = {p.x, p.y + d};
    renderChildControls(content, true);
    gui::EndScrollView();
}

Rect QuorUILayout::renderControl(Rect rect, bool draw) {
    if (children.empty()) return {};
    Rect b = measure(rect);
    if (!draw) return b;
    Rect r = rect;
    b = alignSelf(r, b);
    // Moves only r; b still tells the parent the final position, so what follows this layout does
    // not move along with the animation.
    if (animate) slide(r);
    if (allowScroll && (b.width > r.width || b.height > r.height)) {
        if (tracing())
            trace("QuorUILayout::renderControl: We need to scroll: rect=" + r.ToString());
        // The list's own tracker holds for its children; the enclosing one
        // comes back for what follows the list.
        std::shared_ptr<ScrollTracker> enclosing = LayoutManager::getScrollTracker();
        drawScrolling(r, b);
        LayoutManager::setScrollTracker(std::move(enclosing));
    } else {
        // A layout that does not scroll leaves the enclosing list's tracker in
        // place, so taps in it and after it are still told from scrolls.
        renderChildControls(r, true);
    }
    return b;
}

// The tracker is shared with the stored value, so a rebuilt layout carries on with the same one. A
// missing or differently typed value leaves none, and drawScrolling makes one when needed.
void QuorUILayout::restoreFormState() {
    if (allowScroll) {
        currScrollPos = FormStateManager::getFormValueAsVector2(key(":scrollPos"), {0, 0});
        std::any& tracker = FormStateManager::getFormValue(key(":scrollTracker"));
        auto* held = std::any_cast<std::shared_ptr<ScrollTracker>>(&tracker);
        scrollTracker = held ? *held : nullptr;
    }
    if (animate)
        animateLast = FormStateManager::getFormValueAsVector2(key(":animateLast"), {-1, -1});
}

// Runs apart from render, so it enters the form itself, and saves the children inside it to match
// the nesting in which they were restored.
void QuorUILayout::saveFormState() {
    FormScope scope(form);
    if (allowScroll) FormStateManager::setFormValue(key(":scrollPos"), currScrollPos);
    if (animate) FormStateManager::setFormValue(key(":animateLast"), animateLast);
    if (allowScroll && scrollTracker)
        FormStateManager::setFormValue(key(":scrollTracker"), scrollTracker);
    for (auto& c : children)
        c->saveFormState();
}
