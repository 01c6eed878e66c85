/*
 * Runs a control tree through a render or a size pass and keeps layouts for reuse by key. A render
 * first resets the shared per-pass state, so the controls start clean, while getSize leaves that
 * state alone. Cached layouts age by the scene's fixed time and save their form state when they
 * expire rather than after each render.
 */
#include "ui/layout_manager.h"

#include "ui/gui_state.h"

using platform::Rect;

std::optional<std::string> LayoutManager::currDragItemId;
bool LayoutManager::currDragItemDragged = false;
std::shared_ptr<ScrollTracker> LayoutManager::currScrollTracker;
platform::Vec2 LayoutManager::currWindowOffset;
bool LayoutManager::applyDefaultFocus = false;
int LayoutManager::renderStepCurrent = 0;
bool LayoutManager::isDialog = false;
std::map<std::string, LayoutCacheEntry> LayoutManager::layoutCache;

Rect LayoutManager::render(const QuorUIControlPtr& ctrl, Rect rect) {
    return render(ctrl, rect, {0, 0}, false);
}

Rect LayoutManager::renderDialog(const QuorUIControlPtr& ctrl, Rect rect, platform::Vec2 offset) {
    return render(ctrl, rect, offset, true);
}

Rect LayoutManager::render(const QuorUIControlPtr& ctrl, Rect rect, platform::Vec2 offset,
                           bool dialog) {
    currWindowOffset = offset;
    currScrollTracker = nullptr;
    isDialog = dialog;
    renderStepCurrent = 0;
    GuiState::renderLast = "";
    Rect bounding = ctrl->render(rect);
    // A cached layout is skipped here; getCachedLayout saves its form state on expiry.
    if (!ctrl->isCached()) ctrl->saveFormState();
    return bounding;
}

Rect LayoutManager::getSize(const QuorUIControlPtr& ctrl, Rect rect) {
    return ctrl->render(rect, false);
}

void LayoutManager::setDragItem(const std::string& id) {
    currDragItemId = id;
    // A new item starts as not yet dragged, whatever happened to the one before.
    currDragItemDragged = false;
}

void LayoutManager::releaseDragItem() {
    currDragItemId.reset();
    currDragItemDragged = false;
}

void LayoutManager::drawDebugRect(Rect rect) {
    drawDebugRect(rect, platform::Color::Red());
}

void LayoutManager::drawDebugRect(Rect rect, platform::Color colour) {
    // Leaves before the image is created, so other event passes cost nothing.
    if (gui::CurrentEventType() != platform::EventType::Repaint) return;
    auto picture = platform::Image::Solid(1, 1, {colour.r, colour.g, colour.b, 0.2f});
    gui::DrawTexture(rect, picture);
}

void LayoutManager::cacheLayout(const std::string& key, const QuorUILayoutPtr& layout) {
    double now = GuiState::FixedTime();
    auto it = layoutCache.find(key);
    if (it != layoutCache.end()) {
        // Storing under an existing key restarts its age as well as replacing the layout.
        it->second.cacheTime = now;
        it->second.layout = layout;
    } else {
        layoutCache.emplace(key, LayoutCacheEntry(layout, now));
    }
    layout->setIsCached(true);
}

QuorUILayoutPtr LayoutManager::getCachedLayout(const std::string& key, double maxAge) {
    auto it = layoutCache.find(key);
    if (it == layoutCache.end()) return nullptr;
    // The limit is exclusive: an entry stored at 10 with maxAge 2 is returned at 11.5 but expires
    // at 12. Without a scene the time reads 0.
    if (maxAge > GuiState::FixedTime() - it->second.cacheTime) return it->second.layout;
    // Holds the layout past the erase, which destroys the entry, so its form state can still be
    // saved.
    QuorUILayoutPtr expired = it->second.layout;
    layoutCache.erase(it);
    expired->saveFormState();
    return nullptr;
}

void LayoutManager::purgeCachedLayout(const std::string& key) {
    // Unlike expiry, this does not save the form state; an unknown key has no effect.
    layoutCache.erase(key);
}
