/*
 * Runs blocking HTTP transfers on a few background threads and reports each outcome through a
 * callback. Get and Post end in Start, which completes the request, marks it as the client's
 * latest and submits a job to a process-wide pool. A worker runs perform, stores the result in the
 * client's Shared block unless a newer request has begun, then passes it to deliver.
 * PostAndHandOver adds a scene task that picks the result up on the main thread. The pool and the
 * extra roots are common to all clients, each behind its own mutex.
 */
#include "net/web_async.h"

#include <algorithm>
#include <cassert>
#include <cctype>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/log.h"

namespace {

using platform::Log;

// The worker threads of every client: at most kWorkers transfers run at once,
// the rest wait in order. Started on the first request.
class Pool {
public:
    // Constructed on first use and destroyed at exit, where the destructor joins the threads still
    // running.
    static Pool& instance() {
        static Pool pool;
        return pool;
    }
    ~Pool() { shutdown(); }

    // The flag is kept twice: in the job, and in abortFlags, where shutdown can reach it while the
    // transfer runs. A worker is added only when none is waiting and fewer than kWorkers exist, so
    // threads grow with the load.
    void submit(std::shared_ptr<std::atomic<bool>> abort, std::function<void()> job) {
        std::scoped_lock guard(lock);
        if (stop) return;  // shutting down: nothing new starts
        abortFlags.push_back(abort);
        queue.push_back({std::move(abort), std::move(job)});
        if (idle == 0 && workers.size() < kWorkers) workers.emplace_back([this] { run(); });
        wake.notify_one();
    }

    // Whether the pool is being shut down (jobs then skip their callbacks).
    bool stopping() const {
        std::scoped_lock guard(lock);
        return stop;
    }

    // Sets stop and the abort flags under the lock, then joins without it: a worker needs the lock
    // to wake and see stop, so joining while holding it would deadlock. Jobs still queued are
    // dropped together with their callbacks. Swapping the threads out leaves workers empty, so a
    // later submit can start new ones.
    void shutdown() {
        std::vector<std::thread> joining;
        {
            std::scoped_lock guard(lock);
            // A thread cannot join itself, so a callback must not call Shutdown.
            assert(std::none_of(workers.begin(), workers.end(),
                                [](const std::thread& w) {
                                    return w.get_id() == std::this_thread::get_id();
                                }) &&
                   "Shutdown from a callback");
            stop = true;
            for (auto& flag : abortFlags)
                flag->store(true);
            abortFlags.clear();
            queue.clear();
            joining.swap(workers);
            wake.notify_all();
        }
        for (auto& worker : joining)
            worker.join();
        // stop may be cleared only after the last join; a worker that had not yet seen it would go
        // back to waiting, and its join would not end.
        std::scoped_lock guard(lock);
        stop = false;
        idle = 0;
    }

private:
    // Four transfers at once are plenty for a handful of service calls.
    static constexpr size_t kWorkers = 4;

    struct Job {
        std::shared_ptr<std::atomic<bool>> abort;
        std::function<void()> run;
    };

    // The worker loop. The lock is held except while a job runs. stop is tested before the queue
    // is read, because shutdown wakes the waiters with an empty queue, on which front() would be
    // invalid.
    void run() {
        std::unique_lock guard(lock);
        for (;;) {
            ++idle;
            wake.wait(guard, [this] { return stop || !queue.empty(); });
            --idle;
            if (stop) return;
            Job job = std::move(queue.front());
            queue.pop_front();
            // Released for the whole transfer so that other workers and submit can go on, and
            // because deliver calls stopping(), which takes this same non-recursive mutex.
            guard.unlock();
            job.run();
            guard.lock();
            // Compares pointers, not flag values: each request has a flag of its own, so just this
            // job's entry goes. After a shutdown the list is already empty and nothing is erased.
            std::erase(abortFlags, job.abort);
        }
    }

    mutable std::mutex lock;
    std::condition_variable wake;
    std::deque<Job> queue;
    std::vector<std::shared_ptr<std::atomic<bool>>> abortFlags;  // of queued and running jobs
    std::vector<std::thread> workers;
    size_t idle = 0;
    bool stop = false;
};

std::mutex rootCertsLock;
// Never null and never modified in place: a new list replaces the pointer, so a snapshot taken
// earlier stays valid for whoever still reads it.
std::shared_ptr<const std::vector<platform::Certificate>> classRootCerts =
    std::make_shared<const std::vector<platform::Certificate>>();

std::shared_ptr<const std::vector<platform::Certificate>> rootCertsSnapshot() {
    std::scoped_lock guard(rootCertsLock);
    return classRootCerts;
}

const char* statusName(platform::ChainStatus status) {
    switch (status) {
    case platform::ChainStatus::UntrustedRoot:
        return "untrusted root";
    case platform::ChainStatus::PartialChain:
        return "partial chain";
    case platform::ChainStatus::NotTimeValid:
        return "not time valid";
    case platform::ChainStatus::NotSignatureValid:
        return "bad signature";
    case platform::ChainStatus::Other:
        break;
    }
    return "other";
}

// Runs on a worker thread. An exception leaving a thread's function would end the process, so both
// handlers log it and go on. The stopping check lets requests aborted by a shutdown end silently.
void deliver(const WebAsync::Callback& callback, const RequestState& state) {
    if (!callback || Pool::instance().stopping()) return;
    try {
        callback(state);
    } catch (const std::exception& e) {
        Log(std::string("WebAsync: a callback threw: ") + e.what());
    } catch (...) {
        Log("WebAsync: a callback threw");
    }
}

// Runs the transfer of `state`'s request (on a worker thread) and records
// what became of it: a time-out, a failure, or a reply (which is also an
// error when its status is 400 or more).
RequestState perform(RequestState state, bool debug) {
    // webRequest must be set here; Start submits no transfer for a URL it refuses.
    platform::BlockingHttpResponse response = platform::PerformBlockingHttp(*state.webRequest);
    // A time-out is settled first and returns with neither a reply nor an error message, so
    // callers have to test timedOut as well as errorMessage.
    if (response.timedOut) {
        state.timedOut = true;
        Log("WebAsync::ScanTimeoutCallback: state=" + state.Describe() + ", timedOut=True");
        return state;
    }
    if (!response.error.empty()) {
        Log("WebAync::RespCallback: got an exception: " + response.error);
        state.errorMessage = "From callback, " + response.error;
    } else {
        // For a 404, errorMessage becomes "From callback, the server answered HTTP 404" and the
        // reply is still stored below. The status has to be read before response is moved away.
        if (response.status >= 400) {
            std::string message = "the server answered HTTP " + std::to_string(response.status);
            Log("WebAync::RespCallback: got an exception: " + message);
            state.errorMessage = "From callback, " + message;
        }
        state.webResponse =
            std::make_shared<const platform::BlockingHttpResponse>(std::move(response));
    }
    Log("WebAsync::ScanTimeoutCallback: state=" + state.Describe() + ", timedOut=False");
    if (debug && state.webResponse)
        Log("WebAsync: " + std::to_string(state.webResponse->body.size()) + " bytes from " +
            platform::RedactUrl(state.webRequest->url));
    return state;
}

}  // namespace

// Owned jointly by the client and its pending jobs, so a client may be destroyed while its
// transfer is still under way.
struct WebAsync::Shared {
    mutable std::mutex lock;
    std::uint64_t latest = 0;  // the request the members below describe
    bool isResponseCompleted = false;
    RequestState requestState;
};

std::string RequestState::ResponseText() const {
    if (!webResponse) return "";
    const auto& body = webResponse->body;
    auto space = [](std::uint8_t c) { return std::isspace(c) != 0; };
    // For " ok\n", begin stops at the "o" and the backward search ends just after the "k". That
    // search goes no further back than begin, so a body of white space alone gives an empty range,
    // not a reversed one.
    auto begin = std::find_if_not(body.begin(), body.end(), space);
    auto end = std::find_if_not(body.rbegin(), std::make_reverse_iterator(begin), space).base();
    return std::string(begin, end);
}

long RequestState::StatusCode() const {
    return webResponse ? webResponse->status : 0;
}

std::string RequestState::Describe() const {
    std::string text = webRequest ? webRequest->method + " " + platform::RedactUrl(webRequest->url)
                                  : std::string("(no request)");
    text += ", status=" + std::to_string(StatusCode());
    if (errorMessage) text += ", error=" + *errorMessage;
    return text;
}

WebAsync::WebAsync() : WebAsync(std::vector<platform::Certificate>{}) {}

WebAsync::WebAsync(std::vector<platform::Certificate> roots, bool debugOn)
    : debug(debugOn), shared(std::make_shared<Shared>()) {
    // Logged before the first request starts the pool, so that the log sink
    // outlives the pool's threads at exit.
    Log("WebAsync: trusting " + std::to_string(roots.size()) + " extra root certificates");
    // Built before the lock is taken, so the lock covers only the pointer swap.
    // ValidateServerCertificate reads whichever list is current when it runs.
    auto snapshot = std::make_shared<const std::vector<platform::Certificate>>(std::move(roots));
    std::scoped_lock guard(rootCertsLock);
    classRootCerts = std::move(snapshot);
}

std::vector<platform::Certificate> WebAsync::rootCerts() {
    return *rootCertsSnapshot();
}

bool WebAsync::ValidateServerCertificate(const platform::ServerCertificateReport& report) {
    auto roots = rootCertsSnapshot();
    const auto& problems = report.problems;
    // Depth counts from 0 at the server's end of the chain, so with three certificates the root
    // has depth 2 and a lone fault at depth 1 does not qualify. The empty test must precede size()
    // - 1, which would wrap around for an empty chain. A report with no problems, or with two, is
    // refused.
    bool onlyUntrustedRoot =
        problems.size() == 1 && problems[0].status == platform::ChainStatus::UntrustedRoot &&
        !report.chain.empty() && size_t(problems[0].depth) == report.chain.size() - 1;
    bool rootKnown = false;
    if (onlyUntrustedRoot) {
        const platform::Certificate& root = report.chain.back();
        rootKnown = std::any_of(roots->begin(), roots->end(), [&](const platform::Certificate& c) {
            return c.SameCertificate(root) || c.SamePublicKey(root);
        });
    }
    if (onlyUntrustedRoot && rootKnown) return true;
    // The log line can read "its root is not one of the extra roots; untrusted root at depth 2
    // (...)".
    std::string why = onlyUntrustedRoot ? "its root is not one of the extra roots" : "";
    for (const auto& p : problems)
        why += (why.empty() ? "" : "; ") + std::string(statusName(p.status)) + " at depth " +
               std::to_string(p.depth) + " (" + p.text + ")";
    Log("WebAsync::ValidateServerCertificate: refusing " + report.host + ": " + why);
    return false;
}

std::vector<std::uint8_t> WebAsync::EncodeForm(const platform::WebForm& form) {
    std::string body;
    for (const auto& [name, value] : form.fields) {
        // Testing body works as a "not the first pair" check because each pair adds at least "=",
        // even with an empty name and value. Fields a=1 and b=2 give "a=1&b=2".
        if (!body.empty()) body += '&';
        body += platform::EscapeURL(name) + "=" + platform::EscapeURL(value);
    }
    return std::vector<std::uint8_t>(body.begin(), body.end());
}

void WebAsync::Get(const std::string& url, Callback callback) {
    platform::BlockingHttpRequest request;
    request.url = url;
    Start("Get", std::move(request), std::move(callback));
}

void WebAsync::Post(const std::string& url, std::vector<std::uint8_t> postData, Callback callback) {
    platform::BlockingHttpRequest request;
    request.method = "POST";
    request.url = url;
    request.contentType = "application/x-www-form-urlencoded";
    request.body = std::move(postData);
    request.expectContinue = true;
    Start("Post", std::move(request), std::move(callback));
}

void WebAsync::Post(const std::string& url, const platform::WebForm& form, Callback callback) {
    Post(url, EncodeForm(form), std::move(callback));
}

void WebAsync::PostAndHandOver(const std::string& url, const platform::WebForm& form,
                               Callback onMain, platform::Scene& scene) {
    // Shared by the worker's callback, which fills it, and the scene task, which polls it on the
    // main thread; hence the mutex. It lives as long as either side holds it.
    struct Handover {
        std::mutex lock;
        std::optional<RequestState> state;
    };
    auto box = std::make_shared<Handover>();
    auto arrived = [box] {
        std::scoped_lock guard(box->lock);
        return box->state.has_value();
    };
    // The task waits before its first step, so a reply that comes at once is
    // still handed over in a later frame, never inside Post.
    scene.StartTask(
        [box, arrived, onMain = std::move(onMain), waiting = true]() mutable {
            if (waiting) {
                waiting = false;
                return platform::Wait::For(arrived);
            }
            // Copied out first, so that onMain runs without the lock.
            RequestState state;
            {
                std::scoped_lock guard(box->lock);
                state = *box->state;
            }
            if (onMain) onMain(state);
            return platform::Wait::Finished();
        },
        "WebAsync hand-over");
    Post(url, form, [box](const RequestState& state) {
        std::scoped_lock guard(box->lock);
        box->state = state;
    });
}

bool WebAsync::isResponseCompleted() const {
    std::scoped_lock guard(shared->lock);
    return shared->isResponseCompleted;
}

// Returned by value, since a worker may replace the stored state as soon as the lock is released.
RequestState WebAsync::requestState() const {
    std::scoped_lock guard(shared->lock);
    return shared->requestState;
}

// What is needed later from request (the redacted URL, the scheme test, the abort flag) is taken
// before it is moved into the state.
void WebAsync::Start(const char* operation, platform::BlockingHttpRequest request,
                     Callback callback) {
    std::string op = operation;
    std::string url = platform::RedactUrl(request.url);
    bool supported = request.url.starts_with("http://") || request.url.starts_with("https://");
    request.timeoutMs = long(timeout.count());
    request.extraRoots = *rootCertsSnapshot();
    request.serverCertificateCheck = &WebAsync::ValidateServerCertificate;
    request.abort = std::make_shared<std::atomic<bool>>(false);
    auto abort = request.abort;

    RequestState state;
    std::uint64_t id;
    {
        std::scoped_lock guard(shared->lock);
        // The id decides whose result is kept. If request 2 starts while 1 is running, latest is
        // 2, so 1 leaves the shared state alone when it ends, though its callback still gets its
        // own result.
        id = ++shared->latest;
        shared->isResponseCompleted = false;
        if (supported)
            state.webRequest =
                std::make_shared<const platform::BlockingHttpRequest>(std::move(request));
        shared->requestState = state;
    }
    // No transfer is made, but the outcome still goes through the pool, so the callback runs on a
    // worker as usual and never inside Get or Post.
    if (!supported) {
        std::string message = "unsupported URL " + url;
        Log("WebAync::" + op + ": got an exception: " + message);
        state.errorMessage = "From callback, " + message;
        Pool::instance().submit(abort, [callback, state] { deliver(callback, state); });
        return;
    }
    if (debug) Log("WebAsync::" + op + ": " + url);

    Pool::instance().submit(abort, [shared = shared, id, callback, state, debugOn = debug] {
        RequestState done = perform(state, debugOn);
        {
            // Stored before deliver, so a callback that asks for requestState() finds its own
            // result unless a newer request has begun. The lock is released by then, which lets
            // the callback query the client or start another request without a deadlock.
            std::scoped_lock guard(shared->lock);
            if (shared->latest == id) {
                // True for a 404 as well, since a reply came; false after a time-out or a failed
                // transfer.
                shared->isResponseCompleted = done.webResponse != nullptr;
                shared->requestState = done;
            }
        }
        deliver(callback, done);
    });
}

void WebAsync::Shutdown() {
    Pool::instance().shutdown();
}
