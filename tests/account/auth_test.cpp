// Sign-in, sign-out and the device identifier against a local service.

#include <string>
#include <vector>

#include "account/device_manager.h"
#include "net/account_session.h"
#include "platform/crypto.h"
#include "platform/device.h"
#include "platform/log.h"
#include "tests/account/account_fixture.h"

namespace accounttest {
namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// Drives sign-in, sign-out and the device check against a local HTTP service and compares what
// each step leaves in the preferences, the login form, the network session, the analytics client
// and the log. The stored AuthKey, Username and FirstUUID tie the tests together; the last is
// compared with the current identifier to notice a changed device. The identifier is also held in
// memory, so a test that expects it to be worked out anew calls Auth::Reset first.
TEST_F(AccountTest, SignInStoresTheAccountAndRefreshesTheCatalogueTwice) {
    platform::LogCapture log;
    Auth::DrawLogin(true);
    SignIn("gm@example.org");

    // The fields are compared as an ordered list, so a field moved, added or missing fails. No
    // "old_uuid" leads it here, unlike the sign-in after a device change.
    EXPECT_EQ(LastForm(), (Fields{{"device_name", "tablehost, Desktop, Linux"},
                                  {"uuid", Auth::UUID()},
                                  {"email", "gm@example.org"},
                                  {"password", kPassword},
                                  {"version", Quorvane::PLAYER_VERSION}}));
    EXPECT_EQ(Pref("AuthKey"), kKey);
    EXPECT_EQ(Auth::getAuthKey(), kKey);
    EXPECT_TRUE(Auth::isLoggedIn());
    EXPECT_EQ(Pref("Username"), "gm@example.org");
    EXPECT_EQ(Pref("FirstUUID"), Auth::UUID());
    EXPECT_EQ(refreshes, (std::vector<bool>{true, true}));
    EXPECT_EQ(notes, (std::vector<std::string>{"Signed in successfully"}));
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(DialogManager::GetActiveDialog(), "");
    EXPECT_EQ(FormStateManager::getFormValueAsString(std::string(Auth::kLoginForm), "password")
                  .value_or(""),
              "");
    EXPECT_EQ(Mixpanel::GetDistinctID(), "user-42");
    ASSERT_FALSE(Mixpanel::RecordedEvents().empty());
    EXPECT_EQ(Mixpanel::RecordedEvents().back().name, "Authenticated");
    EXPECT_TRUE(Mixpanel::SuperProperties.Get("LoggedIn").AsBool());
    // The services below the account see the signed-in session.
    EXPECT_EQ(net::AuthKey(), kKey);
    EXPECT_EQ(net::UserName(), "gm@example.org");
    EXPECT_EQ(net::DeviceUuid(), Auth::UUID());
    // Neither the key nor the password shows in the log.
    EXPECT_FALSE(log.Contains(kKey)) << log.Text();
    EXPECT_FALSE(log.Contains(kPassword)) << log.Text();
}

TEST_F(AccountTest, AFailedSignInShowsItsNoticeAndChangesNothing) {
    // Stopped at once, so its address refuses connections when the "no service" case points
    // URL_ROOT at it.
    testsupport::TestHttpServer gone;
    gone.Stop();
    const struct {
        const char* name;
        std::string reply;  // "" leaves the answer to the service
        // The service-error case asks for 5. If that were fewer than the attempts made, a later
        // one would reach the service with the right password and sign in.
        int failures;       // replies answered 500 before it
        bool noService;
        const char* notice;
    } cases[] = {
        {"wrong password", "", 0, false,
         "Your username and password did not match our records. Do you need to register?"},
        {"service error on every attempt", "", 5, false,
         "Could not authenticate; check your Internet connection and try again."},
        {"no service", "", 0, true,
         "Could not authenticate; check your Internet connection and try again."},
        {"a page without a key", "<html><body>Maintenance</body></html>", 0, false,
         "Could not authenticate; check your Internet connection and try again."},
        {"an unreadable reply", "<Response><_text/></Response>", 0, false,
         "Could not authenticate; check your Internet connection and try again."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::Prefs::SetString("Username", "before@example.org");
        platform::Prefs::SetString("FirstUUID", Auth::UUID());
        // Clears what the case before left in Auth; notes and refreshes are emptied too, because
        // they collect across cases.
        Auth::Reset();
        notes.clear();
        refreshes.clear();
        // Nothing in the loop takes a served reply away again, so the cases that have one stand
        // last, where each replaces the one before.
        if (!c.reply.empty()) server.Serve(kSignInPath, c.reply, "text/xml");
        if (c.failures) server.FailNext(kSignInPath, c.failures);
        Quorvane::URL_ROOT = c.noService ? gone.Url("/") : server.Url("/");
        Auth::DrawLogin();
        platform::LogCapture log;
        // Chosen by the case's name: rename that case and it would send the right password.
        bool wrongPassword = std::string(c.name) == "wrong password";
        SignIn("gm@example.org", wrongPassword ? "not-the-password" : kPassword);
        EXPECT_EQ(notes, std::vector<std::string>{c.notice});
        // "(absent)" stands for a key that was never written; a sign-out leaves "" instead.
        EXPECT_EQ(Pref("AuthKey"), "(absent)");
        EXPECT_EQ(Auth::getUsername(), "before@example.org");
        EXPECT_EQ(Pref("FirstUUID"), Auth::UUID());
        EXPECT_TRUE(refreshes.empty());
        // The dialog stays with what was typed, to correct and try again.
        EXPECT_EQ(DialogManager::GetActiveDialog(), Auth::kLoginDialog);
        EXPECT_NE(FormStateManager::getFormValueAsString(std::string(Auth::kLoginForm), "password")
                      .value_or(""),
                  "");
        EXPECT_FALSE(log.Contains(kPassword));
    }
}

TEST_F(AccountTest, EmptyFieldsNeverReachTheNetwork) {
    const struct {
        const char* name;
        const char* email;  // nullptr: never typed
        const char* password;
    } cases[] = {
        {"nothing typed", nullptr, nullptr},
        {"both empty", "", ""},
        {"no password", "gm@example.org", ""},
        {"no e-mail", "", kPassword},
        {"password never typed", "gm@example.org", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, text typed in the case before would still fill the fields that a nullptr
        // leaves alone.
        FormStateManager::resetAll();
        notes.clear();
        const FormName form = std::string(Auth::kLoginForm);
        if (c.email) FormStateManager::setFormValue(form, "email", std::any(std::string(c.email)));
        if (c.password)
            FormStateManager::setFormValue(form, "password", std::any(std::string(c.password)));
        Auth::onSignInClicked();
        EXPECT_FALSE(Auth::SigningIn());
        EXPECT_EQ(platform::ActiveWebRequests(), 0);
        EXPECT_EQ(notes,
                  std::vector<std::string>{"You need to enter your Quorvane email and password"});
    }
    scene.Advance(1);
    EXPECT_EQ(server.Hits(kSignInPath), 0);
}

// The limits are 255 characters for the e-mail and 4096 for the password. The account is
// registered under the cut values, so signing in succeeds only if both are cut before sending.
TEST_F(AccountTest, LongInputIsCutBeforeItIsSentAndStored) {
    // 288 letters and the 12 characters of "@example.org" make 300. The first 255 are all 'a', so
    // the cut loses the domain as well.
    std::string email = std::string(288, 'a') + "@example.org";  // 300 characters
    ASSERT_EQ(email.size(), 300u);
    service.AddAccount(email.substr(0, 255), std::string(4096, 'p'), kKey);
    SignIn(email, std::string(5000, 'p'));
    EXPECT_EQ(notes, std::vector<std::string>{"Signed in successfully"});
    Fields form = LastForm();
    ASSERT_EQ(form.size(), 5u);
    EXPECT_EQ(form[2].second, email.substr(0, 255));
    EXPECT_EQ(form[3].second, std::string(4096, 'p'));
    EXPECT_EQ(Pref("Username"), email.substr(0, 255));
    EXPECT_EQ(Auth::getUsername(), email.substr(0, 255));
}

// A stored key with a foreign FirstUUID makes checkUUID sign out and show one error. The old
// identifier stays stored until a sign-in succeeds, so that sign-in can report it.
TEST_F(AccountTest, AChangedDeviceSignsOutAndTheNextSignInNamesTheOldOne) {
    // Signed in on a device whose identifier was another one.
    platform::Prefs::SetString("AuthKey", kKey);
    platform::Prefs::SetString("Username", "gm@example.org");
    platform::Prefs::SetString("FirstUUID", "old-device-0001");
    Auth::checkUUID();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("Attention!: ", 0), 0u) << errors[0];
    EXPECT_FALSE(Auth::isLoggedIn());
    EXPECT_EQ(Auth::getAuthKey(), "");
    EXPECT_EQ(Mixpanel::RecordedEvents().back().name, "Logout");
    EXPECT_FALSE(Mixpanel::SuperProperties.Get("LoggedIn").AsBool());
    EXPECT_EQ(Pref("FirstUUID"), "old-device-0001");
    EXPECT_EQ(refreshes, (std::vector<bool>{true, true}));  // the sign-out's and the check's
    EXPECT_EQ(net::UserName(), "");
    // The dialog opens pre-filled with the last address.
    Auth::DrawLogin();
    EXPECT_EQ(FormStateManager::getFormValueAsString(std::string(Auth::kLoginForm), "email"),
              "gm@example.org");

    SignIn("gm@example.org");
    Fields form = LastForm();
    ASSERT_FALSE(form.empty());
    // "old_uuid" goes in front; once the new identifier is stored, the form starts with
    // "device_name" again.
    EXPECT_EQ(form[0], (std::pair<std::string, std::string>{"old_uuid", "old-device-0001"}));
    EXPECT_EQ(Pref("FirstUUID"), Auth::UUID());
    EXPECT_TRUE(Auth::isLoggedIn());
    EXPECT_EQ(errors.size(), 1u);

    // A second user on the same device: no "old_uuid" any more.
    service.AddAccount("player@example.org", kPassword, "KEY-second", "user-43");
    SignIn("player@example.org");
    EXPECT_EQ(LastForm().front().first, "device_name");
    EXPECT_EQ(Auth::getUsername(), "player@example.org");
    EXPECT_EQ(Auth::getAuthKey(), "KEY-second");
}

// The machines the identifier is made on: one with a machine id, and one
// without (containers, minimal installs), where it comes from the
// installation's salt in the preferences.
struct Machine {
    const char* name;
    const char* machineId;  // nullptr: no machine-id file at all
};
constexpr Machine kMachines[] = {{"with a machine id", "3f0c5e1a9b7d4e2f8a6c0b1d2e3f4a5b"},
                                 {"without a machine id", nullptr}};

class IdentifierTest : public AccountTest {
protected:
    // Points the id lookup at one file in the scratch folder. For a machine without an id that
    // path is never created, so the lookup finds nothing. A failed ASSERT leaves only this method,
    // and the test runs on.
    void OnMachine(const Machine& m) {
        std::vector<std::string> files = {(dir / "no-machine-id").string()};
        if (m.machineId) {
            files = {(dir / "machine-id").string()};
            ASSERT_EQ(platform::WriteFileAtomic(files[0], std::string(m.machineId) + "\n"), "");
        }
        platform::SetMachineIdFiles(files);
    }
    // The file list lives outside the fixture and would carry over into later tests, so it is
    // emptied before the base class cleans up.
    void TearDown() override {
        platform::SetMachineIdFiles({});
        AccountTest::TearDown();
    }
    // The program starting again on the same data folder: the preferences
    // read back from their file, nothing held in memory.
    void Restart() {
        // Flush and Close must come before Open, or the values could still come from memory. Auth
        // is reset while the preferences are closed, so its copies go too.
        platform::Prefs::Flush();
        platform::Prefs::Close();
        Auth::Reset();
        platform::Prefs::Open(dir / "prefs.sqlite3");
    }
};

// Runs four starts on both machines, eight in all. Outside a signed-in device change, the check
// shows no error and refreshes once; it stores the identifier only where none was stored.
TEST_F(IdentifierTest, TheStartUpCheckStoresTheFirstIdentifierOrOnlyRefreshes) {
    const struct {
        const char* name;
        bool firstUuidStored;   // false: first start
        const char* firstUuid;  // nullptr: the identifier of this device
        bool signedIn;
        const char* storedAfter;  // nullptr: the current identifier
    } cases[] = {
        {"first start", false, nullptr, false, nullptr},
        {"first start signed in", false, nullptr, true, nullptr},
        {"same device", true, nullptr, true, nullptr},
        {"other identifier, signed out", true, "old-device-0001", false, "old-device-0001"},
    };
    for (const Machine& m : kMachines) {
        SCOPED_TRACE(m.name);
        OnMachine(m);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            platform::Prefs::DeleteAll();
            Auth::Reset();
            // Auth::UUID() is asked before the restart here and again afterwards in the checks, so
            // the "same device" case also needs the identifier to survive it.
            if (c.firstUuidStored)
                platform::Prefs::SetString("FirstUUID", c.firstUuid ? c.firstUuid : Auth::UUID());
            if (c.signedIn) platform::Prefs::SetString("AuthKey", kKey);
            refreshes.clear();
            errors.clear();
            Restart();
            Auth::checkUUID();
            EXPECT_TRUE(errors.empty()) << (errors.empty() ? "" : errors[0]);
            EXPECT_EQ(Auth::isLoggedIn(), c.signedIn);
            EXPECT_EQ(Pref("FirstUUID"), c.storedAfter ? c.storedAfter : Auth::UUID());
            EXPECT_EQ(refreshes, std::vector<bool>{true});
        }
    }
}

TEST_F(IdentifierTest,
       TheIdentifierHoldsAcrossRestartsAndClearingTheDataMakesANewOneWithoutAMachineId) {
    for (const Machine& m : kMachines) {
        SCOPED_TRACE(m.name);
        OnMachine(m);
        platform::Prefs::DeleteAll();
        Auth::Reset();
        const std::string first = Auth::UUID();
        EXPECT_EQ(first.size(), 32u);
        Restart();
        EXPECT_EQ(Auth::UUID(), first);
        Restart();
        EXPECT_EQ(Auth::UUID(), first);
        // "Clear all data" empties the preferences: a machine id gives the same
        // identifier again, the installation's salt a new one.
        platform::Prefs::DeleteAll();
        // Needed after the wipe as well: Auth would otherwise go on answering with the identifier
        // it holds in memory.
        Restart();
        if (m.machineId)
            EXPECT_EQ(Auth::UUID(), first);
        else
            EXPECT_NE(Auth::UUID(), first);
    }
}

TEST_F(AccountTest, TheIdentifierIsTheRawIdOrInTheOnlinePlayerSaltedSha256) {
    std::string raw = DeviceManager::GetDeviceId();
    EXPECT_EQ(raw.size(), 32u);
    // The machine running the test may have no id. find would match an empty string at 0, so the
    // check below would then fail without this condition.
    if (!platform::MachineId().empty()) {
        EXPECT_EQ(raw.find(platform::MachineId()), std::string::npos);
        EXPECT_EQ(DeviceManager::GetDeviceId(), raw);  // stable
    }
    EXPECT_EQ(Auth::UUID(), raw);

    // The raw identifier is held in memory since the check above; without Reset the flag would
    // change nothing.
    Auth::Reset();
    Quorvane::IS_SOUNDSET_CREATOR = true;
    std::string salt = DeviceManager::GetSalt();
    EXPECT_EQ(salt.size(), 36u);
    EXPECT_EQ(Pref("Install"), salt);
    EXPECT_EQ(DeviceManager::GetSalt(), salt);
    // Salt first, then the raw id. The digest's 32 bytes make 64 hex digits, against 32 characters
    // for the raw form.
    EXPECT_EQ(Auth::UUID(), platform::Sha256Hex(salt + raw));
    EXPECT_EQ(Auth::UUID().size(), 64u);

    // A reinstall (a new salt) is a new identifier; within a run it stays.
    platform::Prefs::DeleteKey("Install");
    // The salt is already deleted, but this still returns the identifier held in memory; only
    // Reset brings in a new salt.
    std::string before = Auth::UUID();
    Auth::Reset();
    EXPECT_NE(Auth::UUID(), before);
    EXPECT_EQ(Auth::UUID(), Auth::UUID());
}

TEST_F(AccountTest, ASecondPressWhileSigningInSendsNothingMore) {
    server.Serve(kSignInPath, successReply(), "text/xml");
    server.Hold(kSignInPath);
    const FormName form = std::string(Auth::kLoginForm);
    FormStateManager::setFormValue(form, "email", std::any(std::string("gm@example.org")));
    FormStateManager::setFormValue(form, "password", std::any(std::string(kPassword)));
    Auth::onSignInClicked();
    // Waits until the server has the first request, so the second press falls while the sign-in is
    // surely under way.
    ASSERT_TRUE(testsupport::PumpUntil(scene, [&] { return server.InFlight(kSignInPath) == 1; },
                                       {.limitSecs = testsupport::kNoVirtualLimit}));
    Auth::onSignInClicked();
    // Must come before WaitForSignIn, because the held reply is what ends the sign-in.
    server.Release(kSignInPath);
    WaitForSignIn();
    EXPECT_EQ(server.Hits(kSignInPath), 1);
    EXPECT_EQ(notes, std::vector<std::string>{"Signed in successfully"});
}

// Logout empties the key but keeps the name. The hook then sets key and name directly, with no
// form filled in.
TEST_F(AccountTest, SignOutKeepsTheNameAndTheOnlineHandOverSignsIn) {
    SignIn("gm@example.org");
    refreshes.clear();
    Auth::Logout();
    EXPECT_FALSE(Auth::isLoggedIn());
    EXPECT_EQ(Pref("AuthKey"), "");
    EXPECT_EQ(Auth::getUsername(), "gm@example.org");
    EXPECT_EQ(refreshes, std::vector<bool>{true});
    EXPECT_EQ(net::AuthKey(), "");

    Quorvane::hooks.applyAuthDetails("KEY-handed-over", "host@example.org");
    EXPECT_EQ(Pref("AuthKey"), "KEY-handed-over");
    EXPECT_EQ(Auth::getUsername(), "host@example.org");
    EXPECT_TRUE(Quorvane::hooks.isLoggedIn());
    // Signing out from the network side must reach Auth too, not just the session below it.
    net::Logout();
    EXPECT_FALSE(Auth::isLoggedIn());
}

}  // namespace
}  // namespace accounttest
