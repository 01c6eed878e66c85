// CPU per frame of the idle player loop, without and with its interface,
// against an empty loop with the same 24 frames-per-second pacing. All sleep
// for the rest of each frame, so the CPU time (not the wall time) is what
// differs.

#include <benchmark/benchmark.h>

#include <ctime>
#include <filesystem>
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

void BM_IdlePlayerLoop(benchmark::State& state) {
    auto dir = std::filesystem::temp_directory_path() / "quorvane-bench-frame-loop";
    std::filesystem::remove_all(dir);
    platform::SetPersistentDataPath(dir);
    platform::Prefs::Open(dir / "prefs.sqlite3");
    platform::SetLogToStderr(false);
    for (auto _ : state) {
        platform::Scene scene(platform::Scene::Clock::Real);
        Quorvane::ResetStatics();
        auto controller = std::make_unique<Quorvane>(scene);
        controller->Start();
        double start = cpuSecs();
        scene.Run(kRunSecs);
        report(state, cpuSecs() - start, scene.FrameCount());
        controller.reset();
        JobHost::Reset();
    }
    platform::Prefs::Close();
    std::filesystem::remove_all(dir);
}

// The idle player with its interface: the built-in soundsets screen drawn
// offscreen at 1280 × 800, nothing playing and no input.
void BM_IdlePlayerLoopWithInterface(benchmark::State& state) {
    auto dir = std::filesystem::temp_directory_path() / "quorvane-bench-frame-loop-ui";
    std::filesystem::remove_all(dir);
    platform::SetPersistentDataPath(dir);
    platform::Prefs::Open(dir / "prefs.sqlite3");
    platform::SetLogToStderr(false);
    for (auto _ : state) {
        platform::Scene scene(platform::Scene::Clock::Real);
        Quorvane::ResetStatics();
        auto controller = std::make_unique<Quorvane>(scene);
        controller->Start();
        screens::PlayerServices services;
        services.conductor = [] { return Conductor::Instance(); };
        services.memoryBudget = [] { return Quorvane::sampleMemoryManager.get(); };
        services.mainVolume = &Quorvane::mainVolume;
        screens::BuiltinSoundsetsScreen screen(std::move(services));
        InterfaceOptions options;
        options.playerScreen = [&](platform::Rect r) { screen.OnGUI(r); };
        auto interface = InterfaceSession::Open(options);
        if (!interface) {
            state.SkipWithError("no interface host");
            break;
        }
        scene.AddComponent("interface", platform::order::kInterface, [&] { interface->Frame(); });
        double start = cpuSecs();
        scene.Run(kRunSecs);
        report(state, cpuSecs() - start, scene.FrameCount());
        interface.reset();
        controller.reset();
        JobHost::Reset();
    }
    platform::Prefs::Close();
    std::filesystem::remove_all(dir);
}
}  // namespace

BENCHMARK(BM_EmptyLoop)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdlePlayerLoop)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdlePlayerLoopWithInterface)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
