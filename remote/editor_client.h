#pragma once
// The one web-socket connection to the online controller service: composes
// the socket URL from the endpoint settings, hands every received text to
// the controller's incoming queue, writes outgoing texts, and reconnects
// with an exponential back-off on the fixed-step clock whenever the
// connection is closed. Knows nothing of the message contents.
//
// Main thread, except the socket's handlers (its own I/O thread), which
// touch only the hooks below and the close error.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/hashtable.h"
#include "platform/scene.h"
#include "platform/web_socket.h"

class EditorClient {
public:
    struct Hooks {
        // The URL of the next attempt (called by Connect on the main thread).
        std::function<std::string()> url;
        // The socket opened (on the I/O thread): the controller's status "Connected".
        std::function<void()> opened;
        // A non-empty text message arrived (on the I/O thread).
        std::function<void(const std::string&)> received;
        platform::WebSocketOptions socketOptions;
    };

    static EditorClient* Instance;

    // Starts the reconnection loop in `scene`; it waits until Connect() has
    // been called once.
    explicit EditorClient(Hooks hooks, platform::Scene* scene = platform::Scene::Current());
    ~EditorClient();  // closes the socket; the loop ends
    EditorClient(const EditorClient&) = delete;
    EditorClient& operator=(const EditorClient&) = delete;

    // "wss" when `scheme` is "https", else "ws", then "://", the subdomain,
    // the domain, the port suffix and "/ws-online-player/websocket".
    static std::string ComposeURL(const std::string& scheme, const std::string& subdomain,
                                  const std::string& domain, const std::string& portWs);

    // A new socket for the composed URL, connecting; returns at once (the
    // reconnection loop waits for the handshake to end).
    void Connect();
    // Normal closure of the current socket; nothing without one.
    void Disconnect();
    bool IsOpen() const;
    bool IsClosed() const;  // false before the first attempt and while connecting or closing
    bool IsConnecting() const;
    // One text message on the open socket (the frame loop writes only while IsOpen()).
    void Write(const std::string& data);
    void WriteDict(const platform::Hashtable& dict);

    // "Unable to connect (CODE)" after the last close; empty before an attempt.
    std::string ConnectionError() const;
    // Counts the connections that opened; replies that belong to one
    // connection compare it.
    int ConnectionSerial() const { return serial.load(); }

    // Shown to the user while reconnection keeps failing (empty until then,
    // cleared when a connection opens again).
    std::string userError;
    float backoffCurrent = 0.5f;  // seconds before the next attempt
    double backoffStart = 0;      // fixed-step time the current wait began; 0: none
    const float backoffFactor = 1.5f;
    const float backoffMax = 6.0f;
    std::string URL;  // of the current attempt

private:
    enum class Loop { WaitForClose, Waiting, Connecting };

    platform::Wait RetryConnect();  // one frame of the reconnection loop
    void beginWait();
    void refreshUserError();
    void OnOpen();
    void OnMessage(std::string data, bool isText);
    void OnError(const std::string& message);
    void OnClose(std::uint16_t code, const std::string& reason);

    Hooks hooks;
    platform::Scene* scene;
    platform::SceneObject object;
    std::unique_ptr<platform::WebSocket> client;
    mutable std::mutex errorLock;
    std::optional<std::string> connectionError;
    std::atomic<int> serial{0};
    Loop loop = Loop::WaitForClose;
    double waitBegan = 0;
};
