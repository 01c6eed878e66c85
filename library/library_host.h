#pragma once
// What the library needs from the controller and the screens above it,
// filled by the program at start-up (app/library_wiring.cpp). An empty member
// reads as the default given beside it. Main thread only.

#include <functional>
#include <memory>
#include <string>

class Chapter;
struct Texture;

namespace library {

struct LibraryHost {
    // ---- Settings ----
    std::function<std::string()> urlRoot;            // "" (no service)
    std::function<std::string()> buildType;          // "" (no build-type path segment)
    std::function<std::string()> playerVersion;      // "0"
    std::function<std::string()> playerDataVersion;  // "1"
    std::function<std::string()> osType;             // "Linux"
    std::function<std::string()> basicAuth;          // "" ("user:password@" when set)
    std::function<bool()> isMobileDevice;            // false
    // The product web site's host name, for the unsupported-version message.
    std::string productHost = "www.quorvane.com";

    // ---- The controller ----
    std::function<void(const std::string&)> setLatestVersion;
    std::function<bool()> updateAvailable;                        // false
    std::function<bool(const std::string&)> checkMinimumVersion;  // true
    std::function<void(bool force)> refresh;                      // Quorvane::Refresh
    std::function<void()> expectChapterListUpdate;
    std::function<void()> initURIWatcher;
    std::function<void()> stopAll;                  // Quorvane::Stop (unset: the conductor's)
    std::function<std::string()> linkServerPrefix;  // "" (no link server)
    std::function<Chapter*()> editorChapter;        // the online player's dynamic soundset

    // ---- The screens ----
    // The new-version dialog; `closed` runs when the user closes it.
    std::function<void(const std::string& latestVersion, std::function<void()> closed)>
        showNewVersionDialog;
    std::function<void()> showLogin;     // the sign-in dialog
    std::function<bool()> dialogActive;  // false
    // The main window's background; `isPlaceholder` tells its black placeholder.
    std::function<void(std::shared_ptr<Texture>)> setMainBackground;
    std::function<bool(const std::shared_ptr<Texture>&)> isPlaceholderBackground;
    // Forgets the remembered search term so the soundset list searches again.
    std::function<void()> clearLastSearchTerm;

    // ---- Audio output ----
    std::function<std::string()> speakerMode;  // "Stereo"
    std::function<void(const std::string&)> applySpeakerMode;
};

LibraryHost& Host();

// The members above with their defaults applied.
std::string UrlRoot();
std::string BuildType();
std::string LinkServerPrefix();
std::string PlayerVersion();
std::string PlayerDataVersion();
std::string OsType();
std::string BasicAuth();
bool IsMobileDevice();
// `url` with "://" replaced by "://" + BasicAuth().
std::string WithBasicAuth(const std::string& url);

}  // namespace library
