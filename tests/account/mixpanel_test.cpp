// The analytics client, and the engine's events reaching it through its sink.

#include <gtest/gtest.h>

#include "account/mixpanel.h"
#include "account/mixpanel_sink.h"
#include "engine/analytics_sink.h"
#include "platform/log.h"

namespace {

class MixpanelTest : public ::testing::Test {
protected:
    void SetUp() override { Mixpanel::Reset(); }
    void TearDown() override {
        engine::SetAnalyticsSink(nullptr);
        Mixpanel::Reset();
    }
};

TEST_F(MixpanelTest, SuperPropertiesJoinEveryEventWithoutReplacingItsOwn) {
    Mixpanel::SetSuperProperty("platform", "Linux");
    Mixpanel::SetSuperProperty("Chapter", "from the installation");
    Mixpanel::SendEvent("Mood Started", {{"Chapter", "Inn"}, {"Mood", "Calm"}});
    Mixpanel::SendEvent("Authenticated");
    Mixpanel::SetSuperProperty("platform", "Other");  // later events only

    const auto& events = Mixpanel::RecordedEvents();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].name, "Mood Started");
    EXPECT_EQ(events[0].properties.Get("Chapter").AsString(), "Inn");
    EXPECT_EQ(events[0].properties.Get("Mood").AsString(), "Calm");
    EXPECT_EQ(events[0].properties.Get("platform").AsString(), "Linux");
    EXPECT_EQ(events[1].properties.Get("platform").AsString(), "Linux");
    EXPECT_EQ(events[1].properties.Get("Chapter").AsString(), "from the installation");
    EXPECT_FALSE(events[1].properties.Has("Mood"));
}

TEST_F(MixpanelTest, EventsAreLoggedOnlyWhenLoggingIsOn) {
    for (bool on : {false, true}) {
        Mixpanel::EnableLogging(on);
        platform::LogCapture log;
        Mixpanel::SendEvent("Logout");
        EXPECT_EQ(log.Contains("Logout"), on) << "logging " << on;
    }
}

TEST_F(MixpanelTest, ResetForgetsTokenIdPropertiesAndEvents) {
    Mixpanel::SetToken("0123456789abcdef0123456789abcdef");
    Mixpanel::SetDistinctId("anon:1");
    Mixpanel::SetSuperProperty("loggedIn", true);
    Mixpanel::SendEvent("Authenticated");
    Mixpanel::Reset();
    EXPECT_EQ(Mixpanel::Token(), "");
    EXPECT_EQ(Mixpanel::DistinctId(), "");
    EXPECT_FALSE(Mixpanel::SuperProperties().Has("loggedIn"));
    EXPECT_TRUE(Mixpanel::RecordedEvents().empty());
}

TEST_F(MixpanelTest, ALongSessionKeepsOnlyTheLatestEvents) {
    const size_t sent = Mixpanel::kMaxRecordedEvents + 25;
    for (size_t i = 0; i < sent; ++i)
        Mixpanel::SendEvent("Chapter Oneshot Played", {{"n", static_cast<int>(i)}});
    const auto& events = Mixpanel::RecordedEvents();
    ASSERT_EQ(events.size(), Mixpanel::kMaxRecordedEvents);
    EXPECT_EQ(events.front().properties.Get("n").AsInt(), 25);
    EXPECT_EQ(events.back().properties.Get("n").AsInt(), static_cast<int>(sent - 1));
}

TEST_F(MixpanelTest, TheEnginesEventsReachTheClientOnlyThroughTheConnectedSink) {
    Mixpanel::SetSuperProperty("playerType", "velmar");
    engine::SendAnalyticsEvent("Mood Started", {{"Mood", "Calm"}});  // nothing connected
    EXPECT_TRUE(Mixpanel::RecordedEvents().empty());

    engine::SetAnalyticsSink(MixpanelSink());
    engine::SendAnalyticsEvent("Mood Stopped", {{"Mood", "Calm"}, {"PlayTime (sec)", 12.5}});
    ASSERT_EQ(Mixpanel::RecordedEvents().size(), 1u);
    const auto& e = Mixpanel::RecordedEvents()[0];
    EXPECT_EQ(e.name, "Mood Stopped");
    EXPECT_DOUBLE_EQ(e.properties.Get("PlayTime (sec)").AsFloat(), 12.5);
    EXPECT_EQ(e.properties.Get("playerType").AsString(), "velmar");

    engine::SetAnalyticsSink(nullptr);
    engine::SendAnalyticsEvent("Mood Started");
    EXPECT_EQ(Mixpanel::RecordedEvents().size(), 1u);
}

}  // namespace
