/*
 * Keeps one web socket going with a three-state loop that the scene steps once a frame. A closed
 * socket starts a wait, the end of the wait calls Connect, and the handshake's outcome either
 * starts a longer wait or resets the delay. The loop polls the socket's state; the handlers, on
 * the socket's thread, pass on what they learn through the hooks, the atomic serial and the close
 * error, which errorLock guards. The first Connect has to come from outside the loop.
 */
#include "remote/editor_client.h"

#include <algorithm>
#include <cmath>

#include "net/json_utils.h"
#include "platform/log.h"

using platform::Log;

EditorClient* EditorClient::Instance = nullptr;

namespace {
std::string secondsText(float secs) {
    return JSONUtils::NumberText(platform::Value(secs));
}
}  // namespace

EditorClient::EditorClient(Hooks h, platform::Scene* s)
    : hooks(std::move(h)), scene(s), object("EditorClient", s) {
    Instance = this;
    object.AddComponent("EditorClient", [this] { refreshUserError(); });
    object.StartTask([this] { return RetryConnect(); });
}

EditorClient::~EditorClient() {
    Disconnect();
    // Has to be explicit: members are destroyed in reverse order, so errorLock and connectionError
    // would go before client while OnClose could still use them.
    client.reset();  // joins the socket's thread: no handler runs after this
    // A newer client may have taken over Instance; it then stays.
    if (Instance == this) Instance = nullptr;
}

std::string EditorClient::ComposeURL(const std::string& scheme, const std::string& subdomain,
                                     const std::string& domain, const std::string& portWs) {
    // The pieces are joined without separators, so the subdomain brings its own trailing dot and
    // portWs its leading colon.
    return std::string(scheme == "https" ? "wss" : "ws") + "://" + subdomain + domain + portWs +
           "/ws-online-player/websocket";
}

void EditorClient::Connect() {
    URL = hooks.url ? hooks.url() : std::string();
    Log("EditorClient connecting: " + URL);
    platform::WebSocketHandlers handlers;
    handlers.onOpen = [this] { OnOpen(); };
    handlers.onMessage = [this](std::string data, bool isText) {
        OnMessage(std::move(data), isText);
    };
    handlers.onError = [this](const std::string& m) { OnError(m); };
    handlers.onClose = [this](std::uint16_t code, const std::string& reason) {
        OnClose(code, reason);
    };
    client.reset();  // the earlier socket, if any, is not used again
    client = platform::CreateWebSocket(URL, std::move(handlers), hooks.socketOptions);
    client->Connect();
}

void EditorClient::Disconnect() {
    if (client) client->Close();
}

bool EditorClient::IsOpen() const {
    return client && client->State() == platform::WebSocketState::Open;
}

bool EditorClient::IsClosed() const {
    return client && client->State() == platform::WebSocketState::Closed;
}

bool EditorClient::IsConnecting() const {
    return client && client->State() == platform::WebSocketState::Connecting;
}

void EditorClient::Write(const std::string& data) {
    if (client) client->Send(data);
}

void EditorClient::WriteDict(const platform::Hashtable& dict) {
    Write(JSONUtils::HashtableToJSON(dict));
}

std::string EditorClient::ConnectionError() const {
    std::scoped_lock guard(errorLock);
    return connectionError.value_or("");
}

void EditorClient::beginWait() {
    Log("EditorClient waiting " + secondsText(backoffCurrent) + " seconds to reconnect");
    backoffStart = waitBegan = scene->FixedTime();
    loop = Loop::Waiting;
}

platform::Wait EditorClient::RetryConnect() {
    switch (loop) {
    case Loop::WaitForClose:
        if (IsClosed()) beginWait();
        break;
    case Loop::Waiting:
        // The tolerance ends the wait on the step that reaches it even when the clock falls a hair
        // short, such as 0.4999999999 for 0.5.
        if (scene->FixedTime() - waitBegan + 1e-9 < backoffCurrent) break;
        backoffStart = 0;
        {
            std::scoped_lock guard(errorLock);
            connectionError.reset();
        }
        // Raised before the outcome is known, so repeated failures wait 0.5, 0.75, 1.125 seconds
        // and so on up to 6.
        backoffCurrent = std::min(backoffCurrent * backoffFactor, backoffMax);
        Connect();
        loop = Loop::Connecting;
        break;
    case Loop::Connecting:
        if (IsConnecting()) break;  // the handshake has not ended yet
        if (IsClosed()) {
            beginWait();
        } else {
            backoffCurrent = 0.5f;
            userError.clear();
            loop = Loop::WaitForClose;
        }
        break;
    }
    return platform::Wait::Frame();
}

void EditorClient::refreshUserError() {
    // Short waits show nothing: the text appears once the delay has reached backoffMax. During an
    // attempt backoffStart is 0, so the last text stays.
    if (backoffStart <= 0 || backoffCurrent < backoffMax) return;
    double left = backoffCurrent - (scene->FixedTime() - backoffStart);
    // 5.8 seconds left reads as 5; below 1 the text says "Retrying now...".
    long remaining = static_cast<long>(std::trunc(left));
    std::string error = ConnectionError();
    userError = remaining < 1 ? error + "\nRetrying now..."
                              : error + "\nRetrying in " + std::to_string(remaining) + " seconds";
}

void EditorClient::OnOpen() {
    // Counted before the hook runs, so the hook already sees the new connection's number.
    ++serial;
    Log("EditorClient connected");
    if (hooks.opened) hooks.opened();
}

void EditorClient::OnMessage(std::string data, bool isText) {
    if (!isText || data.empty()) return;
    if (hooks.received) hooks.received(data);
}

void EditorClient::OnError(const std::string& message) {
    Log("EditorClient error: " + message);
}

void EditorClient::OnClose(std::uint16_t code, const std::string& reason) {
    std::string digits = std::to_string(static_cast<unsigned>(code));
    {
        std::scoped_lock guard(errorLock);
        connectionError = "Unable to connect (" + digits + ")";
    }
    Log("EditorClient closed: " + reason + " (" + digits + ")");
}
