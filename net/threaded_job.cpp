/*
 * Runs work on detached threads and hands results back by polling. A job's thread sets the
 * mutex-guarded done flag last; RunInThreadManager::Update finds it set, takes the result, removes
 * its component and then calls onFinished. The result has no lock of its own, so it may be read
 * only once the flag is seen set. CallLater uses no thread: its task on a scene object waits, then
 * fires.
 */
#include "net/threaded_job.h"

#include <cassert>
#include <exception>
#include <optional>

#include "net/request_host.h"
#include "platform/log.h"

void ThreadedJob::Start() {
    auto self = weak_from_this().lock();
    assert(self && "a job is owned by a shared_ptr");
    if (!self) return;
    // The lambda's shared_ptr keeps the job alive until Run returns, even when every other owner
    // has let go.
    m_Thread = std::thread([self] { self->Run(); });
    m_Thread.detach();
}

bool ThreadedJob::Update() {
    if (!IsDone()) return false;
    OnFinished();
    return true;
}

platform::Wait ThreadedJob::WaitFor() {
    // Captures a bare pointer, so the caller must keep the job alive for as long as the wait is
    // polled.
    return platform::Wait::For([this] { return Update(); });
}

bool ThreadedJob::IsDone() const {
    std::scoped_lock guard(m_Handle);
    return m_IsDone;
}

void ThreadedJob::SetIsDone(bool done) {
    std::scoped_lock guard(m_Handle);
    m_IsDone = done;
}

bool ThreadedJob::Failed() const {
    std::scoped_lock guard(m_Handle);
    return m_Failed;
}

std::string ThreadedJob::Error() const {
    std::scoped_lock guard(m_Handle);
    return m_Error;
}

void ThreadedJob::Run() {
    std::optional<std::string> error;
    try {
        ThreadFunction();
    } catch (const std::exception& e) {
        error = e.what();
    } catch (...) {
        error = "an unknown exception";
    }
    if (error) {
        // An exception that leaves a thread's function terminates the program, so one thrown by
        // the logging is swallowed as well.
        try {
            platform::Log("ThreadedJob: the background job failed: " + *error);
        } catch (...) {
        }
        // Stored before SetIsDone, so whoever sees the job done also sees its failure.
        std::scoped_lock guard(m_Handle);
        m_Failed = true;
        m_Error = *error;
    }
    SetIsDone(true);
}

void RunInThreadJob::ThreadFunction() {
    if (callback) result = callback();
}

std::shared_ptr<RunInThreadManager> RunInThreadManager::Attach(platform::SceneObject& host) {
    auto m = std::shared_ptr<RunInThreadManager>(new RunInThreadManager());
    m->host = &host;
    // The component keeps the manager alive until it removes itself.
    m->component = host.AddComponent("RunInThreadManager", [m] { m->Update(); });
    return m;
}

RunInThreadManager::~RunInThreadManager() {
    if (job) job->Abort();  // the job's thread holds it until it ends
}

// Launched when requested rather than in the next frame's update, so a job
// started by a task is done by the next frame's poll, a frame sooner.
void RunInThreadManager::StartJob() {
    start = true;
    // Without a live host that still has the component nothing is launched here; `start` stays
    // set, and a later Update would launch the job.
    if (!started && host && host->SceneAlive() && host->GetScene()->HasComponent(component))
        launch();
}

void RunInThreadManager::launch() {
    started = true;
    job = std::make_shared<RunInThreadJob>();
    job->callback = func;
    job->Start();
}

void RunInThreadManager::Update() {
    if (!started) {
        if (start) launch();
        return;
    }
    if (!job || !job->Update()) return;
    std::any result = job->Failed() ? std::any(JobFailure{job->Error()}) : std::move(job->result);
    job.reset();
    // Copied out so that the call below needs no member after the component is removed.
    auto finished = onFinished;
    host->RemoveComponent(component);  // releases the last reference after this update
    if (finished) finished(std::move(result));
}

CallLater::CallLater(std::function<void()> callback, float delay_secs)
    : CallLater(std::move(callback), delay_secs, RequestHost::Get()) {}

// `scene` is declared before `sceneSerial` and so is initialised first, which scene->Serial()
// relies on.
CallLater::CallLater(std::function<void()> callback, float delay_secs, platform::SceneObject& h)
    : timer(std::make_shared<_AsyncDelay>()), scene(h.GetScene()), sceneSerial(scene->Serial()) {
    timer->callback = std::move(callback);
    timer->delay_secs = delay_secs;
    timer->started = true;
    auto t = timer;
    auto waited = std::make_shared<bool>(false);
    task = h.StartTask([t, waited]() -> platform::Wait {
        // The task body runs twice: the first pass asks for the delay, the second makes the call.
        if (!*waited) {
            *waited = true;
            return platform::Wait::ForSeconds(t->delay_secs);
        }
        if (!t->done) {
            // Set before the callback, so Done() is already true inside it.
            t->done = true;
            if (t->callback) t->callback();
        }
        return platform::Wait::Finished();
    });
}

void CallLater::Cancel() {
    timer->done = true;
    // A new scene could occupy the address of a destroyed one; the serial tells them apart, so no
    // task of another scene is stopped.
    if (platform::Scene::IsAlive(scene) && scene->Serial() == sceneSerial) scene->StopTask(task);
}

namespace {
std::unique_ptr<platform::SceneObject>& jobHost() {
    static std::unique_ptr<platform::SceneObject> host;
    return host;
}
}  // namespace

platform::SceneObject& JobHost::Get() {
    auto& h = jobHost();
    // The new object is built before the assignment destroys the old one, which ends the polls of
    // jobs attached there.
    if (!h || !h->SceneAlive() || h->GetScene() != platform::Scene::Current())
        h = std::make_unique<platform::SceneObject>("QuorvaneUtils");
    return *h;
}

void JobHost::Reset() {
    jobHost().reset();
}
