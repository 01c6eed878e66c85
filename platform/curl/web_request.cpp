// Web requests on the libcurl multi interface. Every transfer runs on the
// transfer thread (transfer_thread.h); PumpWebRequests() takes the ended ones
// on the main thread, which is the only place a request's state changes.
// Finished bodies are handed over by move, so the main thread neither copies
// nor first touches received bytes. "file://" reads run on a detached worker
// of their own whose result the pump collects.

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
#include <sys/stat.h>
#include <unistd.h>

#include "platform/curl/transfer_thread.h"
#include "platform/log.h"

namespace platform {

namespace {

constexpr std::string_view kFilePrefix = "file://";
// Larger reads than curl's 16 KiB default keep loopback transfers near the
// speed of the command-line tool.
constexpr long kReceiveBufferBytes = 256 * 1024;

using transfers::giveBack;
using transfers::tooLargeText;
using transfers::Transfer;
using transfers::TransferPtr;

WebRequestTimeouts timeouts;
int activeCount = 0;

class CurlRequest;
// Main thread: the requests whose transfers run, for the pump to sample.
std::vector<CurlRequest*> curlRequests;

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
    CurlRequest(const std::string& u, const WebForm* form, const WebRequestLimits& l,
                const WebBodyFile* bodyTarget = nullptr)
        : PumpedRequest(u), transfer(std::make_shared<Transfer>()) {
        markStarted();
        transfer->limits = l;
        transfer->easy = curl_easy_init();
        if (!transfer->easy) {
            complete("could not create a transfer for " + u);
            transfer.reset();
            return;
        }
        if (bodyTarget) {
            if (std::string why = openBodyFile(*bodyTarget); !why.empty()) {
                complete(why);
                transfer.reset();
                return;
            }
        }
        configure(form);
        transfer->owner = this;
        curlRequests.push_back(this);
        transfers::start(transfer);
    }
    ~CurlRequest() override { Dispose(); }

    float Progress() const override {
        if (done) return 1;
        if (seenAnnounced <= 0) return 0;
        return std::min(1.0f, float(double(Received()) / double(seenAnnounced)));
    }

    std::int64_t Received() const override {
        return std::int64_t(seenReceived) + (transfer ? seenOffset : doneOffset);
    }

    void Dispose() override {
        onDone = nullptr;
        if (!done) complete("disposed");
        letGo(true);
        giveBack(std::exchange(bytes, {}));
    }

    // Pump: notes how far the worker got, for Progress() and partial bodies.
    void sample() {
        seenAnnounced = transfer->announced.load(std::memory_order_acquire);
        seenReceived = transfer->received.load(std::memory_order_relaxed);
        // The offset is set with the headers, before the announced size.
        if (transfer->fileFd >= 0 && seenAnnounced >= 0)
            seenOffset = transfer->fileOffset.load(std::memory_order_relaxed);
    }

    // Pump: completes the request with the transfer the worker posted.
    void finished(Transfer& t) {
        status = t.status;
        validator = t.validator;
        seenReceived = t.received.load(std::memory_order_relaxed);
        doneOffset = t.toFile ? t.fileOffset.load() : 0;
        if (t.error.empty() && t.fileFd >= 0) {
            if (t.toFile) {
                auto file = std::make_shared<ReceivedFile>();
                file->path = t.filePath;
                file->resumedFrom = doneOffset;
                file->size = doneOffset + std::int64_t(seenReceived);
                file->fd = std::exchange(t.fileFd, -1);
                bodyFile = std::move(file);
            } else {
                t.error = "the reply had no body for " + t.filePath;
            }
        }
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
        std::erase(curlRequests, this);
        if (stopTransfer) transfers::stop(std::move(transfer));
        transfer.reset();
    }

    // Opens the body file and asks for what it lacks; "" or the reason.
    std::string openBodyFile(const WebBodyFile& target) {
        if (!url.starts_with("http://") && !url.starts_with("https://"))
            return "a body file needs an http or https URL: " + url;
        Transfer& t = *transfer;
        t.filePath = target.path;
        // No O_APPEND: a reply that ignores the range is written from the start.
        t.fileFd = ::open(target.path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
        struct stat st {};
        if (t.fileFd < 0 || ::fstat(t.fileFd, &st) != 0)
            return "could not open " + target.path + ": " + std::strerror(errno);
        if (!S_ISREG(st.st_mode)) return target.path + " is not a regular file";
        t.fileStart = std::int64_t(st.st_size);
        if (t.fileStart > 0) {
            std::string range = std::to_string(t.fileStart) + "-";
            curl_easy_setopt(t.easy, CURLOPT_RANGE, range.c_str());
            if (!target.ifRange.empty())
                t.headers = curl_slist_append(t.headers, ("If-Range: " + target.ifRange).c_str());
        }
        // Ranges count the bytes as stored: no transfer encoding of the content.
        t.headers = curl_slist_append(t.headers, "Accept-Encoding: identity");
        curl_easy_setopt(t.easy, CURLOPT_HTTPHEADER, t.headers);
        return "";
    }

    void configure(const WebForm* form) {
        CURL* easy = transfer->easy;
        Transfer* t = transfer.get();
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t->errorBuffer);
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
        if (t->fileFd < 0) curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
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
        transfers::setCallbacks(*t);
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
    std::int64_t seenOffset = 0, doneOffset = 0;  // where a body file's new bytes start
    mutable size_t partialTo = 0;                 // body bytes already copied into `bytes`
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

// Requests that were done before their OnDone callback was set.
std::vector<std::shared_ptr<WebRequest>>& withLateCallbacks() {
    static std::vector<std::shared_ptr<WebRequest>> late;
    return late;
}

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
            transfers::wakeMainThread();
        }).detach();
    }
    ~FileRequest() override { Dispose(); }

    float Progress() const override { return done ? 1 : 0; }
    std::int64_t Received() const override { return done ? std::int64_t(bytes.size()) : 0; }

    void Dispose() override {
        onDone = nullptr;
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

std::shared_ptr<WebRequest> WebRequest::Get(const std::string& url, const WebRequestLimits& limits,
                                            const WebBodyFile& body) {
    return std::make_shared<CurlRequest>(url, nullptr, limits, &body);
}

void WebRequest::OnDone(std::function<void()> callback) {
    onDone = std::move(callback);
    if (done && onDone) withLateCallbacks().push_back(shared_from_this());
}

void WebRequest::RunOnDone() {
    if (!done || !onDone) return;
    auto callback = std::exchange(onDone, nullptr);
    callback();
}

ReceivedFile::~ReceivedFile() {
    if (fd >= 0) ::close(fd);
}

std::shared_ptr<WebRequest> WebRequest::Post(const std::string& url, const WebForm& form,
                                             const WebRequestLimits& limits) {
    return std::make_shared<CurlRequest>(url, &form, limits);
}

void PumpWebRequests() {
    // Requests completed in this pump, whose OnDone callbacks run last: a
    // callback may start, dispose or drop any request.
    std::vector<std::shared_ptr<WebRequest>> completed;
    auto note = [&](WebRequest* r) {
        if (r->IsDone()) completed.push_back(r->shared_from_this());
    };
    for (auto& t : transfers::takeEnded()) {
        if (t->owner) {
            auto* r = static_cast<CurlRequest*>(t->owner);
            r->finished(*t);
            note(r);
        } else {
            giveBack(std::move(t->body));
        }
    }
    for (CurlRequest* r : curlRequests)
        r->sample();
    auto files = fileRequests;  // completing a request removes it from the list
    for (FileRequest* f : files) {
        f->poll();
        note(f);
    }
    for (auto& r : completed)
        r->RunOnDone();
    for (auto& r : std::exchange(withLateCallbacks(), {}))
        r->RunOnDone();
}

bool WaitForWebRequests(std::chrono::steady_clock::time_point until) {
    return transfers::waitForEnded(until);
}

int ActiveWebRequests() {
    return activeCount;
}

bool CloseIdleWebConnections() {
    // Every transfer that is not done is still with the transfer thread.
    if (activeCount > 0) return false;
    return transfers::stopThread();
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
