// Web requests on the libcurl multi interface. Transfers advance only inside
// PumpWebRequests() (curl_multi_perform never waits), and "file://" reads run
// on a detached worker whose result the pump collects, so every state change
// a caller sees happens on the main thread.

#include "platform/web_request.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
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

WebRequestTimeouts timeouts;
int activeCount = 0;

CURLM* multiHandle = nullptr;

CURLM* multi() {
    static bool initialised = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
    (void)initialised;
    if (!multiHandle) multiHandle = curl_multi_init();
    return multiHandle;
}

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

// Body buffers of disposed requests, kept for the next replies: a fresh
// buffer for every reply faults its pages in again (256 faults per MiB).
// Bounded, so an idle player keeps little.
constexpr size_t kPoolBuffers = 16;
constexpr size_t kPoolBytes = 32 << 20;
std::vector<std::vector<std::uint8_t>> bufferPool;

size_t pooledBytes() {
    size_t n = 0;
    for (auto& b : bufferPool)
        n += b.capacity();
    return n;
}

// An empty buffer with room for `size` bytes: the smallest pooled one that
// fits, else a new one.
std::vector<std::uint8_t> takeBuffer(size_t size) {
    auto best = bufferPool.end();
    for (auto it = bufferPool.begin(); it != bufferPool.end(); ++it)
        if (it->capacity() >= size &&
            (best == bufferPool.end() || it->capacity() < best->capacity()))
            best = it;
    std::vector<std::uint8_t> buffer;
    if (best != bufferPool.end()) {
        buffer = std::move(*best);
        bufferPool.erase(best);
    }
    buffer.reserve(size);
    return buffer;
}

void giveBack(std::vector<std::uint8_t> buffer) {
    if (buffer.capacity() == 0 || bufferPool.size() >= kPoolBuffers ||
        pooledBytes() + buffer.capacity() > kPoolBytes)
        return;
    buffer.clear();
    bufferPool.push_back(std::move(buffer));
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
        : PumpedRequest(u), limits(l) {
        markStarted();
        easy = curl_easy_init();
        if (!easy) {
            complete("could not create a transfer for " + u);
            return;
        }
        configure(form);
        CURLMcode added = curl_multi_add_handle(multi(), easy);
        if (added != CURLM_OK) {
            complete(curl_multi_strerror(added));
            release();
        }
    }
    ~CurlRequest() override { Dispose(); }

    float Progress() const override {
        if (done) return 1;
        curl_off_t announced = -1;
        if (!easy ||
            curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) != CURLE_OK ||
            announced <= 0)
            return 0;
        return std::min(1.0f, float(double(bytes.size()) / double(announced)));
    }

    void Dispose() override {
        if (!done) complete("disposed");
        release();
        giveBack(std::exchange(bytes, {}));
    }

    // Called by the pump when curl reports the transfer ended.
    void finished(CURLcode result) {
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        if (tooLarge || result == CURLE_FILESIZE_EXCEEDED)
            complete(tooLargeText(limits.maxBodyBytes));
        else if (!callbackError.empty())
            complete(callbackError);
        else if (result != CURLE_OK)
            complete(curlErrorText(result, errorBuffer));
        else if (status >= 400)
            complete("HTTP " + std::to_string(status) + (reason.empty() ? "" : " " + reason));
        else
            complete("");
        release();
    }

private:
    void configure(const WebForm* form) {
        errorBuffer[0] = 0;
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy, CURLOPT_PRIVATE, this);
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer);
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
        curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
        curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
        curl_easy_setopt(easy, CURLOPT_USERAGENT, "Quorvane");
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, long(timeouts.connectSecs * 1000));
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
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CurlRequest::onBody);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &CurlRequest::onHeader);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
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

    // curl calls these two from inside curl_multi_perform: nothing may throw
    // through it. A failure aborts the transfer and becomes its error.
    static size_t onBody(char* data, size_t size, size_t count, void* self) noexcept {
        auto* r = static_cast<CurlRequest*>(self);
        try {
            return r->receive(data, size * count);
        } catch (const std::exception& e) {
            return r->abortFromCallback(std::string("could not keep the reply: ") + e.what());
        } catch (...) {
            return r->abortFromCallback("could not keep the reply");
        }
    }

    static size_t onHeader(char* data, size_t size, size_t count, void* self) noexcept {
        auto* r = static_cast<CurlRequest*>(self);
        try {
            return r->header(std::string_view(data, size * count));
        } catch (const std::exception& e) {
            return r->abortFromCallback(std::string("could not read the reply header: ") +
                                        e.what());
        } catch (...) {
            return r->abortFromCallback("could not read the reply header");
        }
    }

    static_assert(noexcept(onBody(nullptr, 0, 0, nullptr)) && noexcept(onHeader(nullptr, 0, 0,
                                                                                nullptr)),
                  "curl callbacks must not throw");

    size_t abortFromCallback(std::string why) noexcept {
        try {
            Log("WebRequest: " + why);
            callbackError = std::move(why);
        } catch (...) {
        }
        return 0;  // any count but the one given makes curl stop the transfer
    }

    size_t receive(const char* data, size_t n) {
        if (limits.maxBodyBytes > 0 && bytes.size() + n > limits.maxBodyBytes) {
            tooLarge = true;
            return 0;
        }
        size_t end = bytes.size() + n;
        if (bytes.data() != populatedBuffer) {
            populatedBuffer = bytes.data();
            populatedTo = bytes.size();
        }
        if (end > populatedTo && end <= bytes.capacity()) {
            size_t to = std::min(bytes.capacity(), end + kPopulateAheadBytes);
            populate(bytes, populatedTo, to);
            populatedTo = to;
        }
        bytes.insert(bytes.end(), data, data + n);
        return n;
    }

    // Keeps the reason phrase of the last status line; once the headers are
    // in, refuses an announced body over the limit and sizes the buffer.
    size_t header(std::string_view line) {
        if (line.starts_with("HTTP/")) {
            auto sp1 = line.find(' ');
            auto sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
            reason =
                sp2 == std::string_view::npos ? "" : trimmed(std::string(line.substr(sp2 + 1)));
        } else if (line == "\r\n" || line == "\n") {
            curl_off_t announced = -1;
            curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
            curl_off_t cap =
                limits.maxBodyBytes > 0 ? curl_off_t(limits.maxBodyBytes) : kMaxReserveBytes;
            if (limits.maxBodyBytes > 0 && announced > cap) {
                tooLarge = true;
                return 0;
            }
            // The announced size is the server's word: reserve no more than
            // the limit, and map pages only as data arrives.
            if (announced > 0 && size_t(announced) > bytes.capacity()) {
                size_t size = size_t(std::min(announced, cap));
                if (bytes.empty())
                    bytes = takeBuffer(size);
                else
                    bytes.reserve(size);
            }
        }
        return line.size();
    }

    void release() {
        if (!easy) return;
        curl_multi_remove_handle(multi(), easy);
        curl_easy_cleanup(easy);
        easy = nullptr;
    }

    CURL* easy = nullptr;
    char errorBuffer[CURL_ERROR_SIZE];
    std::string reason;
    WebRequestLimits limits;
    bool tooLarge = false;
    std::string callbackError;
    const std::uint8_t* populatedBuffer = nullptr;
    size_t populatedTo = 0;  // pages of the buffer mapped so far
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
    int running = 0;
    curl_multi_perform(multi(), &running);
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi(), &queued)) {
        if (msg->msg != CURLMSG_DONE) continue;
        CurlRequest* r = nullptr;
        curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &r);
        // `msg` belongs to the handle that finished() releases: read it first.
        CURLcode result = msg->data.result;
        if (r) r->finished(result);
    }
    auto files = fileRequests;  // completing a request removes it from the list
    for (FileRequest* f : files)
        f->poll();
}

int ActiveWebRequests() {
    return activeCount;
}

bool CloseIdleWebConnections() {
    // Every transfer that is not done holds an easy handle in the multi stack.
    if (activeCount > 0) return false;
    bufferPool.clear();
    if (!multiHandle) return false;
    curl_multi_cleanup(multiHandle);
    multiHandle = nullptr;
    return true;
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
