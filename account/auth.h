#pragma once
// Who the user is on this device: the device identifier sent with every
// account and catalogue request, the account key the service's sign-in
// returns, and the user name. Draws the sign-in dialog, posts the sign-in
// form, stores the reply, notices a changed device identifier and signs out.
// The key lives only in the owner-only preference store and in memory; it
// and the password are never logged. Main thread only.

#include <functional>
#include <string>

#include "platform/gui_style.h"
#include "ui/quor_ui_control.h"

class Auth {
public:
    // Service paths under the service root.
    static const std::string AUTH_URL;             // the sign-in form
    static const std::string REGISTER_URL;         // the page that makes an account
    static const std::string FORGOT_PASSWORD_URL;  // the page that resets a password
    // The service's web-site name, as the missing-input notice names it.
    static std::string SITE_NAME;

    // What the account takes from the controller and the main window; the
    // program fills it at start-up. Empty members: no service root, no
    // refresh, no browser, not an app-store build, the "dialog" skin.
    struct Services {
        std::function<std::string()> urlRoot;  // ends with "/"
        std::function<std::string()> deviceName;
        std::function<std::string()> playerVersion;
        std::function<void(bool force)> refresh;  // a catalogue refresh
        std::function<void(const std::string& url)> openURL;
        std::function<bool()> isAppStoreBuild;
        std::function<platform::Skin()> dialogSkin;
        // While true, the offer of the sign-in waits (the privacy window is
        // open); OfferWaitingSignIn shows it once that window is gone.
        std::function<bool()> offerWaits;
    };
    static Services services;

    // The form and dialog of the sign-in.
    static constexpr const char* kLoginForm = "Login";
    static constexpr const char* kLoginDialog = "loginDialog";

    // The device identifier, fixed for the run from its first call: the raw
    // one, or in the online player mode the SHA-256 of salt + raw id (64
    // lower-case hexadecimal digits). The mode must be set before.
    static std::string UUID();

    static std::string getAuthKey();
    // Stores the key (preferences flushed) and keeps it in memory.
    static void setAuthKey(const std::string& v);
    static std::string getUsername();
    static void setUsername(const std::string& v);
    // Whether the stored key (read each time) is not empty.
    static bool isLoggedIn();

    // Compares the identifier with the one of the first start or last
    // sign-in: changed while signed in, an "Attention!" dialog and a sign-out
    // (the old identifier is kept for the next sign-in); never stored, it is
    // stored now. Always ends with a forced catalogue refresh.
    static void checkUUID();
    // Posts the sign-in form (up to 5 attempts) and handles the reply in the
    // frame loop. A press while one sign-in runs is ignored.
    static void Authenticate(const std::string& username, const std::string& password,
                             bool allow_offline_login);
    // Sends "Logout", forgets the key, refreshes the catalogue; the user
    // name stays to pre-fill the dialog.
    static void Logout();

    // Shows the sign-in dialog: the initial form (after the first catalogue
    // load while signed out, with "Not now...") or the other one ("Cancel").
    static void DrawLogin(bool initial = false);
    // The offer of the sign-in after the first catalogue load while signed
    // out: the initial form, once. "Not now..." is remembered in the
    // preferences and the offer is not made again (the settings keep their
    // sign-in); while services.offerWaits says so, the offer waits.
    static void OfferSignIn();
    // Shows an offer that waited, if any and still due.
    static void OfferWaitingSignIn();
    // Whether the user chose "Not now..." on the offer (the preference).
    static bool SignInDeclined();
    static void onSignInClicked();
    // `initial`: the offer's "Not now...", which is remembered.
    static void onSignInCancelClicked(bool initial = false);
    // The dialog's control tree (DrawLogin shows it).
    static QuorUIControlPtr LoginTree(bool initial);

    // Whether a sign-in request is on its way.
    static bool SigningIn();
    // Forgets the identifier, the in-memory key and name and a running
    // sign-in (tests; the preferences stay).
    static void Reset();

private:
    static std::string _uuid;
    static std::string _key;
    static std::string _username;
};
