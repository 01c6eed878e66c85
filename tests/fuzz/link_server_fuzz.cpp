// Requests to the link server from another program: the input is sent as
// it is on a fresh connection to the running server, which is then
// half-closed. Every request gets an HTTP reply; one answered "Ok" hands
// over exactly its own path, which is then carried out on the library.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include "remote/uri_server.h"
#include "tests/fuzz/link_support.h"

namespace {

constexpr int kReplyWaitMs = 10000;

struct Rig {
    Rig()
        : server([this](const std::string& link) {
              std::scoped_lock lock(mutex);
              links.push_back(link);
              arrived.notify_all();
          }) {
        server.Prefix = "http://localhost:0/";
        server.Start();
        if (!server.Running()) std::abort();
    }
    ~Rig() { server.OnDisable(); }

    // The links handed over so far, waiting up to `ms` for at least `count`.
    std::deque<std::string> take(std::size_t count, int ms) {
        std::unique_lock lock(mutex);
        arrived.wait_for(lock, std::chrono::milliseconds(ms),
                         [&] { return links.size() >= count; });
        return std::exchange(links, {});
    }

    fuzzsupport::LinkLibrary library;
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<std::string> links;
    URIServer server;
};

// Connects `fd` to 127.0.0.1:`port`. A signal (the fuzzer's own timer)
// may interrupt connect; the connection then goes on and is waited for.
bool connectTo(int fd, int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return true;
    if (errno != EINTR) return false;
    pollfd p{fd, POLLOUT, 0};
    while (::poll(&p, 1, kReplyWaitMs) < 0)
        if (errno != EINTR) return false;
    int error = 0;
    socklen_t len = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0) return false;
    errno = error;
    return error == 0;
}

// Sends `request`, half-closes, and reads the reply until the server
// closes; nothing when no reply came in time.
std::optional<std::string> exchange(int port, std::string_view request) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) std::abort();
    // The server closes first, so each connection leaves a minute of
    // TIME_WAIT behind; thousands a second would soon come back to port
    // pairs still waiting. Sources spread over 127.0.0.0/8 keep every pair
    // fresh.
    static std::uint32_t serial = 0;
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(INADDR_LOOPBACK + 1 + serial++ % (1u << 22));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) std::abort();
    if (!connectTo(fd, port))
        fuzzsupport::Broken(
            ("the server takes a connection: " + std::string(std::strerror(errno))).c_str());
    // The server may answer and close before it has read everything.
    for (std::size_t sent = 0; sent < request.size();) {
        ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    ::shutdown(fd, SHUT_WR);
    std::string reply;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReplyWaitMs);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        int ready = left.count() > 0 ? ::poll(&p, 1, static_cast<int>(left.count())) : 0;
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) {
            ::close(fd);
            return std::nullopt;
        }
        char chunk[4096];
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        reply.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return reply;
}

// The request line: up to the first LF, without a CR before it.
std::string_view requestLine(std::string_view request) {
    std::string_view line = request.substr(0, request.find('\n'));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Rig rig;
    std::string_view request = fuzzsupport::AsText(data, size);
    std::optional<std::string> answer = exchange(rig.server.Port(), request);
    if (!answer) fuzzsupport::Broken("the server answers in time");
    const std::string& reply = *answer;
    bool ok = reply.rfind("HTTP/1.1 200", 0) == 0;
    if (!reply.empty() && reply.rfind("HTTP/1.1 ", 0) != 0)
        fuzzsupport::Broken("a reply is HTTP/1.1");
    std::deque<std::string> links = rig.take(ok ? 1 : 0, ok ? kReplyWaitMs : 0);
    // The path as the request line has it (the HTTP library reads that line
    // its own way: runs of spaces, a fragment).
    if (ok && (links.size() != 1 || links.front().empty() ||
               requestLine(request).find(links.front()) == std::string_view::npos))
        fuzzsupport::Broken("an answered link hands over its own path once");
    if (!ok && !links.empty()) fuzzsupport::Broken("a refused request hands over nothing");
    for (const std::string& link : links)
        rig.library.CarryOut(link);
    return 0;
}
