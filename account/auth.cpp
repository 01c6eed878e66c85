/*
 * Signs the user in and out and holds the identity that goes with requests. A sign-in runs from
 * onSignInClicked to Authenticate, which posts a form and returns; the reply arrives later in
 * onSignInReply, which either notifies the user or hands it to signedIn. The key and user name
 * live in preferences with a copy in memory, so their setters write both. The FirstUUID preference
 * ties a key to a device identifier: signedIn writes it, checkUUID compares against it and Logout
 * leaves it alone. A weak pointer to the running request keeps a second sign-in from starting.
 */
#include "account/auth.h"

#include <memory>

#include "account/device_manager.h"
#include "account/mixpanel.h"
#include "engine/engine_settings.h"
#include "net/quorvane_utils.h"
#include "net/user_messages.h"
#include "net/xml_parser.h"
#include "platform/crypto.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "ui/dialog_manager.h"
#include "ui/form_state_manager.h"

using platform::Log;
using platform::Prefs;

const std::string Auth::AUTH_URL = "account/get-key/";
const std::string Auth::REGISTER_URL = "account/register/";
const std::string Auth::FORGOT_PASSWORD_URL = "admin/password-reset/";
std::string Auth::SITE_NAME = "Quorvane";
Auth::Services Auth::services;
std::string Auth::_uuid;
std::string Auth::_key;
std::string Auth::_username;

namespace {
constexpr const char* kKeyPref = "AuthKey";
constexpr const char* kUsernamePref = "Username";
constexpr const char* kFirstUuidPref = "FirstUUID";
constexpr const char* kSignInDeclinedPref = "SignInNotNow";
// An offer of the sign-in made while services.offerWaits said to wait.
bool offerWaiting = false;
// The sign-in dialog's text fields have the same two limits as constants of their own, so a change
// has to be made in both places.
constexpr int kMaxEmailChars = 255;
constexpr int kMaxPasswordChars = 4096;

// The sign-in runner while it runs; it goes with its task, also when the
// request host is destroyed before the reply.
std::weak_ptr<WWWCallback> signIn;

// Calling an unset std::function throws, so a service that was not filled in yields an empty
// string instead.
std::string call(const std::function<std::string()>& f) {
    return f ? f() : std::string();
}

void refreshCatalogue() {
    if (Auth::services.refresh) Auth::services.refresh(true);
}

// Also shown for a reply that is unreadable or holds neither key nor error, since none of these
// says that the password was wrong.
const char* const kNetworkFailure =
    "Could not authenticate; check your Internet connection and try again.";
const char* const kRefused =
    "Your username and password did not match our records. Do you need to register?";

// The sign-in reply, read by path. A reply that parses to no tree or holds
// no key counts as a failed request, never as a sign-in.
struct SignInReply {
    bool readable = false;
    std::string error;
    std::string key;
    std::string distinctId;
};

SignInReply readReply(const std::string& body) {
    SignInReply r;
    std::string why;
    XMLNodePtr root = XMLParser().Parse(body, &why);
    if (!root) {
        Log("Auth::Authenticate: the sign-in reply is not readable: " + why);
        return r;
    }
    r.readable = true;
    // A missing element and an empty one both become "", so the caller need only test for
    // emptiness.
    r.error = root->GetValue("Response>0>Error>0>_text").value_or("");
    r.key = root->GetValue("Response>0>Key>0>_text").value_or("");
    r.distinctId = root->GetValue("Response>0>MixpanelDistinctID>0>_text").value_or("");
    return r;
}

// The distinct id and LoggedIn are set before the event, so that "Authenticated" already carries
// both. A reply without a distinct id leaves the current one in use.
void signedIn(const SignInReply& reply, const std::string& email) {
    Auth::setAuthKey(reply.key);
    if (!reply.distinctId.empty()) Mixpanel::SetDistinctID(reply.distinctId);
    Mixpanel::SetSuperProperty("LoggedIn", true);
    Mixpanel::SendEvent("Authenticated");
    Auth::setUsername(email);
    FormStateManager::resetFormValues(std::string(Auth::kLoginForm));
    // The user may have closed the sign-in dialog, or another may have opened, before the reply
    // came; a different dialog is left open.
    if (DialogManager::GetActiveDialog() == Auth::kLoginDialog) DialogManager::HideActiveDialog();
    net::UserMessages::Notify("Signed in successfully");
    // Has to precede checkUUID: the key is stored by now, so an older identifier left in this
    // preference would count as a changed device and sign the user out at once.
    Prefs::SetString(kFirstUuidPref, Auth::UUID());
    Prefs::Flush();
    Auth::checkUUID();
    refreshCatalogue();
}

void onSignInReply(WWW& www, const std::string& email) {
    // Cleared first, so SigningIn is already false while the reply is handled and a new attempt
    // can start whatever the outcome.
    signIn.reset();
    if (!www.Error().empty()) {
        Log("Auth::Authenticate: the sign-in request failed: " + www.Error());
        net::UserMessages::Notify(kNetworkFailure);
        return;
    }
    SignInReply reply = readReply(www.Text());
    if (!reply.readable) {
        net::UserMessages::Notify(kNetworkFailure);
    } else if (!reply.error.empty()) {
        // The error is tested before the key, so a reply that holds both is a refusal.
        Log("Auth::Authenticate: the service refused the sign-in: " + reply.error);
        net::UserMessages::Notify(kRefused);
    } else if (reply.key.empty()) {
        Log("Auth::Authenticate: the sign-in reply holds neither a key nor an error");
        net::UserMessages::Notify(kNetworkFailure);
    } else {
        signedIn(reply, email);
    }
}
}  // namespace

std::string Auth::UUID() {
    if (!_uuid.empty()) return _uuid;
    std::string id = DeviceManager::GetDeviceId();
    Log("Auth::UUID: GetDeviceId(): " + id);
    // The salt goes in front of the id. Changing this order or the input would give every such
    // installation a new identifier, which checkUUID answers with a sign-out.
    if (engine::Settings().IS_SOUNDSET_CREATOR)
        id = platform::Sha256Hex(DeviceManager::GetSalt() + id);
    Log("Auth::UUID: Got UUID=" + id);
    _uuid = id;
    return _uuid;
}

// An empty result is not kept in memory, so while signed out each call reads the preference again.
// Once a key is held, a change made to the preference other than through setAuthKey goes
// unnoticed.
std::string Auth::getAuthKey() {
    if (!_key.empty()) return _key;
    std::string stored = Prefs::GetString(kKeyPref, "");
    if (!stored.empty()) _key = stored;
    return stored;
}

void Auth::setAuthKey(const std::string& v) {
    Prefs::SetString(kKeyPref, v);
    Prefs::Flush();
    _key = v;
}

std::string Auth::getUsername() {
    if (_username.empty()) _username = Prefs::GetString(kUsernamePref, "");
    return _username;
}

void Auth::setUsername(const std::string& v) {
    Prefs::SetString(kUsernamePref, v);
    Prefs::Flush();
    _username = v;
}

bool Auth::isLoggedIn() {
    return !Prefs::GetString(kKeyPref, "").empty();
}

// Example: FirstUUID holds A, the current identifier is B and a key is stored. The user is signed
// out and FirstUUID stays A. On the next call the key is empty, so no second message appears
// although A and B still differ.
void Auth::checkUUID() {
    std::string current = UUID();
    Log("Auth::checkUUID: current=" + current);
    std::string key = getAuthKey();
    if (Prefs::HasKey(kFirstUuidPref)) {
        std::string old = Prefs::GetString(kFirstUuidPref);
        Log("Auth::checkUUID: got old UUID=" + old);
        if (!key.empty() && current != old) {
            Log("Auth::checkUUID: UUID has changed: old uuid=" + old + ", new uuid=" + current);
            net::UserMessages::ShowError(
                "Attention!", "The identifier of this device has changed since you signed in, so "
                              "you have been signed out. Please sign in again.");
            Logout();
        }
    } else {
        Prefs::SetString(kFirstUuidPref, current);
        Prefs::Flush();
        Log("Auth::checkUUID: UUID not cached, saving");
    }
    refreshCatalogue();
}

void Auth::Authenticate(const std::string& username, const std::string& password,
                        bool allow_offline_login) {
    (void)allow_offline_login;  // the service decides; there is no offline sign-in
    if (SigningIn()) {
        Log("Auth::Authenticate: a sign-in is already on its way");
        return;
    }
    std::string url = call(services.urlRoot) + AUTH_URL;
    auto form = std::make_shared<WWWForm>();
    std::string uuid = UUID();
    // Tells the service which identifier this device had before. With A stored and B current, the
    // form carries old_uuid=A and uuid=B; after success signedIn stores B and the field is no
    // longer sent.
    if (Prefs::HasKey(kFirstUuidPref) && Prefs::GetString(kFirstUuidPref) != uuid)
        form->AddField("old_uuid", Prefs::GetString(kFirstUuidPref));
    form->AddField("device_name", call(services.deviceName));
    form->AddField("uuid", uuid);
    form->AddField("email", username);
    form->AddField("password", password);
    form->AddField("version", call(services.playerVersion));
    Log("Auth::Authenticate: signing in username=" + username + ", password=****, uuid=" + uuid +
        ", url=" + platform::RedactUrl(url));
    // The reply arrives after this call has returned, so the name is captured by value. The null
    // result means there is no texture to deliver.
    signIn = WWWCallback::InitAndAddComponent(QuorvaneUtils::RequestHost(), url, std::move(form),
                                              [username](WWW& www) -> TexturePtr {
                                                  onSignInReply(www, username);
                                                  return nullptr;
                                              });
}

// The event goes out first, while LoggedIn is still true among the super-properties.
void Auth::Logout() {
    Mixpanel::SendEvent("Logout");
    setAuthKey("");
    Mixpanel::SetSuperProperty("LoggedIn", false);
    refreshCatalogue();
}

void Auth::onSignInClicked() {
    const FormName form = std::string(kLoginForm);
    auto email = FormStateManager::getFormValueAsString(form, "email");
    auto password = FormStateManager::getFormValueAsString(form, "password");
    if (!email || email->empty() || !password || password->empty()) {
        net::UserMessages::Notify("You need to enter your " + SITE_NAME + " email and password");
        return;
    }
    Authenticate(QuorvaneUtils::TruncateString(*email, kMaxEmailChars, false),
                 QuorvaneUtils::TruncateString(*password, kMaxPasswordChars, false), false);
}

void Auth::onSignInCancelClicked(bool initial) {
    // Drops the typed password too, which the form state would otherwise keep for the next time
    // the dialog is drawn.
    FormStateManager::resetFormValues(std::string(kLoginForm));
    DialogManager::HideActiveDialog();
    if (initial) {
        Prefs::SetInt(kSignInDeclinedPref, 1);
        Prefs::Flush();
    }
}

bool Auth::SignInDeclined() {
    return Prefs::GetInt(kSignInDeclinedPref, 0) > 0;
}

void Auth::OfferSignIn() {
    if (isLoggedIn() || SignInDeclined()) return;
    if (services.offerWaits && services.offerWaits()) {
        offerWaiting = true;
        return;
    }
    offerWaiting = false;
    DrawLogin(true);
}

// The flag is cleared before OfferSignIn checks everything afresh: it may set the flag again if
// the offer still has to wait. If another dialog is open by now, the offer is dropped.
void Auth::OfferWaitingSignIn() {
    if (!offerWaiting) return;
    offerWaiting = false;
    if (DialogManager::GetActiveDialog().empty()) OfferSignIn();
}

bool Auth::SigningIn() {
    return !signIn.expired();
}

void Auth::Reset() {
    offerWaiting = false;
    _uuid.clear();
    _key.clear();
    _username.clear();
    // The request is cancelled before its pointer is dropped, because afterwards nothing here
    // could reach it.
    if (auto running = signIn.lock()) running->Cancel();
    signIn.reset();
}
