/*
 * Drives a frame loop: a frame sets the time and then runs the scene's components by rising order,
 * one of which steps the tasks. Step, Advance and Run all end in runFrame and differ in where the
 * time comes from. Removing and stopping only set a flag; the entries are erased at the end of the
 * frame or task pass, so updates may add or remove things while the lists are in use. SceneObject
 * records the ids of what it adds and removes them when it is destroyed.
 */
#include "platform/scene.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cmath>
#include <exception>
#include <thread>

#include "platform/log.h"

namespace platform {

namespace {
Scene* currentScene = nullptr;
std::vector<const Scene*> liveScenes;
std::uint64_t nextSerial = 1;
}  // namespace

namespace {
#ifdef NDEBUG
constexpr Scene::FaultPolicy kDefaultFaultPolicy = Scene::FaultPolicy::LogAndContinue;
#else
constexpr Scene::FaultPolicy kDefaultFaultPolicy = Scene::FaultPolicy::Rethrow;
#endif

// The message of the exception being handled.
std::string currentFaultText() {
    try {
        // Rethrows the exception in flight to learn its type. With none in flight this would end
        // the program, so the function may only be called from a catch block.
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "an exception that is not a std::exception";
    }
}
}  // namespace

Scene::Scene(Clock c)
    : clock(c), serial(nextSerial++), previous(currentScene), faultPolicy(kDefaultFaultPolicy) {
    currentScene = this;
    liveScenes.push_back(this);
    taskComponent = AddComponent("tasks", order::kTasks, [this] { runTasks(); });
}

Scene::~Scene() {
    std::erase(liveScenes, this);
    if (currentScene == this) currentScene = previous;
    // The previous scene may have been destroyed first, so the pointer is kept only if it is still
    // in liveScenes.
    if (currentScene && !IsAlive(currentScene)) currentScene = nullptr;
}

Scene* Scene::Current() {
    return currentScene;
}

bool Scene::IsAlive(const Scene* scene) {
    return scene && std::find(liveScenes.begin(), liveScenes.end(), scene) != liveScenes.end();
}

double Scene::FixedTime() const {
    // The small epsilon keeps 0.1 (stored as 0.1000000000000000055) from
    // falling one step short.
    double steps = std::floor(frameTime / kFixedStepSecs + 1e-9);
    return steps * kFixedStepSecs;
}

ComponentId Scene::AddComponent(std::string name, int ord, std::function<void()> update) {
    // Components and tasks draw from one counter, so ids are unique across both and keep rising.
    ComponentId id = nextId++;
    Component c{id, std::move(name), ord, std::move(update)};
    // upper_bound keeps equal orders in the sequence they were added: a new 20 among 10, 20, 30
    // goes between 20 and 30.
    auto pos = std::upper_bound(components.begin(), components.end(), ord,
                                [](int o, const Component& x) { return o < x.order; });
    components.insert(pos, std::move(c));
    return id;
}

void Scene::RemoveComponent(ComponentId id) {
    for (auto& c : components)
        if (c.id == id) c.removed = true;
}

bool Scene::HasComponent(ComponentId id) const {
    for (auto& c : components)
        if (c.id == id && !c.removed) return true;
    return false;
}

// The first step runs in the next pass of runTasks, which is still in the current frame if the
// task component has not run yet.
TaskId Scene::StartTask(TaskStep step, std::string name) {
    auto t = std::make_shared<Task>();
    t->id = nextId++;
    t->step = std::move(step);
    t->name = std::move(name);
    tasks.push_back(t);
    return t->id;
}

// Tasks are kept in the order they started, which is the order of their ids.
Scene::Task* Scene::findTask(TaskId id) const {
    auto it =
        std::lower_bound(tasks.begin(), tasks.end(), id,
                         [](const std::shared_ptr<Task>& t, TaskId key) { return t->id < key; });
    return it != tasks.end() && (*it)->id == id ? it->get() : nullptr;
}

void Scene::StopTask(TaskId id) {
    if (Task* t = findTask(id)) t->stopped = true;
}

bool Scene::TaskRunning(TaskId id) const {
    const Task* t = findTask(id);
    return t && !t->stopped;
}

// Returns true when the caller has to rethrow, and must be called from a catch block. The logged
// flag belongs to the caller: runFrame passes one kept with the component, so its repeated faults
// are logged once, while runTasks stops a task at its first fault.
bool Scene::reportFault(const std::string& what, bool& logged, const char* consequence) {
    if (faultPolicy == FaultPolicy::Rethrow) return true;
    if (!logged) Log("Scene: " + what + " failed: " + currentFaultText() + "; " + consequence);
    logged = true;
    return false;
}

void Scene::runTasks() {
    // Steps may start new tasks; those begin in the next frame.
    auto snapshot = tasks;
    // The snapshot shares ownership, so a task stays alive here even if a nested frame erases it
    // from the list.
    for (auto& t : snapshot) {
        try {
            runTask(*t);
        } catch (...) {
            bool logged = false;
            if (reportFault("task \"" + t->name + "\"", logged, "the task is stopped")) throw;
            t->stopped = true;
        }
    }
    std::erase_if(tasks, [](const std::shared_ptr<Task>& t) { return t->stopped; });
}

void Scene::runTask(Task& t) {
    if (t.stopped) return;
    bool ready = true;
    if (t.started) {
        switch (t.wait.kind) {
        case Wait::Kind::NextFrame:
            break;
        case Wait::Kind::Seconds:
            ready = frameTime >= t.resumeAt;
            break;
        case Wait::Kind::Until:
            // A missing condition counts as met. The condition may itself stop the task, which is
            // why stopped is tested again below.
            ready = !t.wait.condition || t.wait.condition();
            break;
        case Wait::Kind::Finished:
            ready = false;
            t.stopped = true;
            break;
        }
    }
    if (!ready || t.stopped) return;
    t.started = true;
    Wait next = t.step();
    if (t.stopped) return;
    if (next.kind == Wait::Kind::Finished) {
        t.stopped = true;
        return;
    }
    t.wait = std::move(next);
    // Counted from this frame's time: a wait of 0.5 seconds returned at 2.0 resumes in the first
    // frame at or after 2.5.
    if (t.wait.kind == Wait::Kind::Seconds) t.resumeAt = frameTime + t.wait.secs;
}

void Scene::runFrame(double now) {
    deltaTime = now - frameTime;
    frameTime = now;
    // Index loop: components added during the frame run from the next frame.
    std::vector<ComponentId> ids;
    ids.reserve(components.size());
    for (auto& c : components)
        ids.push_back(c.id);
    for (ComponentId id : ids) {
        // Looked up anew each time, because an earlier update may have added components and moved
        // the vector's elements.
        auto it = std::find_if(components.begin(), components.end(),
                               [id](const Component& c) { return c.id == id; });
        if (it == components.end() || it->removed) continue;
        auto update = it->update;  // the component may remove itself
        try {
            update();
        } catch (...) {
            // The update may have added components: find it again (removed ones
            // stay in the list until the frame ends).
            auto self = std::find_if(components.begin(), components.end(),
                                     [id](const Component& c) { return c.id == id; });
            if (self == components.end()) throw;  // a nested frame erased it: not ours to judge
            if (reportFault("component \"" + self->name + "\"", self->faultLogged,
                            "the frame goes on, and later faults of it are not logged"))
                throw;
        }
    }
    std::erase_if(components, [](const Component& c) { return c.removed; });
    ++frameCount;
}

void Scene::Step(double dt) {
    runFrame(frameTime + dt);
}

void Scene::Advance(double secs, double frameSecs) {
    double end = frameTime + secs;
    // Only whole frames run: Advance(1.0, 0.3) makes three and leaves the last 0.1 undone. The
    // 1e-9 absorbs rounding in the summed frame times. frameSecs must be above zero for the time
    // to reach the end.
    while (frameTime + frameSecs <= end + 1e-9 && !QuitRequested())
        Step(frameSecs);
}

void Scene::Run(double runForSecs) {
    using clk = std::chrono::steady_clock;
    auto start = clk::now();
    auto next = start;
    while (!QuitRequested()) {
        double now = std::chrono::duration<double>(clk::now() - start).count();
        // A negative limit means running until quit is requested; 0 runs no frame.
        if (runForSecs >= 0 && now >= runForSecs) break;
        runFrame(now);
        // No vertical sync: idle for what is left of this frame.
        next += std::chrono::microseconds(1000000 / std::max(1, targetFps));
        auto t = clk::now();
        if (next > t)
            IdleUntil(next);
        else
            next = t;  // a slow frame does not make later ones rush
    }
}

void Scene::IdleUntil(std::chrono::steady_clock::time_point until) {
    if (idleHandler) idleHandler(until);
    if (std::chrono::steady_clock::now() < until) std::this_thread::sleep_until(until);
}

SceneObject::SceneObject(std::string n, Scene* s) : name(std::move(n)), scene(s) {
    assert(scene && "a scene object needs a scene");
    // Serials are not reused, so one tells this scene from a later one at the same address.
    sceneSerial = scene->Serial();
}

SceneObject::~SceneObject() {
    // A scene that went first has nothing left to remove from. Otherwise the flags work at once:
    // no further update or step of this object starts, even later in the same frame.
    if (!SceneAlive()) return;
    for (ComponentId id : components)
        scene->RemoveComponent(id);
    for (TaskId id : tasks)
        scene->StopTask(id);
}

ComponentId SceneObject::AddComponent(std::string n, std::function<void()> update, int ord) {
    // Forgets the ended ones once the list has doubled: an object that adds
    // thousands does not check them all at every add.
    if (components.size() >= componentsPruneAt) {
        std::erase_if(components, [this](ComponentId id) { return !scene->HasComponent(id); });
        // With 40 live entries left the next sweep waits for 80; with 8 or fewer it waits for 16.
        componentsPruneAt = std::max<std::size_t>(16, 2 * components.size());
    }
    ComponentId id = scene->AddComponent(std::move(n), ord, std::move(update));
    components.push_back(id);
    return id;
}

void SceneObject::RemoveComponent(ComponentId id) {
    scene->RemoveComponent(id);
    std::erase(components, id);
}

TaskId SceneObject::StartTask(TaskStep step) {
    if (tasks.size() >= tasksPruneAt) {  // as for components
        std::erase_if(tasks, [this](TaskId id) { return !scene->TaskRunning(id); });
        tasksPruneAt = std::max<std::size_t>(16, 2 * tasks.size());
    }
    TaskId id = scene->StartTask(std::move(step), name);
    tasks.push_back(id);
    return id;
}

void SceneObject::StopTask(TaskId id) {
    scene->StopTask(id);
    std::erase(tasks, id);
}

}  // namespace platform
