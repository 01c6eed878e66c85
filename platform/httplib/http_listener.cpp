// The loopback HTTP listener over cpp-httplib. The accept loop and the
// reading of each request's head are ours, so that a deadline and size limits
// hold from the first byte; cpp-httplib parses the head and writes the reply.
// The connection's socket is then closed: one request per connection, so no
// client keeps the one worker waiting for its next request.

#include <arpa/inet.h>
#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <system_error>

#include "platform/http_listener.h"
#include "platform/log.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kBacklog = 128;             // pending connections while one is served
constexpr double kLingerSecs = 1;         // draining what a refused client still sends
constexpr std::size_t kReadChunk = 4096;  // bytes per recv while reading a head

// Takes the code as an argument so that a caller can save errno before another call overwrites it.
std::string systemError(int err) {
    return std::system_category().message(err);
}

int msUntil(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

Clock::time_point after(double secs) {
    return Clock::now() +
           std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(secs));
}

// Sends all of `data` before `deadline`; false when the client does not take it.
bool sendAll(int fd, const char* data, std::size_t size, Clock::time_point deadline) {
    while (size > 0) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
        // that could end the process. MSG_DONTWAIT keeps send from blocking, so the waiting
        // happens in poll below, where the deadline applies.
        ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            data += n;
            size -= static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // A full send buffer is no failure: it falls through to wait for room. Other errors end
        // the attempt.
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
        pollfd p{fd, POLLOUT, 0};
        int timeout = msUntil(deadline);
        if (timeout == 0 || ::poll(&p, 1, timeout) <= 0) return false;
    }
    return true;
}

std::string endpointIp(const sockaddr_in& a) {
    // Zero-filled, so a failed conversion yields an empty string.
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
    return text;
}

// One accepted connection as cpp-httplib reads and writes it: the head we
// read is all there is to read (bodies are never read), writes go to the
// socket within the write timeout.
class HeadStream : public httplib::Stream {
public:
    // Borrows the descriptor; the code that creates the stream must close it afterwards.
    HeadStream(int socketFd, std::string head, double writeTimeoutSecs)
        : fd(socketFd), text(std::move(head)), writeSecs(writeTimeoutSecs) {}

    bool is_readable() const override { return offset < text.size(); }
    bool is_writable() const override {
        pollfd p{fd, POLLOUT, 0};
        return ::poll(&p, 1, static_cast<int>(writeSecs * 1000)) > 0;
    }
    // Once the head is used up this returns 0, which the parser takes as end of input. The offset
    // never passes the text's size, so the subtraction cannot wrap.
    ssize_t read(char* ptr, size_t size) override {
        size_t n = std::min(size, text.size() - offset);
        std::copy_n(text.data() + offset, n, ptr);
        offset += n;
        return static_cast<ssize_t>(n);
    }
    // Either the whole block is sent or the call reports -1; a partial count is never returned.
    // The time allowance starts anew with each call.
    ssize_t write(const char* ptr, size_t size) override {
        if (!sendAll(fd, ptr, size, after(writeSecs))) return -1;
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
    std::string text;
    size_t offset = 0;
    double writeSecs;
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
    // How reading a head ended. The last three are answered with 408, 414 and 431; Closed and
    // Stopped close the socket without a reply.
    enum class Head { Complete, Closed, Stopped, TimedOut, LineTooLong, TooLarge };

    void serveConnection(int fd);
    Head readHead(int fd, std::string& buffer, std::size_t& headEnd);
    void refuse(int fd, int status);
    void answer(const httplib::Request& req, httplib::Response& res);
    void lingerClose(int fd);

    HttpListenerLimits limits;
    Parser parser;
    const Handler* current = nullptr;  // set while Serve runs, on its thread only
    int listenFd = -1;
    int boundPort = 0;
    int wake[2] = {-1, -1};
    std::atomic<bool> stopping{false};
    std::atomic<std::uint64_t> accepted{0};
};

std::string HttplibListener::Bind(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return "could not make a socket: " + systemError(errno);
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string where = "127.0.0.1:" + std::to_string(port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, kBacklog) != 0) {
        // Saved first, because close may overwrite errno.
        int err = errno;
        ::close(fd);
        return "could not listen on " + where + ": " + systemError(err);
    }
    // With port 0 the system picks the port, so the real number is read back from the socket.
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    listenFd = fd;
    boundPort = ntohs(a.sin_port);
    return "";
}

void HttplibListener::Serve(const Handler& handler) {
    if (listenFd < 0) return;
    current = &handler;
    while (!stopping) {
        // Waits without a timeout for either a new connection or the wake pipe.
        pollfd p[2] = {{listenFd, POLLIN, 0}, {wake[0], POLLIN, 0}};
        if (::poll(p, 2, -1) < 0) {
            if (errno == EINTR) continue;
            Log("HttpListener: poll failed: " + systemError(errno));
            break;
        }
        if (p[1].revents || stopping) break;
        // Non-blocking, so that a recv after a false wake-up returns EAGAIN instead of hanging
        // past the deadline.
        int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) continue;  // the client gave up already, or no descriptors left for now
        ++accepted;
        serveConnection(fd);
    }
    // The listening socket is closed here, on the serving thread, after the loop has stopped
    // polling it. With listenFd at -1 the destructor will not close it again, and another Serve
    // returns at once.
    current = nullptr;
    ::close(listenFd);
    listenFd = -1;
}

// Owns the descriptor: each path closes it exactly once, directly or through refuse or
// lingerClose.
void HttplibListener::serveConnection(int fd) {
    std::string buffer;
    std::size_t headEnd = 0;
    switch (readHead(fd, buffer, headEnd)) {
    case Head::Complete:
        break;
    case Head::TimedOut:
        refuse(fd, 408);
        return;
    case Head::LineTooLong:
        refuse(fd, 414);
        return;
    case Head::TooLarge:
        refuse(fd, 431);
        return;
    case Head::Closed:
    case Head::Stopped:
        ::close(fd);
        return;
    }
    // Bytes past the head belong to a body. With a 100-byte head in a 130-byte buffer, 30 are cut
    // off here and remembered as unread input.
    bool unreadInput = buffer.size() > headEnd;
    buffer.resize(headEnd);
    HeadStream stream(fd, std::move(buffer), limits.writeTimeoutSecs);
    parser.Process(stream);
    int pending = 0;
    // FIONREAD counts bytes that have arrived but were not received. Only when none are left over
    // in either place is a plain close enough.
    if (!unreadInput && ::ioctl(fd, FIONREAD, &pending) == 0 && pending == 0) {
        ::close(fd);
        return;
    }
    // A body we did not read: closing now would reset the connection and
    // could destroy the reply before the client reads it.
    lingerClose(fd);
}

HttplibListener::Head HttplibListener::readHead(int fd, std::string& buffer, std::size_t& headEnd) {
    auto deadline = after(limits.headDeadlineSecs);
    for (;;) {
        // The whole buffer is checked again after each chunk, so a line break or empty line split
        // across two chunks is still found.
        std::size_t lineEnd = buffer.find('\n');
        std::size_t lineBytes = lineEnd == std::string::npos ? buffer.size() : lineEnd;
        // The extra 1 allows for the CR before the line feed: with a limit of 8192, a line of 8192
        // bytes plus CR passes. The check also covers a line that has not ended yet.
        if (lineBytes > limits.maxRequestLineBytes + 1) return Head::LineTooLong;
        if (lineEnd != std::string::npos) {
            // The head ends at the first empty line (CRLF or bare LF line breaks).
            std::size_t crlf = buffer.find("\n\r\n", lineEnd);
            std::size_t lf = buffer.find("\n\n", lineEnd);
            // npos is the largest size_t, so min picks whichever ending was found, or the earlier
            // of two. For "GET / HTTP/1.1\r\n\r\n" the match starts at 15 and the head ends at 18.
            std::size_t end = std::min(crlf == std::string::npos ? crlf : crlf + 3,
                                       lf == std::string::npos ? lf : lf + 2);
            if (end != std::string::npos && end <= limits.maxHeadBytes) {
                headEnd = end;
                return Head::Complete;
            }
        }
        // Also catches a head that did end, but beyond the limit. Body bytes behind a head within
        // the limit do not count, as that case has returned above.
        if (buffer.size() > limits.maxHeadBytes) return Head::TooLarge;

        pollfd p[2] = {{fd, POLLIN, 0}, {wake[0], POLLIN, 0}};
        int ready = ::poll(p, 2, msUntil(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (p[1].revents || stopping) return Head::Stopped;
        // A client that sent nothing before the deadline is closed without a reply; one that sent
        // part of a head gets 408.
        if (ready <= 0) return buffer.empty() ? Head::Closed : Head::TimedOut;
        char chunk[kReadChunk];
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (n <= 0) return Head::Closed;
        buffer.append(chunk, static_cast<std::size_t>(n));
    }
}

// Writes the reply by hand, because the parser is never given an incomplete or oversized head. For
// 408 the body is "408 - Request Timeout", so Content-Length is 21. Closes the descriptor in every
// case.
void HttplibListener::refuse(int fd, int status) {
    std::string body = std::to_string(status) + " - " + reasonPhrase(status);
    std::string reply = "HTTP/1.1 " + std::to_string(status) + " " + reasonPhrase(status) +
                        "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
                        std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    sendAll(fd, reply.data(), reply.size(), after(limits.writeTimeoutSecs));
    if (status == 408) {
        ::close(fd);  // a client this slow gets no more of our time
        return;
    }
    lingerClose(fd);
}

// Ends the sending side so the client sees the reply is complete, then discards what still
// arrives. It stops when the client closes, on an error, after kLingerSecs or on Stop, so one
// client cannot hold the worker for long.
void HttplibListener::lingerClose(int fd) {
    ::shutdown(fd, SHUT_WR);
    auto deadline = after(kLingerSecs);
    char sink[kReadChunk];
    for (;;) {
        pollfd p[2] = {{fd, POLLIN, 0}, {wake[0], POLLIN, 0}};
        if (::poll(p, 2, msUntil(deadline)) <= 0 || p[1].revents) break;
        ssize_t n = ::recv(fd, sink, sizeof sink, 0);
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) break;
    }
    ::close(fd);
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
