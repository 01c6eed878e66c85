/*
 * Draws the one-shot grid and its volume slider, and plays one-shots by click or by key.
 * OneshotPanel::Draw reads the current soundset and the conductor anew on each pass, lays out the
 * soundset's own one-shots and then the global ones, and hands each to DrawOneshotButton; shortcut
 * keys are tested in Draw itself. The scroll offset, the scroll tracker and isOverSlider are
 * static and outlive a pass. The slider's render sets isOverSlider, and the buttons read it to
 * ignore a pointer over the slider, so buttons drawn first go by the previous render.
 */
#include "screens/oneshot_panel.h"

#include <algorithm>
#include <cmath>

#include "engine/chapter.h"
#include "engine/conductor.h"
#include "engine/engine_settings.h"
#include "engine/oneshot_element.h"
#include "engine/oneshot_key_manager.h"
#include "library/chapter_manager.h"
#include "library/chapter_options.h"
#include "library/library_host.h"
#include "net/quorvane_utils.h"
#include "platform/prefs.h"
#include "screens/item_links.h"
#include "screens/quor_ui.h"
#include "ui/dialog_manager.h"
#include "ui/quor_ui_text_field.h"

using platform::EventType;
using platform::Rect;

std::shared_ptr<ScrollTracker> OneshotPanel::oneshotTracker = std::make_shared<ScrollTracker>();
platform::Vec2 OneshotPanel::oneshotScrollViewVector;
bool OneshotSlider::isOverSlider = false;

namespace {
constexpr int kPitchX = OneshotPanel::oneshotWidth + OneshotPanel::oneshotHorizMargin;  // 99
// Room under each row for the key hint on desktops.
constexpr int kKeyHintRoom = 15;
constexpr int kGridTop = 20;
constexpr float kDimmedAlpha = 0.5f;
constexpr float kKeyBadge = 15;  // the square that shows a button's shortcut key

bool repaint() {
    return gui::CurrentEventType() == EventType::Repaint;
}

bool mobile() {
    auto* ui = QuorUI::Instance;
    return ui && ui->Services().isMobileDevice && ui->Services().isMobileDevice();
}

// Rounds up, so a part-filled row counts: 7 one-shots in 3 columns give (7 + 2) / 3 = 3 rows, and
// none give 0. columns must be at least 1, which Draw checks first.
int rowsOf(std::size_t n, int columns) {
    return static_cast<int>((n + static_cast<std::size_t>(columns) - 1) /
                            static_cast<std::size_t>(columns));
}

void fire(OneshotElement& o) {
    o.Play(0, true);
}

// A shortcut fires its one-shot once per press; typing into a field is text.
bool shortcutPressed(std::optional<char> key) {
    // testKey is asked last, so a one-shot without a key, or typing into a field, never reaches
    // it.
    OneshotKeyManager* keys = OneshotKeyManager::Instance();
    return key && keys && !gui::TextInputActive() && keys->testKey(*key);
}
}  // namespace

void OneshotPanel::ResetStatics() {
    oneshotTracker = std::make_shared<ScrollTracker>();
    oneshotTracker->frictionRate = 0.25f;
    oneshotScrollViewVector = {};
    OneshotSlider::isOverSlider = false;
}

void OneshotPanel::ResetScrolling() {
    oneshotScrollViewVector = {};
}

OneshotPanel::Grid OneshotPanel::GridFor(float columnWidth, int S, float leftPadding) {
    Grid g;
    g.usable = static_cast<int>(columnWidth - 2.0f * static_cast<float>(S) - leftPadding);
    // n columns need only n - 1 gaps, so one gap is added before dividing. A usable width of 280
    // gives (280 + 35) / 99 = 3 columns, which take 3 * 64 + 2 * 35 = 262, so x0 = (280 - 262) / 2
    // = 9.
    g.columns = (g.usable + oneshotHorizMargin) / kPitchX;
    if (g.columns < 1) return {g.usable, 0, 0};
    g.x0 = (g.usable - (oneshotWidth * g.columns + oneshotHorizMargin * (g.columns - 1))) / 2;
    return g;
}

// The first ten get digits; later ones take the letters after those GlobalShortcut gives out, so
// no key is used twice. With 4 global one-shots on A to D, i = 10 gives 'A' + 4 + 10 - 10 = 'E'. A
// sum of 35 is 'Z'; from 36 on there is no key.
std::optional<char> OneshotPanel::LocalShortcut(int i, int globals) {
    if (i < 9) return static_cast<char>('1' + i);
    if (i == 9) return '0';
    if (globals + i < 36) return static_cast<char>('A' + globals + i - 10);
    return std::nullopt;
}

std::optional<char> OneshotPanel::GlobalShortcut(int i) {
    if (i < 26) return static_cast<char>('A' + i);
    return std::nullopt;
}

std::string OneshotPanel::ButtonLabel(const std::string& title, bool tessel) {
    int keep = tessel ? 13 : 14;
    std::string cut = QuorvaneUtils::TruncateString(title, keep, false);
    if (cut == title) return title;
    return cut + (tessel ? "" : "..");
}

std::string OneshotPanel::FitLabel(const std::string& label, const platform::Style& style,
                                   float width) {
    if (!style || style->CalcSize(label).x <= width) return label;
    bool marked = label.ends_with("..");
    // The dots ButtonLabel added come off first, or the result would end in four.
    std::string text = marked ? label.substr(0, label.size() - 2) : label;
    // Whole characters come off the end until the text and its marker fit.
    while (!text.empty() && style->CalcSize(text + "..").x > width) {
        // Bytes of the form 10xxxxxx continue a UTF-8 character; they go first and the lead byte
        // after them, so no character is cut in half.
        while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80)
            text.pop_back();
        if (!text.empty()) text.pop_back();
    }
    return text + "..";
}

std::string OneshotPanel::Tooltip(const std::string& title, std::optional<char> key, bool mob) {
    if (!key || mob) return title;
    return title + " [" + std::string(1, *key) + "]";
}

void OneshotPanel::DrawOneshotButton(int x, int y, OneshotElement& oneshot, Chapter*,
                                     std::optional<char> shortcutKey) {
    std::string tooltip = Tooltip(oneshot.Title, shortcutKey, mobile());
    std::string label = ButtonLabel(oneshot.Title, library::BuildType() == "tessel");
    Rect r{static_cast<float>(x), static_cast<float>(y), static_cast<float>(oneshotWidth + 12),
           static_cast<float>(oneshotHeight + 8)};
    platform::Style style = oneshot.getGUIStyle(gui::GetSkin()->Find("oneshotButton"));
    label = FitLabel(label, style, r.width);
    // While its sound plays, however it was fired (the button, its key, a
    // link, the online controller), the button shows lit as when pressed.
    if (oneshot.hasActiveSounds()) {
        // Changed on a copy, because other buttons may share the style.
        auto lit = std::make_shared<platform::GuiStyle>(*style);
        lit->normal = lit->hover = lit->active;
        style = lit;
    }
    bool scrolling = oneshotTracker->IsScrolling();
    if (!QuorUI::showingMainPanelMask && !QuorUI::uriModeEnabled && !OneshotSlider::isOverSlider) {
        if (r.contains(gui::MousePosition())) QuorUI::tooltip = tooltip;
        // Button is called even during a scroll and only its result is ignored, so a scroll that
        // ends on a button does not fire it.
        if (gui::Button(r, label + "##oneshot" + oneshot.Slug, style) && !scrolling) fire(oneshot);
    } else if (repaint()) {
        // Here the button is only a picture and takes no click. It is dimmed in link mode and
        // under the main panel's mask, but keeps its full colour while the pointer is over the
        // slider.
        platform::Color before = gui::GetColor();
        platform::Color c = before;
        if (!OneshotSlider::isOverSlider) c.a *= kDimmedAlpha;
        gui::SetColor(c);
        gui::DrawStyle(r, label, style);
        gui::SetColor(before);
    }
    // The shortcut key in the button's top right corner, on a desktop.
    if (shortcutKey && !mobile() && repaint())
        gui::DrawStyle({r.xMax() - kKeyBadge - 3, r.y + 3, kKeyBadge, kKeyBadge},
                       std::string(1, *shortcutKey), gui::GetSkin()->Find("keyBadge"));
    if (!QuorUI::uriModeEnabled) return;
    QuorUI::pushSkin(QuorUI::Instance ? QuorUI::Instance->moodSkin : nullptr);
    Rect link{r.x + oneshotWidth - 22, r.y - 10, 31, 32};
    if (link.contains(gui::MousePosition()))
        QuorUI::tooltip = "Copy a link that plays " + oneshot.Title;
    if (gui::Button(link, "##oneshotLink" + oneshot.Slug, gui::GetSkin()->Find("getURIButton")) &&
        !scrolling)
        screens::CopyLink(screens::ElementLink(oneshot, "play"), oneshot.Title);
    QuorUI::popSkin();
}

void OneshotPanel::Draw(Rect rect) {
    auto current = ChapterManager::GetCurrentSoundset();
    Chapter* chapter = current ? current->chapter.get() : nullptr;
    if (!chapter) return;
    auto skin = gui::GetSkin();
    int S = static_cast<int>(skin->Find("verticalScrollbar")->fixedWidth);
    const auto& scrollview = skin->Find("scrollview");
    auto L = chapter->ChapterOneshots();
    Conductor* conductor = Conductor::Instance();
    auto G =
        conductor ? conductor->GlobalOneshots() : std::vector<std::shared_ptr<OneshotElement>>{};
    Grid grid = GridFor(rect.width, S, scrollview->padding.left);
    if (grid.columns < 1) return;
    int l = mobile() ? oneshotVertMargin : oneshotVertMargin + kKeyHintRoom;
    int pitch = l + oneshotHeight;
    int rowsL = rowsOf(L.size(), grid.columns), rowsG = rowsOf(G.size(), grid.columns);
    int M = pitch * rowsG + l + 35;
    int half = oneshotSectionGap / 2;
    // The global section starts half a gap below the local rows' height, or further down if the
    // column has room. With 1 global row on a desktop, M = 104 + 40 + 35 = 179; in a column 800
    // high, 2 local rows give max(233, 596) = 596, while 6 give max(649, 596) = 649, so the
    // content is 828 high and scrolls. rect must start at y = 0, since its yMax() is used as a
    // content position.
    float T = std::max(static_cast<float>(pitch * rowsL + half), rect.yMax() - M - half);
    Rect view{rect.x + scrollview->margin.left, rect.y, rect.width - scrollview->margin.left,
              rect.height};
    Rect content{0, 0, rect.width - 2.0f * S, std::trunc(T + M)};
    oneshotScrollViewVector = gui::BeginScrollView(view, oneshotScrollViewVector, content);
    float x0 = scrollview->padding.left + grid.x0;
    auto column = [&](int i) { return i % grid.columns; };
    int globals = static_cast<int>(G.size());
    for (int i = 0; i < static_cast<int>(L.size()); ++i) {
        auto key = LocalShortcut(i, globals);
        int r = i / grid.columns;
        DrawOneshotButton(static_cast<int>(x0) + column(i) * kPitchX, pitch * r + kGridTop, *L[i],
                          chapter, key);
        // Tested apart from the drawing, so a one-shot scrolled out of view still answers its key.
        if (shortcutPressed(key)) {
            fire(*L[i]);
            L[i]->SetAutoVolume(engine::OneshotVolume());
        }
    }
    if (!G.empty()) {
        // Twice M makes the frame reach past the bottom of the view, so its lower edge stays out
        // of sight.
        gui::Box({0, T, std::trunc(rect.width), static_cast<float>(M * 2 + oneshotSectionGap)}, "",
                 skin->Find("box"));
        for (int i = 0; i < globals; ++i) {
            auto key = GlobalShortcut(i);
            int r = i / grid.columns;
            DrawOneshotButton(static_cast<int>(x0) + column(i) * kPitchX,
                              static_cast<int>(pitch * r + T + half), *G[i], chapter, key);
            if (shortcutPressed(key)) fire(*G[i]);
        }
    }
    gui::EndScrollView();
    // Scroll movement is not applied while a dialog is open, so the list behind it keeps its
    // place.
    if (DialogManager::GetActiveDialog().empty())
        oneshotScrollViewVector.y += oneshotTracker->getYDelta();
}

void OneshotSlider::DrawBottom(Rect rect) {
    render({rect.x, rect.yMax() - sliderHeight, rect.width, rect.height});
}

void OneshotSlider::Draw(Rect rect) {
    render({rect.x, rect.y, rect.width, static_cast<float>(sliderHeight)});
}

void OneshotSlider::render(Rect rect) {
    QuorUI::pushSkin(QuorUI::Instance ? QuorUI::Instance->oneshotSkin : nullptr);
    // Drawn after the buttons, at the window's own depth: a lower depth would
    // also put it above the dialogs, which draw at this depth too.
    auto skin = gui::GetSkin();
    gui::Box(rect, "", skin->Find("oneshotvolmask"));
    gui::Box({rect.x + 3, rect.y - bandHeight, rect.width - 3, static_cast<float>(bottomRoom)}, "",
             skin->Find("oneshotvolmask"));
    // The strip is sliderHeight high whatever rect's height (the mask may reach below).
    Rect s{rect.x + sliderMargin, rect.y, rect.width - 3 * sliderMargin,
           static_cast<float>(sliderHeight)};
    // Kept for DrawOneshotButton, so that a button lying under the strip neither fires nor sets
    // the tooltip.
    isOverSlider = s.contains(gui::MousePosition());
    if (isOverSlider)
        QuorUI::tooltip =
            "One-shot volume: " + std::to_string(std::lround(engine::OneshotVolume() * 100)) + "%";
    // The track draws at its own height across the middle of the strip.
    auto track = std::make_shared<platform::GuiStyle>(*skin->Find("horizontalslider"));
    float inset = std::max(0.0f, (s.height - track->fixedHeight) / 2);
    // Negative overflow shrinks the drawn track while s stays the area that takes the pointer: a
    // fixedHeight of 12 gives an inset of (32 - 12) / 2 = 10 above and below.
    track->overflow = {0, 0, -inset, -inset};
    float before = engine::OneshotVolume();
    float v = gui::HorizontalSlider(s, before, 0, 1, track, skin->Find("horizontalsliderthumb"));
    // The value is stored before the conductor is told, so a handler that reads the preference
    // finds the new one. With the preferences closed, neither happens.
    if (v != before && platform::Prefs::IsOpen()) {
        platform::Prefs::SetFloat(engine::kOneshotVolumeKey, v);
        if (Conductor* c = Conductor::Instance()) c->OnOneshotVolumeChange();
    }
    QuorUI::popSkin();
}
