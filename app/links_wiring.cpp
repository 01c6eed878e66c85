/*
 * Carries links from other programs into the controller's request queue, and gives the catalogue
 * its way to that machinery. The server and the folder watcher both deliver to
 * Quorvane::ReceiveURIRequest, and the frame loop later passes each link to
 * ChapterManager::ProcessUriRequest. The server starts with LinkComponents, while the watcher
 * stays idle until initURIWatcher is called.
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

LinkComponents::LinkComponents(Quorvane& c, const std::string& serverPrefix)
    : controller(c), server(std::make_unique<URIServer>(Quorvane::ReceiveURIRequest)),
      watcher(std::make_unique<URIFileWatcher>()) {
    // The prefix has to be in place before Start, which opens the server with it.
    if (!serverPrefix.empty()) server->Prefix = serverPrefix;
    server->Start();
    controller.uriFileWatcher = watcher.get();
}

LinkComponents::~LinkComponents() {
    server->OnDisable();
    // Another watcher may have been attached meanwhile; that one is left alone.
    if (controller.uriFileWatcher == watcher.get()) controller.uriFileWatcher = nullptr;
}

bool Quorvane::isURIModeEnabled() const {
    return (URIServer::Instance && URIServer::Instance->Running()) || uriFileWatcher;
}

void Quorvane::initURIWatcher() {
    // Later calls do nothing. The flag is set before the folder is made, so a failure there is
    // logged and not tried again.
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
    // Links already lying in the folder are queued before the watching starts.
    uriFileWatcher->ProcessExisting(ReceiveURIRequest);
    uriFileWatcher->StartWatching(ReceiveURIRequest);
}
