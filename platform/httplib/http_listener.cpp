// The loopback HTTP listener over cpp-httplib. The accept loop and the
// reading of each request's head are ours: one thread polls every
// connection, so a slow client holds only its own connection, and each
// connection's deadline and size limits hold from its first byte.
// cpp-httplib parses a complete head and writes the reply into a buffer that
// the loop then sends. One request per connection: the socket is closed
// after the reply, so no client keeps a connection waiting for its next one.

#include <arpa/inet.h>
#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <system_error>

#include "platform/http_listener.h"
#include "platform/log.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kBacklog = 128;             // connections the system holds until we accept them
constexpr double kLingerSecs = 1;         // draining what a refused client still sends
constexpr std::size_t kReadChunk = 4096;  // bytes per recv while reading a head
constexpr int kAcceptsPerPass = 64;       // so the connections already open get their turn

// Takes the code as an argument so that a caller can save errno before another call overwrites it.
std::string systemError(int err) {
    return std::system_category().message(err);
}

Clock::time_point deadlineIn(double secs) {
    return Clock::now() +
           std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(secs));
}

std::string endpointIp(const sockaddr_in& a) {
    // Zero-filled, so a failed conversion yields an empty string.
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
    return text;
}

// One complete head as cpp-httplib reads it (bodies are never read), and
// the reply it writes, kept for the loop to send.
class HeadStream : public httplib::Stream {
public:
    HeadStream(int socketFd, std::string_view head, std::string& reply)
        : fd(socketFd), text(head), out(reply) {}

    bool is_readable() const override { return offset < text.size(); }
    bool is_writable() const override { return true; }
    ssize_t read(char* ptr, size_t size) override {
        size_t n = std::min(size, text.size() - offset);
        std::copy_n(text.data() + offset, n, ptr);
        offset += n;
        return static_cast<ssize_t>(n);
    }
    ssize_t write(const char* ptr, size_t size) override {
        out.append(ptr, size);
        return static_cast<ssize_t>(size);
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        address(::getpeername, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        address(::getsockname, ip, port);
    }
    socket_t socket() const override { return fd; }

private:
    // Shared by both endpoint getters, since getpeername and getsockname take the same arguments.
    // On failure ip and port stay as the caller set them.
    template <typename Query> void address(Query query, std::string& ip, int& port) const {
        sockaddr_in a{};
        socklen_t len = sizeof a;
        if (query(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return;
        ip = endpointIp(a);
        port = ntohs(a.sin_port);
    }

    int fd;
    std::string_view text;
    size_t offset = 0;
    std::string& out;
};

// cpp-httplib's request parsing and reply writing, driven by our streams.
class Parser : public httplib::Server {
public:
    // process_request is protected in httplib::Server, hence the subclass. Passing true asks for
    // the connection to be closed after this reply.
    void Process(httplib::Stream& stream) {
        bool closed = true;
        process_request(stream, true, closed, nullptr);
    }
};

// cpp-httplib adds these entries to the request's headers itself. They are filtered out so that
// the handler does not take them for headers the client sent.
bool isPseudoHeader(const std::string& name) {
    return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
           name == "LOCAL_PORT";
}

const char* reasonPhrase(int status) {
    switch (status) {
    case 408:
        return "Request Timeout";
    case 414:
        return "URI Too Long";
    case 431:
        return "Request Header Fields Too Large";
    default:
        return "Error";
    }
}

std::string refusal(int status) {
    std::string body = std::to_string(status) + " - " + reasonPhrase(status);
    return "HTTP/1.1 " + std::to_string(status) + " " + reasonPhrase(status) +
           "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

enum class Head { Incomplete, Complete, LineTooLong, TooLarge };

// How far a connection's bytes hold a request head, looked at one chunk at
// a time: each call reads only what arrived since the last.
struct HeadScan {
    std::size_t scanned = 0;                  // bytes looked at, without finding the end
    std::size_t lineEnd = std::string::npos;  // the request line's "\n"
};

// `headEnd` is set when the head is complete.
Head headState(const std::string& buffer, HeadScan& scan, const HttpListenerLimits& limits,
               std::size_t& headEnd) {
    if (scan.lineEnd == std::string::npos) scan.lineEnd = buffer.find('\n', scan.scanned);
    std::size_t lineBytes = scan.lineEnd == std::string::npos ? buffer.size() : scan.lineEnd;
    if (lineBytes > limits.maxRequestLineBytes + 1) return Head::LineTooLong;
    if (scan.lineEnd != std::string::npos) {
        // The head ends at the first empty line (CRLF or bare LF line breaks);
        // one may begin in the last two bytes looked at before.
        std::size_t from = std::max(scan.lineEnd, scan.scanned < 2 ? 0 : scan.scanned - 2);
        std::size_t crlf = buffer.find("\n\r\n", from);
        std::size_t lf = buffer.find("\n\n", from);
        std::size_t end = std::min(crlf == std::string::npos ? crlf : crlf + 3,
                                   lf == std::string::npos ? lf : lf + 2);
        if (end != std::string::npos && end <= limits.maxHeadBytes) {
            headEnd = end;
            return Head::Complete;
        }
    }
    scan.scanned = buffer.size();
    return buffer.size() > limits.maxHeadBytes ? Head::TooLarge : Head::Incomplete;
}

// What happens to a connection once its reply is sent.
enum class AfterReply {
    Close,              // at once, whatever the client still sends
    CloseUnlessUnread,  // at once, unless the client sent more than we read
    Linger,             // drain what the client still sends, then close
};

// One accepted connection and where it is in its short life.
struct Connection {
    enum class Phase { Reading, Writing, Lingering, Done };
    int fd = -1;
    Phase phase = Phase::Reading;
    Clock::time_point deadline;
    HeadScan scan;         // Reading
    std::string buffer;    // Reading: the head so far; Writing: the reply
    std::size_t sent = 0;  // Writing: bytes of the reply already sent
    AfterReply then = AfterReply::CloseUnlessUnread;
};

class HttplibListener : public HttpListener {
public:
    explicit HttplibListener(const HttpListenerLimits& l) : limits(l) {
        // This hook runs before cpp-httplib looks for a route or reads a body. Returning Handled
        // ends the processing there, so every request that parses reaches answer whatever its
        // method or path.
        parser.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
            answer(req, res);
            return httplib::Server::HandlerResponse::Handled;
        });
        // The pipe wakes a blocked poll. If it cannot be made, both ends stay -1, and poll ignores
        // negative descriptors.
        if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) wake[0] = wake[1] = -1;
    }
    ~HttplibListener() override {
        if (listenFd >= 0) ::close(listenFd);
        for (int fd : wake)
            if (fd >= 0) ::close(fd);
    }

    std::string Bind(int port) override;
    int Port() const override { return boundPort; }
    void Serve(const Handler& handler) override;
    // The flag is set before the byte is written, so a loop woken by the pipe also finds the flag
    // set. The byte is never read: the pipe stays readable and ends each later poll too. A full
    // pipe does no harm, as one byte is enough.
    void Stop() override {
        stopping = true;
        if (wake[1] >= 0) (void)!::write(wake[1], "x", 1);
    }
    std::uint64_t ConnectionsAccepted() const override { return accepted; }

private:
    void acceptPending();
    void onEvent(Connection& c, short revents, Clock::time_point now);
    void read(Connection& c);
    void respond(Connection& c, std::size_t headEnd);
    void reply(Connection& c, std::string text, AfterReply then);
    void write(Connection& c);
    void linger(Connection& c);
    void finish(Connection& c);
    void answer(const httplib::Request& req, httplib::Response& res);

    HttpListenerLimits limits;
    Parser parser;
    const Handler* current = nullptr;     // set while Serve runs, on its thread only
    std::vector<Connection> connections;  // Serve's thread only, in the order accepted
    int listenFd = -1;
    int boundPort = 0;
    int wake[2] = {-1, -1};
    std::atomic<bool> stopping{false};
    std::atomic<std::uint64_t> accepted{0};
};

std::string HttplibListener::Bind(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return "could not make a socket: " + systemError(errno);
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string where = "127.0.0.1:" + std::to_string(port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, kBacklog) != 0) {
        int err = errno;
        ::close(fd);
        return "could not listen on " + where + ": " + systemError(err);
    }
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    listenFd = fd;
    boundPort = ntohs(a.sin_port);
    return "";
}

void HttplibListener::Serve(const Handler& handler) {
    if (listenFd < 0) return;
    current = &handler;
    std::vector<pollfd> fds;
    while (!stopping) {
        fds.assign({{listenFd, POLLIN, 0}, {wake[0], POLLIN, 0}});
        Clock::time_point next = Clock::time_point::max();
        for (const Connection& c : connections) {
            fds.push_back(
                {c.fd, short(c.phase == Connection::Phase::Writing ? POLLOUT : POLLIN), 0});
            next = std::min(next, c.deadline);
        }
        int timeoutMs = -1;
        if (next != Clock::time_point::max()) {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now());
            timeoutMs = static_cast<int>(std::max<long long>(0, left.count()));
        }
        if (::poll(fds.data(), fds.size(), timeoutMs) < 0) {
            if (errno == EINTR) continue;
            Log("HttpListener: poll failed: " + systemError(errno));
            break;
        }
        if (fds[1].revents || stopping) break;
        // In the order accepted, so requests complete in the same pass are
        // handled oldest connection first.
        auto now = Clock::now();
        for (std::size_t i = 0; i < connections.size(); ++i)
            onEvent(connections[i], fds[i + 2].revents, now);
        std::erase_if(connections,
                      [](const Connection& c) { return c.phase == Connection::Phase::Done; });
        if (fds[0].revents) acceptPending();
    }
    for (Connection& c : connections)
        ::close(c.fd);
    connections.clear();
    current = nullptr;
    ::close(listenFd);
    listenFd = -1;
}

void HttplibListener::acceptPending() {
    for (int i = 0; i < kAcceptsPerPass; ++i) {
        int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) return;  // none left, the client gave up already, or no descriptors for now
        ++accepted;
        // At the limit the oldest connection makes room: whoever holds many
        // connections open loses their own first.
        if (connections.size() >= std::max<std::size_t>(1, limits.maxConnections)) {
            ::close(connections.front().fd);
            connections.erase(connections.begin());
        }
        Connection c;
        c.fd = fd;
        c.deadline = deadlineIn(limits.headDeadlineSecs);
        connections.push_back(std::move(c));
    }
}

void HttplibListener::onEvent(Connection& c, short revents, Clock::time_point now) {
    using Phase = Connection::Phase;
    if (revents) {
        if (c.phase == Phase::Reading)
            read(c);
        else if (c.phase == Phase::Writing)
            write(c);
        else if (c.phase == Phase::Lingering)
            linger(c);
    }
    if (c.phase == Phase::Done || now < c.deadline) return;
    if (c.phase == Phase::Reading && !c.buffer.empty()) {
        reply(c, refusal(408), AfterReply::Close);  // a client this slow gets no more time
        return;
    }
    finish(c);  // silent since it connected, or its reply or drain took too long
}

void HttplibListener::read(Connection& c) {
    char chunk[kReadChunk];
    for (;;) {
        ssize_t n = ::recv(c.fd, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (n <= 0) return finish(c);
        c.buffer.append(chunk, static_cast<std::size_t>(n));
        std::size_t headEnd = 0;
        switch (headState(c.buffer, c.scan, limits, headEnd)) {
        case Head::Incomplete:
            continue;
        case Head::Complete:
            return respond(c, headEnd);
        case Head::LineTooLong:
            return reply(c, refusal(414), AfterReply::Linger);
        case Head::TooLarge:
            return reply(c, refusal(431), AfterReply::Linger);
        }
    }
}

void HttplibListener::respond(Connection& c, std::size_t headEnd) {
    bool unreadInput = c.buffer.size() > headEnd;
    std::string text;
    HeadStream stream(c.fd, std::string_view(c.buffer).substr(0, headEnd), text);
    parser.Process(stream);
    reply(c, std::move(text), unreadInput ? AfterReply::Linger : AfterReply::CloseUnlessUnread);
}

void HttplibListener::reply(Connection& c, std::string text, AfterReply then) {
    c.phase = Connection::Phase::Writing;
    c.buffer = std::move(text);
    c.sent = 0;
    c.then = then;
    c.deadline = deadlineIn(limits.writeTimeoutSecs);
    write(c);  // a short reply usually fits the socket's buffer at once
}

void HttplibListener::write(Connection& c) {
    while (c.sent < c.buffer.size()) {
        ssize_t n = ::send(c.fd, c.buffer.data() + c.sent, c.buffer.size() - c.sent,
                           MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            c.sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        return finish(c);
    }
    int pending = 0;
    bool unread =
        c.then == AfterReply::Linger || (c.then == AfterReply::CloseUnlessUnread &&
                                         (::ioctl(c.fd, FIONREAD, &pending) != 0 || pending > 0));
    if (!unread) return finish(c);
    // Input we did not read: closing now would reset the connection and
    // could destroy the reply before the client reads it.
    ::shutdown(c.fd, SHUT_WR);
    c.phase = Connection::Phase::Lingering;
    c.deadline = deadlineIn(kLingerSecs);
    c.buffer.clear();
    linger(c);
}

void HttplibListener::linger(Connection& c) {
    char sink[kReadChunk];
    for (;;) {
        ssize_t n = ::recv(c.fd, sink, sizeof sink, 0);
        if (n > 0) continue;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        return finish(c);
    }
}

void HttplibListener::finish(Connection& c) {
    ::close(c.fd);
    c.fd = -1;
    c.phase = Connection::Phase::Done;
}

// Called by the parser, on the thread running Serve, to translate between the library's types and
// ours.
void HttplibListener::answer(const httplib::Request& req, httplib::Response& res) {
    HttpRequest request;
    request.method = req.method;
    request.rawUrl = req.target;
    for (const auto& [name, value] : req.headers)
        if (!isPseudoHeader(name)) request.headers.emplace_back(name, value);
    HttpResponse response;
    try {
        if (current) (*current)(request, response);
    } catch (const std::exception& e) {
        Log(std::string("HttpListener: the handler failed: ") + e.what());
        // Replaces whatever the handler had filled in before it threw, so no half-built reply goes
        // out.
        response = {500, "500 - Internal error"};
    }
    res.status = response.status;
    res.set_content(response.body, response.contentType.c_str());
}

}  // namespace

// The limits are copied. Nothing is bound until Bind is called.
std::unique_ptr<HttpListener> MakeHttpListener(const HttpListenerLimits& limits) {
    return std::make_unique<HttplibListener>(limits);
}

}  // namespace platform
