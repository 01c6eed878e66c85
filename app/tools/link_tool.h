#pragma once
// "quorvane link LINK": hands a link to the player through its watched link
// folder, so that a click on a scheme link ("quorvane-velmar:moods/ID/play/")
// in any program reaches a running player, or is carried out at its next
// start. "quorvane --install-desktop-entry" registers the program as the
// desktop's handler of that scheme.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tools {

// The link as a link file holds it ("moods/ID/play/", "stop-all/"): the
// scheme prefix ("quorvane-EDITION:", with or without "//"), a link server
// prefix ("http://localhost:8888/") or a leading "/" taken off. Nothing when
// the text is not a link to a mood, an element or the stop of everything.
std::optional<std::string> LinkFileText(const std::string& link);

// Leaves `fileText` in the watched folder of `dataDir` under a new name: it
// is written beside the folder first and then renamed in, so the player
// never reads half a link. Returns "" or the reason.
std::string LeaveLink(const std::filesystem::path& dataDir, const std::string& fileText);

// The lock a running player holds on its data folder while it watches the
// link folder, so that "quorvane link" can say whether a link is handed to
// a running player or waits for the next start. Released when destroyed or
// when the process ends, however it ends.
class PlayerPresence {
public:
    explicit PlayerPresence(const std::filesystem::path& dataDir);
    ~PlayerPresence();
    PlayerPresence(const PlayerPresence&) = delete;
    PlayerPresence& operator=(const PlayerPresence&) = delete;
    // False when another player holds the folder's lock (or it cannot be made).
    bool Held() const { return held; }

private:
    int fd = -1;
    bool held = false;
};

// Whether a player of `dataDir` runs (holds its PlayerPresence).
bool PlayerRuns(const std::filesystem::path& dataDir);

// "link LINK [--data-dir DIR]": leaves the link and says whether the
// running player has it or the next start will; the exit status.
int RunLinkTool(const std::vector<std::string>& args);

// The desktop entry that hands links of `scheme` to `exe` ("Exec=... link %u").
std::string DesktopEntryText(const std::filesystem::path& exe,
                             const std::optional<std::string>& dataDir, const std::string& scheme);

// Writes the desktop entry into $XDG_DATA_HOME/applications (default
// ~/.local/share/applications) and, where xdg-mime exists, makes it the
// scheme's handler. `dataDir` (else $QUORVANE_DATA_DIR) goes on the Exec
// line; the entry starts the installed program when there is one. With an
// installed system-wide entry and the default data folder it writes nothing
// and says so. Returns the exit status.
int InstallDesktopEntry(std::optional<std::string> dataDir);

}  // namespace tools
