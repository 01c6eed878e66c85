/*
 * Keeps the static values the toolkit reads while drawing, and passes skin and group changes on to
 * the gui layer. Skins and group rectangles each have a stack of saved outer values, so a push or
 * begin needs its matching pop or end. The clock calls read the current scene.
 */
#include "ui/gui_state.h"

#include "platform/log.h"
#include "platform/scene.h"
#include "ui/gui_scaler.h"

platform::Rect GuiState::screenRect;
platform::Vec2 GuiState::screenPixels;
float GuiState::screenDpi = 96;
std::string GuiState::rendererName;
int GuiState::boundingRectCacheHits = 0;
int GuiState::boundingRectCacheMisses = 0;
bool GuiState::uiDebugEnabled = false;
std::string GuiState::renderLast;
std::vector<platform::Skin> GuiState::skins;
platform::Rect GuiState::currGuiGroupRect;
std::vector<platform::Rect> GuiState::guiGroupRects;

int GuiState::ScreenWidth() {
    // 1280 pixels at scale 1.5 give 853.33, so 853 GUI units.
    return static_cast<int>(screenPixels.x / GUIScaler::scale);
}
int GuiState::ScreenHeight() {
    return static_cast<int>(screenPixels.y / GUIScaler::scale);
}

void GuiState::pushSkin(platform::Skin skin) {
    skins.push_back(gui::GetSkin());
    gui::SetSkin(std::move(skin));
}

// With nothing saved, a default-constructed skin is set. The result is the skin now active, not
// the one replaced.
platform::Skin GuiState::popSkin() {
    platform::Skin previous;
    if (!skins.empty()) {
        previous = skins.back();
        skins.pop_back();
    }
    gui::SetSkin(previous);
    return gui::GetSkin();
}

void GuiState::BeginGUIGroup(platform::Rect rect) {
    gui::BeginGroup(rect);
    guiGroupRects.push_back(currGuiGroupRect);
    // The parent's origin is added: a group at (5, 5) inside one at (10, 20) is kept as (15, 25).
    currGuiGroupRect = rect.moved(currGuiGroupRect.x, currGuiGroupRect.y);
}

void GuiState::EndGUIGroup() {
    gui::EndGroup();
    if (!guiGroupRects.empty()) {
        currGuiGroupRect = guiGroupRects.back();
        guiGroupRects.pop_back();
    }
}

platform::Rect GuiState::GetCurrentGUIGroup() {
    return currGuiGroupRect;
}

// Drops entries left by unmatched begins or pushes. The new rectangle is computed from
// GUIScaler::scale, so the scale must be set first.
void GuiState::ResetGUIGroups() {
    guiGroupRects.clear();
    skins.clear();
    currGuiGroupRect = {0, 0, static_cast<float>(ScreenWidth()),
                        static_cast<float>(ScreenHeight())};
}

double GuiState::FixedTime() {
    auto* scene = platform::Scene::Current();
    return scene ? scene->FixedTime() : 0;
}

double GuiState::Time() {
    auto* scene = platform::Scene::Current();
    return scene ? scene->Time() : 0;
}

double GuiState::DeltaTime() {
    auto* scene = platform::Scene::Current();
    return scene ? scene->DeltaTime() : 0;
}

std::int64_t GuiState::FrameCount() {
    auto* scene = platform::Scene::Current();
    return scene ? scene->FrameCount() : 0;
}

void GuiState::Trace(std::string_view line) {
    if (uiDebugEnabled) platform::Log(line);
}
