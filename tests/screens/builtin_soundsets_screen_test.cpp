// The built-in soundsets screen on the offscreen renderer and a virtual
// clock: the generated soundsets and their moods are listed, clicks on mood
// buttons play, switch and stop moods through the conductor, and the mix
// rendered on a memory output follows.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>

#include "engine/audio_output.h"
#include "engine/chapter.h"
#include "engine/conductor.h"
#include "engine/engine_settings.h"
#include "engine/mood.h"
#include "engine/sample_memory_manager.h"
#include "library/chapter_manager.h"
#include "net/quorvane_utils.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/web_request.h"
#include "screens/builtin_soundsets_screen.h"
#include "tests/support/player_teardown.h"
#include "tests/support/pump.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/ui_harness.h"

namespace {

namespace fs = std::filesystem;
using gui::detail::DrawCommand;
using platform::Rect;
// Used both to open the output and to turn a frame's virtual time into a sample count, so the two
// agree: a frame of 1/24 s asks Render for 2000.
constexpr int kRate = 48000;

struct ListedSoundset {
    const char* title;
    std::vector<std::string> moods;  // in document order
};

// Sorted by title, and compared index by index with the screen's chapters, so a new soundset must
// go in at its sorted place.
const std::vector<ListedSoundset> kBuiltins = {
    {"Moonlit Forest", {"Still night", "Creatures stir", "Enchanted glade", "Windy night"}},
    {"The Deep Halls",
     {"Exploring the halls", "Something stirs", "Flooded cavern", "Lair of the beast"}},
    {"The Stormy Tankard",
     {"Quiet evening", "Busy common room", "The storm rages", "Just the storm"}},
};

// What the program hands the screens: the engine's conductor, memory budget
// and main volume.
screens::PlayerServices Services() {
    // The conductor and the memory budget are looked up on each call, because Open replaces both.
    // The volume is a plain pointer; it stays good because Open assigns fresh values into the
    // settings object instead of replacing it.
    screens::PlayerServices s;
    s.conductor = [] { return Conductor::Instance(); };
    s.memoryBudget = [] { return engine::Settings().sampleMemoryManager.get(); };
    s.mainVolume = &engine::Settings().mainVolume;
    return s;
}

// Holds one screen with its engine and harness. Each frame draws the screen, ticks the engine and
// appends to mix; the tests click on texts found in the draw list, then read the conductor's state
// or the loudness of the mix.
class BuiltinSoundsetsScreenTest : public ::testing::Test {
protected:
    void SetUp() override { Open(1280, 800); }

    // Builds everything anew, in dependency order: settings and data folder, harness, audio
    // output, conductor, memory budget, and the screen last, since its services reach into the
    // engine. It may be called again in the middle of a test to change the window size.
    void Open(int width, int height) {
        Close();
        engine::Settings() = engine::EngineSettings{};
        platform::SetPersistentDataPath(dir);
        harness = std::make_unique<uitest::Harness>(width, height);
        QuorvaneUtils::Init();
        ASSERT_TRUE(engine::OpenAudioOutput(
            {platform::OutputKind::Memory, platform::SpeakerMode::Stereo, kRate, 512}));
        Conductor::Create();
        engine::Settings().sampleMemoryManager = std::make_shared<SampleMemoryManager>();
        // With the catalogue, the screen shows what ChapterManager has loaded; otherwise it brings
        // the built-in soundsets itself.
        if (fromCatalogue) {
            ChapterManager::Reset();
            ChapterManager::InitDirs();
            // The conductor gets its chapters from the catalogue here. Options whose document is
            // not read yet have no chapter and are skipped. The raw pointers stay owned by the
            // options, so the list is built afresh on each call.
            Conductor::loadedChapters = [] {
                std::vector<Chapter*> loaded;
                for (auto& co : ChapterManager::chapterOptions)
                    if (co->chapter) loaded.push_back(co->chapter.get());
                return loaded;
            };
            screen = screens::BuiltinSoundsetsScreen::FromCatalogue(Services());
        } else {
            screen = std::make_unique<screens::BuiltinSoundsetsScreen>(Services());
        }
        harness->screen = [this](Rect r) { screen->OnGUI(r); };
        // The engine's part of the frame loop: requests, the conductor's
        // tick, and the frame's share of the mix.
        harness->Scene().AddComponent("engine", platform::order::kController, [this] {
            QuorvaneUtils::Update();
            Conductor::Instance()->Update();
            // Rendering follows virtual time, so a frame that takes none adds no sound and the
            // length of the mix does not depend on how fast the test runs.
            auto block = engine::AudioOutput()->Render(
                static_cast<int>(std::lround(harness->Scene().DeltaTime() * kRate)));
            mix.insert(mix.end(), block.begin(), block.end());
        });
    }

    void TearDown() override { Close(); }

    // Does nothing when nothing is open, which lets Open call it first and TearDown call it after.
    // The screen goes before the engine it uses, and the harness stays until the library and
    // engine are shut down.
    void Close() {
        if (!harness) return;
        screen.reset();
        testsupport::ShutDownLibraryAndEngine();
        harness.reset();
        platform::CloseIdleWebConnections();
        Conductor::loadedChapters = nullptr;
    }

    // One frame, then frames that take no virtual time until every sample is
    // loaded (the reads run on other threads); false after 60 s of real time.
    bool WaitForSamples() {
        // The first frame gives a catalogue screen the chance to take up new soundsets; before
        // that nothing would count as loading and the wait could end at once.
        harness->Frame();
        return testsupport::PumpUntil(
            harness->Scene(), [&] { return screen->Soundsets().SamplesLoading() == 0; },
            {.limitSecs = testsupport::kNoVirtualLimit, .frameSecs = 0, .realLimitSecs = 60});
    }

    // The last repaint's visible text command showing exactly `text`.
    const DrawCommand* FindText(const std::string& text) const {
        // The result points into the harness's draw list, so it is to be used before another frame
        // redraws it. With several equal texts the first one drawn wins, and a text that only
        // contains the wanted one does not match.
        for (const auto& c : harness->DrawList())
            if (c.kind == DrawCommand::Kind::Text && c.text == text) return &c;
        return nullptr;
    }

    // Clicks the middle of the text. The rectangle is copied first because the click may redraw
    // the list. A missing text fails the test but returns only from this helper, so the caller's
    // next lines still run.
    void ClickText(const std::string& text) {
        const DrawCommand* c = FindText(text);
        ASSERT_NE(c, nullptr) << text;
        Rect r = c->rect;
        harness->Click(r.x + r.width / 2, r.y + r.height / 2);
    }

    // Runs `secs` of frames (24 a second) and returns the mix they rendered.
    std::vector<float> Run(double secs) {
        // Drops the sound of earlier frames, so the result covers just this stretch: 3 s is 72
        // frames.
        mix.clear();
        harness->Frames(static_cast<int>(std::lround(secs * 24)));
        return mix;
    }

    // Root mean square over all channels together, summed in double so that long runs keep their
    // precision. No samples give 0, the same as silence.
    static double Rms(const std::vector<float>& samples) {
        double sum = 0;
        for (float v : samples)
            sum += static_cast<double>(v) * v;
        return samples.empty() ? 0 : std::sqrt(sum / static_cast<double>(samples.size()));
    }

    // Matches the whole title; null when the screen has no such soundset. The screen keeps
    // ownership.
    Chapter* Soundset(const std::string& title) const {
        for (auto& c : screen->Soundsets().Chapters())
            if (c->Title == title) return c.get();
        return nullptr;
    }

    // Counts the lasting elements only; one-shots are left out.
    static int ActiveElements(const Chapter* c) {
        int n = 0;
        for (auto& e : c->NonOneshotElements())
            n += e->isActive ? 1 : 0;
        return n;
    }

    // Turns a null mood into "(none)", so one string comparison covers both playing and stopped.
    std::string CurrentMoodTitle() const {
        auto mood = screen->Soundsets().CurrentMood();
        return mood ? mood->Title : "(none)";
    }

    // Must stay declared before dir, whose initializer asks it for the path.
    testsupport::ScratchDir scratch;
    fs::path dir = scratch.Path();
    // Read by Open when it builds the screen, so it has to be set before that.
    bool fromCatalogue = false;
    std::unique_ptr<uitest::Harness> harness;
    std::unique_ptr<screens::BuiltinSoundsetsScreen> screen;
    // Grows with each frame that renders sound until Run clears it.
    std::vector<float> mix;
};

TEST_F(BuiltinSoundsetsScreenTest, ListsEachBuiltinSoundsetWithItsMoodsInOrder) {
    harness->Frames(2);
    const auto& chapters = screen->Soundsets().Chapters();
    ASSERT_EQ(chapters.size(), kBuiltins.size());
    // The conductor must see the very same chapter objects as the screen, not copies, or a click
    // would start elements that the screen does not show.
    std::vector<Chapter*> loaded = Conductor::LoadedChapters();
    ASSERT_EQ(loaded.size(), kBuiltins.size());
    // Below zero, so that a first card at x = 0 still passes the comparison.
    float lastCardX = -1;
    for (size_t i = 0; i < kBuiltins.size(); ++i) {
        SCOPED_TRACE(kBuiltins[i].title);
        EXPECT_EQ(chapters[i]->Title, kBuiltins[i].title);
        EXPECT_EQ(loaded[i], chapters[i].get());
        const DrawCommand* heading = FindText(kBuiltins[i].title);
        ASSERT_NE(heading, nullptr);
        // Cards side by side at 1280 units, in title order.
        EXPECT_GT(heading->rect.x, lastCardX);
        lastCardX = heading->rect.x;
        float lastY = heading->rect.y;
        for (const auto& mood : kBuiltins[i].moods) {
            SCOPED_TRACE(mood);
            const DrawCommand* button = FindText(mood);
            ASSERT_NE(button, nullptr);
            EXPECT_GT(button->rect.y, lastY);
            // The buttons share the card's left edge with the heading, give or take their padding.
            EXPECT_NEAR(button->rect.x, heading->rect.x, 24);
            EXPECT_FALSE(button->bold);
            lastY = button->rect.y;
        }
    }
    EXPECT_NE(FindText("Nothing is playing"), nullptr);
    EXPECT_NE(FindText("Stop all"), nullptr);
}

TEST_F(BuiltinSoundsetsScreenTest, MoodButtonsPlaySwitchAndStopThroughTheConductor) {
    ASSERT_TRUE(WaitForSamples());
    Chapter* forest = Soundset("Moonlit Forest");
    Chapter* tavern = Soundset("The Stormy Tankard");
    ASSERT_TRUE(forest && tavern);
    // The loaded samples count against the memory budget.
    EXPECT_GT(engine::Settings().sampleMemoryManager->GetSampleCount(), 0);
    // Silence before the first click shows that the sound measured later comes from the mood.
    EXPECT_LT(Rms(Run(1)), 1e-4);

    ClickText("Still night");
    EXPECT_EQ(CurrentMoodTitle(), "Still night");
    double playing = Rms(Run(3));
    EXPECT_GT(ActiveElements(forest), 0);
    // Silence and sound are judged by limits a factor of ten apart, 1e-4 and 1e-3, so neither
    // verdict hangs on the exact level of a mix.
    EXPECT_GT(playing, 1e-3);
    ASSERT_NE(FindText("Still night"), nullptr);
    EXPECT_TRUE(FindText("Still night")->bold) << "the playing mood's button is lit";
    EXPECT_NE(FindText("Playing  Still night  ·  Moonlit Forest"), nullptr);

    // A mood of another soundset takes over; the first one fades out.
    ClickText("Quiet evening");
    EXPECT_EQ(CurrentMoodTitle(), "Quiet evening");
    // Long enough for the forest's fade to finish, since its elements count as active until the
    // new mood has taken over.
    Run(6);
    EXPECT_EQ(ActiveElements(forest), 0);
    EXPECT_GT(ActiveElements(tavern), 0);
    EXPECT_FALSE(FindText("Still night")->bold);
    EXPECT_TRUE(FindText("Quiet evening")->bold);

    // The playing mood clicked again fades everything out.
    ClickText("Quiet evening");
    EXPECT_EQ(CurrentMoodTitle(), "(none)");
    // The elements are inactive at once, but their sound is still fading; that is why the mix is
    // measured only after another six seconds.
    EXPECT_EQ(ActiveElements(tavern), 0);
    Run(6);
    EXPECT_LT(Rms(Run(1)), 1e-4);
    EXPECT_NE(FindText("Nothing is playing"), nullptr);
}

// Stopping has the same two stages as clicking the playing mood again: mood and elements end at
// the click, the sound some time later.
TEST_F(BuiltinSoundsetsScreenTest, StopAllEndsWhatPlays) {
    ASSERT_TRUE(WaitForSamples());
    Chapter* halls = Soundset("The Deep Halls");
    ASSERT_NE(halls, nullptr);
    ClickText("Flooded cavern");
    EXPECT_GT(Rms(Run(3)), 1e-3);
    EXPECT_GT(ActiveElements(halls), 0);
    ClickText("Stop all");
    EXPECT_EQ(CurrentMoodTitle(), "(none)");
    EXPECT_EQ(ActiveElements(halls), 0);
    Run(6);
    EXPECT_LT(Rms(Run(1)), 1e-4);
}

TEST_F(BuiltinSoundsetsScreenTest, VolumeSliderSetsTheMainVolumeTheConductorEasesTo) {
    harness->Frames(2);
    // Fresh settings start at full volume, so the label reads 100 % and can be found by its exact
    // text.
    const DrawCommand* label = FindText("Main volume  100 %");
    ASSERT_NE(label, nullptr);
    // A press near the left end of the track, just after the label.
    float y = label->rect.y + label->rect.height / 2;
    float x = label->rect.x + 136 + 24;
    harness->Click(x, y);
    // The bounds allow for the track's length and the handle: the press must give a small volume,
    // but not zero.
    EXPECT_LT(engine::Settings().mainVolume, 0.25f);
    EXPECT_GT(engine::Settings().mainVolume, 0.0f);
    Run(2);
    // Exact equality, because the easing has to arrive at the main volume and not merely come near
    // it.
    EXPECT_FLOAT_EQ(engine::Settings().currentVolume, engine::Settings().mainVolume);
    // Rounded to a whole percentage as on the label, so 0.104 would read 10 %.
    std::string shown =
        "Main volume  " +
        std::to_string(static_cast<int>(std::lround(engine::Settings().mainVolume * 100))) + " %";
    EXPECT_NE(FindText(shown), nullptr) << shown;
}

TEST_F(BuiltinSoundsetsScreenTest, SnapshotsAreWrittenForPeopleToLookAt) {
    struct Case {
        const char* file;
        int width, height;
        const char* mood;  // clicked first; null: none
    };
    const Case cases[] = {
        {"builtin-soundsets-1280x800.png", 1280, 800, "Enchanted glade"},
        {"builtin-soundsets-800x480.png", 800, 480, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // Replaces the window SetUp opened, as the size is fixed when the harness is made.
        Open(c.width, c.height);
        harness->Frames(2);
        if (c.mood) ClickText(c.mood);
        harness->Frames(2);
        EXPECT_NE(FindText("Built-in soundsets"), nullptr);
        harness->SavePng(c.file);
    }
}

TEST(BuiltinSoundsetsLoading, UnreadableFoldersAreLoggedAndLeftOut) {
    testsupport::ScratchDir root;
    fs::create_directories(root / "broken");
    // Two ways to be unreadable: a document that is not well-formed XML, and below it a folder
    // that does not exist.
    platform::WriteFileAtomic(root / "broken" / "chapter.xml", "<Chapter><Title>unclosed");
    // Has to exist before the soundsets do, because they are read, and the failures logged, in the
    // constructor.
    platform::LogCapture log;
    screens::BuiltinSoundsets sets({root / "broken", root / "missing"}, {});
    EXPECT_TRUE(sets.Chapters().empty());
    EXPECT_TRUE(log.Contains("Built-in soundsets: left out"));
    EXPECT_EQ(sets.SamplesLoading(), 0);
}

TEST(BuiltinSoundsetsLoading, FindsTheGeneratedSoundsetFolders) {
    auto folders = screens::FindBuiltinSoundsetFolders();
    std::vector<std::string> names;
    for (auto& f : folders)
        names.push_back(f.filename().string());
    // Sorted by folder name, which is not the order on screen: night-forest is second here, while
    // its title, Moonlit Forest, comes first there.
    EXPECT_EQ(names, (std::vector<std::string>{"deep-dungeon", "night-forest", "stormy-tavern"}));
}

// The player's screen: the catalogue's loaded soundsets, which a new user
// offline and signed out gets from the built-in catalogue.
class CatalogueScreenTest : public BuiltinSoundsetsScreenTest {
protected:
    // Stands in place of the base's SetUp so that the flag is set before the one Open of the test.
    void SetUp() override {
        fromCatalogue = true;
        Open(1280, 800);
    }
};

TEST_F(CatalogueScreenTest, ShowsTheCatalogueSoundsetsAndPlaysTheirMoods) {
    // No catalogue has arrived yet, which the screen must tell apart from a catalogue with nothing
    // installed; the end of the test checks that other message.
    harness->Frames(1);
    EXPECT_TRUE(screen->Soundsets().Chapters().empty());
    EXPECT_NE(FindText("Loading the soundset library..."), nullptr);

    auto builtIn = platform::LoadResourceText("Chapters/chapterlist");
    ASSERT_TRUE(builtIn);
    // Hands the text straight to the step that ends a refresh, so no request is needed.
    ChapterManager::CompleteRefresh(*builtIn, CatalogueSource::BuiltIn);
    ASSERT_TRUE(WaitForSamples());
    // In catalogue order, not by title.
    std::vector<std::string> titles;
    for (auto& c : screen->Soundsets().Chapters())
        titles.push_back(c->Title);
    EXPECT_EQ(titles,
              (std::vector<std::string>{"The Stormy Tankard", "Moonlit Forest", "The Deep Halls"}));
    for (auto& set : kBuiltins)
        EXPECT_NE(FindText(set.title), nullptr) << set.title;

    ClickText("Still night");
    harness->Frames(1);
    EXPECT_EQ(CurrentMoodTitle(), "Still night");
    EXPECT_GT(Rms(Run(3)), 1e-3);

    // A catalogue without installed soundsets leaves nothing to play.
    ChapterManager::CompleteRefresh(
        std::string("<Response><Chapters><ChapterOptions><Title>Elsewhere</Title><Slug>elsewhere"
                    "</Slug></ChapterOptions></Chapters></Response>"),
        CatalogueSource::Live);
    // A window at rest redraws every few frames; the change shows without input.
    harness->Frames(30);
    EXPECT_TRUE(screen->Soundsets().Chapters().empty());
    EXPECT_NE(FindText("No soundset of the library is installed yet."), nullptr);
    // The mood was playing until its soundset left the catalogue; it must not stay current without
    // it.
    EXPECT_EQ(CurrentMoodTitle(), "(none)");
}

}  // namespace
