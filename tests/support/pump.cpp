/*
 * Waits for a condition in two ways, both returning true once done() holds and false when time
 * runs out: one steps a virtual-clock scene frame by frame, the other only yields or sleeps
 * between checks.
 */
#include "tests/support/pump.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <thread>

namespace testsupport {

bool PumpUntil(platform::Scene& scene, const std::function<bool()>& done,
               const PumpOptions& options) {
    assert(scene.IsVirtual() && "pumping needs a virtual-clock scene");
    double endSecs = scene.Time() + options.limitSecs;
    auto realEnd =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(options.realLimitSecs);
    while (!done()) {
        // The real-time limit ends a wait whose frames are too slow to reach the virtual one.
        if (scene.Time() >= endSecs || std::chrono::steady_clock::now() > realEnd) return false;
        if (options.beforeFrame) options.beforeFrame();
        scene.Step(options.frameSecs);
        std::this_thread::yield();
    }
    return true;
}

bool PollUntil(const std::function<bool()>& done, double timeoutSecs) {
    using Clock = std::chrono::steady_clock;
    auto end = Clock::now() + std::chrono::duration<double>(timeoutSecs);
    auto pause = std::chrono::microseconds(0);
    while (!done()) {
        if (Clock::now() > end) return false;
        if (pause.count() == 0)
            std::this_thread::yield();
        else
            std::this_thread::sleep_for(pause);  // a poll interval, not a guess at a duration
        // The pauses run 0, 250, 500 microseconds and so on, reaching the 5000 cap after 20
        // checks.
        pause = std::min(pause + std::chrono::microseconds(250), std::chrono::microseconds(5000));
    }
    return true;
}

}  // namespace testsupport
