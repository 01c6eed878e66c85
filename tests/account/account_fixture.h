/*
 * Sets up and tears down the process-wide account state around a test, so that tests deriving from
 * AccountTest can drive the static Auth, Mixpanel and Quorvane classes without seeing each other's
 * leftovers. SetUp opens preferences in a scratch directory, resets the statics, connects the
 * account and then points it at a local HTTP server. SignIn fills in the login form, presses the
 * button and pumps the scene until Auth is idle again. What came of it is read from the recording
 * vectors, from Pref and from the last form the server received.
 */
#pragma once
// The account as the program wires it, on a virtual clock with its own
// preferences, against the test service's sign-in (one account,
// gm@example.org).
// Notifications, error dialogs and catalogue refreshes are recorded.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "account/auth.h"
#include "account/mixpanel.h"
#include "app/account_wiring.h"
#include "app/quorvane.h"
#include "net/quorvane_utils.h"
#include "net/request_host.h"
#include "net/user_messages.h"
#include "platform/files.h"
#include "platform/prefs.h"
#include "platform/scene.h"
#include "platform/web_request.h"
#include "tests/support/pump.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_http_server.h"
#include "tests/support/test_service.h"
#include "ui/dialog_manager.h"
#include "ui/form_state_manager.h"

namespace accounttest {

inline constexpr const char* kSignInPath = testsupport::TestService::SignInPath();
inline constexpr const char* kKey = "KEY-5f2a9c71e0";
inline constexpr const char* kPassword = "s3cret-Passw0rd";

inline std::string successReply(const std::string& key = kKey,
                                const std::string& distinct = "user-42") {
    return "<?xml version=\"1.0\"?>\n<Response>\n  <Key>" + key + "</Key>\n  <MixpanelDistinctID>" +
           distinct + "</MixpanelDistinctID>\n</Response>";
}

// Percent-decoding of one form value ("+" is a space).
inline std::string formDecode(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            out += ' ';
        } else if (s[i] == '%' && i + 2 < s.size()) {
            // For "%40" the two digits after the sign parse as hexadecimal 40, giving "@", and i
            // skips them. A "%" with fewer than two characters behind it is copied as it stands,
            // while digits that are not hexadecimal make std::stoi throw.
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// The fields of a URL-encoded form body, in order.
inline std::vector<std::pair<std::string, std::string>> formFields(const std::string& body) {
    std::vector<std::pair<std::string, std::string>> fields;
    size_t start = 0;
    // An empty body gives no fields at all. A trailing "&" gives a last field with empty name and
    // value, because start may equal the size once.
    while (start <= body.size() && !body.empty()) {
        size_t end = body.find('&', start);
        if (end == std::string::npos) end = body.size();
        std::string part = body.substr(start, end - start);
        size_t eq = part.find('=');
        // The split at "=" comes before decoding, so an encoded "&" or "=" inside a value cannot
        // break a field apart. A part without "=" becomes a name with an empty value.
        fields.emplace_back(formDecode(part.substr(0, eq)),
                            eq == std::string::npos ? "" : formDecode(part.substr(eq + 1)));
        start = end + 1;
    }
    return fields;
}

class AccountTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::SetPersistentDataPath(dir);
        platform::Prefs::Open(dir / "prefs.sqlite3");
        Quorvane::ResetStatics();
        Mixpanel::Reset();
        Auth::Reset();
        FormStateManager::resetAll();
        DialogManager::HideActiveDialog();
        QuorvaneUtils::Init();
        ConnectAccount();
        // The root, device name and refresh hook are assigned after ResetStatics and
        // ConnectAccount, so they replace whatever those calls put there.
        Quorvane::URL_ROOT = server.Url("/");
        Quorvane::DEVICE_NAME = "tablehost, Desktop, Linux";
        Quorvane::hooks.commenceRefresh = [this](bool force) { refreshes.push_back(force); };
        net::UserMessages::SetSink({
            .showError = [this](const std::string& t,
                                const std::string& m) { errors.push_back(t + ": " + m); },
            .notify = [this](const std::string& m) { notes.push_back(m); },
        });
        service.AddAccount("gm@example.org", kPassword, kKey, "user-42");
    }
    void TearDown() override {
        // The sink goes first because its lambdas capture this fixture. Preferences close last,
        // after the resets.
        net::UserMessages::SetSink({});
        QuorvaneUtils::Shutdown();
        scene.Step(0.02);
        platform::CloseIdleWebConnections();
        Auth::Reset();
        FormStateManager::resetAll();
        DialogManager::HideActiveDialog();
        Quorvane::ResetStatics();
        Mixpanel::Reset();
        platform::Prefs::Close();
    }

    // Types the dialog's two fields and presses "Sign In".
    void SignIn(const std::string& email, const std::string& password = kPassword) {
        FormStateManager::setFormValue(std::string(Auth::kLoginForm), "email", std::any(email));
        FormStateManager::setFormValue(std::string(Auth::kLoginForm), "password",
                                       std::any(password));
        Auth::onSignInClicked();
        WaitForSignIn();
    }
    void WaitForSignIn() {
        // A failed ASSERT here leaves this helper only; the calling test goes on to its own
        // checks.
        ASSERT_TRUE(testsupport::PumpUntil(scene, [] { return !Auth::SigningIn(); },
                                           {.limitSecs = testsupport::kNoVirtualLimit}));
    }
    std::vector<std::pair<std::string, std::string>> LastForm() const {
        return formFields(server.LastRequestBody(kSignInPath));
    }
    static std::string Pref(const std::string& key) {
        // "(absent)" tells a key that was never written from one stored as an empty string, which
        // is what a sign-out leaves in "AuthKey".
        return platform::Prefs::HasKey(key) ? platform::Prefs::GetString(key) : "(absent)";
    }

    testsupport::ScratchDir dir;
    platform::Scene scene{platform::Scene::Clock::Virtual};
    testsupport::TestService service;
    // Bound to a part of service, so service has to be declared above it.
    testsupport::TestHttpServer& server = service.Http();
    std::vector<bool> refreshes;
    std::vector<std::string> notes;
    std::vector<std::string> errors;
};

}  // namespace accounttest
