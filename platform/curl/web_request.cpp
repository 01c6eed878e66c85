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

#include <sys/mman.h>

namespace platform {

namespace {

constexpr std::string_view kFilePrefix = "file://";
// Larger reads than curl's 16 KiB default keep loopback transfers near the
// speed of the command-line tool.
constexpr long kReceiveBufferBytes = 256 * 1024;
constexpr curl_off_t kMaxReserveBytes = 64 << 20;

WebRequestTimeouts timeouts;
int activeCount = 0;

CURLM* multiHandle = nullptr;

CURLM* multi() {
    static bool initialised = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
    (void)initialised;
    if (!multiHandle) multiHandle = curl_multi_init();
    return multiHandle;
}

// Reserves room for a body of `size` bytes and maps its pages in one call:
// faulting them in one by one while the body arrives costs more than the
// receive copy itself.
void reserveBody(std::vector<std::uint8_t>& body, size_t size) {
    body.reserve(size);
#ifdef MADV_POPULATE_WRITE
    constexpr uintptr_t kPage = 4096;
    auto begin = (reinterpret_cast<uintptr_t>(body.data()) + kPage - 1) & ~(kPage - 1);
    auto end = (reinterpret_cast<uintptr_t>(body.data()) + size) & ~(kPage - 1);
    // Advice only: on kernels without it the pages fault in as usual.
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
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
    CurlRequest(const std::string& u, const WebForm* form) : PumpedRequest(u) {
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
        bytes.clear();
        bytes.shrink_to_fit();
    }

    // Called by the pump when curl reports the transfer ended.
    void finished(CURLcode result) {
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        if (result != CURLE_OK)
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
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME,
                         std::max(1L, long(std::ceil(timeouts.stallSecs))));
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

    static size_t onBody(char* data, size_t size, size_t count, void* self) {
        auto* r = static_cast<CurlRequest*>(self);
        size_t n = size * count;
        r->bytes.insert(r->bytes.end(), data, data + n);
        return n;
    }

    // Keeps the reason phrase of the last status line and reserves the body
    // buffer once the size is announced.
    static size_t onHeader(char* data, size_t size, size_t count, void* self) {
        auto* r = static_cast<CurlRequest*>(self);
        size_t n = size * count;
        std::string_view line(data, n);
        if (line.starts_with("HTTP/")) {
            auto sp1 = line.find(' ');
            auto sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
            r->reason =
                sp2 == std::string_view::npos ? "" : trimmed(std::string(line.substr(sp2 + 1)));
        } else if (line == "\r\n" || line == "\n") {
            curl_off_t announced = -1;
            curl_easy_getinfo(r->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
            // The announced size is the server's word: reserve no more than a sane amount.
            if (announced > 0) reserveBody(r->bytes, size_t(std::min(announced, kMaxReserveBytes)));
        }
        return n;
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
};

// What a file worker hands back; shared so a disposed request can let the
// worker finish on its own.
struct FileRead {
    std::atomic<bool> finished{false};
    std::vector<std::uint8_t> bytes;
    std::string error;
};

void readWholeFile(const std::string& path, FileRead& out) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        out.error = "Cannot read file " + path + ": " + std::strerror(errno);
        return;
    }
    std::uint8_t chunk[64 * 1024];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        out.bytes.insert(out.bytes.end(), chunk, chunk + n);
    if (std::ferror(f)) out.error = "Cannot read file " + path + ": " + std::strerror(errno);
    std::fclose(f);
}

class FileRequest;
std::vector<FileRequest*> fileRequests;

class FileRequest final : public PumpedRequest {
public:
    explicit FileRequest(const std::string& u)
        : PumpedRequest(u), read(std::make_shared<FileRead>()) {
        markStarted();
        fileRequests.push_back(this);
        std::string path = u.substr(kFilePrefix.size());
        std::thread([path, r = read] {
            readWholeFile(path, *r);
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

std::shared_ptr<WebRequest> WebRequest::Get(const std::string& url) {
    if (url.starts_with(kFilePrefix)) return std::make_shared<FileRequest>(url);
    return std::make_shared<CurlRequest>(url, nullptr);
}

std::shared_ptr<WebRequest> WebRequest::Post(const std::string& url, const WebForm& form) {
    return std::make_shared<CurlRequest>(url, &form);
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
    if (activeCount > 0 || !multiHandle) return false;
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
