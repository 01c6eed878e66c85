#pragma once
// An HTTP/1.1 listener on the loopback interface that reads its connections
// concurrently and hands complete requests to one handler, one at a time, in
// the order they became complete; one request per connection. It guards
// itself against clients that send slowly or too much: each connection's
// request line and headers must arrive within a deadline and within size
// limits, a slow connection holds only itself, and bodies are never read.
// Every member is safe on any thread unless it says otherwise.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

struct HttpRequest {
    std::string method;
    std::string rawUrl;  // path and query exactly as sent
    std::vector<std::pair<std::string, std::string>> headers;

    // The value of the first header called `name` (compared without case), or nothing.
    std::optional<std::string> Header(std::string_view name) const {
        auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
        for (const auto& [key, value] : headers) {
            if (key.size() != name.size()) continue;
            bool same = true;
            for (std::size_t i = 0; same && i < key.size(); ++i)
                same = lower(key[i]) == lower(name[i]);
            if (same) return value;
        }
        return std::nullopt;
    }
};

struct HttpResponse {
    int status = 200;
    std::string body;
    std::string contentType = "text/plain; charset=utf-8";
};

struct HttpListenerLimits {
    std::size_t maxRequestLineBytes = 8192;  // longer: 414, headers not read
    std::size_t maxHeadBytes = 16384;        // request line and headers; more: 431
    double headDeadlineSecs = 2;             // from accept to the end of the headers; later: 408
    double writeTimeoutSecs = 2;             // a reply the client does not take in time is dropped
    // Connections open at once; one more closes the oldest.
    std::size_t maxConnections = 256;
};

class HttpListener {
public:
    using Handler = std::function<void(const HttpRequest&, HttpResponse&)>;

    virtual ~HttpListener() = default;

    // Binds 127.0.0.1:`port` (0: a free port) and starts listening. Returns ""
    // or the reason, with the system's message ("address already in use").
    virtual std::string Bind(int port) = 0;
    // The bound port; 0 before a successful Bind.
    virtual int Port() const = 0;
    // Serves requests on the calling thread until Stop: `handler` runs on it
    // for each well-formed request, one at a time, in the order the requests
    // became complete, while other connections are still being read. Limits
    // and deadlines are answered without calling it. Returns at once when
    // nothing is bound.
    virtual void Serve(const Handler& handler) = 0;
    // Makes Serve return soon (a request being answered is cut short) and
    // closes the listening socket.
    virtual void Stop() = 0;

    // Connections taken from the system so far, whether answered or not.
    virtual std::uint64_t ConnectionsAccepted() const = 0;
};

// The listener over the platform's HTTP library.
std::unique_ptr<HttpListener> MakeHttpListener(const HttpListenerLimits& limits = {});

}  // namespace platform
