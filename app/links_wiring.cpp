/*
 * Brings links from other programs to the controller by two routes, a loopback server and a
 * watched folder, which both end in Quorvane::ReceiveURIRequest. At start-up the resolved port
 * becomes a prefix, with which LinkComponents starts the server before attaching the watcher to
 * the controller. Watching itself begins later, when the library host calls initURIWatcher.
 */
#include "app/links_wiring.h"

#include <filesystem>
#include <system_error>

#include "app/quorvane.h"
#include "library/chapter_manager.h"
#include "library/library_host.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "remote/uri_file_watcher.h"
#include "remote/uri_server.h"

using platform::Log;

void ConnectLinks() {
    Quorvane::hooks.processUriRequest = ChapterManager::ProcessUriRequest;
    library::LibraryHost& host = library::Host();
    host.initURIWatcher = [] {
        if (Quorvane::Instance) Quorvane::Instance->initURIWatcher();
    };
    host.stopAll = [] { Quorvane::Stop(); };
    // A server that could not take its port hands out no links of its own.
    host.linkServerPrefix = [] {
        URIServer* server = URIServer::Instance;
        return server && server->Running() ? server->Prefix : std::string();
    };
}

namespace {
bool validPort(int port) {
    return port >= 1 && port <= 65535;
}

// `error` as the listener gives it ("could not listen on 127.0.0.1:8888: Address
// already in use"); the notice keeps the system's reason.
std::string serverFailureNotice(int port, const std::string& error) {
    std::string p = std::to_string(port);
    // The last colon followed by a space comes before the reason: the example above gives "Address
    // already in use", since no space follows the colon before 8888. Text without such a colon is
    // kept whole.
    auto colon = error.rfind(": ");
    std::string why = colon == std::string::npos ? error : error.substr(colon + 2);
    std::string scheme = "quorvane-" + library::BuildType() + ":";
    return "The link server could not start on port " + p + " (" + why +
           "). Links copied now start with " + scheme +
           " and reach the player through its link folder. To serve links on another port, "
           "start the player with --link-port N (kept for later starts); links copied for port " +
           p + " then no longer reach the player.";
}
}  // namespace

int ResolveLinkServerPort(std::optional<int> chosen, std::string& notice) {
    int stored = platform::Prefs::GetInt(kLinkServerPortKey, kDefaultLinkServerPort);
    if (!validPort(stored)) {
        Log("Links: the stored link server port " + std::to_string(stored) +
            " is not a port; using " + std::to_string(kDefaultLinkServerPort));
        stored = kDefaultLinkServerPort;
    }
    // A choice outside 1 to 65535 counts as none: nothing is stored and no notice is set.
    if (!chosen || !validPort(*chosen)) return stored;
    platform::Prefs::SetInt(kLinkServerPortKey, *chosen);
    platform::Prefs::Flush();
    // With 8888 stored, or an unusable value replaced by it above, choosing 9000 sets the notice,
    // while choosing 8888 leaves the caller's text untouched.
    if (*chosen != stored) {
        notice = "Links are now served on port " + std::to_string(*chosen) +
                 " (kept for later starts); links copied for port " + std::to_string(stored) +
                 " no longer reach the player.";
        Log("Links: " + notice);
    }
    return *chosen;
}

std::string LinkServerPrefix(int port) {
    return "http://localhost:" + std::to_string(port) + "/";
}

LinkComponents::LinkComponents(Quorvane& c, const std::string& serverPrefix)
    : controller(c), server(std::make_unique<URIServer>(Quorvane::ReceiveURIRequest)),
      watcher(std::make_unique<URIFileWatcher>()) {
    if (!serverPrefix.empty()) server->Prefix = serverPrefix;
    server->Start();
    if (server->Running()) {
        Log("Links: serving links on " + server->Prefix);
    } else {
        notice = serverFailureNotice(URIServer::PrefixPort(server->Prefix), server->StartError());
        Log("Links: " + notice);
    }
    // Attached even when the server failed: the folder can then still take links and
    // isURIModeEnabled stays true.
    controller.uriFileWatcher = watcher.get();
}

LinkComponents::~LinkComponents() {
    server->OnDisable();
    // A different watcher attached since then is left alone. The controller is held by reference,
    // so it must still exist here.
    if (controller.uriFileWatcher == watcher.get()) controller.uriFileWatcher = nullptr;
}

bool Quorvane::isURIModeEnabled() const {
    return (URIServer::Instance && URIServer::Instance->Running()) || uriFileWatcher;
}

void Quorvane::initURIWatcher() {
    // Without a watcher the flag stays unset, so a call made after one is attached can still start
    // it.
    if (!uriFileWatcher || uriWatcherStarted) return;
    uriWatcherStarted = true;
    std::filesystem::path folder = platform::PersistentDataPath() / "URI";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec)
        Log("Quorvane::initURIWatcher: could not create " + folder.string() + ": " + ec.message());
    platform::Prefs::SetString("URIDataPath", folder.string());
    platform::Prefs::Flush();
    uriFileWatcher->watchPath = folder.string();
    // Links already waiting in the folder are taken before watching starts, and go to the same
    // receiver.
    uriFileWatcher->ProcessExisting(ReceiveURIRequest);
    uriFileWatcher->StartWatching(ReceiveURIRequest);
}
