// The account as the program wires it into the controller's start-up.

#include <gtest/gtest.h>

#include "account/auth.h"
#include "account/device_manager.h"
#include "app/account_wiring.h"
#include "controller_fixture.h"
#include "net/account_session.h"
#include "platform/crypto.h"

namespace {

// Fixture for the account as the program connects it. Auth keeps static state, so it is reset on
// both sides of a test and no sign-in leaks into the next one. ConnectAccount comes after the base
// SetUp, which resets the controller's statics. The recorder is put into commenceRefresh last, so
// it stands whatever was connected before it.
class AccountWiringTest : public ControllerTest {
protected:
    void SetUp() override {
        ControllerTest::SetUp();
        Auth::Reset();
        ConnectAccount();
        Quorvane::hooks.commenceRefresh = [this](bool force) { refreshes.push_back(force); };
    }
    void TearDown() override {
        Auth::Reset();
        ControllerTest::TearDown();
    }
    std::vector<bool> refreshes;
};

TEST_F(AccountWiringTest, StartUpChecksTheIdentifierAndReportsItToAnalytics) {
    const struct {
        const char* name;
        bool signedIn;
    } cases[] = {{"signed out", false}, {"signed in", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both passes begin with an empty store, so the identifier has to be made anew and the key
        // from one pass cannot sign in the other.
        platform::Prefs::DeleteAll();
        if (c.signedIn) platform::Prefs::SetString("AuthKey", "KEY-stored");
        refreshes.clear();
        Mixpanel::Reset();
        // Start builds the new controller before the pointer drops the old one. Resetting first
        // keeps two controllers from living at once on the same scene and statics.
        controller.reset();
        Start();
        EXPECT_EQ(platform::Prefs::GetString("FirstUUID"), Auth::UUID());
        EXPECT_EQ(refreshes, std::vector<bool>{true});  // the first catalogue refresh
        EXPECT_EQ(Quorvane::IsAuthenticated(), c.signedIn);
        const auto& props = Mixpanel::SuperProperties;
        EXPECT_EQ(props.Get("deviceID").AsString(), Auth::UUID());
        EXPECT_EQ(props.Get("loggedIn").AsBool(), c.signedIn);
        EXPECT_EQ(net::DeviceUuid(), Auth::UUID());
        EXPECT_EQ(net::AuthKey(), c.signedIn ? "KEY-stored" : "");
    }
}

TEST_F(AccountWiringTest, TheOnlinePlayerIdentifiesItselfBySaltedHash) {
    Start(true);
    std::string salt = platform::Prefs::GetString("Install");
    ASSERT_EQ(salt.size(), 36u);
    // The expected value is worked out here independently: the hash of the stored 36-character
    // salt followed directly by the device id, in that order.
    EXPECT_EQ(Auth::UUID(), platform::Sha256Hex(salt + DeviceManager::GetDeviceId()));
    EXPECT_EQ(Mixpanel::SuperProperties.Get("deviceID").AsString(), Auth::UUID());
    // The host's hand-over lands in the account store.
    Quorvane::SetAuthDetails("KEY-handed", "gm@example.org");
    // SetAuthDetails hands the pair over, and one frame is enough for it to reach the store and
    // the session.
    scene->Step(0.05);
    EXPECT_EQ(platform::Prefs::GetString("AuthKey"), "KEY-handed");
    EXPECT_EQ(Auth::getUsername(), "gm@example.org");
    EXPECT_EQ(net::UserName(), "gm@example.org");
}

}  // namespace
