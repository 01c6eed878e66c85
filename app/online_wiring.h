#pragma once
// The online player's subsystems in the controller: the dynamic soundset,
// the command handler and the controller socket (InitEditor), and the frame
// loop's socket and message hooks. Main thread.

#include <cstddef>
#include <functional>
#include <string>

#include "platform/web_socket.h"

class EditorClient;

// Fills the online player's hooks of Quorvane::hooks.
void ConnectOnline();

// The socket's options (e.g. extra trusted roots); read at each connection.
platform::WebSocketOptions& OnlineSocketOptions();

// The controller socket client, or null before InitEditor in the online mode.
EditorClient* OnlineSocketClient();

// Incoming controller messages wait at most this many at once, and this
// many bytes together; beyond, the oldest expendable ones are dropped.
inline constexpr std::size_t kMaxQueuedMessages = 1000;
inline constexpr std::size_t kMaxQueuedBytes = std::size_t(16) << 20;

// The user name stored on this device (the "Username" preference), as
// InitEditor read it.
std::string OnlineStoredUsername();

// Puts one received text on the controller's incoming queue within those
// bounds. Any thread (the socket's I/O thread).
void QueueClientMessage(const std::string& text);

// Dropped messages are counted; the first is logged at once, then one line
// a second at most says how many more were dropped (on the next drop, or
// from the frame loop's ReportDroppedMessages). `clock` gives seconds
// (tests use their own); null: the steady clock.
void SetDropReportClock(std::function<double()> clock);
// Logs the drops counted since the last line once a second has passed.
// Main thread, every frame; any thread may call it.
void ReportDroppedMessages();
