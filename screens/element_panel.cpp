#include "screens/element_panel.h"

#include <algorithm>
#include <cmath>

#include "engine/chapter.h"
#include "engine/conductor.h"
#include "engine/element.h"
#include "engine/mood.h"
#include "library/chapter_manager.h"
#include "library/chapter_options.h"
#include "platform/log.h"
#include "screens/item_links.h"
#include "screens/quor_ui.h"
#include "ui/dialog_manager.h"
#include "ui/double_click_tracker.h"

using platform::EventType;
using platform::Rect;
using platform::Style;

int ElementPanel::elementControlHeight = 70;
std::shared_ptr<ScrollTracker> ElementPanel::elementTracker = std::make_shared<ScrollTracker>();
platform::Vec2 ElementPanel::elementScrollViewVector;

namespace {
constexpr float kRingSize = 42;
constexpr float kRingThickness = 4;
constexpr float kRingPulseFloor = 0.8f;
// Rows start this far down the column; the content ends this far below the last.
constexpr float kTopOffset = 26, kBottomRoom = 62;
// The slider's touch area reaches this far above its track.
constexpr float kSliderTouchRoom = 20;
// Vertical finger movement per frame above which a slider is not moved.
constexpr float kDragSlack = 2;
constexpr float kDesktopRampSecs = 0.1f;
// The Stop button while a first click waits for a second.
constexpr float kStoppingAlpha = 0.45f;
// The skip button at the right end of the title's line.
constexpr float kSkipWidth = 38, kSkipHeight = 20;
const platform::Color kRingColour{0.85f, 0.63f, 0.36f, 1};

bool repaint() {
    return gui::CurrentEventType() == EventType::Repaint;
}

bool mobile() {
    // Without a window or the service the device counts as a desktop.
    auto* ui = QuorUI::Instance;
    return ui && ui->Services().isMobileDevice && ui->Services().isMobileDevice();
}

// The user has left the mood by hand: it is no longer the current one.
void leaveMood(const Element& e) {
    Conductor* c = Conductor::Instance();
    // A mood of another soundset is left alone. Resetting the pointer just forgets the mood; it
    // does not stop its sounds.
    if (c && c->currentMood && c->currentMood->GetChapter() == e.GetChapter())
        c->currentMood.reset();
}

std::string soundsetTitle(const Element& e) {
    return e.GetChapter() ? e.GetChapter()->Title : "";
}

// `text` cut with "…" to fit `width` in style `s`.
std::string fitted(const std::string& text, const Style& s, float width) {
    if (s->CalcSize(text).x <= width) return text;
    std::string t = text;
    while (!t.empty() && s->CalcSize(t + "\u2026").x > width) {
        // Drop a whole UTF-8 character.
        while (!t.empty() && (static_cast<unsigned char>(t.back()) & 0xC0) == 0x80)
            t.pop_back();
        if (!t.empty()) t.pop_back();
    }
    return t + "\u2026";
}

// A copy of `s` whose background draws `o` beyond (or inside) its rectangle.
Style withOverflow(const Style& s, platform::RectOffset o) {
    // Works on a copy because the style belongs to the skin, and changing it there would alter
    // every other user of that style.
    auto copy = std::make_shared<platform::GuiStyle>(*s);
    copy->overflow = o;
    return copy;
}

void drawButton(Element& e, Rect P, const Style& button) {
    auto* ui = QuorUI::Instance;
    if (QuorUI::showingMainPanelMask) {
        if (repaint()) gui::DrawStyle(P, "Play", button);
        return;
    }
    if (QuorUI::uriModeEnabled) {
        // Clicks copy links now; the button still shows what plays.
        if (repaint())
            gui::DrawStyle(P, e.isActive ? "Stop" : "Play",
                           e.isActive ? gui::GetSkin()->Find("buttonplaying") : button);
        return;
    }
    bool scrolling = ElementPanel::elementTracker->IsScrolling();
    if (e.isActive) {
        const Style& playing = gui::GetSkin()->Find("buttonplaying");
        std::string key = "element_" + e.Slug;
        // A first click shows at once: the button dims while it waits to
        // tell a single click (stop) from a double click (skip).
        platform::Color before = gui::GetColor();
        if (DoubleClickTracker::IsPending(key))
            gui::SetColor({before.r, before.g, before.b, before.a * kStoppingAlpha});
        bool clicked = gui::Button(P, "Stop##" + e.Slug, playing) && !scrolling;
        gui::SetColor(before);
        if (P.contains(gui::MousePosition()))
            QuorUI::tooltip = "Stop " + e.Title + " (double click: skip to the next sound)";
        if (!ui || !QuorUI::dblClickTracker) return;
        Element* el = &e;  // the callbacks run inside this call
        QuorUI::dblClickTracker->Update(
            key, clicked,
            [el] {
                platform::Log("Single click on element: " + el->Title + " (" + soundsetTitle(*el) +
                              ")");
                el->Stop();
                leaveMood(*el);
            },
            [el] {
                platform::Log("Double click on element: " + el->Title + " (" + soundsetTitle(*el) +
                              ")");
                el->SkipToNextPlaylistItem();
                leaveMood(*el);
            });
    } else {
        if (P.contains(gui::MousePosition())) QuorUI::tooltip = "Play " + e.Title;
        if (gui::Button(P, "Play##" + e.Slug, button) && !scrolling) {
            e.Play(0, false);
            leaveMood(e);
        }
    }
}

// In link mode: copies the element's link that plays it.
void drawLinkButton(Element& e, Rect at) {
    QuorUI::pushSkin(QuorUI::Instance ? QuorUI::Instance->moodSkin : nullptr);
    const Style& style = gui::GetSkin()->Find("getURIButton");
    Rect b{at.xMax() - style->fixedWidth, at.y - 6, style->fixedWidth, style->fixedHeight};
    if (b.contains(gui::MousePosition())) QuorUI::tooltip = "Copy a link that plays " + e.Title;
    if (gui::Button(b, "##elementLink" + e.Slug, style) &&
        !ElementPanel::elementTracker->IsScrolling())
        screens::CopyLink(screens::ElementLink(e, "play"), e.Title);
    QuorUI::popSkin();
}

// Skips a playing element to its next sound at once, without the wait of a
// double click on Stop.
void drawSkip(Element& e, Rect S) {
    if (!e.isActive || QuorUI::showingMainPanelMask || QuorUI::uriModeEnabled) return;
    if (S.contains(gui::MousePosition())) QuorUI::tooltip = "Skip to the next sound of " + e.Title;
    if (gui::Button(S, "Skip##skip" + e.Slug, gui::GetSkin()->Find("elementSkipButton")) &&
        !ElementPanel::elementTracker->IsScrolling()) {
        platform::Log("Skip on element: " + e.Title + " (" + soundsetTitle(e) + ")");
        e.SkipToNextPlaylistItem();
        leaveMood(e);
    }
}

void drawRing(Element& e, Rect R, Rect rect, Rect clipRect) {
    float c = std::clamp(e.WaitPercent(), 0.0f, 1.0f);
    float a = ElementPanel::RingAlpha(c, e.GetAmplitude());
    // R is relative to the row, while the clip rectangle is in content coordinates, so the row's
    // origin is added before comparing.
    Rect W{R.x + rect.x, R.y + rect.y, R.width, R.height};
    ElementPanel::RingCut cut = ElementPanel::CutRing(W, clipRect);
    if (!cut.visible) return;
    platform::Color before = gui::GetColor();
    gui::SetColor(kRingColour);
    // The cut part is drawn through a group the size of what shows, with the
    // ring moved so that its visible part lands in it.
    gui::BeginGroup({R.x + cut.drawn.x, R.y + cut.drawn.y, cut.drawn.width, cut.drawn.height});
    // With the top 20 units cut off, the group starts 20 lower and is 22 high, and the ring is
    // drawn at y = -20, so its lower part stays where it would be without the cut.
    gui::DrawRing({-cut.drawn.x, -cut.drawn.y, R.width, R.height}, nullptr, c, a, kRingThickness);
    gui::EndGroup();
    gui::SetColor(before);
}

void drawSlider(Element& e, Rect T, Rect P, Rect rect, const Style& button) {
    auto skin = gui::GetSkin();
    static Style track, thumb;
    static platform::Skin stylesOf;
    if (stylesOf != skin) {
        stylesOf = skin;
        // The touch area reaches above the track; the track and thumb draw
        // at their own height at its bottom.
        track = withOverflow(skin->Find("horizontalslider"), {0, 0, -kSliderTouchRoom, 0});
        thumb = withOverflow(skin->Find("horizontalsliderthumb"),
                             {0, 0, -kSliderTouchRoom / 2, kSliderTouchRoom / 2});
    }
    const auto& m = track->margin;
    Rect S{P.xMax() + m.left, T.height + button->margin.top + m.top - kSliderTouchRoom,
           rect.width - P.xMax() - m.left - m.right, track->fixedHeight + kSliderTouchRoom};
    float V = e.UIControlValue;
    if (S.contains(gui::MousePosition()))
        QuorUI::tooltip =
            "Volume of " + e.Title + ": " + std::to_string(std::lround(V * 100)) + "%";
    float value = gui::HorizontalSlider(S, V, 0, 1, track, thumb);
    bool steady = std::fabs(ElementPanel::elementTracker->lastYDelta) < kDragSlack;
    if (!steady || QuorUI::showingMainPanelMask || QuorUI::uriModeEnabled) return;
    if (value != V) {
        e.UIControlValue = V;
        e.setUIControlTarget(value, mobile() ? 0 : kDesktopRampSecs);
    }
}
}  // namespace

void ElementPanel::ResetStatics() {
    elementTracker = std::make_shared<ScrollTracker>();
    elementScrollViewVector = {};
}

void ElementPanel::ResetScrolling() {
    // The tracker is kept, unlike in ResetStatics, so the screen area set for it remains valid.
    elementScrollViewVector = {};
}

float ElementPanel::RingAlpha(float c, float a) {
    // Must come before the scaling, as a NaN would pass through it. For example, a = 0.5 gives 0.8
    // + 0.2 * 0.5 = 0.9 while waiting, and stays 0.5 when c is 1.
    if (std::isnan(a)) a = 1;
    if (c != 1) a = kRingPulseFloor + (1 - kRingPulseFloor) * a;
    return a;
}

ElementPanel::RingCut ElementPanel::CutRing(Rect W, Rect clip) {
    RingCut cut;
    // An edge that merely touches the far side of the window does not count as inside, so a ring
    // that starts exactly at the window's bottom is not drawn.
    bool topIn = W.yMin() >= clip.yMin() && W.yMin() < clip.yMax();
    bool bottomIn = W.yMax() > clip.yMin() && W.yMax() <= clip.yMax();
    if (topIn && bottomIn) {
        cut = {true, {0, 0, W.width, W.height}, {0, 0, 1, 1}};
    } else if (bottomIn) {
        // For a window from 100 to 500 and a ring from 80 to 122, d is 20: the drawn part is (0,
        // 20, 42, 22), and the source starts at 20 / 42, about 0.48, with a height of about 0.52.
        // The division by kRingSize expects W to be 42 high.
        float d = std::trunc(clip.yMin() - W.yMin());
        cut = {true, {0, d, W.width, W.height - d}, {0, d / kRingSize, 1, 1 - d / kRingSize}};
    } else if (topIn) {
        float d = std::trunc(W.yMax() - clip.yMax());
        cut = {true, {0, 0, W.width, W.height - d}, {0, 0, 1, 1 - d / kRingSize}};
    }
    // If neither edge is inside, the default value is returned, whose visible flag is false.
    return cut;
}

void ElementPanel::ShadowLabel(Rect r, const std::string& text) {
    auto* ui = QuorUI::Instance;
    QuorUI::pushSkin(ui ? ui->shadowLabelSkin : nullptr);
    auto skin = gui::GetSkin();
    // The shadow goes first so that the text lies on top of it.
    gui::Label({r.x + 1, r.y + 1, r.width, r.height}, text, skin->Find("Label Shadow"));
    gui::Label(r, text, skin->Find("label"));
    QuorUI::popSkin();
}

void ElementPanel::DrawElement(Element& e, Rect rect, Rect clipRect) {
    gui::BeginGroup(rect);
    auto skin = gui::GetSkin();
    const Style& button = skin->Find("Button");
    const Style& label = skin->Find("Label");
    float bx = std::trunc(button->fixedWidth + button->margin.left + label->margin.left);
    Rect T{bx, label->margin.top, rect.xMax() - bx, 35};
    // A title shows once its row has scrolled fully into view, cut to its width.
    float titleTop = rect.y + T.y, titleBottom = titleTop + label->fontSize * 1.6f;
    bool skip = e.isActive && !QuorUI::showingMainPanelMask && !QuorUI::uriModeEnabled;
    bool link = QuorUI::uriModeEnabled && !QuorUI::showingMainPanelMask;
    float titleWidth = skip || link ? T.width - kSkipWidth - 6 : T.width;
    if (titleTop >= clipRect.yMin() && titleBottom <= clipRect.yMax()) {
        auto shadowSkin = QuorUI::Instance ? QuorUI::Instance->shadowLabelSkin : skin;
        ShadowLabel({T.x, T.y, titleWidth, T.height},
                    fitted(e.Title, shadowSkin->Find("label"), titleWidth - 8));
    }
    Rect corner{rect.width - kSkipWidth - 8, T.y + 2, kSkipWidth, kSkipHeight};
    if (skip) drawSkip(e, corner);
    if (link) drawLinkButton(e, corner);
    Rect P{button->margin.left, T.yMax() + button->margin.top - label->margin.top,
           button->fixedWidth, button->fixedHeight};
    drawButton(e, P, button);
    if (e.isActive && repaint())
        drawRing(e, {P.x + 2, P.y + 2, kRingSize, kRingSize}, rect, clipRect);
    drawSlider(e, T, P, rect, button);
    gui::EndGroup();
}

void ElementPanel::Draw(Rect rect) {
    auto current = ChapterManager::GetCurrentSoundset();
    Chapter* chapter = current ? current->chapter.get() : nullptr;
    // Nothing is drawn until the current soundset's document has been loaded.
    if (!chapter) return;
    float S = std::trunc(gui::GetSkin()->Find("verticalScrollbar")->fixedWidth);
    auto elements = chapter->NonOneshotElements();
    float h = static_cast<float>(elementControlHeight);
    float n = static_cast<float>(elements.size());
    // Five rows give 70 * 5 + 62 = 412. The rows begin at 26, so the last one ends at 376 and 36
    // units stay free below it.
    Rect content{0, 0, rect.width - 2 * S, h * n + kBottomRoom};
    elementScrollViewVector = gui::BeginScrollView(rect, elementScrollViewVector, content);
    // Adding the scroll position turns the view's rectangle into content coordinates, the system
    // in which the rows and rings are placed.
    Rect clip{rect.x, rect.y + elementScrollViewVector.y, rect.width, rect.height};
    for (std::size_t i = 0; i < elements.size(); ++i)
        DrawElement(*elements[i], {0, h * static_cast<float>(i) + kTopOffset, rect.width - S, h},
                    clip);
    gui::EndScrollView();
    // The drag is applied after the view has closed and so shows at the next draw. An open dialog
    // holds the column still.
    if (DialogManager::GetActiveDialog().empty())
        elementScrollViewVector.y += elementTracker->getYDelta();
}
