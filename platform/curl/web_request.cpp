// Web requests on the libcurl multi interface. One worker thread runs every
// transfer: it waits in curl_multi_poll, receives bodies into buffers of its
// own and posts each ended transfer to a list that PumpWebRequests() takes on
// the main thread, which is the only place a request's state changes. Finished
// bodies are handed over by move, so the main thread neither copies nor first
// touches received bytes. "file://" reads run on a detached worker of their
// own whose result the pump collects.

#include "platform/web_request.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/log.h"

namespace platform {

namespace {

constexpr std::string_view kFilePrefix = "file://";
// Larger reads than curl's 16 KiB default keep loopback transfers near the
// speed of the command-line tool.
constexpr long kReceiveBufferBytes = 256 * 1024;
// Without a body limit, an announced size is believed up to this much.
constexpr curl_off_t kMaxReserveBytes = 64 << 20;
// Pages of the body buffer are mapped this far ahead of the data received:
// faulting them in one by one costs more than the receive copy itself, and
// mapping the whole announced size would let a false Content-Length claim
// memory that never gets used.
constexpr size_t kPopulateAheadBytes = 8 << 20;
// The worker's longest sleep with nothing to do; curl's own timers (time-outs,
// rate windows) and wake-ups for new or disposed requests end it sooner.
constexpr int kIdlePollMs = 1000;
// Body buffers of disposed requests, kept for the next replies: a fresh
// buffer for every reply faults its pages in again (256 faults per MiB).
// Bounded, so an idle player keeps little.
constexpr size_t kPoolBuffers = 16;
constexpr size_t kPoolBytes = 32 << 20;

WebRequestTimeouts timeouts;
int activeCount = 0;

// Maps the pages of body[from, to) in one call. Advice only: on kernels
// without it the pages fault in as usual.
void populate(std::vector<std::uint8_t>& body, size_t from, size_t to) {
#ifdef MADV_POPULATE_WRITE
    constexpr uintptr_t kPage = 4096;
    auto base = reinterpret_cast<uintptr_t>(body.data());
    auto begin = (base + from + kPage - 1) & ~(kPage - 1);
    auto end = (base + to) & ~(kPage - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
    (void)body, (void)from, (void)to;
#endif
}

std::string tooLargeText(size_t limit) {
    return "the reply is larger than the limit of " + std::to_string(limit) + " bytes";
}

std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' '))
        s.pop_back();
    return s;
}

// "Timeout was reached: Operation too slow..." - curl's summary plus its detail.
std::string curlErrorText(CURLcode code, const char* detail) {
    std::string text = curl_easy_strerror(code);
    std::string more = trimmed(detail);
    if (!more.empty() && more != text) text += ": " + more;
    return text;
}

class CurlRequest;

// One HTTP transfer, shared by its request and the worker. The main thread
// sets it up; once posted, the easy handle and the receive state belong to
// the worker until it posts the transfer as ended, after which only the main
// thread reads it. `body` is also read by the main thread under `bodyMutex`
// while the transfer runs, when a caller asks for a partial body.
struct Transfer {
    ~Transfer() {
        if (easy) curl_easy_cleanup(easy);  // never added, or already removed
    }

    CURL* easy = nullptr;
    WebRequestLimits limits;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    std::string reason;
    bool tooLarge = false;
    std::string callbackError;
    const std::uint8_t* populatedBuffer = nullptr;
    size_t populatedTo = 0;  // pages of the body buffer mapped so far

    std::mutex bodyMutex;
    std::vector<std::uint8_t> body;
    std::atomic<size_t> received{0};
    std::atomic<curl_off_t> announced{-1};
    std::atomic<bool> disposed{false};

    // Written by the worker before it posts the transfer as ended.
    std::string error;
    long status = 0;

    // Main thread only: the request to complete, null once it let go.
    CurlRequest* owner = nullptr;
};

using TransferPtr = std::shared_ptr<Transfer>;

// Process-wide state. Never destroyed, so a request freed during static
// destruction still finds it; the thread itself is joined at exit.
struct Shared {
    // Guards the three queues and `stopping`; held only to push or swap.
    std::mutex queueMutex;
    std::vector<TransferPtr> toAdd, toRemove, ended;
    bool stopping = false;
    CURLM* multi = nullptr;
    std::thread worker;

    std::mutex poolMutex;
    std::vector<std::vector<std::uint8_t>> bufferPool;

    // Main thread only.
    std::vector<CurlRequest*> curlRequests;
};

Shared& shared() {
    static Shared* s = new Shared;
    return *s;
}

// An empty buffer with room for `size` bytes: the smallest pooled one that
// fits, else a new one. Any thread.
std::vector<std::uint8_t> takeBuffer(size_t size) {
    std::vector<std::uint8_t> buffer;
    {
        Shared& s = shared();
        std::scoped_lock lock(s.poolMutex);
        auto best = s.bufferPool.end();
        for (auto it = s.bufferPool.begin(); it != s.bufferPool.end(); ++it)
            if (it->capacity() >= size &&
                (best == s.bufferPool.end() || it->capacity() < best->capacity()))
                best = it;
        if (best != s.bufferPool.end()) {
            buffer = std::move(*best);
            s.bufferPool.erase(best);
        }
    }
    buffer.reserve(size);
    return buffer;
}

// Keeps `buffer` for a later reply if the pool has room; frees it otherwise
// (outside the lock). Any thread.
void giveBack(std::vector<std::uint8_t> buffer) {
    if (buffer.capacity() == 0) return;
    buffer.clear();
    Shared& s = shared();
    std::scoped_lock lock(s.poolMutex);
    size_t pooled = 0;
    for (auto& b : s.bufferPool)
        pooled += b.capacity();
    if (s.bufferPool.size() < kPoolBuffers && pooled + buffer.capacity() <= kPoolBytes)
        s.bufferPool.push_back(std::move(buffer));
}

// curl calls these from inside curl_multi_perform on the worker: nothing may
// throw through it. A failure aborts the transfer and becomes its error.
size_t abortFromCallback(Transfer& t, std::string why) noexcept {
    try {
        Log("WebRequest: " + why);
        t.callbackError = std::move(why);
    } catch (...) {
    }
    return 0;  // any count but the one given makes curl stop the transfer
}

// Only this thread resizes the body, so it may read it and map pages past
// its end without the lock; the lock covers the changes a partial read on
// the main thread must not see half done.
size_t receive(Transfer& t, const char* data, size_t n) {
    auto& body = t.body;
    if (t.limits.maxBodyBytes > 0 && body.size() + n > t.limits.maxBodyBytes) {
        t.tooLarge = true;
        return 0;
    }
    size_t end = body.size() + n;
    if (body.data() != t.populatedBuffer) {
        t.populatedBuffer = body.data();
        t.populatedTo = body.size();
    }
    if (end > t.populatedTo && end <= body.capacity()) {
        size_t to = std::min(body.capacity(), end + kPopulateAheadBytes);
        populate(body, t.populatedTo, to);
        t.populatedTo = to;
    }
    std::scoped_lock lock(t.bodyMutex);
    body.insert(body.end(), data, data + n);
    t.received.store(body.size(), std::memory_order_relaxed);
    return n;
}

// Keeps the reason phrase of the last status line; once the headers are in,
// refuses an announced body over the limit and sizes the buffer.
size_t header(Transfer& t, std::string_view line) {
    if (line.starts_with("HTTP/")) {
        auto sp1 = line.find(' ');
        auto sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
        t.reason = sp2 == std::string_view::npos ? "" : trimmed(std::string(line.substr(sp2 + 1)));
    } else if (line == "\r\n" || line == "\n") {
        curl_off_t announced = -1;
        curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
        t.announced.store(announced, std::memory_order_relaxed);
        curl_off_t cap =
            t.limits.maxBodyBytes > 0 ? curl_off_t(t.limits.maxBodyBytes) : kMaxReserveBytes;
        if (t.limits.maxBodyBytes > 0 && announced > cap) {
            t.tooLarge = true;
            return 0;
        }
        // The announced size is the server's word: reserve no more than the
        // limit, and map pages only as data arrives.
        std::scoped_lock lock(t.bodyMutex);
        if (announced > 0 && size_t(announced) > t.body.capacity()) {
            size_t size = size_t(std::min(announced, cap));
            if (t.body.empty())
                t.body = takeBuffer(size);
            else
                t.body.reserve(size);
        }
    }
    return line.size();
}

size_t onBody(char* data, size_t size, size_t count, void* self) noexcept {
    auto& t = *static_cast<Transfer*>(self);
    try {
        return receive(t, data, size * count);
    } catch (const std::exception& e) {
        return abortFromCallback(t, std::string("could not keep the reply: ") + e.what());
    } catch (...) {
        return abortFromCallback(t, "could not keep the reply");
    }
}

size_t onHeader(char* data, size_t size, size_t count, void* self) noexcept {
    auto& t = *static_cast<Transfer*>(self);
    try {
        return header(t, std::string_view(data, size * count));
    } catch (const std::exception& e) {
        return abortFromCallback(t, std::string("could not read the reply header: ") + e.what());
    } catch (...) {
        return abortFromCallback(t, "could not read the reply header");
    }
}

static_assert(noexcept(onBody(nullptr, 0, 0, nullptr)) && noexcept(onHeader(nullptr, 0, 0,
                                                                            nullptr)),
              "curl callbacks must not throw");

// Worker: the error text of a transfer curl reports as ended.
std::string endedError(Transfer& t, CURLcode result) {
    if (t.tooLarge || result == CURLE_FILESIZE_EXCEEDED) return tooLargeText(t.limits.maxBodyBytes);
    if (!t.callbackError.empty()) return t.callbackError;
    if (result != CURLE_OK) return curlErrorText(result, t.errorBuffer);
    if (t.status >= 400)
        return "HTTP " + std::to_string(t.status) + (t.reason.empty() ? "" : " " + t.reason);
    return "";
}

// The worker's side of the transfers: which are in the multi stack, and the
// ended ones waiting to be posted.
class TransferRunner {
public:
    explicit TransferRunner(CURLM* m) : multi(m) {}

    void run() {
        for (;;) {
            // Nothing may leave the thread; a failure here is logged and the
            // loop goes on with the transfers it has.
            try {
                if (!step()) return;
            } catch (const std::exception& e) {
                Log(std::string("WebRequest: the transfer thread carries on after: ") + e.what());
            } catch (...) {
                Log("WebRequest: the transfer thread carries on after an unknown failure");
            }
        }
    }

private:
    // One round: take the queues, run curl, post what ended, wait. False
    // once asked to stop (every transfer then let go).
    bool step() {
        Shared& s = shared();
        bool stop;
        {
            std::scoped_lock lock(s.queueMutex);
            adds.swap(s.toAdd);
            removes.swap(s.toRemove);
            stop = s.stopping;
        }
        for (auto& t : adds)
            start(t, stop);
        adds.clear();
        for (auto& t : removes)
            drop(t);
        removes.clear();
        if (stop) {
            while (!running.empty())
                drop(running.back());
            return false;
        }
        int still = 0;
        curl_multi_perform(multi, &still);
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &queued))
            if (msg->msg == CURLMSG_DONE) end(msg->easy_handle, msg->data.result);
        post();
        curl_multi_poll(multi, nullptr, 0, kIdlePollMs, nullptr);
        return true;
    }

    void start(const TransferPtr& t, bool stop) {
        // A request disposed before this thread saw it never starts.
        if (stop || t->disposed.load()) return;
        CURLMcode added = curl_multi_add_handle(multi, t->easy);
        if (added != CURLM_OK) {
            t->error = curl_multi_strerror(added);
            ended.push_back(t);
            return;
        }
        running.push_back(t);
    }

    // Stops a transfer whose request let go; one that already ended is not
    // in the stack any more.
    void drop(TransferPtr t) {
        auto it = std::find(running.begin(), running.end(), t);
        if (it == running.end()) return;
        running.erase(it);
        detach(*t);
        giveBack(std::move(t->body));
    }

    // `msg` belongs to the handle detach() frees: the caller reads it first.
    void end(CURL* easy, CURLcode result) {
        auto it = std::find_if(running.begin(), running.end(),
                               [&](const TransferPtr& t) { return t->easy == easy; });
        if (it == running.end()) return;
        TransferPtr t = std::move(*it);
        running.erase(it);
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &t->status);
        t->error = endedError(*t, result);
        detach(*t);
        ended.push_back(std::move(t));
    }

    void detach(Transfer& t) {
        curl_multi_remove_handle(multi, t.easy);
        curl_easy_cleanup(t.easy);
        t.easy = nullptr;
    }

    // Hands the ended transfers to the next pump, in the order they ended.
    void post() {
        if (ended.empty()) return;
        Shared& s = shared();
        std::scoped_lock lock(s.queueMutex);
        if (s.ended.empty())
            s.ended.swap(ended);
        else
            std::move(ended.begin(), ended.end(), std::back_inserter(s.ended));
        ended.clear();
    }

    CURLM* multi;
    std::vector<TransferPtr> running, adds, removes, ended;
};

// Main thread: starts the transfer thread unless it runs.
void ensureWorker() {
    Shared& s = shared();
    if (s.worker.joinable()) return;
    static bool initialised = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
    (void)initialised;
    s.multi = curl_multi_init();
    s.stopping = false;
    s.worker = std::thread([m = s.multi] { TransferRunner(m).run(); });
}

// Main thread: lets the transfer thread go and waits for it, which closes the
// connections kept for reuse. Whether it ran.
bool stopWorker() {
    Shared& s = shared();
    if (!s.worker.joinable()) return false;
    {
        std::scoped_lock lock(s.queueMutex);
        s.stopping = true;
    }
    curl_multi_wakeup(s.multi);
    s.worker.join();
    curl_multi_cleanup(s.multi);
    s.multi = nullptr;
    std::vector<TransferPtr> left;
    {
        std::scoped_lock lock(s.queueMutex);
        left.swap(s.ended);  // transfers of requests that let go meanwhile
    }
    return true;
}

// Joins the transfer thread when the process exits.
struct JoinAtExit {
    ~JoinAtExit() { stopWorker(); }
} joinAtExit;

// Main thread: queues `t` for the worker and wakes it.
void post(std::vector<TransferPtr> Shared::*queue, TransferPtr t) {
    Shared& s = shared();
    {
        std::scoped_lock lock(s.queueMutex);
        (s.*queue).push_back(std::move(t));
    }
    curl_multi_wakeup(s.multi);
}

// The state every request shares: completion bookkeeping.
class PumpedRequest : public WebRequest {
public:
    using WebRequest::WebRequest;

protected:
    void markStarted() { ++activeCount; }
    void complete(std::string err) {
        if (done) return;
        error = std::move(err);
        done = true;
        --activeCount;
    }
};

class CurlRequest final : public PumpedRequest {
public:
    CurlRequest(const std::string& u, const WebForm* form, const WebRequestLimits& l)
        : PumpedRequest(u), transfer(std::make_shared<Transfer>()) {
        markStarted();
        ensureWorker();
        transfer->limits = l;
        transfer->easy = curl_easy_init();
        if (!transfer->easy) {
            complete("could not create a transfer for " + u);
            transfer.reset();
            return;
        }
        configure(form);
        transfer->owner = this;
        shared().curlRequests.push_back(this);
        post(&Shared::toAdd, transfer);
    }
    ~CurlRequest() override { Dispose(); }

    float Progress() const override {
        if (done) return 1;
        if (seenAnnounced <= 0) return 0;
        return std::min(1.0f, float(double(seenReceived) / double(seenAnnounced)));
    }

    void Dispose() override {
        if (!done) complete("disposed");
        letGo(true);
        giveBack(std::exchange(bytes, {}));
    }

    // Pump: notes how far the worker got, for Progress() and partial bodies.
    void sample() {
        seenReceived = transfer->received.load(std::memory_order_relaxed);
        seenAnnounced = transfer->announced.load(std::memory_order_relaxed);
    }

    // Pump: completes the request with the transfer the worker posted.
    void finished(Transfer& t) {
        status = t.status;
        giveBack(std::exchange(bytes, std::move(t.body)));
        complete(std::move(t.error));
        letGo(false);
    }

private:
    // Copies only what a caller asks for while the transfer runs; a body
    // that arrived whole is never copied.
    void catchUpBody() const override {
        if (done || !transfer || partialTo >= seenReceived) return;
        std::scoped_lock lock(transfer->bodyMutex);
        const std::uint8_t* from = transfer->body.data();
        bytes.insert(bytes.end(), from + partialTo, from + seenReceived);
        partialTo = seenReceived;
    }

    // Forgets the transfer; one still running is stopped by the worker.
    void letGo(bool stopTransfer) {
        if (!transfer) return;
        transfer->owner = nullptr;
        std::erase(shared().curlRequests, this);
        if (stopTransfer) {
            transfer->disposed.store(true);
            post(&Shared::toRemove, std::move(transfer));
        }
        transfer.reset();
    }

    void configure(const WebForm* form) {
        CURL* easy = transfer->easy;
        Transfer* t = transfer.get();
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t->errorBuffer);
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
        curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
        curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
        curl_easy_setopt(easy, CURLOPT_USERAGENT, "Quorvane");
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, long(timeouts.connectSecs * 1000));
        const WebRequestLimits& limits = t->limits;
        if (limits.deadlineSecs > 0)
            curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, long(std::ceil(limits.deadlineSecs * 1000)));
        bool window = limits.rateWindowSecs > 0;
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT,
                         window ? std::max(1L, long(limits.minBytesPerSec)) : 1L);
        curl_easy_setopt(
            easy, CURLOPT_LOW_SPEED_TIME,
            std::max(1L, long(std::ceil(window ? limits.rateWindowSecs : timeouts.stallSecs))));
        if (limits.maxBodyBytes > 0)
            curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(limits.maxBodyBytes));
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &onBody);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, t);
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &onHeader);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, t);
        if (form) {
            std::string body = encodeForm(*form);
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, long(body.size()));
            curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, body.c_str());
        }
    }

    static std::string encodeForm(const WebForm& form) {
        std::string body;
        for (auto& [name, value] : form.fields) {
            if (!body.empty()) body += '&';
            body += EscapeURL(name) + "=" + EscapeURL(value);
        }
        return body;
    }

    TransferPtr transfer;
    size_t seenReceived = 0;
    curl_off_t seenAnnounced = -1;
    mutable size_t partialTo = 0;  // body bytes already copied into `bytes`
};

// What a file worker hands back; shared so a disposed request can let the
// worker finish on its own.
struct FileRead {
    std::atomic<bool> finished{false};
    std::vector<std::uint8_t> bytes;
    std::string error;
};

// Reads a regular file of at most `maxBytes` (0: any size) into `out`.
void readWholeFile(const std::string& path, size_t maxBytes, FileRead& out) {
    auto fail = [&](const std::string& why) {
        out.error = "Cannot read file " + path + ": " + why;
    };
    // Without O_NONBLOCK opening a pipe would wait for a writer forever.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return fail(std::strerror(errno));
    FILE* f = ::fdopen(fd, "rb");
    if (!f) {
        fail(std::strerror(errno));
        ::close(fd);
        return;
    }
    // Checked on the open file, so a path swapped after a check cannot slip through.
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        fail(std::strerror(errno));
    } else if (!S_ISREG(st.st_mode)) {
        fail(S_ISDIR(st.st_mode) ? "Is a directory" : "not a regular file");
    } else if (maxBytes > 0 && std::uint64_t(st.st_size) > maxBytes) {
        fail(tooLargeText(maxBytes));
    } else {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        out.bytes.reserve(size_t(st.st_size));
        std::uint8_t chunk[64 * 1024];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
            if (maxBytes > 0 && out.bytes.size() + n > maxBytes) {  // it grew while read
                fail(tooLargeText(maxBytes));
                break;
            }
            out.bytes.insert(out.bytes.end(), chunk, chunk + n);
        }
        if (std::ferror(f)) fail(std::strerror(errno));
    }
    std::fclose(f);
    if (!out.error.empty()) out.bytes = {};
}

class FileRequest;
std::vector<FileRequest*> fileRequests;

class FileRequest final : public PumpedRequest {
public:
    FileRequest(const std::string& u, size_t maxBytes)
        : PumpedRequest(u), read(std::make_shared<FileRead>()) {
        markStarted();
        fileRequests.push_back(this);
        std::string path = u.substr(kFilePrefix.size());
        std::thread([path, maxBytes, r = read] {
            // Nothing may leave the thread: a failure becomes the request's error.
            try {
                readWholeFile(path, maxBytes, *r);
            } catch (const std::exception& e) {
                r->bytes = {};
                r->error = "Cannot read file " + path + ": " + e.what();
            } catch (...) {
                r->bytes = {};
                r->error = "Cannot read file " + path;
            }
            r->finished.store(true, std::memory_order_release);
        }).detach();
    }
    ~FileRequest() override { Dispose(); }

    float Progress() const override { return done ? 1 : 0; }

    void Dispose() override {
        if (!done) complete("disposed");
        forget();
        bytes.clear();
        bytes.shrink_to_fit();
    }

    // Called by the pump: completes the request once its worker is finished.
    void poll() {
        if (!read || !read->finished.load(std::memory_order_acquire)) return;
        bytes = std::move(read->bytes);
        std::string err = std::move(read->error);
        forget();
        complete(std::move(err));
    }

private:
    void forget() {
        read.reset();
        std::erase(fileRequests, this);
    }

    std::shared_ptr<FileRead> read;
};

}  // namespace

std::shared_ptr<WebRequest> WebRequest::Get(const std::string& url,
                                            const WebRequestLimits& limits) {
    if (url.starts_with(kFilePrefix))
        return std::make_shared<FileRequest>(url, limits.maxBodyBytes);
    return std::make_shared<CurlRequest>(url, nullptr, limits);
}

std::shared_ptr<WebRequest> WebRequest::Post(const std::string& url, const WebForm& form,
                                             const WebRequestLimits& limits) {
    return std::make_shared<CurlRequest>(url, &form, limits);
}

void PumpWebRequests() {
    Shared& s = shared();
    std::vector<TransferPtr> ended;
    {
        std::scoped_lock lock(s.queueMutex);
        ended.swap(s.ended);
    }
    for (auto& t : ended) {
        if (t->owner)
            t->owner->finished(*t);
        else
            giveBack(std::move(t->body));
    }
    for (CurlRequest* r : s.curlRequests)
        r->sample();
    auto files = fileRequests;  // completing a request removes it from the list
    for (FileRequest* f : files)
        f->poll();
}

int ActiveWebRequests() {
    return activeCount;
}

bool CloseIdleWebConnections() {
    // Every transfer that is not done is still with the worker.
    if (activeCount > 0) return false;
    bool closed = stopWorker();
    std::vector<std::vector<std::uint8_t>> pool;
    {
        Shared& s = shared();
        std::scoped_lock lock(s.poolMutex);
        pool.swap(s.bufferPool);
    }
    return closed;
}

void SetWebRequestTimeouts(const WebRequestTimeouts& t) {
    timeouts = t;
}
WebRequestTimeouts GetWebRequestTimeouts() {
    return timeouts;
}

std::string EscapeURL(std::string_view text) {
    std::string out;
    static const char* hex = "0123456789ABCDEF";
    for (unsigned char c : text) {
        bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (alnum || c == '-' || c == '_' || c == '.' || c == '~') {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

}  // namespace platform
