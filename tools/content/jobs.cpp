/*
 * Workers sleep on one condition variable and take jobs from a mutex-guarded queue, oldest first,
 * until stopped and drained.
 */
#include "tools/content/jobs.h"

#include <algorithm>

namespace content {

JobPool::JobPool(unsigned threads) {
    for (unsigned i = 0; i < std::max(threads, 1u); ++i)
        workers_.emplace_back([this] { work(); });
}

JobPool::~JobPool() {
    {
        std::scoped_lock lock(mutex_);
        // Set under the mutex, or a worker between its check and its sleep could miss the wake-up
        // and join() would hang.
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& w : workers_)
        w.join();
}

void JobPool::push(std::function<void()> job) {
    {
        std::scoped_lock lock(mutex_);
        queue_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void JobPool::work() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) return;  // stopping, and nothing left to run
            job = std::move(queue_.front());
            queue_.pop_front();
        }
        // Runs unlocked, so other workers can take jobs meanwhile.
        job();
    }
}

JobPool& JobPool::shared() {
    // hardware_concurrency() may return 0; the constructor then starts one worker.
    static JobPool pool(std::thread::hardware_concurrency());
    return pool;
}

}  // namespace content
