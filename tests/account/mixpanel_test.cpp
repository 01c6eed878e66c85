// The analytics client against a local tracking endpoint: what one event
// carries, when nothing may leave the machine, the distinct id across runs,
// and how replies are reported.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "account/mixpanel.h"
#include "account/mixpanel_sink.h"
#include "engine/analytics_sink.h"
#include "net/request_host.h"
#include "platform/crypto.h"
#include "platform/json.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "platform/scene.h"
#include "platform/web_request.h"
#include "tests/support/pump.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_http_server.h"

namespace {

// Sends real requests from the analytics client to a local server and reads the events back by
// decoding the "data" parameter of the last request. Configure supplies the token and the privacy
// acceptance; with either missing, an event is dropped and no request starts. Requests run in the
// background, so tests call Settle before they look at the server or at the log of a reply. The
// client's settings are static, so the fixture resets them before and after each test.
constexpr const char* kToken = "0123456789abcdef0123456789abcdef";

class MixpanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::Prefs::Open(dir / "prefs.sqlite3");
        Mixpanel::Reset();
        // Set after Reset, so that a stray event goes to the local server. The "1" served next is
        // a reply the client takes as accepted.
        Mixpanel::API_URL_FORMAT = server.Url("/track/?data={0}");
        server.Serve("/track/", "1", "text/plain");
    }
    // The sink, the request host, the client and the preferences are process-wide, and what stays
    // set would reach the next test. The scene and the server are members, so they still exist
    // while this runs.
    void TearDown() override {
        engine::SetAnalyticsSink(nullptr);
        RequestHost::Destroy();
        platform::CloseIdleWebConnections();
        Mixpanel::Reset();
        platform::Prefs::Close();
    }
    void Configure() {
        Mixpanel::Token = kToken;
        platform::Prefs::SetInt(Mixpanel::kPrivacyAcceptedKey, 1);
    }
    // Runs frames until the tracking requests started so far have ended.
    void Settle() {
        // No active request also holds when none was started, so Settle alone doesn't show that an
        // event was sent. A failed ASSERT leaves only this method.
        ASSERT_TRUE(testsupport::PumpUntil(scene, [] { return platform::ActiveWebRequests() == 0; },
                                           {.limitSecs = testsupport::kNoVirtualLimit}));
    }
    // The last event the endpoint received, decoded.
    platform::JsonNode LastEvent() {
        std::string target = server.LastRequestTarget("/track/");
        auto at = target.find("data=");
        EXPECT_NE(at, std::string::npos) << target;
        // Skips the five characters of "data=" and takes the rest, since data is the last
        // parameter in the address.
        auto json = platform::Base64Decode(target.substr(at + 5));
        EXPECT_TRUE(json.has_value()) << target;
        lastJson = json.value_or("");
        return platform::JsonNode::Parse(lastJson);
    }

    // `properties` has exactly `keys`, written in that order in the last event.
    void ExpectKeysInOrder(const platform::JsonNode& properties, std::vector<std::string> keys) {
        // Keys() returns the names sorted, which settles the set but loses the order; the order is
        // taken from the raw text in lastJson.
        std::vector<std::string> sorted = keys;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(properties.Keys(), sorted);
        size_t last = 0;
        for (const auto& k : keys) {
            size_t at = lastJson.find("\"" + k + "\" : ");
            EXPECT_TRUE(at != std::string::npos && at > last) << k << " in " << lastJson;
            last = at;
        }
    }

    testsupport::ScratchDir dir;
    platform::Scene scene{platform::Scene::Clock::Virtual};
    testsupport::TestHttpServer server;
    // Written by LastEvent and read by ExpectKeysInOrder, so LastEvent must be called first.
    std::string lastJson;
};

TEST_F(MixpanelTest, NothingLeavesWithoutATokenOrBeforePrivacyAcceptance) {
    const struct {
        const char* name;
        bool token;
        bool accepted;
        // With both missing, the token message is the one expected, so the token is checked first.
        const char* logged;
    } cases[] = {
        {"no token", false, true, "without setting the Mixpanel.Token variable"},
        {"privacy not accepted", true, false, "privacy policy is not accepted"},
        {"neither", false, false, "without setting the Mixpanel.Token variable"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Mixpanel::Reset();
        Mixpanel::API_URL_FORMAT = server.Url("/track/?data={0}");
        Mixpanel::Token = c.token ? kToken : "";
        platform::Prefs::SetInt(Mixpanel::kPrivacyAcceptedKey, c.accepted ? 1 : 0);
        platform::LogCapture log;
        Mixpanel::SendEvent("Mood Started", {{"Mood", "Calm"}});
        Mixpanel::SendEvent("Mood Stopped");
        EXPECT_EQ(platform::ActiveWebRequests(), 0);
        EXPECT_TRUE(log.Contains(c.logged)) << log.Text();
        // One line for a run of dropped events, not one per event.
        EXPECT_EQ(log.Text().find(c.logged), log.Text().rfind(c.logged));
        // Running without a token or before the acceptance is the usual case, no error.
        EXPECT_EQ(log.Text().find("error"), std::string::npos) << log.Text();
    }
    // Dropped events are not queued: the first event sent once both hold
    // is the only one the endpoint sees.
    Configure();
    Mixpanel::SendEvent("Logout");
    Settle();
    // Counts over the whole test, so it also shows that the six events before were never sent.
    EXPECT_EQ(server.Hits("/track/"), 1);
    EXPECT_EQ(LastEvent()["event"].AsString(), "Logout");
}

TEST_F(MixpanelTest, AnEventCarriesIdTokenSuperPropertiesThenItsOwn) {
    Configure();
    Mixpanel::SetDistinctID("user-7");
    Mixpanel::SetSuperProperty("platform", "LinuxPlayer");
    Mixpanel::SetSuperProperty("loggedIn", true);
    Mixpanel::SendEvent(
        "Mood Stopped",
        {{"Chapter", "Caf\xc3\xa9 Noir \xf0\x9f\x8e\xb5"}, {"PlayTime (sec)", 0.5f}, {"Count", 3}});
    Settle();
    platform::JsonNode e = LastEvent();
    EXPECT_EQ(e["event"].AsString(), "Mood Stopped");
    platform::JsonNode p = e["properties"];
    ExpectKeysInOrder(
        p, {"distinct_id", "token", "platform", "loggedIn", "Chapter", "PlayTime (sec)", "Count"});
    EXPECT_EQ(p["distinct_id"].AsString(), "user-7");
    EXPECT_EQ(p["token"].AsString(), kToken);
    EXPECT_TRUE(p["loggedIn"].IsBool());
    // One "?" for each character outside ASCII.
    EXPECT_EQ(p["Chapter"].AsString(), "Caf? Noir ?");
    EXPECT_TRUE(p["PlayTime (sec)"].IsNumber());
    EXPECT_NE(lastJson.find("\"PlayTime (sec)\" : 0.5"), std::string::npos) << lastJson;
    EXPECT_EQ(p["Count"].AsInt(), 3);

    // An event without properties of its own shows that those of the one before were not kept as
    // super properties.
    Mixpanel::SendEvent("Authenticated");
    Settle();
    ExpectKeysInOrder(LastEvent()["properties"], {"distinct_id", "token", "platform", "loggedIn"});
}

TEST_F(MixpanelTest, AnAnonymousIdIsMadeOnceAndSurvivesARestart) {
    Configure();
    Mixpanel::SendEvent("Application Start");
    Settle();
    std::string first = LastEvent()["properties"]["distinct_id"].AsString();
    ASSERT_EQ(first.rfind("anon:", 0), 0u) << first;
    EXPECT_EQ(first.size(), 5u + 36u);
    Mixpanel::SendEvent("Mood Started");
    Settle();
    EXPECT_EQ(LastEvent()["properties"]["distinct_id"].AsString(), first);

    // A new run: the in-memory id is gone, the stored one is read back.
    platform::Prefs::Close();
    // Only the id is cleared, not the whole client, so the token and the endpoint stay set for the
    // event sent below.
    Mixpanel::DistinctID.clear();
    platform::Prefs::Open(dir / "prefs.sqlite3");
    EXPECT_EQ(Mixpanel::GetDistinctID(), first);
    Mixpanel::SendEvent("Application Start");
    Settle();
    EXPECT_EQ(LastEvent()["properties"]["distinct_id"].AsString(), first);
}

TEST_F(MixpanelTest, RepliesAndFailuresAreOnlyLogged) {
    Configure();
    testsupport::TestHttpServer gone;  // its port refuses once stopped
    gone.Stop();
    const struct {
        const char* name;
        // The rejecting reply has a blank before its 0 and a line break after it, and must still
        // be recognised.
        std::string body;
        bool stopServer;
        const char* warning;  // nullptr: none
    } cases[] = {
        {"accepted", "1", false, nullptr},
        {"accepted with text", "ok", false, nullptr},
        {"rejected", " 0\n", false, "Error on mixpanel processing event: "},
        {"no service", "1", true, "Error sending mixpanel event: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.Serve("/track/", c.body, "text/plain");
        // Not set back afterwards, so the case without a service has to stay last.
        if (c.stopServer) Mixpanel::API_URL_FORMAT = gone.Url("/track/?data={0}");
        platform::LogCapture log;
        Mixpanel::SendEvent("Logout");
        Settle();
        if (c.warning)
            EXPECT_TRUE(log.Contains(c.warning)) << log.Text();
        else
            EXPECT_FALSE(log.Contains("warning")) << log.Text();
    }
}

TEST_F(MixpanelTest, EventsAndRepliesAreLoggedOnlyWithLoggingOn) {
    Configure();
    // Each Contains is compared with the flag, so the lines must be missing when it is off as well
    // as present when it is on.
    for (bool on : {false, true}) {
        SCOPED_TRACE(on);
        Mixpanel::EnableLogging = on;
        platform::LogCapture log;
        Mixpanel::SendEvent("Logout");
        Settle();
        EXPECT_EQ(log.Contains("Sending mixpanel event: {"), on);
        EXPECT_EQ(log.Contains("Mixpanel processed event: 1"), on);
    }
}

TEST_F(MixpanelTest, TheDisplayAndTheEnginesEventsReachTheClient) {
    Configure();
    Mixpanel::SetDisplay(1920, 1080, true, "Accelerated");
    engine::SendAnalyticsEvent("Mood Started", {{"Mood", "Calm"}});  // nothing connected
    EXPECT_TRUE(Mixpanel::RecordedEvents().empty());

    engine::SetAnalyticsSink(MixpanelSink());
    engine::SendAnalyticsEvent("Mood Stopped", {{"Mood", "Calm"}, {"PlayTime (sec)", 12.5}});
    Settle();
    // One event, not two: the one sent before the sink was connected is lost and not delivered
    // later.
    ASSERT_EQ(Mixpanel::RecordedEvents().size(), 1u);
    platform::JsonNode p = LastEvent()["properties"];
    EXPECT_EQ(p["Mood"].AsString(), "Calm");
    EXPECT_EQ(p["resolution"].AsString(), "1920x1080");
    EXPECT_TRUE(p["fullscreen"].AsBool());
    EXPECT_EQ(p["quality"].AsString(), "Accelerated");
}

// With room for N events and N + 25 sent, numbers 0 to 24 are dropped, the oldest kept is 25 and
// the newest N + 24. Configure is not called, so recording doesn't depend on a token or on the
// acceptance.
TEST_F(MixpanelTest, ALongSessionRecordsOnlyTheLatestEvents) {
    const size_t sent = Mixpanel::kMaxRecordedEvents + 25;
    for (size_t i = 0; i < sent; ++i)
        Mixpanel::SendEvent("Chapter Oneshot Played", {{"n", static_cast<int>(i)}});
    const auto& events = Mixpanel::RecordedEvents();
    ASSERT_EQ(events.size(), Mixpanel::kMaxRecordedEvents);
    EXPECT_EQ(events.front().properties.Get("n").AsInt(), 25);
    EXPECT_EQ(events.back().properties.Get("n").AsInt(), static_cast<int>(sent - 1));
}

}  // namespace
