#pragma once
// A web-socket client for ws:// and wss:// URLs. Each socket runs its own I/O
// thread; the handlers are called on it. For wss the server's certificate
// chain and host name are verified. Connect, Send, Close, State and the
// destructor may be called from any thread except the socket's own (from a
// handler only Send and Close).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform {

// As web-socket clients report it.
enum class WebSocketState { Connecting = 0, Open = 1, Closing = 2, Closed = 3 };

struct WebSocketHandlers {
    std::function<void()> onOpen;
    // One whole message; `isText` is false for a binary message.
    std::function<void(std::string data, bool isText)> onMessage;
    std::function<void(const std::string& message)> onError;
    // Once per socket, just before State() becomes Closed. `code` is the
    // peer's close code, or 1006 when the connection failed or ended without
    // a close frame.
    std::function<void(std::uint16_t code, const std::string& reason)> onClose;
};

struct WebSocketOptions {
    // PEM certificates trusted besides the system's (for servers with a
    // private authority, e.g. in tests).
    std::string extraRootsPem;
    // A message longer than this is read to its end and discarded, and
    // reported through onError; the connection stays up.
    std::size_t maxMessageBytes = std::size_t(1) << 20;
    // The TCP connect and the opening handshakes together; a server that
    // accepts and never answers closes the attempt after this long.
    double handshakeTimeoutSecs = 10;
    // Once open: when nothing (no message, no pong) arrives for half this
    // long a ping control frame is sent, and when nothing arrives for this
    // long the connection is given up (closed with 1006), so a peer or a
    // network that vanished silently is noticed. 0: never.
    double idleTimeoutSecs = 30;
};

// Code reported when a connection fails or drops without a close frame.
inline constexpr std::uint16_t kCloseAbnormal = 1006;

class WebSocket {
public:
    virtual ~WebSocket() = default;  // closes the connection; no handler runs afterwards

    // Starts connecting and returns at once; the result arrives as onOpen or
    // as onError and onClose. Only the first call does anything.
    virtual void Connect() = 0;
    virtual WebSocketState State() const = 0;
    // Queues one text message; sent in order while Open, dropped otherwise.
    virtual void Send(std::string text) = 0;
    // Normal closure (1000) when open; an attempt still connecting is abandoned.
    virtual void Close() = 0;
};

// A socket for `url` (ws:// or wss://, optional port, path). A URL it cannot
// read gives a socket whose Connect fails with the reason.
std::unique_ptr<WebSocket> CreateWebSocket(const std::string& url, WebSocketHandlers handlers,
                                           WebSocketOptions options = {});

}  // namespace platform
