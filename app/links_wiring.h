#pragma once
// Links from other programs: the loopback link server and the watched link
// folder, wired to the controller's link queue and the catalogue.

#include <memory>
#include <optional>
#include <string>

class Quorvane;
class URIServer;
class URIFileWatcher;

// Fills the controller's link hook and the catalogue's call of initURIWatcher.
void ConnectLinks();

// The preference (int) holding the link server's port.
inline constexpr const char* kLinkServerPortKey = "linkServerPort";
inline constexpr int kDefaultLinkServerPort = 8888;

// The link server's port: `chosen` (--link-port) when given, stored in the
// preferences for later starts (flushed); else the stored port; else 8888.
// When `chosen` differs from the port used before, `notice` says that links
// copied for the old port no longer reach the player. Main thread.
int ResolveLinkServerPort(std::optional<int> chosen, std::string& notice);
// "http://localhost:PORT/".
std::string LinkServerPrefix(int port);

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
    // For the user when the server could not start (which port, why, and how
    // to choose another); "" while it runs. Also logged.
    const std::string& Notice() const { return notice; }

private:
    Quorvane& controller;
    std::unique_ptr<URIServer> server;
    std::unique_ptr<URIFileWatcher> watcher;
    std::string notice;
};
