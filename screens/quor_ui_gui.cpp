// The main window's GUI pass: splash, soundset list, background, loading
// mask, main area, list toggle and hint glow, dashboard, dialog, debug panel,
// privacy window and notifications; and the main panel's column widths.

#include <algorithm>
#include <cmath>

#include "engine/chapter.h"
#include "engine/conductor.h"
#include "engine/element.h"
#include "engine/mood.h"
#include "library/chapter_manager.h"
#include "library/chapter_options.h"
#include "platform/log.h"
#include "screens/chapter_panel.h"
#include "screens/dashboard.h"
#include "screens/element_panel.h"
#include "screens/mood_panel.h"
#include "screens/notifications.h"
#include "screens/oneshot_panel.h"
#include "screens/privacy_gate.h"
#include "screens/quor_ui.h"
#include "ui/dialog_manager.h"
#include "ui/gui_scaler.h"
#include "ui/gui_state.h"
#include "ui/layout_manager.h"
#include "ui/quor_ui_button.h"
#include "ui/quor_ui_layout.h"
#include "ui/quor_ui_widget.h"

using platform::EventType;
using platform::Rect;

namespace {
constexpr int kMainGuiDepth = 2;  // the notifications draw at 1, above
constexpr float kDialogMaskAlpha = 0.3f;
constexpr float kMinMainWidth = 350;  // the main area scrolls rather than get narrower
constexpr float kHandleAlpha = 0.6f;  // the list's handle at rest

bool repaint() {
    return gui::CurrentEventType() == EventType::Repaint;
}

bool dialogOpen() {
    return !DialogManager::GetActiveDialog().empty();
}
}  // namespace

void QuorUI::OnGUI() {
    GUIScaler::Begin();
    gui::SetDepth(kMainGuiDepth);
    GuiState::ResetGUIGroups();
    pushSkin(mainSkin);
    dashboard->freeArea = {};
    GuiState::screenRect = {0, 0, static_cast<float>(GuiState::ScreenWidth()),
                            static_cast<float>(GuiState::ScreenHeight())};
    if (conductor()) {
        drawScreen();
        if (dialogOpen()) {
            drawAlphaMask(GuiState::screenRect, kDialogMaskAlpha);
            DialogManager::DrawDialog(GuiState::screenRect);
        }
        swipeTracker->Update([](float x) { OnSwipe(x); }, nullptr);
        if (showDebugPanel) DrawDebugPanel(DebugLines());
        if (GuiState::uiDebugEnabled) {
            platform::Log("UI DEBUG FINISHED!");
            GuiState::uiDebugEnabled = false;
        }
        pushSkin(dialogSkin);
        privacyWindow->OnGUI(GuiState::screenRect);
        popSkin();
    }
    popSkin();
    GUIScaler::End();
    GUIScaler::Begin();
    notifications->OnGUI(dashboard->freeArea);
    GUIScaler::End();
}

void QuorUI::drawCover(Rect r, const platform::Picture& p, float alpha) {
    if (p && repaint()) gui::DrawTexture(r, p, gui::ScaleMode::ScaleAndCrop, alpha);
}

// Changes only the alpha of the current GUI colour and then restores it, so that later drawing is
// not faded too. The tint does not matter on a black picture.
void QuorUI::drawAlphaMask(Rect rect, float alpha) {
    if (!repaint()) return;
    platform::Color c = gui::GetColor();
    platform::Color masked = c;
    masked.a = alpha;
    gui::SetColor(masked);
    gui::DrawTexture(rect, blackTexture, gui::ScaleMode::ScaleAndCrop);
    gui::SetColor(c);
}

void QuorUI::drawScreen() {
    const Rect& screen = GuiState::screenRect;
    // Until the catalogue has loaded, neither the main area nor the dashboard is drawn or takes
    // input.
    if (!ChapterManager::hasLoaded) {
        drawCover(screen, splash, 1);
        return;
    }
    Rect A{0, 0, screen.width, screen.height - 50};
    drawMain(A, gui::GetSkin()->Find("box"));
    int tooltipWidth = 0;
    bool mobile = services.isMobileDevice && services.isMobileDevice();
    // Reads oneshotPanelWidth, which DrawMainPanel sets, so drawMain has to run first. On a pass
    // that draws no columns the last width still applies.
    if (!mobile && screen.width >= 850) {
        const auto& P = gui::GetSkin()->Find("box")->padding;
        tooltipWidth = static_cast<int>(std::lround(oneshotPanelWidth + P.right));
    }
    dashboard->Draw(tooltipWidth, {0, screen.height - 50, screen.width, 50});
}

void QuorUI::drawMain(Rect A, const platform::Style& box) {
    const auto& P = box->padding;
    float column = static_cast<float>(chapterColumnWidth);
    float p = chapterPanelCurrentPos;
    float x = swipeTracker->xCurrent;
    // While a finger swipes, the list follows it before the swipe counts.
    if (!chapterPanelTransitioning && swipeTracker->touchStartTime > 0) {
        if (p == 0 && x > 0)
            p += std::log(x) * 15;
        else if (p == column && x < 0)
            p += std::log(-x) * -15;
    }
    Rect C = p > 0 ? Rect{p - column, A.y, column, A.height} : Rect{};
    Rect M{C.xMax(), A.y, A.width - C.xMax(), A.height};
    Rect I{M.x + P.left, M.y + P.top, M.width - P.horizontal(), M.height - P.vertical()};

    drawCover(M, bgTextureOld, 1);
    drawCover(M, bgTextureCurrent, bgTextureBlend);
    if (showingMainPanelMask && repaint()) {
        Rect grown{M.x, M.y, M.width + box->margin.right, M.height + box->margin.bottom};
        drawAlphaMask(grown, mainPanelMaskAlpha);
    }
    if (p > 0) {
        BeginGUIGroup(C);
        chapterPanel->Draw({0, 0, C.width, C.height});
        EndGUIGroup();
    }
    ChapterOptionsPtr current = ChapterManager::GetCurrentSoundset();
    if (current) {
        BeginGUIGroup(I);
        Rect R{0, 0, std::max(I.width, kMinMainWidth), I.height};
        // While the samples preload, the main area takes no clicks.
        if (showingMainPanelMask) gui::Button(R, "##loadingMask", gui::GetSkin()->Find("fpsLabel"));
        if (current->IsPlayable() && current->chapter) {
            if (isEditingMoods) {
                pushSkin(moodSkin);
                BeginGUIGroup({0, 0, static_cast<float>(moodEditorColumnWidth), R.height});
                MoodPanel::Draw({0, 0, static_cast<float>(moodEditorColumnWidth), R.height});
                EndGUIGroup();
                popSkin();
            } else {
                DrawMainPanel(R, I);
            }
        } else if (!dialogOpen()) {
            DrawInfoMessages(R);
        }
        if (showingMainPanelMask) drawAlphaMask(R, mainPanelMaskAlpha);
        EndGUIGroup();
    } else {
        setBackgroundTexture(blackTexture);
        if (!dialogOpen()) DrawInfoPanel(I, "No active SoundSet", "", {});
    }
    gui::Box(M, "", box);
    BeginGUIGroup(M);
    if (gui::Button(soundsetPanelToggleHotspot, "##soundsetPanelToggle",
                    gui::GetSkin()->Find("fpsLabel"))) {
        if (showCompactUI)
            showChapterPanel = !showChapterPanel;
        else
            hideChapterPanel = !hideChapterPanel;
        StartPanelTransition();
        chapterPanelHasBeenToggled = true;
    }
    EndGUIGroup();
    // The gem marks the spot that opens the list. It pulses until the list was
    // first toggled; in compact mode, or while the list is shut, it stays
    // visible after that, so the list can always be found again.
    float gemAlpha = gemGlowAlpha;
    if (showCompactUI || p < column) gemAlpha = std::max(gemAlpha, kHandleAlpha);
    if (repaint() && glowingGemTexture && gemAlpha > 0)
        gui::DrawTexture({M.x - 3, M.y - 3, 62, 58}, glowingGemTexture,
                         gui::ScaleMode::StretchToFill, gemAlpha);
}

bool QuorUI::DrawMainPanel(Rect rect, Rect parentRect) {
    // The panels name what lies under the pointer; before them, the
    // controls of layouts the last repaint drew under it.
    if (repaint()) tooltip = QuorUIControl::TakeHoveredTooltip();
    int m = moodColumnWidth;
    if (GuiState::ScreenWidth() < fullUIMinWidth) m = static_cast<int>(moodColumnWidth * 0.9f);
    drawElementToggle = false;
    int c = static_cast<int>(rect.width - static_cast<float>(m));
    int e = 0, o = 0;
    if (c < elementPanelMinWidth + oneshotPanelMinWidth) {
        drawElementToggle = true;
        if (showElementPanel)
            e = std::max(c, elementPanelMinWidth);
        else
            o = std::max(c, oneshotPanelMinWidth);
    } else {
        // Rounded to the nearest integer, halves to even.
        e = static_cast<int>(std::nearbyint(elementProportion * static_cast<float>(c)));
        e = std::clamp(e, elementPanelMinWidth, elementPanelMaxWidth);
        o = std::max(c - e, oneshotPanelMinWidth);
    }
    lastPanelWidths = {m, e, o};
    float h = rect.height;
    BeginGUIGroup({0, 0, static_cast<float>(m), h});
    pushSkin(moodSkin);
    MoodPanel::Draw({0, 0, static_cast<float>(m), h});
    popSkin();
    EndGUIGroup();
    float px = std::trunc(parentRect.x), py = std::trunc(parentRect.y);
    // The element and one-shot columns lie on a scrim, so that titles,
    // labels and sliders read over any background picture.
    if (repaint() && gui::GetSkin()->Has("columnScrim")) {
        const auto& scrim = gui::GetSkin()->Find("columnScrim");
        if (e > 0) gui::DrawStyle({static_cast<float>(m), 0, static_cast<float>(e), h}, "", scrim);
        if (o > 0)
            gui::DrawStyle({static_cast<float>(m + e), 0, static_cast<float>(o), h}, "", scrim);
    }
    if (e > 0) {
        BeginGUIGroup({static_cast<float>(m), 0, static_cast<float>(e), h});
        pushSkin(elementSkin);
        ElementPanel::Draw({0, 0, static_cast<float>(e), h});
        popSkin();
        EndGUIGroup();
        ElementPanel::elementTracker->setRect({m + px, py, static_cast<float>(e), h});
    }
    if (o > 0) {
        Rect column{static_cast<float>(m + e), 0, static_cast<float>(o), h};
        // The volume slider has the bottom of the column; the grid scrolls above it.
        float gridHeight = std::max(0.0f, h - static_cast<float>(OneshotSlider::bottomRoom));
        BeginGUIGroup(column);
        pushSkin(oneshotSkin);
        OneshotPanel::Draw({0, 0, column.width, gridHeight});
        popSkin();
        EndGUIGroup();
        OneshotPanel::oneshotTracker->setRect({m + px + e, py, column.width, gridHeight});
        OneshotSlider::DrawBottom(column);
    }
    oneshotPanelWidth = o;
    return e == 0 || o == 0;
}
