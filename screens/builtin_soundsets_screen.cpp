/*
 * Draws the soundset screen by building a new widget tree on every GUI pass and rendering it at
 * once. OnGUI first brings the soundsets up to date, so build reads a settled list and lays out
 * the controls and the cards from it. Buttons act through callbacks into soundsets, while the
 * slider is read back after rendering. What the user changes therefore shows in texts and styles
 * when the next pass builds its tree.
 */
#include "screens/builtin_soundsets_screen.h"

#include <algorithm>
#include <cmath>

#include "engine/chapter.h"
#include "engine/mood.h"
#include "library/chapter_manager.h"
#include "platform/log.h"
#include "ui/gui_state.h"
#include "ui/layout_manager.h"
#include "ui/quor_ui_button.h"
#include "ui/quor_ui_layout.h"
#include "ui/quor_ui_slider.h"
#include "ui/quor_ui_spacer.h"
#include "ui/quor_ui_widget.h"

using platform::Rect;

namespace screens {

namespace {
constexpr const char* kForm = "BuiltinSoundsets";
// Limits and spacing for the column arithmetic in build, in GUI units.
constexpr float kMinCardWidth = 280;
constexpr float kMaxCardWidth = 420;
constexpr float kGap = 16;

std::shared_ptr<QuorUILabel> text(const std::string& s, const char* style) {
    auto l = std::make_shared<QuorUILabel>(s, style);
    l->setHeightFromContent().setWordWrap(true);
    return l;
}

std::shared_ptr<QuorUILayout> row() {
    auto r = std::make_shared<QuorUILayout>();
    r->setDirection(UILayoutDirection::Horiz);
    return r;
}

std::string plural(size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// A mood without a chapter shows its title alone.
std::string nowPlaying(const std::shared_ptr<Mood>& mood) {
    if (!mood) return "Nothing is playing";
    const Chapter* c = mood->GetChapter();
    return "Playing  " + mood->Title + (c ? "  ·  " + c->Title : "");
}
}  // namespace

BuiltinSoundsetsScreen::BuiltinSoundsetsScreen(PlayerServices services)
    : BuiltinSoundsetsScreen(FindBuiltinSoundsetFolders(), std::move(services)) {}

BuiltinSoundsetsScreen::BuiltinSoundsetsScreen(const std::vector<fs::path>& folders,
                                               PlayerServices services)
    : soundsets(folders, std::move(services)) {
    loadSkin();
}

BuiltinSoundsetsScreen::BuiltinSoundsetsScreen(CatalogueTag, PlayerServices services)
    : soundsets(std::move(services)) {
    loadSkin();
}

std::unique_ptr<BuiltinSoundsetsScreen>
BuiltinSoundsetsScreen::FromCatalogue(PlayerServices services) {
    // std::make_unique cannot reach the private constructor. The tag sets that constructor apart
    // from the public one, which also takes only the services.
    return std::unique_ptr<BuiltinSoundsetsScreen>(
        new BuiltinSoundsetsScreen(CatalogueTag{}, std::move(services)));
}

// Runs once per screen; OnGUI pushes the result on every pass. A failed load is logged and does
// not stop construction.
void BuiltinSoundsetsScreen::loadSkin() {
    auto loaded = gui::LoadSkin("mood");
    if (!loaded.skin) platform::Log("Built-in soundsets: " + loaded.error);
    skin = loaded.skin;
}

BuiltinSoundsetsScreen::~BuiltinSoundsetsScreen() = default;

std::shared_ptr<QuorUIControl> BuiltinSoundsetsScreen::controlBar() {
    auto bar = row();
    auto stop =
        std::make_shared<QuorUIButton>("Stop all", "dangerButton", [this] { soundsets.StopAll(); });
    stop->setWidthFromContent().setMinWidth(96);
    // Rounded rather than cut off: a volume of 0.567 shows as 57 %, not 56.
    int percent = static_cast<int>(std::lround(soundsets.MainVolume() * 100));
    auto volumeLabel = std::make_shared<QuorUILabel>(
        "Main volume  " + std::to_string(percent) + " %", "middleLabel");
    volumeLabel->setWidth(136);
    // Kept in a member so that OnGUI can read this pass's slider after rendering. It starts at the
    // current volume, so a difference afterwards means that the slider was moved.
    volume = std::make_shared<QuorUIHorizontalSlider>("", 0.0f, 1.0f);
    volume->setValue(soundsets.MainVolume());
    volume->setWidth(220).setOffset(platform::Vec2{0, 3});
    auto playing =
        std::make_shared<QuorUILabel>(nowPlaying(soundsets.CurrentMood()), "middleLabel");
    // The rest of the row, so that a narrow window does not scroll sideways.
    bar->addChildren({stop, std::make_shared<QuorUISpacer>(kGap, 32), volumeLabel, volume,
                      std::make_shared<QuorUISpacer>(kGap, 32), playing});
    return bar;
}

std::shared_ptr<QuorUIControl> BuiltinSoundsetsScreen::card(const std::shared_ptr<Chapter>& c,
                                                            float width, float gapAfter) {
    auto inner = std::make_shared<QuorUILayout>();
    inner->addChild(text(c->Title, "heading"));
    size_t layers = c->MusicElements.size() + c->SfxElements.size();
    inner->addChild(
        text(plural(c->Moods.size(), "mood", "moods") + "  ·  " + plural(layers, "layer", "layers"),
             "dimLabel"));
    inner->addChild(std::make_shared<QuorUISpacer>(10, 6));
    for (const auto& mood : c->Moods) {
        const char* style = soundsets.IsPlaying(*mood) ? "moodRowPlaying" : "moodRow";
        // The callback holds its own reference to the mood, so the mood stays valid as long as the
        // button, even if the catalogue drops its chapter.
        inner->addChild(std::make_shared<QuorUIButton>(
            mood->Title, style, [this, mood] { soundsets.ToggleMood(mood); }));
    }
    // Looked up in the current skin, so build has to run after OnGUI has pushed the screen's skin.
    auto box = gui::GetSkin()->Find("box");
    // Serves both measuring and drawing. Only the position of r is used; the width was fixed by
    // build. With width 300, margins of 4 and paddings of 10 on each side, the content is 300 - 8
    // - 20 = 272 wide. Content 50 high makes a box of 70 and a reported height of 78.
    return std::make_shared<QuorUICustom>([inner, box, width, gapAfter](Rect r, bool draw) {
        const auto& m = box->margin;
        const auto& p = box->padding;
        Rect content{r.x + m.left + p.left, r.y + m.top + p.top,
                     width - m.horizontal() - p.horizontal(), 10000};
        // The box is painted behind the content, so the content's height must be known first. The
        // 10000 above is just ample room for this measuring pass.
        float height = inner->render(content, false).height + p.vertical();
        if (draw) {
            gui::Box({r.x + m.left, r.y + m.top, width - m.horizontal(), height}, "", box);
            content.height = height - p.vertical();
            inner->render(content, true);
        }
        // The gap to the next card is reported as part of this card's width, so the row needs no
        // spacers.
        return Rect{0, 0, width + gapAfter, height + m.vertical()};
    });
}

std::shared_ptr<QuorUILayout> BuiltinSoundsetsScreen::build(Rect area) {
    auto page = std::make_shared<QuorUILayout>(kForm, "page");
    page->setAllowScroll(true);
    if (soundsets.FromCatalogue()) {
        page->addChild(text("Soundsets", "title"));
        page->addChild(text("The soundsets of your library that are ready to play; without an "
                            "account or a network, the ones that come with Quorvane. Click a "
                            "mood to play it; click it again to let it fade out.",
                            "dimLabel"));
    } else {
        page->addChild(text("Built-in soundsets", "title"));
        page->addChild(text("These soundsets come with Quorvane and play without an account or a "
                            "network. Click a mood to play it; click it again to let it fade out.",
                            "dimLabel"));
    }
    page->addChild(std::make_shared<QuorUISpacer>(10, 6));
    page->addChild(controlBar());
    page->addChild(std::make_shared<QuorUISpacer>(10, 10));
    const auto& chapters = soundsets.Chapters();
    // Returning here also protects the clamp below, whose upper bound is the number of chapters
    // and must not be less than 1.
    if (chapters.empty()) {
        if (soundsets.FromCatalogue())
            page->addChild(text(ChapterManager::hasLoaded
                                    ? "No soundset of the library is installed yet."
                                    : "Loading the soundset library...",
                                "label"));
        else
            page->addChild(text("No built-in soundsets were found. They are made when the program "
                                "is built (the builtin_content target).",
                                "label"));
        return page;
    }
    // As many columns as fit, each card between the minimum and maximum width.
    float avail = area.width - 12;
    // n cards need only n - 1 gaps, hence the added kGap. With 912 available, 928 / 296 gives 3
    // columns; with 200 it gives 0, raised to 1.
    int columns = std::clamp(static_cast<int>((avail + kGap) / (kMinCardWidth + kGap)), 1,
                             static_cast<int>(chapters.size()));
    // Three columns in 912 get (912 - 32) / 3, about 293 each. Two chapters would get 448 and are
    // held to 420. A single column in a window narrower than kMinCardWidth shrinks below that
    // minimum instead of overflowing.
    float width = std::min(kMaxCardWidth, (avail - kGap * (columns - 1)) / columns);
    for (size_t first = 0; first < chapters.size(); first += columns) {
        auto cards = row();
        size_t end = std::min(chapters.size(), first + columns);
        // The last card of a row gets no gap, which keeps the row within the available width. With
        // 5 chapters in 3 columns the second row holds cards 3 and 4, and only card 3 has a gap.
        for (size_t i = first; i < end; ++i)
            cards->addChild(card(chapters[i], width, i + 1 < end ? kGap : 0));
        page->addChild(cards);
    }
    // Counted anew on each pass, so the line goes down as files finish and then changes to the
    // ready text.
    int loading = soundsets.SamplesLoading();
    page->addChild(std::make_shared<QuorUISpacer>(10, 8));
    page->addChild(text(loading > 0
                            ? "Loading sounds  ·  " + plural(loading, "file", "files") + " to go"
                            : "Every sound is ready to play",
                        "faintLabel"));
    return page;
}

void BuiltinSoundsetsScreen::OnGUI(Rect screen) {
    // Called on every pass, but only the first has an effect. Doing it here rather than in the
    // constructor leaves the conductor untouched until the screen is first shown.
    soundsets.Start();
    soundsets.Update();
    GuiState::pushSkin(skin);
    gui::SetDepth(2);
    // Leaves 24 on the left and 12 on the right and reaches the bottom edge: a screen 960 wide
    // gives an area of 924.
    Rect area{24, 16, screen.width - 36, screen.height - 16};
    auto page = build(area);
    LayoutManager::render(page, area);
    // Written back only when it differs, after rendering has handled the input. Whatever happens
    // in between, the skin pushed above must be popped before returning.
    if (volume && volume->getValue() != soundsets.MainVolume())
        soundsets.SetMainVolume(volume->getValue());
    GuiState::popSkin();
}

}  // namespace screens
