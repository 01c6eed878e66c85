// The program's wiring of the subsystems into the controller.

#include <gtest/gtest.h>
#include <stdlib.h>

#include "app/quorvane.h"
#include "app/subsystem_hooks.h"
#include "controller_fixture.h"
#include "engine/analytics_sink.h"
#include "platform/log.h"

namespace {

// Tests of the hooks as the program connects them. The engine's analytics sink lies outside the
// controller's statics, so it is taken out here before the base TearDown; otherwise it would stay
// connected for later tests.
class HooksTest : public ControllerTest {
protected:
    void TearDown() override {
        engine::SetAnalyticsSink(nullptr);
        ControllerTest::TearDown();
    }
};

TEST_F(HooksTest, TheProgramFillsEveryRequiredHookAndConnectsTheAnalytics) {
    ConnectSubsystemHooks();
    EXPECT_EQ(Quorvane::hooks.MissingRequired(), std::vector<std::string>{});
    // Sent through the engine, not to Mixpanel directly, so its arrival in the recorded events
    // shows that the sink was connected.
    engine::SendAnalyticsEvent("Mood Started", {{"Mood", "Calm"}});
    ASSERT_FALSE(Mixpanel::RecordedEvents().empty());
    EXPECT_EQ(Mixpanel::RecordedEvents().back().name, "Mood Started");
}

TEST_F(HooksTest, AnEmptyRequiredHookIsReportedByNameAndOptionalOnesAreNot) {
    ConnectSubsystemHooks();
    Quorvane::hooks.createConductor = nullptr;
    Quorvane::hooks.memoryBudgetUpdate = nullptr;
    Quorvane::hooks.isLoggedIn = nullptr;  // optional: never reported
    platform::LogCapture log;
    // The names come back in a fixed order and not in the order in which they were emptied:
    // memoryBudgetUpdate was cleared second but is listed first.
    EXPECT_EQ(Quorvane::ReportMissingHooks(),
              (std::vector<std::string>{"memoryBudgetUpdate", "createConductor"}));
    EXPECT_TRUE(log.Contains("Quorvane: error: the required hook \"createConductor\" is not "
                             "connected"));
    EXPECT_FALSE(log.Contains("isLoggedIn"));
}

TEST_F(HooksTest, ADebugStartReportsTheMissingHooks) {
    setenv("QUORVANE_DEBUG", "1", 1);
    platform::LogCapture log;
    // This fixture connects no subsystems, so start-up finds the required hooks empty. The
    // variable is needed only during Start and is removed at once, so that later tests run without
    // it.
    Start();
    unsetenv("QUORVANE_DEBUG");
    EXPECT_TRUE(log.Contains("the required hook \"createConductor\" is not connected"));
    EXPECT_TRUE(log.Contains("the required hook \"initRequestQueues\" is not connected"));
}

}  // namespace
