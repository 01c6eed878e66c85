/*
 * Answers questions about the Linux host from system files, uname and the environment, and passes
 * URLs and copied text on to the desktop. Host lookups that fail fall back to a fixed or empty
 * text rather than reporting an error. Two pieces of state outlive a call: the list of machine id
 * files and the clipboard handler, which has its own mutex. Clipboard text can be copied once
 * SetClipboardHandler has installed a handler.
 */
#include "platform/device.h"

#include <spawn.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/files.h"
#include "platform/log.h"

extern char** environ;

namespace platform {

namespace {
std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' '))
        s.pop_back();
    return s;
}

std::string osRelease() {
    auto text = ReadFileText("/etc/os-release");
    if (!text) return "";
    const std::string key = "PRETTY_NAME=";
    size_t at = text->find(key);
    if (at == std::string::npos) return "";
    size_t end = text->find('\n', at);
    // Without a final newline end is npos, which leaves a length far beyond the text, and substr
    // stops at its end.
    std::string v = text->substr(at + key.size(), end - at - key.size());
    // Strips the first and last character of a quoted value; a lone quote is too short and stays
    // as it is.
    if (v.size() >= 2 && v.front() == '"') v = v.substr(1, v.size() - 2);
    return v;
}

std::mutex clipboardLock;
std::function<bool(const std::string&)> clipboardHandler;
}  // namespace

std::string DeviceName() {
    char host[256] = {};
    // One byte less than the buffer is offered, so the zeroed last byte ends the string even if
    // the name is cut short.
    if (::gethostname(host, sizeof host - 1) != 0) return "unknown";
    return host;
}

std::string DeviceModel() {
    if (auto p = ReadFileText("/sys/class/dmi/id/product_name"); p && !trimmed(*p).empty())
        return trimmed(*p);
    utsname u{};
    if (::uname(&u) == 0) return u.machine;
    return "unknown";
}

std::string OperatingSystem() {
    utsname u{};
    std::string os = "Linux";
    if (::uname(&u) == 0) os = std::string(u.sysname) + " " + u.release;
    std::string rel = osRelease();
    return rel.empty() ? os : os + " (" + rel + ")";
}

std::string PlatformName() {
    return "LinuxPlayer";
}
std::string DeviceTypeName() {
    return "Desktop";
}
bool DeviceIsHandheld() {
    return false;
}

std::string InstallMode() {
    auto m = GetEnv("QUORVANE_INSTALL_MODE");
    return m && !m->empty() ? *m : "NonPackaged";
}

namespace {
std::vector<std::string> machineIdFiles;
}  // namespace

std::string MachineId() {
    static const std::vector<std::string> kDefaults = {"/etc/machine-id",
                                                       "/var/lib/dbus/machine-id"};
    // The first file with text left after trimming wins, and a blank file counts as missing. An
    // empty machineIdFiles list means the defaults.
    for (const std::string& p : machineIdFiles.empty() ? kDefaults : machineIdFiles)
        if (auto t = ReadFileText(p); t && !trimmed(*t).empty()) return trimmed(*t);
    return "";
}

void SetMachineIdFiles(std::vector<std::string> paths) {
    machineIdFiles = std::move(paths);
}

std::optional<std::string> GetEnv(std::string_view name) {
    const char* v = std::getenv(std::string(name).c_str());
    if (!v) return std::nullopt;
    return std::string(v);
}

bool OpenUrlInBrowser(const std::string& url) {
    const char* opener = "xdg-open";
    // No shell is involved: the URL is a single argument, so characters such as & and ; need no
    // quoting.
    char* argv[] = {const_cast<char*>(opener), const_cast<char*>(url.c_str()), nullptr};
    pid_t pid = 0;
    int rc = ::posix_spawnp(&pid, opener, nullptr, nullptr, argv, environ);
    if (rc != 0) {
        Log("OpenURL: could not start xdg-open to open " + RedactUrl(url));
        return false;
    }
    // Reap the opener in the background; it returns as soon as the browser has the URL.
    std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
    return true;
}

void SetClipboardHandler(std::function<bool(const std::string&)> handler) {
    std::scoped_lock guard(clipboardLock);
    clipboardHandler = std::move(handler);
}

bool SetClipboardText(const std::string& text) {
    std::function<bool(const std::string&)> handler;
    {
        // The handler is copied under the lock but called after its release, so a handler that
        // calls SetClipboardHandler does not deadlock.
        std::scoped_lock guard(clipboardLock);
        handler = clipboardHandler;
    }
    if (!handler) {
        Log("Clipboard: no clipboard without the interface; text not copied");
        return false;
    }
    return handler(text);
}

}  // namespace platform
