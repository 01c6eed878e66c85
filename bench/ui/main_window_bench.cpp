// The main window's cost against the toolkit gallery's, at 1280 × 800 in the
// software renderer.
//
// GalleryPass and MainWindowPass run one frame's Layout and Repaint passes
// with the drawing recorded, not rasterised: the gallery, and the whole main
// window with 40 soundsets in its list (target: ≤ 2 ms a pass). The
// ...Rasterised cases also draw every frame (target: the full frame ≤ 16 ms).
// IdleMainWindow runs the window on a real clock at 24 frames a second with
// nothing playing and no input, and reports the CPU it takes per second of
// running as a share of one core (target ≤ 3 %); IdleGallery is the same for
// the gallery. PlayingHeadless plays "Busy common room" on the engine alone
// for a few seconds of real clock (the baseline); PlayingOffscreen and
// PlayingDummyWindow play it with the main window drawn offscreen and in a
// window on SDL's dummy video driver, and report the CPU per second as a
// share of a core, the regions redrawn per drawn frame and their pixels.
// (bench/app/window_bench measures the whole program the same way.)

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "engine/audio_output.h"
#include "engine/chapter.h"
#include "engine/conductor.h"
#include "engine/engine_settings.h"
#include "engine/mood.h"
#include "engine/sample_memory_manager.h"
#include "library/chapter_manager.h"
#include "library/soundset_search_engine.h"
#include "net/quorvane_utils.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "platform/scene.h"
#include "screens/quor_ui.h"
#include "tests/support/player_teardown.h"
#include "ui/gui_scaler.h"
#include "ui/gui_state.h"
#include "ui/interface_session.h"
#include "ui/screen_runner.h"
#include "ui/ui_gallery.h"

namespace {

using platform::Rect;
constexpr int kSoundsets = 40;
constexpr const char* kPrivacyKey = "3ced4f3b-82d6-43cf-863d-a3ddac453733";

double cpuSecs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The built-in catalogue grown to `count` soundsets with copies of its
// first entry, each downloadable and not installed.
std::string catalogueOf(int count) {
    std::string text = platform::LoadResourceText("Chapters/chapterlist").value_or("");
    auto begin = text.find("<ChapterOptions>");
    auto end = text.find("</ChapterOptions>");
    if (begin == std::string::npos || end == std::string::npos) return text;
    end += std::string("</ChapterOptions>").size();
    std::string entry = text.substr(begin, end - begin);
    auto replace = [](std::string s, const std::string& from, const std::string& to) {
        auto at = s.find(from);
        if (at != std::string::npos) s.replace(at, from.size(), to);
        return s;
    };
    std::string more;
    for (int i = 3; i < count; ++i) {
        std::string e = entry;
        auto t0 = e.find("<Title>") + 7, t1 = e.find("</Title>");
        e.replace(t0, t1 - t0, "Soundset number " + std::to_string(i));
        auto s0 = e.find("<Slug>") + 6, s1 = e.find("</Slug>");
        e.replace(s0, s1 - s0, "bench-" + std::to_string(i));
        e = replace(e, "<IsBundled>true</IsBundled>", "<IsBundled>false</IsBundled>");
        e = replace(e, "<DownloadURL></DownloadURL>",
                    "<DownloadURL>https://service.test/d/</DownloadURL>");
        more += e;
    }
    auto close = text.find("</Chapters>");
    if (close != std::string::npos) text.insert(close, more);
    return text;
}

// The engine, the catalogue and the preferences the main window reads.
struct Player {
    explicit Player(platform::Scene& scene) {
        platform::SetLogToStderr(false);
        dir = std::filesystem::temp_directory_path() / "quorvane-bench-main-window";
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        platform::SetPersistentDataPath(dir);
        platform::Prefs::Open(dir / "prefs.sqlite3");
        platform::Prefs::SetInt(kPrivacyKey, 1);
        QuorvaneUtils::Init();
        engine::OpenAudioOutput(
            {platform::OutputKind::Memory, platform::SpeakerMode::Stereo, 48000, 512});
        Conductor::Create();
        engine::Settings().sampleMemoryManager = std::make_shared<SampleMemoryManager>();
        ChapterManager::InitDirs();
        ChapterManager::searchEngine = std::make_shared<SoundsetSearchEngine>(&scene);
        ChapterManager::CompleteRefresh(catalogueOf(kSoundsets), CatalogueSource::BuiltIn);
        screens::PlayerServices s;
        s.conductor = [] { return Conductor::Instance(); };
        s.memoryBudget = [] { return engine::Settings().sampleMemoryManager.get(); };
        s.mainVolume = &engine::Settings().mainVolume;
        ui = std::make_unique<QuorUI>(std::move(s));
        // The first soundset's background picture behind the main area, as
        // the player shows it.
        std::string bg = ChapterManager::chapterOptions.front()->BackgroundImage;
        if (auto at = bg.find("://"); at != std::string::npos) bg = bg.substr(at + 3);
        if (auto bytes = platform::LoadResourceBytes(bg))
            QuorUI::setBackgroundTexture(platform::DecodeImage(*bytes).picture);
        scene.AddComponent("engine", platform::order::kController, [] {
            QuorvaneUtils::Update();
            Conductor::Instance()->Update();
        });
    }
    ~Player() {
        ui.reset();
        testsupport::ShutDownLibraryAndEngine();
        platform::Prefs::Close();
        std::filesystem::remove_all(dir);
    }
    std::filesystem::path dir;
    std::unique_ptr<QuorUI> ui;
};

std::unique_ptr<platform::GuiHost> offscreenHost() {
    platform::GuiHostOptions o;
    o.offscreen = true;
    o.width = 1280;
    o.height = 800;
    return platform::CreateGuiHost(o).host;
}

void report(benchmark::State& state, ScreenRunner& runner) {
    auto stats = runner.Gui().Stats();
    state.counters["commands"] = stats.drawCommands;
}

// Frames of the gallery or the main window; `rasterise` draws every frame.
void runGallery(benchmark::State& state, bool rasterise) {
    platform::Scene scene{platform::Scene::Clock::Virtual};
    auto host = offscreenHost();
    UIGallery gallery;
    ScreenRunner runner(*host, [&](Rect r) { gallery.OnGUI(r); });
    runner.Gui().SetRasterise(rasterise);
    for (auto _ : state) {
        scene.Step(1.0 / 24);
        runner.Gui().Invalidate();
        runner.Frame();
    }
    report(state, runner);
}

void runMainWindow(benchmark::State& state, bool rasterise) {
    platform::Scene scene{platform::Scene::Clock::Virtual};
    auto host = offscreenHost();
    Player player(scene);
    ScreenRunner runner(
        *host, [&] { player.ui->Update(); }, [&] { player.ui->OnGUI(); });
    runner.Gui().SetRasterise(rasterise);
    for (int i = 0; i < 48; ++i) {  // the list settles and the index fills
        scene.Step(1.0 / 24);
        runner.Frame();
    }
    for (auto _ : state) {
        scene.Step(1.0 / 24);
        runner.Gui().Invalidate();
        runner.Frame();
    }
    report(state, runner);
    state.counters["background"] = QuorUI::bgTextureCurrent ? 1 : 0;
    state.counters["soundsets"] = static_cast<double>(ChapterManager::chapterOptions.size());
}

void GalleryPass(benchmark::State& state) {
    runGallery(state, false);
}
void MainWindowPass(benchmark::State& state) {
    runMainWindow(state, false);
}
void GalleryFrameRasterised(benchmark::State& state) {
    runGallery(state, true);
}
void MainWindowFrameRasterised(benchmark::State& state) {
    runMainWindow(state, true);
}

// CPU per second of a screen left alone on a real clock, as a share of a core.
void runIdle(benchmark::State& state, bool mainWindow) {
    for (auto _ : state) {
        platform::Scene scene(platform::Scene::Clock::Real);
        auto host = offscreenHost();
        std::unique_ptr<Player> player;
        std::unique_ptr<UIGallery> gallery;
        std::unique_ptr<ScreenRunner> runner;
        if (mainWindow) {
            player = std::make_unique<Player>(scene);
            runner = std::make_unique<ScreenRunner>(
                *host, [&] { player->ui->Update(); }, [&] { player->ui->OnGUI(); });
        } else {
            gallery = std::make_unique<UIGallery>();
            runner = std::make_unique<ScreenRunner>(*host, [&](Rect r) { gallery->OnGUI(r); });
        }
        scene.AddComponent("interface", platform::order::kInterface, [&] { runner->Frame(); });
        // One run: the first seconds settle the list, the index, the first
        // drawing and the resting rate; the rest is measured.
        constexpr double kSettleSecs = 4, kMeasureSecs = 3;
        gui::FrameStats before;
        double cpuStart = 0;
        auto wallStart = std::chrono::steady_clock::now();
        bool marked = false;
        scene.AddComponent("probe", platform::order::kInterface + 1, [&] {
            if (marked || scene.Time() < kSettleSecs) return;
            marked = true;
            before = runner->Gui().Stats();
            cpuStart = cpuSecs();
            wallStart = std::chrono::steady_clock::now();
        });
        scene.Run(kSettleSecs + kMeasureSecs);
        double secs =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
        auto after = runner->Gui().Stats();
        state.counters["cpu_percent_of_core"] = (cpuSecs() - cpuStart) / secs * 100;
        state.counters["rasterised"] =
            static_cast<double>(after.framesRasterised - before.framesRasterised);
        state.counters["resting"] = static_cast<double>(after.framesResting - before.framesResting);
        runner.reset();
    }
}

void IdleGallery(benchmark::State& state) {
    runIdle(state, false);
}
void IdleMainWindow(benchmark::State& state) {
    runIdle(state, true);
}

enum class Playing { Headless, Offscreen, DummyWindow };

// CPU per second while "Busy common room" plays, with or without the window.
void runPlaying(benchmark::State& state, Playing how) {
    for (auto _ : state) {
        platform::Scene scene(platform::Scene::Clock::Real);
        std::unique_ptr<platform::GuiHost> host;
        if (how == Playing::Offscreen) host = offscreenHost();
        if (how == Playing::DummyWindow) {
            setenv("SDL_VIDEODRIVER", "dummy", 1);
            platform::GuiHostOptions o;
            host = platform::CreateGuiHost(o).host;
        }
        if (how != Playing::Headless && !host) {
            state.SkipWithError("no interface host");
            return;
        }
        Player player(scene);
        std::unique_ptr<ScreenRunner> runner;
        if (host) {
            runner = std::make_unique<ScreenRunner>(
                *host, [&] { player.ui->Update(); }, [&] { player.ui->OnGUI(); });
            scene.AddComponent("interface", platform::order::kInterface, [&] { runner->Frame(); });
        }
        // The conductor updates the loaded soundsets (the program's library
        // wiring tells it which).
        Conductor::loadedChapters = [] {
            std::vector<Chapter*> loaded;
            for (auto& co : ChapterManager::chapterOptions)
                if (co->chapter) loaded.push_back(co->chapter.get());
            return loaded;
        };
        // The mix of the memory output, rendered as the audio thread would.
        scene.AddComponent("mix", platform::order::kController + 1, [&] {
            engine::AudioOutput()->Render(static_cast<int>(scene.DeltaTime() * 48000));
        });
        // The tavern's document and samples load through the request queue.
        ChapterManager::SetCurrentSoundsetIndex(0);
        bool started = false, marked = false;
        double cpuStart = 0;
        gui::FrameStats before;
        auto wallStart = std::chrono::steady_clock::now();
        constexpr double kSettleSecs = 3, kMeasureSecs = 5;
        scene.AddComponent("probe", platform::order::kInterface + 1, [&] {
            auto co = ChapterManager::GetCurrentSoundset();
            if (!started && co && co->chapter && !co->chapter->IsPreloading()) {
                for (const auto& mood : co->chapter->Moods)
                    if (mood->Title == "Busy common room") Conductor::Instance()->PlayMood(mood);
                started = true;
            }
            if (marked || scene.Time() < kSettleSecs) return;
            marked = true;
            if (runner) before = runner->Gui().Stats();
            cpuStart = cpuSecs();
            wallStart = std::chrono::steady_clock::now();
        });
        scene.Run(kSettleSecs + kMeasureSecs);
        double secs =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
        state.counters["cpu_percent_of_core"] = (cpuSecs() - cpuStart) / secs * 100;
        int active = 0;
        if (auto co = ChapterManager::GetCurrentSoundset(); co && co->chapter)
            for (const auto& e : co->chapter->Elements())
                active += e->isActive ? 1 : 0;
        state.counters["elements_playing"] = active;
        if (runner) {
            auto after = runner->Gui().Stats();
            double drawn = static_cast<double>(after.framesRasterised - before.framesRasterised);
            state.counters["drawn_per_s"] = drawn / secs;
            state.counters["regions_per_frame"] =
                drawn > 0 ? static_cast<double>(after.regionsTotal - before.regionsTotal) / drawn
                          : 0;
            state.counters["pixels_per_frame"] =
                drawn > 0 ? (after.regionPixelsTotal - before.regionPixelsTotal) / drawn : 0;
        }
        runner.reset();
        Conductor::loadedChapters = nullptr;
    }
}

void PlayingHeadless(benchmark::State& state) {
    runPlaying(state, Playing::Headless);
}
void PlayingOffscreen(benchmark::State& state) {
    runPlaying(state, Playing::Offscreen);
}
void PlayingDummyWindow(benchmark::State& state) {
    runPlaying(state, Playing::DummyWindow);
}

}  // namespace

BENCHMARK(GalleryPass)->Unit(benchmark::kMicrosecond);
BENCHMARK(MainWindowPass)->Unit(benchmark::kMicrosecond);
BENCHMARK(GalleryFrameRasterised)->Unit(benchmark::kMillisecond);
BENCHMARK(MainWindowFrameRasterised)->Unit(benchmark::kMillisecond);
BENCHMARK(IdleGallery)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(IdleMainWindow)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(PlayingHeadless)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(PlayingOffscreen)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(PlayingDummyWindow)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
