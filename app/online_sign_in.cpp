/*
 * Posts the online player's sign-in form and turns the service's XML reply into an account key.
 * The request goes out through WebAsync, and the reply is handed over on the scene that was
 * current when it was posted. There keyOf extracts the key, and `done` gets it with the email from
 * the form, or two empty texts.
 */
#include "app/online_sign_in.h"

#include <memory>

#include "app/quorvane.h"
#include "net/web_async.h"
#include "net/xml_parser.h"
#include "platform/log.h"
#include "platform/scene.h"
#include "remote/editor_command_handler.h"

using platform::Log;

namespace {

// The account key of a sign-in reply, "" (with a log line) when it holds none.
std::string keyOf(const RequestState& state) {
    // Tested first because a timeout may come without an errorMessage to read.
    if (state.timedOut || state.errorMessage) {
        Log("PostOnlineSignIn: the sign-in request failed: " +
            (state.timedOut ? std::string("timed out") : *state.errorMessage));
        return "";
    }
    std::string why;
    XMLNodePtr root = XMLParser().Parse(state.ResponseText(), &why);
    if (!root) {
        Log("PostOnlineSignIn: the sign-in reply is not readable: " + why);
        return "";
    }
    std::string error = root->GetValue("Response>0>Error>0>_text").value_or("");
    std::string key = root->GetValue("Response>0>Key>0>_text").value_or("");
    if (!error.empty())
        Log("PostOnlineSignIn: the service refused the sign-in: " + error);
    else if (key.empty())
        Log("PostOnlineSignIn: the sign-in reply holds neither a key nor an error");
    // An error outweighs a key: a reply holding both still counts as refused.
    return error.empty() ? key : "";
}

}  // namespace

void PostOnlineSignIn(const std::string& url,
                      const std::vector<std::pair<std::string, std::string>>& form,
                      std::function<void(const std::string&, const std::string&)> done) {
    // With no current scene there is nowhere to deliver the reply, so nothing is posted and `done`
    // is not called.
    platform::Scene* scene = platform::Scene::Current();
    if (!scene) return;
    platform::WebForm fields;
    std::string email;
    for (const auto& [name, value] : form) {
        fields.AddField(name, value);
        if (name == "email") email = value;
    }
    // Held weakly, so a pending request does not keep a replaced command handler alive.
    std::weak_ptr<EditorCommandHandler> asker = Quorvane::cmdHandler;
    WebAsync client(Quorvane::QuorvaneSSLCertCollection, Quorvane::DEBUG);
    client.PostAndHandOver(
        url, fields,
        [asker, email, done = std::move(done)](const RequestState& state) {
            // Both tests are needed: if the handler was destroyed and none took its place, lock()
            // and cmdHandler are both null and would compare equal.
            if (asker.expired() || asker.lock() != Quorvane::cmdHandler) {
                Log("PostOnlineSignIn: the command handler that asked is gone; dropping the reply");
                return;
            }
            std::string key = keyOf(state);
            if (done) done(key, key.empty() ? "" : email);
        },
        *scene);
}
