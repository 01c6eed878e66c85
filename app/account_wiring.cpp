#include "app/account_wiring.h"

#include "account/auth.h"
#include "app/quorvane.h"
#include "library/library_host.h"
#include "net/account_session.h"

void ConnectAccount() {
    Auth::services.urlRoot = [] { return Quorvane::URL_ROOT; };
    Auth::services.deviceName = [] { return Quorvane::DEVICE_NAME; };
    Auth::services.playerVersion = [] { return Quorvane::PLAYER_VERSION; };
    Auth::services.refresh = [](bool force) { Quorvane::Refresh(force); };
    Auth::services.openURL = [](const std::string& url) { Quorvane::OpenURL(url); };
    Auth::services.isAppStoreBuild = [] { return Quorvane::IsAppStoreBuild(); };
    // The catalogue offers the sign-in after its first load while signed out.
    library::Host().showLogin = [] { Auth::OfferSignIn(); };

    QuorvaneHooks& hooks = Quorvane::hooks;
    hooks.deviceUuid = [] { return Auth::UUID(); };
    hooks.checkUuid = [] { Auth::checkUUID(); };
    hooks.isLoggedIn = [] { return Auth::isLoggedIn(); };
    hooks.applyAuthDetails = [](const std::string& key, const std::string& username) {
        Auth::setAuthKey(key);
        Auth::setUsername(username);
    };

    net::SetAccountSession({
        .deviceUuid = [] { return Auth::UUID(); },
        .authKey = [] { return Auth::getAuthKey(); },
        // The name stays stored after a sign-out (to pre-fill the dialog);
        // the services see an account only while one is signed in.
        .userName = [] { return Auth::isLoggedIn() ? Auth::getUsername() : std::string(); },
        .logout = [] { Auth::Logout(); },
    });
}
