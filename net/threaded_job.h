#pragma once
// Background jobs: one function on its own thread, its result handed back on
// the main thread. Delayed calls: a callback after a number of seconds.

#include <any>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/scene.h"

// What a job that threw reports instead of its result.
struct JobFailure {
    std::string what;
};

// A job on a worker thread with a done flag that the main thread polls. The
// thread shares the job: whoever lets go of it last frees it, so nobody ever
// waits for a long job to end. Jobs are owned by a shared_ptr.
class ThreadedJob : public std::enable_shared_from_this<ThreadedJob> {
public:
    virtual ~ThreadedJob() = default;

    // Starts the (detached) worker thread running Run().
    virtual void Start();
    // Stops caring about the job: threads cannot be killed safely, so it runs
    // to its end on its own and its result is dropped.
    virtual void Abort() {}
    // True once the job is done; calls OnFinished() each time it finds it done.
    virtual bool Update();
    // A stepped wait: call Update() once per frame until it returns true.
    platform::Wait WaitFor();

    bool IsDone() const;
    void SetIsDone(bool done);
    // Once done: whether ThreadFunction threw, and what it threw.
    bool Failed() const;
    std::string Error() const;

protected:
    virtual void ThreadFunction() {}
    virtual void OnFinished() {}

private:
    // The thread body: runs ThreadFunction, catching and logging whatever it
    // throws, then sets the done flag.
    void Run();

    bool m_IsDone = false;
    std::string m_Error;  // written before the done flag, read after it
    bool m_Failed = false;
    mutable std::mutex m_Handle;
    std::thread m_Thread;
};

// Runs `callback` on the worker thread and keeps what it returns.
class RunInThreadJob : public ThreadedJob {
public:
    std::function<std::any()> callback;
    std::any result;

protected:
    void ThreadFunction() override;
};

// A component that runs `func` once on a worker thread and then calls
// `onFinished(result)` on the main thread, removing itself afterwards. When
// `func` throws, the result is a JobFailure. Removing the manager (or its
// host) never waits for the job.
class RunInThreadManager {
public:
    std::function<std::any()> func;
    std::function<void(std::any)> onFinished;

    // Attaches a new manager to `host`; it lives until the job has finished
    // or the host is destroyed.
    static std::shared_ptr<RunInThreadManager> Attach(platform::SceneObject& host);

    // Starts the job at once (set `func` first); issuing it again changes
    // nothing. Its completion is seen in the next frame.
    void StartJob();
    bool Started() const { return started; }

    ~RunInThreadManager();

private:
    void Update();
    void launch();

    bool start = false;
    bool started = false;
    std::shared_ptr<RunInThreadJob> job;
    platform::SceneObject* host = nullptr;
    platform::ComponentId component = 0;
};

// One delayed call, kept alive by the scene until it fires or is cancelled.
class _AsyncDelay {
public:
    std::function<void()> callback;
    float delay_secs = 0;
    bool started = false;
    bool done = false;
};

// Schedules `callback` after `delay_secs` seconds of frame-clock time,
// counted from the first frame after creation, on the web request host
// unless another host is given: shutting the host down drops the call.
// Main thread only.
class CallLater {
public:
    CallLater(std::function<void()> callback, float delay_secs);
    CallLater(std::function<void()> callback, float delay_secs, platform::SceneObject& host);

    // Prevents the call; it never runs after this.
    void Cancel();
    bool Done() const { return timer->done; }

private:
    std::shared_ptr<_AsyncDelay> timer;
    // The host may be destroyed first, so Cancel goes to its scene.
    platform::Scene* scene = nullptr;
    std::uint64_t sceneSerial = 0;
    platform::TaskId task = 0;
};

// The scene object that background jobs attach to by default. Reset()
// destroys it, ending every job's poll without running its callback.
class JobHost {
public:
    static platform::SceneObject& Get();
    static void Reset();
};
