/*
 * Draws the soundset column by building a new control tree on each Draw call and rendering it at
 * once. The tree ends either in the list of campaigns or in a custom control that calls back into
 * renderChapterButtons. What must survive between passes (scroll position, scroll tracker, row
 * count, which list is open) is static and so shared by all panels. Clicks change ChapterManager
 * and QuorUI state, which later drawing reads back.
 */
#include "screens/chapter_panel.h"

#include <algorithm>
#include <cmath>

#include "engine/chapter.h"
#include "library/chapter_manager.h"
#include "library/chapter_options.h"
#include "net/quorvane_utils.h"
#include "platform/log.h"
#include "screens/element_panel.h"
#include "screens/mood_panel.h"
#include "screens/oneshot_panel.h"
#include "screens/quor_ui.h"
#include "ui/dialog_manager.h"
#include "ui/form_state_manager.h"
#include "ui/gui_scaler.h"
#include "ui/gui_state.h"
#include "ui/layout_manager.h"
#include "ui/quor_ui_button.h"
#include "ui/quor_ui_layout.h"
#include "ui/quor_ui_spacer.h"
#include "ui/quor_ui_text_field.h"
#include "ui/quor_ui_toggle.h"
#include "ui/quor_ui_widget.h"

using platform::EventType;
using platform::Rect;

bool ChapterPanel::selectCampaignView = false;
int ChapterPanel::activeChapterButtonCount = 0;
std::shared_ptr<ScrollTracker> ChapterPanel::chapterTracker;
platform::Vec2 ChapterPanel::chapterScrollViewVector;

namespace {
// Rows this far above the visible window are still drawn (a row scrolling in).
constexpr float kRowsAboveDrawn = 60;

// Textures are drawn only in the repaint pass; the other passes run the same code to handle input.
bool repaint() {
    return gui::CurrentEventType() == EventType::Repaint;
}
}  // namespace

ChapterPanel::ChapterPanel(QuorUI& window) : ui(window) {
    // Created once, so a further panel keeps the scroll tracker already in use.
    if (!chapterTracker) chapterTracker = std::make_shared<ScrollTracker>();
}

void ChapterPanel::ResetStatics() {
    selectCampaignView = false;
    activeChapterButtonCount = 0;
    chapterTracker = std::make_shared<ScrollTracker>();
    chapterScrollViewVector = {};
}

std::string ChapterPanel::CampaignLabel(const std::string& name) {
    return QuorvaneUtils::TruncateString(name, 18);
}

// Runs on the first call of renderChapterButtons and keeps the styles for the panel's lifetime; a
// skin set later is not picked up. Without a chapter skin the current one is used.
void ChapterPanel::lookUpStyles() {
    if (stylesLooked) return;
    stylesLooked = true;
    auto skin = ui.chapterSkin ? ui.chapterSkin : gui::GetSkin();
    button = skin->Find("button");
    activebutton = skin->Find("activebutton");
    dullbutton = skin->Find("dullbutton");
    dullactivebutton = skin->Find("dullactivebutton");
    bwbutton = skin->Find("bwbutton");
    bwactivebutton = skin->Find("bwactivebutton");
    verticalScrollbar = skin->Find("verticalScrollbar");
}

void ChapterPanel::Draw(Rect rect) {
    // Must be matched by the popSkin at the end, so an early return between them would leave the
    // wrong skin active for whatever is drawn next.
    QuorUI::pushSkin(ui.chapterSkin);
    auto main = std::make_shared<QuorUILayout>("ChapterPanel", "main");
    // An unset isLoggedIn service counts as signed out.
    bool signedIn = ui.Services().isLoggedIn && ui.Services().isLoggedIn();
    // Signing out while the campaign list is open closes it and brings the soundsets back.
    if (!signedIn) selectCampaignView = false;
    if (signedIn && !selectCampaignView) {
        // The suffix after "##" keeps this label distinct from a campaign's own label.
        auto campaign = std::make_shared<QuorUIButton>(
            CampaignLabel(ChapterManager::GetCurrentCampaign()) + "##campaign", "updateButton",
            [] { selectCampaignView = true; });
        main->addChild(campaign);
    }
    if (!selectCampaignView) {
        auto search = std::make_shared<QuorUITextField>("soundsetSearchField");
        search->setPlaceholder("Search soundsets").setClearButton(true);
        search->setOnChange([](const std::any&, const std::string& text) {
            QuorUI::currentSoundsetSearchTerm = text;
        });
        main->addChild(search);
    }
    bool store = ui.Services().isAppStoreBuild && ui.Services().isAppStoreBuild();
    if (store && !signedIn) {
        auto login = std::make_shared<QuorUILabel>("Log in to access your SoundSets", "box");
        login->setWordWrap(true).setHeightFromContent().setAlignment(UIControlAlignment::Bottom);
        main->addChild(login);
    }
    if (selectCampaignView) {
        auto campaigns = std::make_shared<QuorUILayout>("SelectCampaignLayout");
        campaigns->setAllowScroll(true);
        for (const auto& name : ChapterManager::GetCampaignNames()) {
            // Two long names can be cut to the same 18 characters; the full name after "##" keeps
            // their labels different.
            auto t =
                std::make_shared<QuorUIToggle>(CampaignLabel(name) + "##" + name, "updateButton");
            t->setName(name);
            // The value is always reported as false, so the toggle acts as a plain button and
            // holds no state.
            t->setOnGetValue([](bool) -> std::optional<bool> { return false; });
            // The name is captured by value because the click handler runs after the loop has
            // moved on.
            t->setOnClick([name] {
                platform::Log("Campaign clicked: " + name);
                ChapterManager::SetCurrentCampaign(name);
                selectCampaignView = false;
            });
            campaigns->addChild(t);
        }
        main->addChild(campaigns);
    } else {
        main->addChild(std::make_shared<QuorUICustom>(
            [this](Rect r, bool draw) { return renderChapterButtons(r, draw); }));
    }
    LayoutManager::render(main, rect);
    QuorUI::popSkin();
}

// Returns the same area whether measuring or drawing. S is the scrollbar width, H the row height
// and B the gap between rows.
Rect ChapterPanel::renderChapterButtons(Rect rect, bool draw) {
    lookUpStyles();
    float S = std::trunc(verticalScrollbar->fixedWidth);
    float H = button->fixedHeight;
    float B = button->margin.bottom;
    // The view reaches S + 1 past the right edge while rows stop S before it, which leaves a strip
    // for the slider drawn at the end.
    Rect V{rect.x, rect.y, rect.width + S + 1, rect.height};
    // Measuring ends here, before scroll state or the current soundset is touched.
    if (!draw) return V;
    // The height comes from the previous pass's row count, so after a search changes the list it
    // is right one pass later. With H 40, B 5 and 3 rows it is 130; with no rows it would be
    // negative, hence the clamp to 0 below.
    int count = activeChapterButtonCount;
    float contentHeight = std::trunc(H * count + B * (count - 1));
    Rect content{0, 0, rect.width, std::max(0.0f, contentHeight)};
    chapterScrollViewVector = gui::BeginScrollView(V, chapterScrollViewVector, content);
    const auto& soundsets = ChapterManager::GetCurrentCampaignSoundsets();
    const auto& results = QuorUI::soundsetSearchResults;
    int currentIndex = ChapterManager::GetCurrentSoundsetIndex();
    int n = 0;
    for (int i = 0; i < static_cast<int>(soundsets.size()); ++i) {
        const auto& co = soundsets[i];
        // Null results mean that no search is active. i remains the index in the whole campaign
        // while n counts the rows shown, so a match at i = 4 can stand in the second row.
        if (results && !results->Contains(co.get())) continue;
        float y = (H + B) * n;
        float top = chapterScrollViewVector.y;
        // Counted before the visibility test, so rows scrolled out of view still add to the
        // content height.
        ++n;
        if (H * (n - 1) + B > top + rect.height || H * (n - 1) + B < top - kRowsAboveDrawn)
            continue;
        Rect r{0, y, rect.width - S, H};
        std::string title = QuorvaneUtils::TruncateString(co->Title, 25) + "##" + co->Slug;
        bool playable = co->IsPlayable();
        bool downloadable = !co->DownloadURL.empty();
        if (i == currentIndex) {
            // Called on each pass that draws the current row, not just on a click.
            co->Activate();
            const auto& st = playable       ? activebutton
                             : downloadable ? dullactivebutton
                                            : bwactivebutton;
            // gui::Button comes first in the condition because it also draws the row; behind the
            // other tests it would vanish once the document had loaded.
            if (gui::Button(r, title, st) && !co->chapter && playable) co->LoadChapter();
        } else {
            const auto& st = playable ? button : downloadable ? dullbutton : bwbutton;
            // A press that belongs to a scroll drag must not select the row under the pointer.
            if (gui::Button(r, title, st) && !chapterTracker->IsScrolling()) {
                // Takes the unfiltered index. The mood, element and oneshot panels showed the
                // previous soundset, so their scrolling and the edit mode start over.
                ChapterManager::SetCurrentSoundsetIndex(i);
                QuorUI::isEditingMoods = false;
                MoodPanel::ResetScrolling();
                ElementPanel::ResetScrolling();
                OneshotPanel::ResetScrolling();
            }
        }
        if (playable && co->chapter && co->chapter->UpdateAvailable)
            gui::Box({r.x + 6, r.y - 4, r.width, r.height}, "##badge" + co->Slug,
                     gui::GetSkin()->Find("updateBadge"));
        if (co->IsDownloading() && repaint()) {
            Rect bar{r.x + 10, r.yMax() - 17, r.width - 10, 2};
            gui::DrawTexture(bar, QuorUI::progressBarBgTexture);
            // A progress of 45 on a bar 200 wide fills 90; values outside 0 to 100 are clamped.
            float progress = std::clamp(co->DownloadProgress(), 0, 100) / 100.0f;
            gui::DrawTexture({bar.x, bar.y, bar.width * progress, bar.height},
                             QuorUI::progressBarTexture);
        }
    }
    // Sizes the content of the next pass.
    activeChapterButtonCount = n;
    gui::EndScrollView();
    if (results && n == 0)
        gui::Label({rect.x, rect.y + 4, rect.width, 40}, "No soundset matches",
                   gui::GetSkin()->Find("dimLabel"));
    // w is the visible share of the content. For a view of 300 and content of 1200, w is 0.25 and
    // range 900; a scroll of 450 becomes the slider value 0.375, and the inverse below turns 0.375
    // back into 450.
    float w = contentHeight > 0 ? V.height / contentHeight : 1;
    // Below 1 the content is taller than the view, so neither range nor 1 - w is zero in the
    // divisions.
    if (w < 1) {
        float range = contentHeight - V.height;
        float value = (1 - w) * chapterScrollViewVector.y / range;
        float r =
            gui::VerticalSlider({rect.width - S + 1, rect.y, S, V.height}, value, 0, 1,
                                verticalScrollbar, gui::GetSkin()->Find("verticalScrollbarThumb"));
        chapterScrollViewVector.y = range * r / (1 - w);
    }
    // Drag scrolling is read only with no dialog open and the column at its full width, not while
    // it slides.
    if (DialogManager::GetActiveDialog().empty() &&
        QuorUI::chapterPanelCurrentPos == static_cast<float>(QuorUI::chapterColumnWidth)) {
        // V is relative to the panel's group, so the group's position is added for the tracker.
        Rect abs = GuiState::GetCurrentGUIGroup();
        chapterTracker->setRect({abs.x + V.x, abs.y + V.y, V.width, V.height});
        chapterScrollViewVector.y += chapterTracker->getYDelta();
    }
    return V;
}
