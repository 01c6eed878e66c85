/*
 * Derives the device identifier from the machine id, or from a stored random salt. The two hash
 * prefixes keep both sources apart; 32 of the 64 digits are kept.
 */
#include "account/device_manager.h"

#include "platform/crypto.h"
#include "platform/device.h"
#include "platform/log.h"
#include "platform/prefs.h"

using platform::Prefs;

std::string DeviceManager::GetDeviceId() {
    std::string machine = platform::MachineId();
    if (machine.empty()) {
        platform::Log("DeviceManager::GetDeviceId: no machine id; using the installation's salt");
        return platform::Sha256Hex("quorvane-install:" + GetSalt()).substr(0, 32);
    }
    return platform::Sha256Hex("quorvane-device:" + machine).substr(0, 32);
}

std::string DeviceManager::GetSalt() {
    if (Prefs::HasKey(SaltKey)) return Prefs::GetString(SaltKey);
    // Flushed at once, since a lost salt would change identifiers derived from it.
    std::string salt = platform::NewGuid();
    Prefs::SetString(SaltKey, salt);
    Prefs::Flush();
    return salt;
}
