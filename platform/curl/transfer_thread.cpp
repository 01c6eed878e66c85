// The transfer thread: one curl multi stack that it alone drives, queues the
// main thread fills and takes under a short lock, and a pool of body buffers.

#include "platform/curl/transfer_thread.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <thread>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <optional>

#include "platform/log.h"

namespace platform::transfers {

Transfer::~Transfer() {
    if (easy) curl_easy_cleanup(easy);  // never added, or already removed
    if (headers) curl_slist_free_all(headers);
    if (fileFd >= 0) ::close(fileFd);
}

namespace {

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

    // Set when something ended for the main thread; cleared by takeEnded().
    std::mutex wakeMutex;
    std::condition_variable woken;
    bool wakeup = false;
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

// Appends to the body file at the transfer's offset.
size_t receiveIntoFile(Transfer& t, const char* data, size_t n) {
    std::int64_t end = t.fileOffset.load(std::memory_order_relaxed) +
                       std::int64_t(t.received.load(std::memory_order_relaxed));
    if (t.limits.maxBodyBytes > 0 && std::uint64_t(end) + n > t.limits.maxBodyBytes) {
        t.tooLarge = true;
        return 0;
    }
    for (size_t done = 0; done < n;) {
        ssize_t w = ::pwrite(t.fileFd, data + done, n - done, off_t(end) + off_t(done));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0)
            return abortFromCallback(t, "could not write " + t.filePath + ": " +
                                            std::strerror(w < 0 ? errno : ENOSPC));
        done += size_t(w);
    }
    t.received.fetch_add(n, std::memory_order_relaxed);
    return n;
}

// Only this thread resizes the body, so it may read it and map pages past
// its end without the lock; the lock covers the changes a partial read on
// the main thread must not see half done.
size_t receive(Transfer& t, const char* data, size_t n) {
    if (t.toFile) return receiveIntoFile(t, data, n);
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

// The value of header `name` ("etag") in `line`, or nothing.
std::optional<std::string> headerValue(std::string_view line, std::string_view name) {
    if (line.size() <= name.size() || line[name.size()] != ':') return std::nullopt;
    for (size_t i = 0; i < name.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(line[i])) != name[i]) return std::nullopt;
    std::string value = trimmed(std::string(line.substr(name.size() + 1)));
    size_t start = value.find_first_not_of(' ');
    return start == std::string::npos ? std::string() : value.substr(start);
}

// The first byte of "bytes FIRST-LAST/TOTAL", or -1.
std::int64_t rangeStart(std::string_view value) {
    if (!value.starts_with("bytes ")) return -1;
    std::int64_t first = -1;
    auto at = value.data() + 6;
    auto [end, ec] = std::from_chars(at, value.data() + value.size(), first);
    return ec == std::errc() && end < value.data() + value.size() && *end == '-' ? first : -1;
}

// Once the final reply's headers are in: where its body goes. False when the
// transfer must stop (a range that was not asked for).
bool chooseBodyFileTarget(Transfer& t, long status, std::int64_t contentRangeStart) {
    if (status == 206 && t.fileStart > 0 && contentRangeStart == t.fileStart) {
        t.toFile = true;
        t.fileOffset.store(t.fileStart, std::memory_order_relaxed);
        return true;
    }
    if (status == 200 || status == 416 || status == 206) {
        // A whole body replaces what the file held; an unsatisfiable range
        // or one not asked for empties it, so the next attempt starts over.
        if (::ftruncate(t.fileFd, 0) != 0) {
            abortFromCallback(t, "could not empty " + t.filePath + ": " + std::strerror(errno));
            return false;
        }
        t.toFile = status == 200;
        t.fileOffset.store(0, std::memory_order_relaxed);
        if (status == 206) {
            abortFromCallback(t, "the server sent a range that was not asked for");
            return false;
        }
    }
    return true;
}

// Keeps the reason phrase of the last status line and the validators; once
// the headers are in, chooses where a body file's bytes go, refuses an
// announced body over the limit and sizes the buffer.
size_t header(Transfer& t, std::string_view line) {
    if (line.starts_with("HTTP/")) {
        auto sp1 = line.find(' ');
        auto sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
        t.reason = sp2 == std::string_view::npos ? "" : trimmed(std::string(line.substr(sp2 + 1)));
        t.etag.clear();
        t.lastModified.clear();
        t.contentRangeStart = -1;
    } else if (auto etag = headerValue(line, "etag")) {
        t.etag = *etag;
    } else if (auto modified = headerValue(line, "last-modified")) {
        t.lastModified = *modified;
    } else if (auto range = headerValue(line, "content-range")) {
        t.contentRangeStart = rangeStart(*range);
    } else if (line == "\r\n" || line == "\n") {
        long status = 0;
        curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
        // Interim and redirect replies: the final one's headers follow.
        if (status < 200 || (status >= 300 && status < 400)) return line.size();
        t.validator = !t.etag.empty() && !t.etag.starts_with("W/") ? t.etag : t.lastModified;
        if (t.fileFd >= 0 && !chooseBodyFileTarget(t, status, t.contentRangeStart)) return 0;
        curl_off_t announced = -1;
        curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
        if (t.toFile && announced >= 0) announced += t.fileOffset.load(std::memory_order_relaxed);
        // Release: a pump that sees the announced size also sees the offset.
        t.announced.store(announced, std::memory_order_release);
        curl_off_t cap =
            t.limits.maxBodyBytes > 0 ? curl_off_t(t.limits.maxBodyBytes) : kMaxReserveBytes;
        if (t.limits.maxBodyBytes > 0 && announced > cap) {
            t.tooLarge = true;
            return 0;
        }
        if (t.toFile) return line.size();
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
        {
            Shared& s = shared();
            std::scoped_lock lock(s.queueMutex);
            if (s.ended.empty())
                s.ended.swap(ended);
            else
                std::move(ended.begin(), ended.end(), std::back_inserter(s.ended));
            ended.clear();
        }
        wakeMainThread();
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

// Queues `t` for the worker and wakes it.
void post(std::vector<TransferPtr> Shared::*queue, TransferPtr t) {
    Shared& s = shared();
    {
        std::scoped_lock lock(s.queueMutex);
        (s.*queue).push_back(std::move(t));
    }
    curl_multi_wakeup(s.multi);
}

}  // namespace

std::string tooLargeText(size_t limit) {
    return "the reply is larger than the limit of " + std::to_string(limit) + " bytes";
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

void setCallbacks(Transfer& t) {
    curl_easy_setopt(t.easy, CURLOPT_WRITEFUNCTION, &onBody);
    curl_easy_setopt(t.easy, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(t.easy, CURLOPT_HEADERFUNCTION, &onHeader);
    curl_easy_setopt(t.easy, CURLOPT_HEADERDATA, &t);
}

void start(TransferPtr t) {
    ensureWorker();
    post(&Shared::toAdd, std::move(t));
}

void stop(TransferPtr t) {
    t->disposed.store(true);
    post(&Shared::toRemove, std::move(t));
}

std::vector<TransferPtr> takeEnded() {
    Shared& s = shared();
    {
        std::scoped_lock lock(s.wakeMutex);
        s.wakeup = false;
    }
    std::vector<TransferPtr> ended;
    std::scoped_lock lock(s.queueMutex);
    ended.swap(s.ended);
    return ended;
}

void wakeMainThread() {
    Shared& s = shared();
    {
        std::scoped_lock lock(s.wakeMutex);
        s.wakeup = true;
    }
    s.woken.notify_one();
}

bool waitForEnded(std::chrono::steady_clock::time_point until) {
    Shared& s = shared();
    std::unique_lock lock(s.wakeMutex);
    return s.woken.wait_until(lock, until, [&] { return s.wakeup; });
}

bool stopThread() {
    bool ran = stopWorker();
    std::vector<std::vector<std::uint8_t>> pool;
    {
        Shared& s = shared();
        std::scoped_lock lock(s.poolMutex);
        pool.swap(s.bufferPool);
    }
    return ran;
}

}  // namespace platform::transfers
