// Where the analytics token and the service address come from: the
// environment, then the preferences, then the build; nothing is sent
// without a token or before the privacy policy is accepted.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

#include "account/mixpanel.h"
#include "controller_fixture.h"
#include "net/request_host.h"
#include "platform/crypto.h"
#include "platform/log.h"
#include "platform/web_request.h"
#include "tests/support/pump.h"
#include "tests/support/test_http_server.h"

namespace {
// Thirty-two lower-case hexadecimal digits, the form these tests expect to be accepted. The second
// token has the same digits reversed, so a check can tell which of the two was taken.
constexpr const char* kToken = "0123456789abcdef0123456789abcdef";
constexpr const char* kOtherToken = "fedcba9876543210fedcba9876543210";

// Runs the controller against a local HTTP server that answers "/track/", so a test sees what is
// sent by counting hits there. Token, address and consent are set first, then Start() runs the
// controller and Settle() waits for its requests.
class AnalyticsSettingsTest : public ControllerTest {
protected:
    void SetUp() override {
        ControllerTest::SetUp();
        // A value left in the shell that runs the tests would win over the preferences, so both
        // variables are cleared before each test.
        for (const char* name : {"QUORVANE_ANALYTICS_TOKEN", "QUORVANE_ANALYTICS_URL"})
            unsetenv(name);
        server.Serve("/track/", "1", "text/plain");
    }
    // Mixpanel's settings are static and outlive a test, so they are reset here, once requests and
    // idle connections are closed and before the base fixture goes.
    void TearDown() override {
        for (const char* name : {"QUORVANE_ANALYTICS_TOKEN", "QUORVANE_ANALYTICS_URL"})
            unsetenv(name);
        RequestHost::Destroy();
        platform::CloseIdleWebConnections();
        Mixpanel::Reset();
        ControllerTest::TearDown();
    }
    // Pumps the scene until no web request is active, so that a hit count read afterwards is
    // final, zero included. A failed ASSERT here leaves only this helper; the calling test goes
    // on.
    void Settle() {
        ASSERT_TRUE(testsupport::PumpUntil(*scene,
                                           [] { return platform::ActiveWebRequests() == 0; },
                                           {.limitSecs = testsupport::kNoVirtualLimit}));
    }
    testsupport::TestHttpServer server;
};

TEST_F(AnalyticsSettingsTest, AConfiguredTokenAndAddressSendTheStartEvent) {
    setenv("QUORVANE_ANALYTICS_TOKEN", kToken, 1);
    setenv("QUORVANE_ANALYTICS_URL", server.Url("").c_str(), 1);
    platform::Prefs::SetInt(Mixpanel::kPrivacyAcceptedKey, 1);
    Start();
    Settle();
    ASSERT_EQ(server.Hits("/track/"), 1);
    std::string target = server.LastRequestTarget("/track/");
    // Skips the five characters of "data=" and decodes the rest of the target, so the payload has
    // to be the last parameter.
    auto json = platform::Base64Decode(target.substr(target.find("data=") + 5));
    ASSERT_TRUE(json.has_value()) << target;
    EXPECT_NE(json->find("\"Application Start\""), std::string::npos) << *json;
    EXPECT_NE(json->find(kToken), std::string::npos) << *json;
}

TEST_F(AnalyticsSettingsTest, NothingIsSentWithoutATokenOrBeforeThePolicyIsAccepted) {
    struct Row {
        const char* name;
        const char* token;  // QUORVANE_ANALYTICS_TOKEN, or null
        bool accepted;
    };
    // Each row lacks one condition for sending. The second token is 16 upper-case digits, wrong in
    // both length and case.
    const Row rows[] = {
        {"no token", nullptr, true},
        {"a token that is not 32 lower-case hexadecimal digits", "0123456789ABCDEF", true},
        {"policy not accepted", kToken, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        if (r.token) setenv("QUORVANE_ANALYTICS_TOKEN", r.token, 1);
        setenv("QUORVANE_ANALYTICS_URL", server.Url("").c_str(), 1);
        platform::Prefs::SetInt(Mixpanel::kPrivacyAcceptedKey, r.accepted ? 1 : 0);
        // Drops the settings of the row before, so that Start() works from this row's values.
        Mixpanel::Reset();
        Start();
        Settle();
        EXPECT_EQ(server.Hits("/track/"), 0);
        // Ends this row's controller before the next row starts another. The server is shared, so
        // its count must stay 0 through all rows.
        controller.reset();
        unsetenv("QUORVANE_ANALYTICS_TOKEN");
    }
}

TEST_F(AnalyticsSettingsTest, TheEnvironmentWinsOverThePreferencesAndBadValuesAreNotUsed) {
    const std::string kDefault = "https://api.mixpanel.com/track/?data={0}";
    struct Row {
        const char* name;
        std::optional<std::string> envToken, prefToken, envUrl, prefUrl;
        std::string token, urlFormat;
    };
    const Row rows[] = {
        {"nothing configured", {}, {}, {}, {}, "", kDefault},
        {"preferences",
         {},
         kToken,
         {},
         "https://eu.tracker.example",
         kToken,
         "https://eu.tracker.example/track/?data={0}"},
        {"the environment first", kOtherToken, kToken, "https://a.example/", "https://b.example",
         kOtherToken, "https://a.example/track/?data={0}"},
        {"a malformed token", "secret", {}, {}, {}, "", kDefault},
        {"plain http to another host", {}, kToken, "http://tracker.example", {}, kToken, kDefault},
        {"plain http on this computer",
         {},
         kToken,
         "http://127.0.0.1:9000",
         {},
         kToken,
         "http://127.0.0.1:9000/track/?data={0}"},
        {"not an address", {}, kToken, {}, "tracker.example", kToken, kDefault},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Mixpanel::Reset();
        platform::Prefs::DeleteAll();
        // An empty optional removes the variable, so that a value from an earlier row cannot win
        // over this row's preferences.
        auto set = [](const char* env, const std::optional<std::string>& v) {
            if (v)
                setenv(env, v->c_str(), 1);
            else
                unsetenv(env);
        };
        set("QUORVANE_ANALYTICS_TOKEN", r.envToken);
        set("QUORVANE_ANALYTICS_URL", r.envUrl);
        if (r.prefToken) platform::Prefs::SetString("analyticsToken", *r.prefToken);
        if (r.prefUrl) platform::Prefs::SetString("analyticsUrl", *r.prefUrl);
        // Has to exist before ConfigureAnalytics() runs, to catch what that call logs.
        platform::LogCapture log;
        Quorvane::ConfigureAnalytics();
        EXPECT_EQ(Mixpanel::Token, r.token);
        EXPECT_EQ(Mixpanel::API_URL_FORMAT, r.urlFormat);
        // A token is never written to the log.
        for (const char* t : {kToken, kOtherToken})
            EXPECT_FALSE(log.Contains(t)) << log.Text();
    }
}
}  // namespace
