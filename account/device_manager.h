#pragma once
// The raw device identifier and the per-installation salt. Main thread only
// (the salt lives in the preferences).

#include <string>

class DeviceManager {
public:
    // The preference holding the salt.
    static constexpr const char* SaltKey = "Install";

    // A stable identifier of this machine: its machine id hashed with an
    // application string (the raw machine id never leaves the program). A
    // machine without a machine id uses the installation's salt instead.
    static std::string GetDeviceId();
    // The salt, a random GUID made and stored (flushed) on first use.
    static std::string GetSalt();
};
