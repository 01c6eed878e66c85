#pragma once
// The scene: one time source driving a frame clock and a fixed-step clock,
// per-frame components called in a fixed order, and stepped tasks.
// Main thread only, except where a member says otherwise.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// What a stepped task waits for before its next step runs.
struct Wait {
    enum class Kind { NextFrame, Seconds, Until, Finished };
    Kind kind = Kind::NextFrame;
    double secs = 0;                  // Seconds: frame-clock seconds from now
    std::function<bool()> condition;  // Until: checked once per frame

    static Wait Frame() { return {}; }
    static Wait ForSeconds(double s) { return {Kind::Seconds, s, {}}; }
    static Wait For(std::function<bool()> cond) { return {Kind::Until, 0, std::move(cond)}; }
    static Wait Finished() { return {Kind::Finished, 0, {}}; }
};

// One step of a task: runs on the main thread and says what to wait for next.
using TaskStep = std::function<Wait()>;
using ComponentId = std::uint64_t;
using TaskId = std::uint64_t;

// Fixed order of per-frame components: lower runs first.
namespace order {
constexpr int kController = 0;
constexpr int kComponents = 100;  // search engine, socket client, ...
constexpr int kTasks = 500;       // stepped tasks run between components and the interface
constexpr int kInterface = 1000;  // main window: GUI events, layout, repaint
}  // namespace order

class Scene {
public:
    enum class Clock { Real, Virtual };
    // What a frame does with an exception that escapes a component's update or
    // a task's step (or its wait condition).
    enum class FaultPolicy {
        Rethrow,         // out of Step() / Run(), at once: the default in debug builds
        LogAndContinue,  // logged once with the component's or task's name, and the
                         // frame goes on: the default in release builds. A faulty
                         // component keeps its place; a faulty task is stopped.
    };
    static constexpr double kFixedStepSecs = 0.02;
    static constexpr int kDefaultFrameRate = 24;

    explicit Scene(Clock clock = Clock::Real);
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // The scene the process runs (the last one created and not yet destroyed).
    static Scene* Current();
    // Whether `scene` still exists (scene objects may outlive their scene).
    static bool IsAlive(const Scene* scene);

    // Frame clock: seconds since start at the beginning of the current frame.
    double Time() const { return frameTime; }
    // Duration of the last frame, in seconds.
    double DeltaTime() const { return deltaTime; }
    // Fixed-step clock: the time of the last 0.02 s step not later than Time().
    double FixedTime() const;
    std::int64_t FrameCount() const { return frameCount; }
    bool IsVirtual() const { return clock == Clock::Virtual; }
    void SetFaultPolicy(FaultPolicy policy) { faultPolicy = policy; }
    FaultPolicy GetFaultPolicy() const { return faultPolicy; }
    // Unique per scene created in this process (addresses may be reused).
    std::uint64_t Serial() const { return serial; }

    // Calls `update` once per frame, ordered by `order` and then by insertion.
    ComponentId AddComponent(std::string name, int order, std::function<void()> update);
    // Safe to call from inside any update, including the component's own.
    void RemoveComponent(ComponentId id);
    bool HasComponent(ComponentId id) const;

    // Starts a task; its first step runs in the next frame. `name` is for logs.
    TaskId StartTask(TaskStep step, std::string name = "task");
    // Stops a task: its next step never runs. Safe inside any step.
    void StopTask(TaskId id);
    bool TaskRunning(TaskId id) const;

    // Virtual clock: advances time by `dt` seconds and runs one frame. Never sleeps.
    void Step(double dt);
    // Runs `secs` of virtual time in frames of `frameSecs`.
    void Advance(double secs, double frameSecs = 1.0 / kDefaultFrameRate);

    // Real clock: runs frames paced at the target rate until Quit() or the
    // optional run time is over. Returns when the loop ends.
    void Run(double runForSecs = -1);
    // Between frames Run() hands the time the next frame starts to `idle`,
    // which may do work that need not wait for a frame (completing web
    // requests) and returns by then; Run() sleeps whatever is left. Null:
    // Run() only sleeps.
    using IdleHandler = std::function<void(std::chrono::steady_clock::time_point until)>;
    void SetIdleHandler(IdleHandler idle) { idleHandler = std::move(idle); }
    // What Run() does between frames, for loops that step the scene by hand.
    void IdleUntil(std::chrono::steady_clock::time_point until);
    void SetTargetFrameRate(int fps) { targetFps = fps; }
    int TargetFrameRate() const { return targetFps; }

    // Requests an orderly end of Run(). Any thread, and signal handlers, may call it.
    void Quit() { quitRequested.store(true); }
    bool QuitRequested() const { return quitRequested.load(); }

private:
    struct Component {
        ComponentId id;
        std::string name;
        int order;
        std::function<void()> update;
        bool removed = false;
        bool faultLogged = false;
    };
    struct Task {
        TaskId id;
        TaskStep step;
        std::string name;
        Wait wait;
        double resumeAt = 0;
        bool started = false;
        bool stopped = false;
    };

    Task* findTask(TaskId id) const;
    void runFrame(double now);
    void runTasks();
    void runTask(Task& task);
    // Whether the fault being handled should leave the frame (Rethrow).
    bool reportFault(const std::string& what, bool& logged, const char* consequence);

    Clock clock;
    std::uint64_t serial;
    Scene* previous = nullptr;
    double frameTime = 0;
    double deltaTime = 0;
    std::int64_t frameCount = 0;
    int targetFps = kDefaultFrameRate;
    IdleHandler idleHandler;
    std::atomic<bool> quitRequested{false};
    FaultPolicy faultPolicy;
    std::uint64_t nextId = 1;
    std::vector<Component> components;
    std::vector<std::shared_ptr<Task>> tasks;
    ComponentId taskComponent = 0;
};

// A named object in the scene that components and tasks attach to.
// Destroying it removes every component and task still attached, so their
// updates and pending steps never run. Main thread only.
class SceneObject {
public:
    explicit SceneObject(std::string name, Scene* scene = Scene::Current());
    ~SceneObject();
    SceneObject(const SceneObject&) = delete;
    SceneObject& operator=(const SceneObject&) = delete;

    ComponentId AddComponent(std::string name, std::function<void()> update,
                             int order = order::kComponents);
    void RemoveComponent(ComponentId id);
    TaskId StartTask(TaskStep step);
    void StopTask(TaskId id);
    Scene* GetScene() const { return scene; }
    // Whether the scene it was made in still exists.
    bool SceneAlive() const { return Scene::IsAlive(scene) && scene->Serial() == sceneSerial; }
    const std::string& Name() const { return name; }

private:
    std::string name;
    Scene* scene;
    std::uint64_t sceneSerial;
    std::vector<ComponentId> components;
    std::vector<TaskId> tasks;
    // Sizes at which the lists are next cleared of what has ended.
    std::size_t componentsPruneAt = 16, tasksPruneAt = 16;
};

}  // namespace platform
