#pragma once
// Links from other programs: the loopback link server and the watched link
// folder, wired to the controller's link queue and the catalogue.

#include <memory>
#include <string>

class Quorvane;
class URIServer;
class URIFileWatcher;

// Fills the controller's link hook and the catalogue's call of initURIWatcher.
void ConnectLinks();

// The scene's link components: the server (started at once; a port in use
// leaves it not running) and the watcher, attached to the controller and
// started by its initURIWatcher. Destroy before the controller.
class LinkComponents {
public:
    // `serverPrefix` empty: the server's default prefix (port 8888).
    explicit LinkComponents(Quorvane& controller, const std::string& serverPrefix = "");
    ~LinkComponents();
    LinkComponents(const LinkComponents&) = delete;
    LinkComponents& operator=(const LinkComponents&) = delete;

    URIServer& Server() { return *server; }
    URIFileWatcher& Watcher() { return *watcher; }

private:
    Quorvane& controller;
    std::unique_ptr<URIServer> server;
    std::unique_ptr<URIFileWatcher> watcher;
};
