// platform/web_socket.h on Boost.Beast: one io_context and thread per
// socket, asynchronous operations on it, OpenSSL for wss.

#include "platform/web_socket.h"

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <chrono>
#include <deque>
#include <exception>
#include <optional>
#include <sstream>
#include <thread>

#include "platform/beast/web_socket_url.h"

namespace platform {
namespace {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

// Upper bound on what one read adds to the buffer, so a long message arrives in several onRead()
// calls and its size is checked after each.
constexpr std::size_t kReadChunkBytes = 64 * 1024;

// Stream formatting keeps the text short: 30.0 gives "30" and 2.5 gives "2.5".
std::string secondsText(double secs) {
    std::ostringstream text;
    text << secs;
    return text.str();
}

// What the socket and its session share; touched on the I/O thread except
// `state`.
struct Shared {
    WebSocketHandlers handlers;
    WebSocketOptions options;
    // Atomic because State() reads it from the caller's thread while the I/O thread moves it on.
    std::atomic<WebSocketState> state{WebSocketState::Connecting};
    // Set by the first closed() call. A failed close and the failed read beside it can both get
    // there, and the later one must stay silent.
    bool closeReported = false;

    // Calls a handler; nothing it throws leaves the I/O thread.
    template <class F> void guarded(F&& f) {
        try {
            f();
        } catch (const std::exception& e) {
            // An exception from a handler becomes an onError text and the connection carries on.
            // Left to escape, it would unwind out of the io_context's run().
            report(std::string("a socket handler failed: ") + e.what());
        } catch (...) {
            report("a socket handler failed");
        }
    }
    void report(const std::string& what) {
        // Empty text means there is nothing to report, which lets closed() be called with "" for
        // an orderly end. What onError itself throws is swallowed, as there is no handler left to
        // tell.
        if (!what.empty() && handlers.onError) try {
                handlers.onError(what);
            } catch (...) {
            }
    }
    // The one close report of this socket.
    void closed(const std::string& error, std::uint16_t code, const std::string& reason) {
        if (closeReported) return;
        closeReported = true;
        report(error);
        if (handlers.onClose) guarded([&] { handlers.onClose(code, reason); });
        state = WebSocketState::Closed;  // last, so a Closed socket's handlers have all run
    }
};

// Hides the stream type, so the socket can hold a plain or a TLS session through one pointer. The
// calls are made on the I/O thread, which is why sessions need no locks.
class SessionBase {
public:
    virtual ~SessionBase() = default;
    virtual void start() = 0;
    virtual void send(std::string text) = 0;
    virtual void close() = 0;
};

// One connection attempt and the connection that follows: resolve, connect, TLS handshake if any,
// web-socket handshake, then a read loop beside a write queue. Each pending operation's handler
// holds a shared_ptr to the session, so it stays alive until the last of them has finished or been
// destroyed.
template <class Ws>
class Session : public SessionBase, public std::enable_shared_from_this<Session<Ws>> {
    static constexpr bool kTls = !std::is_same_v<Ws, websocket::stream<beast::tcp_stream>>;

public:
    // `args` are what the stream's constructor takes after the io_context: the TLS context for a
    // TLS stream, nothing for a plain one.
    template <class... Args>
    Session(asio::io_context& ioc, Shared& s, WebSocketUrl u, Args&... args)
        : shared(s), url(std::move(u)), resolver(ioc), deadline(ioc), ws(ioc, args...) {}

    void start() override {
        auto self = this->shared_from_this();
        // One deadline spans all steps up to the open web socket, rather than a new allowance for
        // each step.
        deadline.expires_after(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(shared.options.handshakeTimeoutSecs)));
        deadline.async_wait([self](error_code ec) {
            // A cancelled wait arrives with an error. The state check covers a timer that had
            // already expired, its handler queued, when the handshake completed.
            if (ec || self->shared.state != WebSocketState::Connecting) return;
            // Set before the socket closes, so that fail() gives the timeout as the cause instead
            // of the error that closing causes in the pending operation.
            self->timedOut = true;
            beast::get_lowest_layer(self->ws).socket().close(ec);
        });
        resolver.async_resolve(url.host, url.port,
                               [self](error_code ec, tcp::resolver::results_type results) {
                                   self->onResolve(ec, results);
                               });
    }

    void send(std::string text) override {
        if (shared.state != WebSocketState::Open) return;
        writes.push_back(std::move(text));
        // The front entry stays queued while it is being written, so a size of 1 means no write is
        // running. With three quick sends, the first starts writing, the other two only queue, and
        // each completion starts the next.
        if (writes.size() == 1) writeNext();
    }

    void close() override {
        auto self = this->shared_from_this();
        if (shared.state == WebSocketState::Open) {
            // Leaving Open first makes send() drop new texts and stops the write chain after the
            // message in flight; texts still queued are not sent.
            shared.state = WebSocketState::Closing;
            ws.async_close(websocket::close_code::normal, [self](error_code ec) {
                // Success reports nothing here: the read still outstanding completes as well, and
                // onRead() makes the close report.
                if (ec) self->fail("closing failed", ec);
            });
        } else if (shared.state == WebSocketState::Connecting) {
            // Marks the coming failure as asked for, so fail() passes an empty error and the owner
            // gets onClose without onError.
            abandoned = true;
            error_code ignored;
            resolver.cancel();
            beast::get_lowest_layer(ws).socket().close(ignored);
        }
    }

private:
    void fail(const std::string& what, error_code ec) {
        deadline.cancel();
        std::string why = timedOut ? "timed out after " +
                                         std::to_string(shared.options.handshakeTimeoutSecs) + " s"
                                   : ec.message();
        shared.closed(abandoned ? "" : what + ": " + why, kCloseAbnormal, "");
    }

    void onResolve(error_code ec, const tcp::resolver::results_type& results) {
        if (ec) return fail("could not resolve " + url.host, ec);
        auto self = this->shared_from_this();
        beast::get_lowest_layer(ws).async_connect(
            results, [self](error_code e, const tcp::endpoint&) { self->onConnect(e); });
    }

    void onConnect(error_code ec) {
        if (ec) return fail("could not connect to " + url.host + ":" + url.port, ec);
        if constexpr (kTls) {
            auto& stream = ws.next_layer();
            // Names the host in the TLS hello, so a server with several certificates can pick the
            // matching one.
            if (!SSL_set_tlsext_host_name(stream.native_handle(), url.host.c_str()))
                return fail("could not set the TLS server name",
                            error_code(static_cast<int>(::ERR_get_error()),
                                       asio::error::get_ssl_category()));
            // Both settings must precede the handshake: the first demands a certificate chain that
            // leads to a trusted root, the second that the certificate is issued for this host.
            stream.set_verify_mode(ssl::verify_peer);
            stream.set_verify_callback(ssl::host_name_verification(url.host));
            auto self = this->shared_from_this();
            stream.async_handshake(ssl::stream_base::client, [self](error_code e) {
                if (e) return self->fail("TLS handshake with " + self->url.host + " failed", e);
                self->handshake();
            });
        } else {
            handshake();
        }
    }

    void handshake() {
        ws.read_message_max(0);  // long messages are discarded chunk by chunk instead
        ws.set_option(websocket::stream_base::decorator([](websocket::request_type& req) {
            req.set(beast::http::field::user_agent, "quorvane");
        }));
        auto self = this->shared_from_this();
        ws.async_handshake(url.hostHeader, url.target, [self](error_code ec) {
            if (ec)
                return self->fail("web-socket handshake with " + self->url.host + " failed", ec);
            self->deadline.cancel();
            self->keepAlive();
            // Open is set before onOpen runs, so the handler sees that state, and reading starts
            // only afterwards, so onOpen comes before the first onMessage.
            self->shared.state = WebSocketState::Open;
            if (self->shared.handlers.onOpen) self->shared.guarded(self->shared.handlers.onOpen);
            self->readNext();
        });
    }

    // Beast's own idle timer: pings at half the idle time, and the read
    // fails with a timeout when neither a pong nor anything else came back.
    void keepAlive() {
        websocket::stream_base::timeout t;
        t.handshake_timeout = websocket::stream_base::none();  // our deadline covered it
        double idle = shared.options.idleTimeoutSecs;
        // Zero or a negative idle time turns the timer off, and with it the pings that depend on
        // it.
        t.idle_timeout = idle > 0 ? std::chrono::duration_cast<websocket::stream_base::duration>(
                                        std::chrono::duration<double>(idle))
                                  : websocket::stream_base::none();
        t.keep_alive_pings = true;
        ws.set_option(t);
    }

    void readNext() {
        auto self = this->shared_from_this();
        ws.async_read_some(buffer, kReadChunkBytes,
                           [self](error_code ec, std::size_t n) { self->onRead(ec, n); });
    }

    void onRead(error_code ec, std::size_t n) {
        // The peer's close frame is an orderly end: its code and reason are passed on, with no
        // error text.
        if (ec == websocket::error::closed)
            return shared.closed("", ws.reason().code, std::string(ws.reason().reason.c_str()));
        if (ec == beast::error::timeout)
            return fail("connection to " + url.host + " lost: nothing arrived for " +
                            secondsText(shared.options.idleTimeoutSecs) + " s",
                        ec);
        if (ec) return fail("connection to " + url.host + " lost", ec);
        messageBytes += n;
        // With a limit of 100000, a first chunk of 65536 bytes is kept; a second full one makes
        // 131072 and the buffer is emptied, as it is for each later chunk. Memory thus stays
        // within the limit plus one chunk, while the count goes on for the report. A message of
        // exactly the limit is delivered.
        if (messageBytes > shared.options.maxMessageBytes) buffer.consume(buffer.size());
        if (ws.is_message_done()) {
            if (messageBytes > shared.options.maxMessageBytes) {
                shared.report("discarded a message of " + std::to_string(messageBytes) +
                              " bytes, over the limit of " +
                              std::to_string(shared.options.maxMessageBytes));
            } else if (shared.handlers.onMessage) {
                std::string data = beast::buffers_to_string(buffer.data());
                bool text = ws.got_text();
                shared.guarded([&] { shared.handlers.onMessage(std::move(data), text); });
            }
            // The buffer and the count start afresh for the next message, whether this one was
            // delivered or discarded.
            buffer.consume(buffer.size());
            messageBytes = 0;
        }
        readNext();
    }

    void writeNext() {
        auto self = this->shared_from_this();
        ws.text(true);
        ws.async_write(asio::buffer(writes.front()), [self](error_code ec, std::size_t) {
            if (ec) {
                // A failed write drops the queue and is reported, but does not close the socket;
                // that is left to the read loop.
                self->writes.clear();
                self->shared.report("writing to " + self->url.host + " failed: " + ec.message());
                return;
            }
            self->writes.pop_front();
            if (!self->writes.empty() && self->shared.state == WebSocketState::Open)
                self->writeNext();
        });
    }

    Shared& shared;
    WebSocketUrl url;
    tcp::resolver resolver;
    asio::steady_timer deadline;
    Ws ws;
    beast::flat_buffer buffer;
    std::size_t messageBytes = 0;
    std::deque<std::string> writes;
    bool timedOut = false;
    bool abandoned = false;
};

using PlainStream = websocket::stream<beast::tcp_stream>;
using TlsStream = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

// Owns the I/O thread and posts each request to it, so the session is only touched there until
// that thread has been joined. Destroy it from another thread, not from a handler: the destructor
// joins the I/O thread, which cannot join itself.
class BeastWebSocket final : public WebSocket {
public:
    BeastWebSocket(const std::string& u, WebSocketHandlers handlers, WebSocketOptions options)
        : work(asio::make_work_guard(ioc)) {
        shared.handlers = std::move(handlers);
        shared.options = std::move(options);
        // A bad URL is only remembered here; begin() reports it through the handlers after
        // Connect().
        urlOk = ParseWebSocketUrl(u, url, urlError);
    }

    ~BeastWebSocket() override {
        work.reset();
        // Abandons pending operations without running their handlers, so destroying an open socket
        // brings no onClose.
        ioc.stop();
        if (thread.joinable()) thread.join();
        session.reset();
    }

    void Connect() override {
        // Later calls do nothing, so a socket has one thread and one connection attempt in its
        // life.
        if (connectCalled.exchange(true)) return;
        thread = std::thread([this] { run(); });
    }

    WebSocketState State() const override { return shared.state; }

    void Send(std::string text) override {
        // A text that arrives before the session is open is dropped, not kept for later.
        asio::post(ioc, [this, t = std::move(text)]() mutable {
            if (session) session->send(std::move(t));
        });
    }

    void Close() override {
        asio::post(ioc, [this] {
            if (session)
                session->close();
            else
                shared.closed("", kCloseAbnormal, "");
        });
    }

private:
    void run() {
        // Posted rather than called, so that an exception in begin() is caught by the loop below.
        asio::post(ioc, [this] { begin(); });
        for (;;) {
            try {
                ioc.run();
                return;
            } catch (const std::exception& e) {
                // After an exception run() may simply be called again. The loop does so to keep
                // serving posted work until the destructor stops it.
                shared.closed(std::string("socket failed: ") + e.what(), kCloseAbnormal, "");
            }
        }
    }

    void begin() {
        if (!urlOk) return shared.closed("bad socket URL: " + urlError, kCloseAbnormal, "");
        if (url.tls) {
            tls.emplace(ssl::context::tls_client);
            error_code ec;
            tls->set_default_verify_paths(ec);
            if (!shared.options.extraRootsPem.empty())
                tls->add_certificate_authority(asio::buffer(shared.options.extraRootsPem), ec);
            if (ec)
                return shared.closed("bad trusted certificates: " + ec.message(), kCloseAbnormal,
                                     "");
            session = std::make_shared<Session<TlsStream>>(ioc, shared, url, *tls);
        } else {
            session = std::make_shared<Session<PlainStream>>(ioc, shared, url);
        }
        session->start();
    }

    // Declaration order matters: members are destroyed in reverse, and handlers still held by
    // `ioc` keep the session alive until `ioc` goes. `shared` and `tls`, which the session refers
    // to, must therefore stand before it.
    Shared shared;
    WebSocketUrl url;
    bool urlOk = false;
    std::string urlError;
    std::optional<ssl::context> tls;  // outlives the streams made from it
    asio::io_context ioc;
    asio::executor_work_guard<asio::io_context::executor_type> work;
    std::shared_ptr<SessionBase> session;
    std::atomic<bool> connectCalled{false};
    std::thread thread;
};
}  // namespace

// Does no network work and does not return null for a bad URL; nothing happens until Connect().
std::unique_ptr<WebSocket> CreateWebSocket(const std::string& url, WebSocketHandlers handlers,
                                           WebSocketOptions options) {
    return std::make_unique<BeastWebSocket>(url, std::move(handlers), std::move(options));
}

}  // namespace platform
