/*
 * Keeps one process-wide set of callbacks and asks them afresh on each call, so a sign-in or
 * sign-out shows at once; an unset callback reads as an empty string.
 */
#include "net/account_session.h"

#include <utility>

namespace net {
namespace {

// Built on first use, so an early caller finds empty callbacks.
AccountSession& Session() {
    static AccountSession session;
    return session;
}

std::string Read(const std::function<std::string()>& get) {
    return get ? get() : std::string();
}

}  // namespace

void SetAccountSession(AccountSession session) {
    Session() = std::move(session);
}

std::string DeviceUuid() {
    return Read(Session().deviceUuid);
}
std::string AuthKey() {
    return Read(Session().authKey);
}
std::string UserName() {
    return Read(Session().userName);
}
bool IsLoggedIn() {
    return !AuthKey().empty();
}

void Logout() {
    if (Session().logout) Session().logout();
}

}  // namespace net
