// The main window drawn offscreen at the sizes people use, in each of its
// states, written as PNG snapshots for a person to look at, and checked for
// what a person would see as broken: visible texts drawn over each other,
// and texts cut off at the edge of their box.

#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "engine/chapter.h"
#include "library/chapter_manager.h"
#include "screens/notifications.h"
#include "tests/screens/main_window_fixture.h"
#include "tests/screens/text_faults.h"
#include "ui/dialog_manager.h"

namespace {

using gui::detail::DrawCommand;
using mwtest::MainWindowTest;
using mwtest::textFaults;
using platform::Rect;

// A soundset that is downloading, at a known point of its download.
class DownloadingEntry : public ChapterOptions {
public:
    // Fixed values with no transfer behind them, so the progress display looks the same on each
    // run.
    bool IsDownloading() const override { return true; }
    int DownloadProgress() const override { return 45; }
    int GetDownloadETA() const override { return 90; }
    int GetDownloadAvgBitrate() const override { return 120; }
};

// Adds the steps that bring the window into a state. They are public because the lambdas in the
// state table call them through a SnapshotTest reference.
class SnapshotTest : public MainWindowTest {
public:
    void Tab(int times) {
        // The window needs to have been drawn before Tab has anything to move the focus through.
        harness->Frames(2);
        for (int i = 0; i < times; ++i)
            PressKey(SDLK_TAB);
    }
    // The list with three soundsets: one downloading (not installed), one
    // with an update, one current.
    void ListState() {
        auto halls = Soundset("The Deep Halls");
        ASSERT_NE(halls, nullptr);
        auto downloading = std::make_shared<DownloadingEntry>();
        downloading->Title = "The Frozen Wastes";
        downloading->Slug = "frozen-wastes";
        downloading->DownloadURL = "https://service.test/download/frozen-wastes/";
        downloading->DownloadSize = 48200000;
        ChapterManager::chapterOptions.push_back(downloading);
        // The categories are built from the entries, so they are made again after the new one is
        // added.
        ChapterManager::initSoundsetCategories();
        auto tankard = Soundset("The Stormy Tankard");
        // An update can only be flagged on an installed soundset, one whose chapter exists.
        ASSERT_TRUE(tankard && tankard->chapter);
        tankard->chapter->UpdateAvailable = true;
    }
};

struct Size {
    const char* name;
    int width, height;
    float dpi;
};
// The last two sizes differ by a single unit in width, so a layout that switches at 800 is drawn
// on both sides of the switch. The dense size has 192 dpi, twice the 96 that 0 stands for.
const Size kSizes[] = {
    {"1280x800", 1280, 800, 0},
    {"1920x1080-dense", 1920, 1080, 192},
    {"799x600-compact", 799, 600, 0},
    {"800x600", 800, 600, 0},
};

// One row of the state table: make runs after Open and before the frames that are checked, and an
// empty lambda keeps the window as it opened.
struct State {
    const char* name;
    std::function<void(SnapshotTest&)> make;
    // FindText compares whole commands, so "The Stormy" needs a command with just these words, or
    // a shortened form of them; a command reading "The Stormy Tankard" would not match.
    std::vector<std::string> shows;  // texts that must be drawn
};

// Opens a new window for each pair of size and state, nine states at four sizes, so 36 pictures,
// and no state carries over into the next.
TEST_F(SnapshotTest, EachStateAtEachSizeShowsItsTextsUnbrokenAndIsWritten) {
    const State states[] = {
        {"splash", [](SnapshotTest&) {}, {}},
        {"list",
         [](SnapshotTest& t) {
             t.ListState();
             QuorUI::hideChapterPanel = false;
             QuorUI::showChapterPanel = true;
         },
         {"The Frozen Wastes", "The Stormy", "Moonlit Forest"}},
        {"downloading",
         [](SnapshotTest& t) {
             t.ListState();
             // Index 3 is expected to be the entry that ListState appended, as the texts below
             // show. Adding soundsets to the built-in catalogue would shift it.
             ChapterManager::SetCurrentSoundsetIndex(3);
         },
         {"Downloading The Frozen Wastes", "Cancel download"}},
        {"privacy", [](SnapshotTest&) {}, {"Your privacy", "Accept"}},
        {"keyboard-focus", [](SnapshotTest& t) { t.Tab(3); }, {"Stopped"}},
        {"toast",
         [](SnapshotTest&) { Notifications::Notify("The Stormy Tankard is installed"); },
         {"The Stormy Tankard is installed"}},
        {"confirmation",
         [](SnapshotTest&) {
             QuorUI::ShowConfirmationDialog(
                 "Delete this SoundSet?", "Its files are removed from this device.", "Delete",
                 [] {}, "Cancel", [] { DialogManager::HideActiveDialog(); });
         },
         {"Delete this SoundSet?", "Delete", "Cancel"}},
        {"error",
         [](SnapshotTest&) {
             QuorUI::ShowErrorDialog("Download failed!",
                                     "The SoundSet could not be downloaded. Please check your "
                                     "internet connection and try again.");
         },
         {"Download failed!", "Ok"}},
        {"new-version",
         [](SnapshotTest&) { QuorUI::ShowNewVersionDialog("1.5.0", nullptr); },
         {"Take me there!", "Not now..."}},
    };
    for (const auto& size : kSizes) {
        for (const auto& state : states) {
            std::string name = std::string("main-window-") + state.name + "-" + size.name;
            SCOPED_TRACE(name);
            // The splash is what shows while no catalogue has been read, so this state alone opens
            // without one.
            bool splash = std::string(state.name) == "splash";
            Open({.width = size.width,
                  .height = size.height,
                  .dpi = size.dpi,
                  .privacyAccepted = std::string(state.name) != "privacy",
                  .loadCatalogue = !splash});
            state.make(*this);
            // 30 frames, 1.25 s at 24 a second, let opening animations settle, yet the toast must
            // still be visible after them.
            harness->Frames(30);
            for (const auto& text : state.shows)
                EXPECT_NE(FindText(text), nullptr) << text;
            if (splash) {
                EXPECT_TRUE(Texts().empty()) << "the splash alone";
                // Stops here on an empty list, because front() on it would be undefined.
                ASSERT_FALSE(harness->DrawList().empty());
                EXPECT_EQ(harness->DrawList().front().kind, DrawCommand::Kind::Image);
            }
            // Faults are reported without ending the test, so the picture that shows them is still
            // written.
            for (const auto& fault : textFaults(harness->DrawList()))
                ADD_FAILURE() << fault;
            harness->SavePng(name + ".png");
        }
    }
}

// Goes by draw order: for each text over the picture it looks for something solid drawn after the
// picture and before the text, at the text's centre. Texts on higher layers, such as dialogs, are
// left out.
TEST_F(SnapshotTest, EveryTextOverTheBackgroundPictureHasABacking) {
    for (const auto& size : kSizes) {
        SCOPED_TRACE(size.name);
        Open({.width = size.width, .height = size.height, .dpi = size.dpi});
        // Loading has to be over, so that the player itself is checked and not its loading
        // display.
        ASSERT_TRUE(WaitForSamples());
        harness->Frames(30);
        const auto& list = harness->DrawList();
        // The background: the first picture covering most of the main area.
        size_t background = list.size();
        // At a width of 1280 the picture must be wider than 640, which passes over icons and
        // thumbnails. An index equal to the list's size means none was found.
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i].kind == DrawCommand::Kind::Image &&
                list[i].rect.width > size.width / 2.0f) {
                background = i;
                break;
            }
        ASSERT_LT(background, list.size());
        const Rect art = list[background].rect;
        int checked = 0;
        for (size_t i = background + 1; i < list.size(); ++i) {
            const auto& t = list[i];
            if (t.kind != DrawCommand::Kind::Text || t.text.empty() || t.layer != 0) continue;
            Rect r = t.rect;
            float cx = r.x + r.width / 2, cy = r.y + r.height / 2;
            if (!art.contains({cx, cy})) continue;
            ++checked;
            // A fill at least half opaque, drawn after the art, behind the text.
            bool backed = false;
            // The search ends at the text's own position, since what is drawn later would cover
            // the text, not back it. Anything 95% as wide as the picture or wider does not count:
            // over a picture 1000 wide, a fill of 950 is a tint of the whole area.
            for (size_t j = background + 1; j < i && !backed; ++j) {
                const auto& b = list[j];
                backed =
                    (b.kind == DrawCommand::Kind::Fill || b.kind == DrawCommand::Kind::Image) &&
                    b.color.a >= 0.5f && b.rect.contains({cx, cy}) &&
                    b.rect.width < art.width * 0.95f;
            }
            EXPECT_TRUE(backed) << "\"" << t.text << "\" at " << r.x << "," << r.y;
        }
        // Without a minimum the test would pass when no text lies over the picture at all.
        EXPECT_GT(checked, 5);
        harness->SavePng(std::string("main-window-scrim-") + size.name + ".png");
    }
}

// Tests the checker itself on small made-up lists, since the snapshots can only be relied on if
// textFaults reports real faults and stays quiet otherwise.
TEST(TextFaultCheck, FindsOverlapsAndCutOffTexts) {
    auto text = [](const char* s, Rect r, Rect clip, int layer = 0) {
        DrawCommand c;
        c.kind = DrawCommand::Kind::Text;
        c.text = s;
        c.rect = r;
        c.clip = clip;
        c.layer = layer;
        return c;
    };
    Rect screen{0, 0, 800, 600};
    struct Row {
        const char* name;
        std::vector<DrawCommand> list;
        size_t faults;
    };
    // Covers 100 to 400 across and 100 to 300 down on layer 1, so the text at 150,150 on layer 0
    // lies wholly beneath it.
    DrawCommand window;
    window.rect = {100, 100, 300, 200};
    window.clip = screen;
    window.layer = 1;
    // In the overlapping row the boxes share 20 to 50 across and 8 to 16 down. The long title is
    // 120 wide in a clip of 80, so it is cut. The text at 700 lies wholly below the 600 high
    // screen, which is scrolling and not a fault.
    const Row rows[] = {
        {"apart", {text("a", {0, 0, 50, 16}, screen), text("b", {0, 20, 50, 16}, screen)}, 0},
        {"overlapping", {text("a", {0, 0, 50, 16}, screen), text("b", {20, 8, 50, 16}, screen)}, 1},
        {"cut off by its box", {text("long title", {0, 0, 120, 16}, {0, 0, 80, 40})}, 1},
        {"scrolled out of sight", {text("gone", {0, 700, 50, 16}, screen)}, 0},
        {"under a window",
         {text("behind", {150, 150, 50, 16}, screen), window,
          text("front", {150, 150, 50, 16}, screen, 1)},
         0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(textFaults(r.list).size(), r.faults);
    }
}

}  // namespace
