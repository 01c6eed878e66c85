// CPU per frame of the idle player loop, without and with its interface,
// against an empty loop with the same 24 frames-per-second pacing. All sleep
// for the rest of each frame, so the CPU time (not the wall time) is what
// differs.

#include <benchmark/benchmark.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>

#include "app/quorvane.h"
#include "engine/conductor.h"
#include "engine/sample_memory_manager.h"
#include "net/threaded_job.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "platform/scene.h"
#include "screens/builtin_soundsets_screen.h"
#include "ui/interface_session.h"

namespace {
constexpr double kRunSecs = 2.0;

double cpuSecs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

void report(benchmark::State& state, double cpu, int64_t frames) {
    state.counters["cpu_us_per_frame"] = cpu / static_cast<double>(frames) * 1e6;
    state.counters["frames"] = static_cast<double>(frames);
}

void BM_EmptyLoop(benchmark::State& state) {
    for (auto _ : state) {
        platform::Scene scene(platform::Scene::Clock::Real);
        double start = cpuSecs();
        scene.Run(kRunSecs);
        report(state, cpuSecs() - start, scene.FrameCount());
    }
}

// Runs the idle player for kRunSecs per iteration from a fresh data folder;
// `addInterface` (may be null) adds what runs beside the controller and
// returns what must live as long as the run, or null to skip the case.
void runIdlePlayer(benchmark::State& state, const char* folder,
                   const std::function<std::shared_ptr<void>(platform::Scene&)>& addInterface) {
    auto dir = std::filesystem::temp_directory_path() / folder;
    std::filesystem::remove_all(dir);
    platform::SetPersistentDataPath(dir);
    platform::Prefs::Open(dir / "prefs.sqlite3");
    platform::SetLogToStderr(false);
    for (auto _ : state) {
        platform::Scene scene(platform::Scene::Clock::Real);
        Quorvane::ResetStatics();
        auto controller = std::make_unique<Quorvane>(scene);
        controller->Start();
        std::shared_ptr<void> extra;
        if (addInterface && !(extra = addInterface(scene))) {
            state.SkipWithError("no interface host");
            break;
        }
        double start = cpuSecs();
        scene.Run(kRunSecs);
        report(state, cpuSecs() - start, scene.FrameCount());
        extra.reset();
        controller.reset();
        JobHost::Reset();
    }
    platform::Prefs::Close();
    std::filesystem::remove_all(dir);
}

void BM_IdlePlayerLoop(benchmark::State& state) {
    runIdlePlayer(state, "quorvane-bench-frame-loop", nullptr);
}

// The idle player with its interface: the built-in soundsets screen drawn
// offscreen at 1280 × 800, nothing playing and no input.
void BM_IdlePlayerLoopWithInterface(benchmark::State& state) {
    struct Ui {
        std::unique_ptr<screens::BuiltinSoundsetsScreen> screen;
        std::unique_ptr<InterfaceSession> session;
    };
    runIdlePlayer(state, "quorvane-bench-frame-loop-ui", [](platform::Scene& scene) {
        auto ui = std::make_shared<Ui>();
        screens::PlayerServices services;
        services.conductor = [] { return Conductor::Instance(); };
        services.memoryBudget = [] { return Quorvane::sampleMemoryManager.get(); };
        services.mainVolume = &Quorvane::mainVolume;
        ui->screen = std::make_unique<screens::BuiltinSoundsetsScreen>(std::move(services));
        InterfaceOptions options;
        options.playerScreen = [raw = ui->screen.get()](platform::Rect r) { raw->OnGUI(r); };
        ui->session = InterfaceSession::Open(options);
        if (!ui->session) return std::shared_ptr<void>();
        scene.AddComponent("interface", platform::order::kInterface,
                           [session = ui->session.get()] { session->Frame(); });
        return std::shared_ptr<void>(ui);
    });
}
}  // namespace

BENCHMARK(BM_EmptyLoop)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdlePlayerLoop)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdlePlayerLoopWithInterface)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
