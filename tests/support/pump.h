#pragma once
// Runs a virtual-clock scene frame by frame until a condition holds, and a
// bounded poll for conditions outside this process's threads.

#include <functional>
#include <limits>

#include "platform/scene.h"

namespace testsupport {

struct PumpOptions {
    // Virtual seconds the condition may take; infinite when it waits on work
    // of another thread (a file read, a local server), which virtual time
    // does not speed up.
    double limitSecs = 30;
    double frameSecs = platform::Scene::kFixedStepSecs;
    // Runs before each frame, e.g. the request queue's start pass.
    std::function<void()> beforeFrame = nullptr;
    // Wall-clock bound, only so a fault ends the test instead of hanging it.
    double realLimitSecs = 60;
};

// Steps `scene` (virtual clock) until `done` holds, checking it before each
// frame; false once the virtual or the wall-clock limit has passed. Between
// frames it yields the processor to other threads instead of sleeping.
bool PumpUntil(platform::Scene& scene, const std::function<bool()>& done,
               const PumpOptions& options = {});

inline constexpr double kNoVirtualLimit = std::numeric_limits<double>::infinity();

// For what no condition variable or scene can report (another process, a
// library's own thread): checks `done` until it holds, backing off from
// yielding to 5 ms pauses; false after `timeoutSecs` of wall-clock time.
bool PollUntil(const std::function<bool()>& done, double timeoutSecs = 30);

}  // namespace testsupport
