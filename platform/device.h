#pragma once
// Device identity, environment variables, the browser and the clipboard.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

std::string DeviceName();       // the host name
std::string DeviceModel();      // the machine's product name, or its architecture
std::string OperatingSystem();  // "Linux 6.1.0-18-amd64 (Debian GNU/Linux 12 (bookworm))"
std::string PlatformName();     // "LinuxPlayer"
std::string DeviceTypeName();   // "Desktop"
bool DeviceIsHandheld();        // false on a desktop
std::string InstallMode();      // "NonPackaged", or $QUORVANE_INSTALL_MODE ("store")

// The contents of the first machine-id file that is present and not empty
// (/etc/machine-id, then /var/lib/dbus/machine-id); "" on a machine with
// none, as in containers and minimal installs.
std::string MachineId();
// Where MachineId() looks. Tests point it at files of their own to stand for
// machines with and without an id; an empty list restores the defaults.
// Main thread only.
void SetMachineIdFiles(std::vector<std::string> paths);

std::optional<std::string> GetEnv(std::string_view name);

// Opens `url` in the desktop's browser with xdg-open, passing it as one
// argument (no shell). Returns false when no opener could be started.
bool OpenUrlInBrowser(const std::string& url);

// The interface installs the real clipboard; until then SetClipboardText
// logs that there is no clipboard and returns false.
void SetClipboardHandler(std::function<bool(const std::string&)> handler);
bool SetClipboardText(const std::string& text);

}  // namespace platform
