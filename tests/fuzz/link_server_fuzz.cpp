// Requests to the link server from another program: the input is sent as
// it is on a fresh connection to the running server, which is then
// half-closed. Every request gets an HTTP reply; one answered "Ok" hands
// over exactly its own path, which is then carried out on the library.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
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

// Sends `request`, half-closes, and reads the reply until the server closes.
std::string exchange(int port, std::string_view request) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) std::abort();
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) std::abort();
    // The server may answer and close before it has read everything.
    for (std::size_t sent = 0; sent < request.size();) {
        ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    ::shutdown(fd, SHUT_WR);
    std::string reply;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, kReplyWaitMs) <= 0) fuzzsupport::Broken("the server answers in time");
        char chunk[4096];
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) break;
        reply.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return reply;
}

// The target of the request line ("GET /moods/x/play/ HTTP/1.1"): the line
// ends at the first LF (a CR before it is dropped); the target runs from the
// first space to the next, without a fragment ("#...").
std::string target(std::string_view request) {
    std::string_view line = request.substr(0, request.find('\n'));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::size_t from = line.find(' ');
    if (from == std::string_view::npos) return {};
    std::size_t to = line.find(' ', from + 1);
    std::string_view t = line.substr(from + 1, to == std::string_view::npos ? to : to - from - 1);
    return std::string(t.substr(0, t.find('#')));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Rig rig;
    std::string_view request = fuzzsupport::AsText(data, size);
    std::string reply = exchange(rig.server.Port(), request);
    bool ok = reply.rfind("HTTP/1.1 200", 0) == 0;
    if (!reply.empty() && reply.rfind("HTTP/1.1 ", 0) != 0)
        fuzzsupport::Broken("a reply is HTTP/1.1");
    std::deque<std::string> links = rig.take(ok ? 1 : 0, ok ? kReplyWaitMs : 0);
    if (ok && (links.size() != 1 || links.front() != target(request)))
        fuzzsupport::Broken("an answered link hands over its own path once");
    if (!ok && !links.empty()) fuzzsupport::Broken("a refused request hands over nothing");
    for (const std::string& link : links)
        rig.library.CarryOut(link);
    return 0;
}
