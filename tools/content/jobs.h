#pragma once
// A small pool of worker threads for the generator: every sample is
// synthesised and encoded as its own job, so a run keeps all cores busy
// however the sounds are spread over the soundsets.

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace content {

class JobPool {
public:
    // `threads` workers (at least one).
    explicit JobPool(unsigned threads);
    // Runs what is still queued, then joins the workers.
    ~JobPool();
    JobPool(const JobPool&) = delete;
    JobPool& operator=(const JobPool&) = delete;

    // Queues `job`; the future carries its result (or what it threw). Jobs
    // start in the order they were submitted. Callable from any thread but a
    // worker's own job must not wait on a future of this pool.
    template <typename Job> auto submit(Job job) -> std::future<decltype(job())> {
        using Result = decltype(job());
        auto task = std::make_shared<std::packaged_task<Result()>>(std::move(job));
        std::future<Result> done = task->get_future();
        push([task] { (*task)(); });
        return done;
    }

    // The pool of the whole run, one worker per hardware thread.
    static JobPool& shared();

private:
    void push(std::function<void()> job);
    void work();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace content
