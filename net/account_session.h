#pragma once
// Who is signed in on this device, as the services below the account see
// it: the catalogue and downloads put the device identifier and the account
// key into their URLs, the custom settings are stored per account name, and
// the online player answers the controller's key requests. The account
// subsystem connects its sign-in state at start-up; until it does the device
// has an empty identifier and nobody is signed in. Main thread only.

#include <functional>
#include <string>

namespace net {

struct AccountSession {
    std::function<std::string()> deviceUuid;  // the device identifier
    std::function<std::string()> authKey;     // the account key, "" when signed out
    std::function<std::string()> userName;    // the account name, "" when signed out
    std::function<void()> logout;             // signs out (a refused key, a retired player)
};

// Replaces the connected session (an empty member reads as signed out).
void SetAccountSession(AccountSession session);

std::string DeviceUuid();
std::string AuthKey();
std::string UserName();
bool IsLoggedIn();  // an account key is held
void Logout();

}  // namespace net
