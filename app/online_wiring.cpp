/*
 * Joins the online controller to its editor socket and command handler through hooks that
 * ConnectOnline fills. The initEditor hook builds the dynamic chapter and its handler, then
 * connects the client. Incoming text passes through QueueClientMessage, which makes room in the
 * controller's queue before handing it on, and reaches the handler by the processClientMessage
 * hook. Outgoing text goes through socketSend, where the handler may hold it back. The client, the
 * stored user name and the drop report are shared by the whole program.
 */
#include "app/online_wiring.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "account/mixpanel.h"
#include "app/online_sign_in.h"
#include "app/quorvane.h"
#include "engine/chapter.h"
#include "engine/conductor.h"
#include "engine/sample_memory_manager.h"
#include "library/library_host.h"
#include "net/account_session.h"
#include "platform/crypto.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "remote/editor_client.h"
#include "remote/editor_command_handler.h"

using platform::Log;

namespace {
// Null until initEditor makes it, and again after the disconnectSocket hook, so each use checks it
// first.
std::unique_ptr<EditorClient> client;

// The user name stored on this device, for the account key replies while
// no account subsystem answers for it.
std::string storedUsername;

EditorCommandServices handlerServices() {
    EditorCommandServices s;
    s.writeToEditorSocket = [](const std::string& t) { Quorvane::WriteToEditorSocket(t); };
    s.setPlayerStatus = [](const std::string& st) { Quorvane::SetPlayerStatus(st); };
    s.urlRoot = [] { return Quorvane::URL_ROOT; };
    s.setSubdomain = [](const std::string& sub) { Quorvane::SUBDOMAIN = sub; };
    s.disconnectSocket = [] {
        if (client) client->Disconnect();
    };
    s.socketConnected = [] { return Quorvane::EditorSocketConnected(); };
    s.connectionSerial = [] { return client ? client->ConnectionSerial() : 0; };
    s.isAuthenticated = [] { return Quorvane::IsAuthenticated(); };
    s.setOneshotVolume = [](float v) { Quorvane::OneshotVolume(v); };
    s.setDistinctId = [](const std::string& id) { Mixpanel::SetDistinctID(id); };
    s.deviceName = [] { return Quorvane::DEVICE_NAME; };
    s.username = [] {
        std::string name = net::UserName();
        return name.empty() ? storedUsername : name;
    };
    s.logCommands = [] { return Quorvane::DEBUG_LOGS_INCLUDE_COMMANDS; };
    s.postSignIn = PostOnlineSignIn;
    s.signedIn = [](const std::string& key, const std::string& name) {
        Quorvane::SetAuthDetails(key, name);
    };
    return s;
}

EditorClient::Hooks clientHooks() {
    EditorClient::Hooks h;
    h.url = [] {
        return EditorClient::ComposeURL(Quorvane::SCHEME, Quorvane::SUBDOMAIN, Quorvane::DOMAIN,
                                        Quorvane::PORT_WS);
    };
    h.opened = [] { Quorvane::SetPlayerStatus("Connected"); };
    h.received = [](const std::string& text) { QueueClientMessage(text); };
    h.socketOptions = OnlineSocketOptions();
    return h;
}

// InitEditor's steps 1 to 4 and 6 (the controller does 5 and 7).
void initEditor() {
    // A repeated call starts afresh: the previous handler is dropped and the previous chapter
    // halted before new ones replace them. An existing client is kept and told to connect again.
    if (Quorvane::cmdHandler) Quorvane::cmdHandler.reset();
    if (Quorvane::editorChapter) Quorvane::editorChapter->Halt();
    auto chapter = std::make_shared<Chapter>();
    chapter->InitialGain = 1;
    chapter->Title = "(dynamic soundset)";
    chapter->Init(nullptr);
    Quorvane::editorChapter = chapter;
    if (Quorvane::sampleMemoryManager)
        Quorvane::sampleMemoryManager->RegisterChapter(chapter.get());
    Quorvane::cmdHandler = std::make_shared<EditorCommandHandler>(chapter, handlerServices());
    // The socket may need the extra roots for its first connection.
    Quorvane::BuildCertCollection();
    storedUsername = platform::Prefs::GetString("Username", "");
    if (!client && Quorvane::IS_SOUNDSET_CREATOR)
        client = std::make_unique<EditorClient>(clientHooks());
    // Connecting comes last, so that the new chapter, its handler and the stored name are in place
    // for the replies to the controller's first commands. Players that are not soundset creators
    // have no client and open no socket here.
    if (client) client->Connect();
}
}  // namespace

platform::WebSocketOptions& OnlineSocketOptions() {
    static platform::WebSocketOptions options;
    return options;
}

EditorClient* OnlineSocketClient() {
    return client.get();
}

namespace {
// Counts dropped controller messages, so a flood gives a line a second
// rather than a line per message.
class DropReport {
public:
    // Starts counting afresh on `c`.
    void SetClock(std::function<double()> c) {
        std::scoped_lock guard(lock);
        clock = std::move(c);
        pending = 0;
        // With no last line the next drop is reported at once, and times from the old and new
        // clocks are never compared.
        lastLine.reset();
    }
    void Dropped(size_t count, std::string newest) {
        std::scoped_lock guard(lock);
        pending += count;
        latest = std::move(newest);
        flushIfDue();
    }
    void Flush() {
        std::scoped_lock guard(lock);
        flushIfDue();
    }

private:
    static constexpr double kIntervalSecs = 1;

    double now() const {
        if (clock) return clock();
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    // Call with the lock held; it must not be taken again here, as std::mutex is not recursive. A
    // first drop at 10.0 s is logged at once. Three more at 10.4 s only raise the count, and a
    // flush at 11.0 s logs "dropped 3 messages since the last report".
    void flushIfDue() {
        if (pending == 0) return;
        double t = now();
        if (lastLine && t - *lastLine < kIntervalSecs) return;
        std::string count = std::to_string(pending) + (pending == 1 ? " message" : " messages");
        Log("Quorvane: controller messages arrive faster than they are handled; dropped " + count +
            (lastLine ? " since the last report" : "") + "; the latest: " + latest);
        pending = 0;
        lastLine = t;
    }

    std::mutex lock;
    std::function<double()> clock;
    size_t pending = 0;
    std::string latest;
    std::optional<double> lastLine;
};

DropReport& dropReport() {
    static DropReport report;
    return report;
}
}  // namespace

void SetDropReportClock(std::function<double()> clock) {
    dropReport().SetClock(std::move(clock));
}

void ReportDroppedMessages() {
    dropReport().Flush();
}

void QueueClientMessage(const std::string& text) {
    size_t dropped = 0;
    std::string newest;
    Quorvane::messageQueue.Locked([&](std::deque<std::string>& items) {
        // The new text is counted before it is queued, in bytes here and as the + 1 below, so
        // older messages make way for it. A text over the byte limit by itself empties the queue
        // and is still passed on.
        size_t bytes = text.size();
        for (auto& m : items)
            bytes += m.size();
        while (!items.empty() &&
               (items.size() + 1 > kMaxQueuedMessages || bytes > kMaxQueuedBytes)) {
            auto victim = std::find_if(items.begin(), items.end(), [](const std::string& m) {
                return !EditorCommandHandler::IsEssential(m);
            });
            // The oldest message that is not essential goes first; when all are essential, the
            // oldest of them goes. The order of the rest is unchanged, as the handler's commands
            // may build on one another.
            if (victim == items.end()) victim = items.begin();
            bytes -= victim->size();
            ++dropped;
            newest = EditorCommandHandler::ForLog(*victim);
            items.erase(victim);
        }
    });
    // Reported once the queue is released, so that writing the log does not hold up its other
    // users.
    if (dropped) dropReport().Dropped(dropped, std::move(newest));
    Quorvane::ReceiveClientMessage(text);
}

void ConnectOnline() {
    QuorvaneHooks& hooks = Quorvane::hooks;
    hooks.initEditor = initEditor;
    hooks.hasCommandHandler = [] { return Quorvane::cmdHandler != nullptr; };
    // This hook and processClientMessage use the handler unchecked, so hasCommandHandler must be
    // asked first. Flushing here brings out a count held back by the interval even when no further
    // message is dropped.
    hooks.commandHandlerUpdate = [] {
        Quorvane::cmdHandler->Update();
        ReportDroppedMessages();
    };
    hooks.processClientMessage = [](const std::string& m) {
        Quorvane::cmdHandler->ProcessClientMessage(m);
    };
    hooks.socketOpen = [] { return client && client->IsOpen(); };
    hooks.socketSend = [](const std::string& text) {
        if (!client) return;
        // The handler judges the text against the serial of the present connection, and a refused
        // text is discarded without notice to the caller. With no handler the text goes straight
        // to the client.
        if (Quorvane::cmdHandler &&
            !Quorvane::cmdHandler->MaySend(text, client->ConnectionSerial()))
            return;
        client->Write(text);
    };
    // The controller is going: the socket closes and its thread ends.
    hooks.disconnectSocket = [] { client.reset(); };
    Conductor::dynamicChapter = [] { return Quorvane::editorChapter.get(); };
    // The library's sample counts (the status overlay, the memory budget)
    // include the dynamic soundset.
    library::Host().editorChapter = [] { return Quorvane::editorChapter.get(); };
}

std::string OnlineStoredUsername() {
    return storedUsername;
}
