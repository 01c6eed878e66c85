/*
 * Runs a WebSocket server, plain or TLS, on an I/O thread of its own and plays the service's side
 * of the link-up for tests. A new socket is held silent, answered with a 503, or wrapped in a
 * connection that upgrades and then reads message after message. Each message is logged, answered
 * as the chosen LinkupFlow says, and passed to the test's handler. Calls from the test act on the
 * newest connection: a mutex guards the state both threads use, and socket work is posted to the
 * I/O thread. The destructor cancels what is pending and joins that thread.
 */
#include "tests/support/test_controller.h"

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

namespace testsupport {
namespace {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;
using json = nlohmann::json;

// For example, the name "show_pin" with {"a": 1} gives {"message":"show_pin","params":{"a":1}}.
std::string envelope(const std::string& name, const json& params) {
    return json{{"message", name}, {"params", params}}.dump();
}

// Hides whether a connection is plain or TLS, so the server can keep both kinds in one list. send,
// drop and close post their work and may be called from either thread.
class ConnBase {
public:
    virtual ~ConnBase() = default;
    virtual void start() = 0;
    virtual void send(std::string text, bool binary) = 0;
    virtual void drop() = 0;
    virtual void close(std::uint16_t code, std::string reason) = 0;
    virtual void shutdownNow() = 0;  // I/O thread: cancels everything pending
    // True from the finished upgrade until a read fails or the connection is dropped or shut down.
    // Atomic, because the test's thread reads it while the I/O thread changes it.
    std::atomic<bool> open{false};
    // Once set, nothing more is sent. The read already under way still completes and is handled,
    // but no other is started.
    std::atomic<bool> muted{false};
    // Counts finished upgrades from 1; it stays 0 until this connection's own upgrade is done.
    int number = 0;
};
}  // namespace

struct TestController::Impl : std::enable_shared_from_this<TestController::Impl> {
    TestControllerOptions options;
    asio::io_context ioc;
    // Empty for a plain server, and accepted() picks the kind of connection by that. TLS streams
    // refer to this context, so it has to outlive them.
    std::optional<ssl::context> tls;
    // Keeps ioc.run() from returning when nothing is pending, as in Refuse mode, where there is no
    // acceptor. The destructor releases it.
    asio::executor_work_guard<asio::io_context::executor_type> work{asio::make_work_guard(ioc)};
    std::optional<tcp::acceptor> acceptor;
    // Holds the requested address at first and the bound one after listen(), so listening again
    // after Refuse takes the same port.
    tcp::endpoint endpoint;
    // Sockets kept open without an answer. Destroying one would close it, and the client would see
    // an end instead of silence.
    std::vector<tcp::socket> stalled;
    // Weak, so that the list does not keep finished connections alive; a connection still in its
    // handshake is held by its pending handlers.
    std::vector<std::weak_ptr<ConnBase>> everyConn;  // handshakes under way included
    std::vector<std::weak_ptr<tcp::socket>> rejected;
    std::thread thread;

    // Guards the fields below that both threads use, except pings, which is atomic. It is not
    // recursive, so it must not be held when calling newest() or anything else that locks.
    mutable std::mutex lock;
    std::condition_variable receivedChanged;
    LinkupFlow flow = LinkupFlow::None;
    LinkupAccount account;
    AcceptMode mode = AcceptMode::Accept;
    // In the order the upgrades finished. Closed connections stay in the list, so the last one may
    // no longer be open and callers check that.
    std::vector<std::shared_ptr<ConnBase>> conns;
    std::vector<ReceivedMessage> received;
    // attempts counts the sockets accepted in whatever mode, connections only finished upgrades:
    // one rejected and one upgraded client give 2 and 1.
    int connections = 0, attempts = 0;
    std::atomic<int> pings{0};
    std::string lastHost, lastTarget;
    std::function<void(const ReceivedMessage&)> handler;

    // Returns an owning pointer, so the connection stays valid after the lock is released.
    std::shared_ptr<ConnBase> newest() const {
        std::scoped_lock guard(lock);
        return conns.empty() ? nullptr : conns.back();
    }

    void listen() {
        acceptor.emplace(ioc);
        acceptor->open(endpoint.protocol());
        // Lets the same port be bound again soon after Refuse closed it, even if earlier
        // connections on it still linger in the system.
        acceptor->set_option(asio::socket_base::reuse_address(true));
        acceptor->bind(endpoint);
        acceptor->listen();
        // If port 0 was asked for, the system has picked a free one by now; reading the endpoint
        // back is how Port() learns it.
        endpoint = acceptor->local_endpoint();
        acceptNext();
    }

    void acceptNext() {
        auto self = shared_from_this();
        acceptor->async_accept([self](error_code ec, tcp::socket socket) {
            if (ec) return;  // closed: refusing, or shutting down
            self->accepted(std::move(socket));
            // An accept that completed just before the acceptor was closed still arrives here
            // without an error, and then there is nothing left to accept on.
            if (self->acceptor && self->acceptor->is_open()) self->acceptNext();
        });
    }

    void accepted(tcp::socket socket);

    // Called from the I/O thread by serve() and from the test's thread by EnterPin(). It copies
    // the account under the lock and sends through the connection's own queue, so both are fine.
    void linkUp(ConnBase& conn) {
        LinkupAccount a;
        {
            std::scoped_lock guard(lock);
            a = account;
        }
        json params = {{"account_email", a.email},
                       {"gm_account_email", a.gmEmail},
                       {"account_full_name", a.fullName},
                       {"gm_account_full_name", a.gmFullName},
                       {"gm_account_avatar_url", "/avatars/gm.png"},
                       {"category_title", "Cavern"},
                       {"soundset_background_image_url", "/images/cavern.png"},
                       {"mixpanel_distinct_id", "account-17"},
                       {"rti_amp_sample_period", a.ampSamplePeriod},
                       {"rti_min_update_period", a.minUpdatePeriod},
                       {"rti_update_period", a.updatePeriod}};
        // Sent as nested JSON, not as a string, and left out when empty. The text has to be valid
        // JSON, since parse throws otherwise.
        if (!a.reverbPresetsJson.empty())
            params["reverb_presets"] = json::parse(a.reverbPresetsJson);
        conn.send(envelope("linkup_successful", params), false);
    }

    // The service's reactions to what the player sends.
    void serve(ConnBase& conn, const std::string& name) {
        // Copied so that the lock is not held while answering.
        LinkupFlow f;
        {
            std::scoped_lock guard(lock);
            f = flow;
        }
        if (name == "request_linkup") {
            switch (f) {
            // The request is logged but stays unanswered.
            case LinkupFlow::None:
                break;
            // Only shows the PIN. The link-up message follows when the test calls EnterPin().
            case LinkupFlow::ShowPin:
                conn.send(envelope("show_linkup_pin", {{"pin_url", "/pin/K7Q2"},
                                                       {"pin_url_human", "/pin"},
                                                       {"pin_code", "K7Q2"}}),
                          false);
                break;
            // The link-up is held back until the player sends request_activate_device, and it is
            // sent only if the flow is still Activate by then.
            case LinkupFlow::Activate:
                conn.send(envelope("show_activate_prompt", {{"active_device_name", "Other box"},
                                                            {"active_device_uuid", "other-1"}}),
                          false);
                break;
            case LinkupFlow::NotFollowing:
                conn.send(envelope("show_linkup_not_following", {{"follow_url", "/online/follow"}}),
                          false);
                break;
            case LinkupFlow::Unsupported:
                conn.send(envelope("show_unsupported_player_error",
                                   {{"error_message", "This player is too old"},
                                    {"player_upgrade_url", "/upgrade/player"},
                                    {"player_upgrade_url_human", "/upgrade"}}),
                          false);
                break;
            case LinkupFlow::Linked:
                linkUp(conn);
                break;
            }
        } else if (name == "request_activate_device" && f == LinkupFlow::Activate) {
            linkUp(conn);
        }
    }

    // The message is logged first, then waiting tests are woken, then the scripted answer is
    // queued and the handler called last. A test woken by WaitForReceived may therefore run before
    // the answer has gone out.
    void onReceived(ConnBase& conn, std::string text, bool isText) {
        ReceivedMessage m{conn.number, std::move(text), isText};
        std::function<void(const ReceivedMessage&)> h;
        {
            std::scoped_lock guard(lock);
            received.push_back(m);
            // Copied and called outside the lock, so the handler may itself use calls that lock,
            // such as Send or Received.
            h = handler;
        }
        receivedChanged.notify_all();
        serve(conn, MessageName(m.text));
        if (h) h(m);
    }
};

namespace {
// One connection for both kinds of stream, which differ only in the TLS handshake. Each pending
// operation holds a shared pointer to the connection, so it lives as long as something is
// outstanding or the server lists it.
template <class Ws> class Conn : public ConnBase, public std::enable_shared_from_this<Conn<Ws>> {
    static constexpr bool kTls = !std::is_same_v<Ws, websocket::stream<beast::tcp_stream>>;

public:
    template <class... Args>
    Conn(std::shared_ptr<TestController::Impl> owner, tcp::socket socket, Args&... args)
        : impl(std::move(owner)), ws(std::move(socket), args...) {}

    void start() override {
        auto self = this->shared_from_this();
        // Decided at compile time because the plain stream's next layer has no async_handshake,
        // and an ordinary if would not compile for it.
        if constexpr (kTls) {
            ws.next_layer().async_handshake(ssl::stream_base::server, [self](error_code ec) {
                if (!ec) self->readRequest();
            });
        } else {
            readRequest();
        }
    }

    void send(std::string text, bool binary) override {
        auto self = this->shared_from_this();
        asio::post(ws.get_executor(), [self, t = std::move(text), binary]() mutable {
            // Checked when the posted work runs, not when send is called, so a message is dropped
            // silently if the connection closed or was muted in between.
            if (!self->open || self->muted) return;
            self->writes.emplace_back(std::move(t), binary);
            // A WebSocket stream allows one write at a time. The first of two quick sends makes
            // the size 1 and starts writing; the second makes it 2 and waits until writeNext's
            // handler has removed the first.
            if (self->writes.size() == 1) self->writeNext();
        });
    }

    void shutdownNow() override {
        open = false;
        // Closing the socket makes the pending operations end with an error, and their handlers
        // then let go of the connection.
        error_code ignored;
        beast::get_lowest_layer(ws).socket().close(ignored);
    }

    // Closes the TCP connection without a WebSocket close frame, so the client sees the link break
    // off.
    void drop() override {
        auto self = this->shared_from_this();
        asio::post(ws.get_executor(), [self] {
            self->open = false;
            beast::get_lowest_layer(self->ws).close();
        });
    }

    void close(std::uint16_t code, std::string reason) override {
        auto self = this->shared_from_this();
        asio::post(ws.get_executor(), [self, code, reason] {
            // Starts an orderly close with a code and a reason. The connection still counts as
            // open until the read loop ends with an error.
            if (!self->open) return;
            websocket::close_reason why;
            why.code = code;
            why.reason = reason.c_str();
            self->ws.async_close(why, [self](error_code) {});
        });
    }

private:
    // The upgrade request is read here instead of being left to async_accept, so that its host and
    // target can be recorded.
    void readRequest() {
        auto self = this->shared_from_this();
        http::async_read(ws.next_layer(), buffer, request, [self](error_code ec, std::size_t) {
            if (ec) return;
            self->acceptUpgrade();
        });
    }

    void acceptUpgrade() {
        {
            std::scoped_lock guard(impl->lock);
            impl->lastHost = std::string(request[http::field::host]);
            impl->lastTarget = std::string(request.target());
        }
        auto self = this->shared_from_this();
        // The plain pointer is enough, since the connection owns the server state for as long as
        // the stream exists. Beast calls this while reading, so pings are counted only while a
        // read is under way, and for all connections together.
        ws.control_callback([owner = impl.get()](websocket::frame_type kind, beast::string_view) {
            if (kind == websocket::frame_type::ping) ++owner->pings;
        });
        ws.async_accept(request, [self](error_code ec) {
            if (ec) return;
            {
                // The number, the open flag and the list entry change under one lock, so
                // Connections() and newest() agree with each other.
                std::scoped_lock guard(self->impl->lock);
                self->number = ++self->impl->connections;
                self->open = true;
                self->impl->conns.push_back(self);
            }
            self->readNext();
        });
    }

    void readNext() {
        auto self = this->shared_from_this();
        ws.async_read(message, [self](error_code ec, std::size_t) {
            // An orderly close ends the loop here as well as a broken link does.
            if (ec) {
                self->open = false;
                return;
            }
            std::string text = beast::buffers_to_string(self->message.data());
            // Beast appends to the buffer, so without this the next message would come with this
            // one in front of it.
            self->message.consume(self->message.size());
            self->impl->onReceived(*self, std::move(text), self->ws.got_text());
            if (!self->muted) self->readNext();
        });
    }

    // The text stays at the front of the queue until its write is done, because asio::buffer only
    // refers to it. Adding to the end of a deque does not move the elements already in it.
    void writeNext() {
        auto self = this->shared_from_this();
        ws.binary(writes.front().second);
        ws.async_write(asio::buffer(writes.front().first), [self](error_code ec, std::size_t) {
            if (ec) {
                self->writes.clear();
                return;
            }
            self->writes.pop_front();
            if (!self->writes.empty()) self->writeNext();
        });
    }

    // Declared before ws and so destroyed after it: the stream uses the I/O context and the TLS
    // context that this object owns.
    std::shared_ptr<TestController::Impl> impl;
    Ws ws;
    beast::flat_buffer buffer, message;
    http::request<http::string_body> request;
    // Each entry is a message and whether it goes out as binary; the front one is being written.
    std::deque<std::pair<std::string, bool>> writes;
};

using PlainWs = websocket::stream<beast::tcp_stream>;
using TlsWs = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

const char kServiceUnavailable[] =
    "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}  // namespace

// Runs on the I/O thread. The mode is read once for each socket, so a later change does not affect
// connections already made.
void TestController::Impl::accepted(tcp::socket socket) {
    AcceptMode m;
    {
        std::scoped_lock guard(lock);
        ++attempts;
        m = mode;
    }
    if (m == AcceptMode::Stall) {
        stalled.push_back(std::move(socket));
        return;
    }
    if (m == AcceptMode::Reject) {
        // Socket, buffer and request are shared with the handlers because they must outlive this
        // function. The server itself keeps only a weak pointer, for shutting down.
        auto s = std::make_shared<tcp::socket>(std::move(socket));
        rejected.push_back(s);
        auto buf = std::make_shared<beast::flat_buffer>();
        auto req = std::make_shared<http::request<http::string_body>>();
        http::async_read(*s, *buf, *req, [s, buf, req](error_code ec, std::size_t) {
            if (ec) return;
            // The array's size includes the closing zero byte, which is not part of the response.
            asio::async_write(*s, asio::buffer(kServiceUnavailable, sizeof kServiceUnavailable - 1),
                              [s](error_code, std::size_t) {
                                  error_code ignored;
                                  s->shutdown(tcp::socket::shutdown_both, ignored);
                              });
        });
        return;
    }
    std::shared_ptr<ConnBase> conn;
    if (tls)
        conn = std::make_shared<Conn<TlsWs>>(shared_from_this(), std::move(socket), *tls);
    else
        conn = std::make_shared<Conn<PlainWs>>(shared_from_this(), std::move(socket));
    // Listed before it starts, so the destructor can also cancel a handshake that never finishes.
    everyConn.push_back(conn);
    conn->start();
}

TestController::TestController(TestControllerOptions options) : impl(std::make_shared<Impl>()) {
    impl->options = options;
    // An empty certificate means a plain server; with a certificate, the private key is needed
    // too.
    if (!options.certPem.empty()) {
        impl->tls.emplace(ssl::context::tls_server);
        impl->tls->use_certificate_chain(asio::buffer(options.certPem));
        impl->tls->use_private_key(asio::buffer(options.keyPem), ssl::context::pem);
    }
    impl->endpoint = tcp::endpoint(asio::ip::make_address(options.address),
                                   static_cast<unsigned short>(options.port));
    // Done before the thread starts, so the port is known when the constructor returns and a
    // failed bind throws here, in the test's thread.
    impl->listen();
    // The plain pointer stays valid because the destructor joins the thread before letting go of
    // impl.
    impl->thread = std::thread([i = impl.get()] { i->ioc.run(); });
}

TestController::~TestController() {
    // Every pending operation is cancelled, so the I/O thread runs out of
    // work and the connections (which refer back to the server) are freed.
    asio::post(impl->ioc, [i = impl.get()] {
        i->acceptor.reset();
        i->stalled.clear();
        for (auto& weak : i->everyConn)
            if (auto c = weak.lock()) c->shutdownNow();
        for (auto& weak : i->rejected)
            if (auto s = weak.lock()) {
                error_code ignored;
                s->close(ignored);
            }
        // The connections own the server state and this list owns the connections; clearing it
        // breaks that circle.
        std::scoped_lock guard(i->lock);
        i->conns.clear();
    });
    // Comes after the post: run() still carries out the posted work and returns only once nothing
    // is left, which lets the join finish.
    impl->work.reset();
    impl->thread.join();
}

int TestController::Port() const {
    return impl->endpoint.port();
}

std::string TestController::PortSuffix() const {
    return ":" + std::to_string(Port());
}

// Sends nothing by itself; it decides how the next request from the player is answered.
void TestController::SetFlow(LinkupFlow flow) {
    std::scoped_lock guard(impl->lock);
    impl->flow = flow;
}

void TestController::SetAccount(LinkupAccount account) {
    std::scoped_lock guard(impl->lock);
    impl->account = std::move(account);
}

// Waits until the I/O thread has made the change, so a client that connects after this returns
// meets the new mode. For the same reason it must not be called on that thread, for instance from
// an OnMessage handler, where it would wait for itself.
void TestController::SetAcceptMode(AcceptMode mode) {
    std::promise<void> done;
    asio::post(impl->ioc, [i = impl, mode, &done] {
        AcceptMode old;
        {
            std::scoped_lock guard(i->lock);
            old = i->mode;
            i->mode = mode;
        }
        // Only entering or leaving Refuse touches the acceptor; the other modes just change what
        // accepted() does. Connections already made stay up.
        if (mode == AcceptMode::Refuse && old != AcceptMode::Refuse) {
            i->acceptor.reset();
        } else if (mode != AcceptMode::Refuse && old == AcceptMode::Refuse) {
            i->listen();
        }
        done.set_value();
    });
    done.get_future().wait();
}

// True means the message was handed to the newest connection, not that it arrived. False means
// there is no open connection.
bool TestController::Send(const std::string& text) {
    auto conn = impl->newest();
    if (!conn || !conn->open) return false;
    conn->send(text, false);
    return true;
}

bool TestController::SendMessage(const std::string& name, const std::string& paramsJson) {
    return Send(envelope(name, json::parse(paramsJson)));
}

bool TestController::SendBinary(const std::string& data) {
    auto conn = impl->newest();
    if (!conn || !conn->open) return false;
    conn->send(data, true);
    return true;
}

// Links up the newest connection whatever the flow is, so the test decides when the PIN counts as
// entered.
bool TestController::EnterPin() {
    auto conn = impl->newest();
    if (!conn || !conn->open) return false;
    impl->linkUp(*conn);
    return true;
}

void TestController::Drop() {
    if (auto conn = impl->newest()) conn->drop();
}

void TestController::Close(std::uint16_t code, const std::string& reason) {
    if (auto conn = impl->newest()) conn->close(code, reason);
}

// Leaves the TCP connection open, so to the player the service has gone silent and not away.
void TestController::Mute() {
    if (auto conn = impl->newest()) conn->muted = true;
}

int TestController::Pings() const {
    return impl->pings;
}

int TestController::Connections() const {
    std::scoped_lock guard(impl->lock);
    return impl->connections;
}

int TestController::Attempts() const {
    std::scoped_lock guard(impl->lock);
    return impl->attempts;
}

bool TestController::IsConnected() const {
    auto conn = impl->newest();
    return conn && conn->open;
}

std::string TestController::LastHost() const {
    std::scoped_lock guard(impl->lock);
    return impl->lastHost;
}

std::string TestController::LastTarget() const {
    std::scoped_lock guard(impl->lock);
    return impl->lastTarget;
}

std::vector<ReceivedMessage> TestController::Received() const {
    std::scoped_lock guard(impl->lock);
    return impl->received;
}

// Oldest first. It works on a copy of the log, so the parsing does not hold up the I/O thread.
std::vector<std::string> TestController::ReceivedNamed(const std::string& name) const {
    std::vector<std::string> out;
    for (auto& m : Received())
        if (MessageName(m.text) == name) out.push_back(m.text);
    return out;
}

// Counts from the whole log, so messages that came before the call count too: waiting for one
// returns at once if an earlier one is still there. Use ClearReceived() first to wait for a new
// one. False if the time runs out.
bool TestController::WaitForReceived(const std::string& name, size_t count,
                                     std::chrono::milliseconds timeout) const {
    std::unique_lock guard(impl->lock);
    return impl->receivedChanged.wait_for(guard, timeout, [&] {
        size_t n = 0;
        for (auto& m : impl->received)
            n += MessageName(m.text) == name;
        return n >= count;
    });
}

void TestController::ClearReceived() {
    std::scoped_lock guard(impl->lock);
    impl->received.clear();
}

void TestController::OnMessage(std::function<void(const ReceivedMessage&)> handler) {
    std::scoped_lock guard(impl->lock);
    impl->handler = std::move(handler);
}

// Parses without exceptions. Text that is not a JSON object with a string under "message" gives an
// empty name: [1] gives "", and {"message":"hello"} gives "hello".
std::string MessageName(const std::string& text) {
    json j = json::parse(text, nullptr, false);
    if (!j.is_object() || !j.contains("message") || !j["message"].is_string()) return "";
    return j["message"].get<std::string>();
}

}  // namespace testsupport
