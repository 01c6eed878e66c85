/*
 * Hands links to the player through its data folder and registers the program as the desktop's
 * handler for them. RunLinkTool reduces a link to a short path with LinkFileText, and LeaveLink
 * drops it as a file in the folder "URI"; this works whether or not a player runs. PlayerRuns only
 * decides which message is printed, by probing the lock that a PlayerPresence holds on the
 * presence file for its lifetime. InstallDesktopEntry writes a per-user entry whose Exec line
 * calls the link tool, so a link opened on the desktop comes back to RunLinkTool.
 */
#include "app/tools/link_tool.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <system_error>

#include "app/quorvane.h"
#include "platform/files.h"
#include "platform/log.h"

extern char** environ;
namespace fs = std::filesystem;

namespace tools {
namespace {
constexpr size_t kMaxLinkBytes = 4096;  // what the watched folder reads of a file
constexpr const char* kPresenceFile = "player.lock";

// Gives -1 on failure, for instance when the data folder doesn't exist. O_CLOEXEC matters for the
// lock: a child program that inherited the descriptor would keep the lock alive after the player
// had ended.
int openPresenceFile(const fs::path& dataDir) {
    return ::open((dataDir / kPresenceFile).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
}

// The build type is part of the scheme, so links and desktop entries of different build types stay
// apart.
std::string linkScheme() {
    return std::string("quorvane-") + Quorvane::DEFAULT_BUILD_TYPE;
}

bool startsWith(const std::string& s, const std::string& prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

// Runs `args` (found on PATH) and waits; false when it cannot run or fails.
bool runProgram(std::vector<std::string> args) {
    // argv points into `args`, which must stay unchanged until the spawn; the null ends the list.
    // `args` needs at least the program's name.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    // A program killed by a signal counts as failed, like one with a non-zero status.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Whether `exe` sits in an installed layout: bin/ beside share/quorvane/.
bool inInstalledLayout(const fs::path& exe) {
    std::error_code ec;
    // Symlinks are resolved first, so a link to /opt/q/bin/quorvane is judged by
    // /opt/q/share/quorvane and not by the folder the link sits in. A path that doesn't exist
    // gives false.
    fs::path real = fs::canonical(exe, ec);
    return !ec && fs::is_directory(real.parent_path().parent_path() / "share/quorvane", ec);
}

// The program links should start: this one when it is installed, else the
// first installed `quorvane` on PATH, else this one (in its build folder).
fs::path programForLinks() {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) self = platform::ExecutableDir() / "quorvane";
    if (inInstalledLayout(self)) return self;
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "";
    // A missing ':' is clamped to the end of the string, and `start` then passes the size and ends
    // the loop. "/a:/b" gives end 2, start 3, then end 5, start 6.
    for (size_t start = 0; start <= dirs.size();) {
        size_t end = std::min(dirs.find(':', start), dirs.size());
        fs::path dir = dirs.substr(start, end - start);
        start = end + 1;
        // A relative folder would mean something else from the desktop's working directory.
        if (dir.empty() || dir.is_relative()) continue;
        fs::path candidate = dir / "quorvane";
        if (::access(candidate.c_str(), X_OK) == 0 && inInstalledLayout(candidate))
            return candidate;
    }
    return self;
}

// The desktop entry `name` in the folders every user's desktop reads
// ($XDG_DATA_DIRS, default /usr/local/share and /usr/share), where the
// package installs it; nothing when there is none.
std::optional<fs::path> systemEntry(const std::string& name) {
    const char* env = std::getenv("XDG_DATA_DIRS");
    std::string dirs = env && *env ? env : "/usr/local/share:/usr/share";
    // Folders are tried in the order listed, and the first that has the entry wins.
    for (size_t start = 0; start <= dirs.size();) {
        size_t end = std::min(dirs.find(':', start), dirs.size());
        fs::path dir = dirs.substr(start, end - start);
        start = end + 1;
        std::error_code ec;
        if (!dir.empty() && fs::is_regular_file(dir / "applications" / name, ec))
            return dir / "applications" / name;
    }
    return std::nullopt;
}

// One argument of an Exec line: quoted, with the characters the desktop
// entry format reserves escaped, and "%" doubled.
std::string execArgument(const std::string& arg) {
    // A backslash comes out as four: reading the string value halves them to two, and the Exec
    // rules to one. A quote gets two backslashes before it, and "50%" becomes "50%%" so that it
    // isn't read as a field code.
    std::string out = "\"";
    for (char c : arg) {
        // Escaped once for the Exec rules and once more as a string value.
        if (c == '\\')
            out += "\\\\\\";
        else if (c == '"' || c == '`' || c == '$')
            out += "\\\\";
        if (c == '%') out += '%';
        out += c;
    }
    return out + "\"";
}
}  // namespace

std::optional<std::string> LinkFileText(const std::string& link) {
    std::string text = link;
    if (std::string scheme = linkScheme() + ":"; startsWith(text, scheme)) {
        text.erase(0, scheme.size());
        if (startsWith(text, "//")) text.erase(0, 2);
    } else if (startsWith(text, "http://")) {
        auto path = text.find('/', 7);
        if (path == std::string::npos) return std::nullopt;
        text.erase(0, path);
    }
    if (startsWith(text, "/")) text.erase(0, 1);
    if (text.size() > kMaxLinkBytes) return std::nullopt;
    // Only these forms pass; "stop-all/" must match whole, with its slash.
    if (text == "stop-all/" || startsWith(text, "moods/") || startsWith(text, "elements/"))
        return text;
    return std::nullopt;
}

std::string LeaveLink(const fs::path& dataDir, const std::string& fileText) {
    fs::path folder = dataDir / "URI";
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return "could not create " + folder.string() + ": " + ec.message();
    auto stamp = std::chrono::duration_cast<std::chrono::nanoseconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
    // The process id keeps two links apart that were left by different processes at the same clock
    // reading.
    std::string name = std::to_string(stamp) + "-" + std::to_string(::getpid()) + ".link";
    // Beside the folder, on the same file system, so the rename is atomic.
    fs::path temp = dataDir / (".link-" + name + ".tmp");
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << fileText << '\n';
        // Closing before the check brings out errors of the final flush too; a failed open shows
        // in the same test.
        out.close();
        if (!out) {
            fs::remove(temp, ec);
            return "could not write " + temp.string();
        }
    }
    // The file appears in the watched folder under its final name with its whole content, never
    // half written.
    fs::rename(temp, folder / name, ec);
    if (ec) {
        fs::remove(temp);
        return "could not move the link into " + folder.string() + ": " + ec.message();
    }
    return "";
}

// `held` stays false when the file can't be opened or another process has the lock; LOCK_NB makes
// this return at once instead of waiting.
PlayerPresence::PlayerPresence(const fs::path& dataDir) : fd(openPresenceFile(dataDir)) {
    held = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
}

// Closing the descriptor releases the lock. The file itself stays, since the lock and not the
// file's existence marks a running player; the kernel also drops the lock when a process dies.
PlayerPresence::~PlayerPresence() {
    if (fd >= 0) ::close(fd);
}

bool PlayerRuns(const fs::path& dataDir) {
    int fd = ::open((dataDir / kPresenceFile).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // A shared lock is refused while a player holds the exclusive one, yet several probes can run
    // side by side. Closing the descriptor gives the probe's lock back.
    bool free = ::flock(fd, LOCK_SH | LOCK_NB) == 0;
    ::close(fd);
    return !free;
}

int RunLinkTool(const std::vector<std::string>& args) {
    const char* usage = "usage: quorvane link LINK [--data-dir DIR]\n";
    std::optional<std::string> link, dataDir;
    for (size_t i = 1; i < args.size(); ++i) {
        // A trailing --data-dir without a value falls through to the usage message, as does a
        // second link.
        if (args[i] == "--data-dir" && i + 1 < args.size())
            dataDir = args[++i];
        else if (!link && !startsWith(args[i], "--"))
            link = args[i];
        else {
            std::fputs(usage, stderr);
            return 2;
        }
    }
    if (!link) {
        std::fputs(usage, stderr);
        return 2;
    }
    auto text = LinkFileText(*link);
    if (!text) {
        std::fprintf(stderr,
                     "quorvane link: \"%s\" is not a link to a mood, an element or "
                     "stop-all\n",
                     platform::Printable(*link).c_str());
        return 2;
    }
    fs::path data = platform::ResolveDataDir(dataDir);
    // The link is left before the player is looked for, so the check below affects only the
    // wording.
    if (std::string error = LeaveLink(data, *text); !error.empty()) {
        std::fprintf(stderr, "quorvane link: %s\n", error.c_str());
        return 1;
    }
    if (PlayerRuns(data))
        std::printf("%s: handed to the running player\n", platform::Printable(*text).c_str());
    else
        std::printf("%s: queued for the next start of the player (none runs with %s)\n",
                    platform::Printable(*text).c_str(), data.c_str());
    return 0;
}

std::string DesktopEntryText(const fs::path& exe, const std::optional<std::string>& dataDir,
                             const std::string& scheme) {
    // "%u" stays outside execArgument, which would double its "%"; the desktop puts the link
    // there. The data folder is made absolute because the entry is run from some other working
    // directory.
    std::string exec = execArgument(exe.string()) + " link %u";
    if (dataDir) exec += " --data-dir " + execArgument(fs::absolute(*dataDir).string());
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Quorvane links\n"
           "Comment=Starts and stops moods and elements in the Quorvane player\n"
           "Exec=" +
           exec +
           "\n"
           "Icon=com.quorvane.Quorvane\n"
           "Terminal=false\n"
           "NoDisplay=true\n"
           "MimeType=x-scheme-handler/" +
           scheme + ";\n";
}

int InstallDesktopEntry(std::optional<std::string> dataDir) {
    // An explicit folder wins over the environment. Either one is written into the entry, and
    // rules out the early return below.
    if (const char* env = std::getenv("QUORVANE_DATA_DIR"); !dataDir && env && *env) dataDir = env;
    const char* xdg = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    if ((!xdg || !*xdg) && (!home || !*home)) {
        std::fprintf(stderr, "quorvane: neither XDG_DATA_HOME nor HOME is set\n");
        return 1;
    }
    fs::path apps =
        (xdg && *xdg ? fs::path(xdg) : fs::path(home) / ".local/share") / "applications";
    std::string scheme = linkScheme();
    std::string name = scheme + "-link.desktop";
    std::error_code ec;
    auto installed = systemEntry(name);
    // The installed entry serves every user with the default data folder; a
    // per-user entry is only needed for another folder, or to replace one
    // written before (it would go on overriding the installed one).
    if (installed && !dataDir && !fs::exists(apps / name, ec)) {
        std::printf("%s already hands %s: links to quorvane link for every user: no per-user\n"
                    "entry is needed (give --data-dir for a player with another data folder)\n",
                    installed->c_str(), scheme.c_str());
        return 0;
    }
    fs::path exe = programForLinks();
    fs::create_directories(apps, ec);
    // A failure to create the folder shows up here too, and its message is preferred to that of
    // the write.
    if (std::string error =
            platform::WriteFileAtomic(apps / name, DesktopEntryText(exe, dataDir, scheme));
        !error.empty() || ec) {
        std::fprintf(stderr, "quorvane: could not write %s: %s\n", (apps / name).c_str(),
                     ec ? ec.message().c_str() : error.c_str());
        return 1;
    }
    std::printf("Wrote %s: links start %s\n", (apps / name).c_str(), exe.c_str());
    if (installed && !dataDir)
        std::printf("It takes the place of the installed %s for this user; removing it leaves\n"
                    "the installed one in charge.\n",
                    installed->c_str());
    // The entry is already written, so a failed registration only prints the command to run by
    // hand and the result stays 0. The database update's own result is ignored.
    if (runProgram({"xdg-mime", "default", name, "x-scheme-handler/" + scheme})) {
        runProgram({"update-desktop-database", apps.string()});
        std::printf("%s: links now open with quorvane link\n", scheme.c_str());
    } else {
        std::printf("xdg-mime is not available: register the handler with\n"
                    "  xdg-mime default %s x-scheme-handler/%s\n",
                    name.c_str(), scheme.c_str());
    }
    return 0;
}

}  // namespace tools
