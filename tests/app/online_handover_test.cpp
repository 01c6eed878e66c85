/*
 * Checks how the online player passes statuses, messages, socket texts and sign-in details between
 * its callers and the frame loop. The static Quorvane functions leave their data in shared state
 * or queues, and a later scene step hands it to the hooks, where the tests record it. Each test
 * therefore makes its call first, steps a frame and then looks at the result. Texts for the editor
 * socket can be read straight from their queue before a frame runs.
 */
#include <gtest/gtest.h>

#include <thread>

#include "controller_fixture.h"

namespace {
// Empties the queue and returns its texts oldest first, so two checks in one test do not see the
// same text twice.
std::vector<std::string> drain(platform::ConcurrentQueue<std::string>& q) {
    std::vector<std::string> out;
    while (auto s = q.TryPop())
        out.push_back(*s);
    return out;
}
}  // namespace

// Fixture with a fixed device id, which makes the expected messages exact, and with recorders in
// place of the overlay. The hooks are set after the base SetUp because that resets the
// controller's statics.
class OnlineTest : public ControllerTest {
protected:
    void SetUp() override {
        ControllerTest::SetUp();
        Quorvane::hooks.deviceUuid = [] { return "dev-1"; };
        Quorvane::hooks.showOverlayStatus = [this](const std::string& s) { shown.push_back(s); };
        Quorvane::hooks.setOverlaySpinner = [this](bool on) { spinner = on; };
    }
    std::vector<std::string> shown;
    bool spinner = false;
};

TEST_F(OnlineTest, StatusesBecomeOverlayTextsAndLinkUpMessages) {
    Start(true);
    EXPECT_TRUE(Quorvane::IS_SOUNDSET_CREATOR);
    Quorvane::DEVICE_NAME = "host, model, os";
    // The two messages are queued within this call, registration before the link-up request. The
    // overlay text has to wait for a frame, which is why the queue is drained before the step.
    Quorvane::SetPlayerStatus("Connected");
    EXPECT_EQ(
        drain(Quorvane::editorSocketQueue),
        (std::vector<std::string>{
            R"({"message" : "register","device_uuid" : "dev-1"})",
            R"({"message" : "request_linkup","params" : {"device_name" : "host, model, os","player_version" : "1.4.13-p0","is_stopped" : true}})"}));
    scene->Step(0.05);
    EXPECT_EQ(shown.back(), "Requesting linkup (dev-1)");
    EXPECT_TRUE(spinner);

    Quorvane::SetPlayerStatus("ready");
    scene->Step(0.05);
    EXPECT_EQ(shown.back(), "Waiting for UI");
    EXPECT_FALSE(spinner);

    // This status queues one message. The earlier drain took the first two, so they do not appear
    // again here.
    Quorvane::SetPlayerStatus("activating");
    EXPECT_EQ(
        drain(Quorvane::editorSocketQueue),
        (std::vector<std::string>{R"({"message" : "request_activate_device","params" : {}})"}));
    scene->Step(0.05);
    EXPECT_EQ(shown.back(), "Activating (dev-1)");
    size_t count = shown.size();
    // A second frame with no new status must leave the list as it was.
    scene->Step(0.05);
    EXPECT_EQ(shown.size(), count);  // each status is shown once
}

TEST_F(OnlineTest, StatusWriterGivesUpWhenTheLockIsHeld) {
    Start(true);
    std::unique_lock hold(Quorvane::playerStateMutex);
    // The write needs its own thread so that it contends with the lock held here.
    std::thread writer([] { Quorvane::SetPlayerStatus("ignored"); });
    writer.join();  // returns after its 1000 ms wait
    // Released after the writer has given up but before the frame, so a status that had been
    // stored after all would still be shown and fail the test.
    hold.unlock();
    scene->Step(0.05);
    EXPECT_TRUE(shown.empty());
}

TEST_F(OnlineTest, MessagesWaitForTheCommandHandler) {
    std::vector<std::string> handled;
    bool handlerExists = false;
    Quorvane::hooks.hasCommandHandler = [&] { return handlerExists; };
    Quorvane::hooks.processClientMessage = [&](const std::string& m) { handled.push_back(m); };
    Start(true);
    Quorvane::ReceiveClientMessage("a");
    Quorvane::ReceiveClientMessage("b");
    // Some 24 frames pass without a handler. The messages must stay queued through all of them,
    // neither dropped nor delivered.
    Run(1);
    EXPECT_TRUE(handled.empty());
    handlerExists = true;
    // A single frame delivers everything that was waiting, in the order received.
    scene->Step(0.05);
    EXPECT_EQ(handled, (std::vector<std::string>{"a", "b"}));
}

TEST_F(OnlineTest, SocketTextsWaitUntilItOpensAndGoOutInOrder) {
    std::vector<std::string> sent;
    bool open = false;
    Quorvane::hooks.socketOpen = [&] { return open; };
    Quorvane::hooks.socketSend = [&](const std::string& t) { sent.push_back(t); };
    Start(true);
    Quorvane::WriteToEditorSocket("1");
    Quorvane::WriteToEditorSocket("2");
    Run(1);
    EXPECT_TRUE(sent.empty());
    open = true;
    // Queued after the socket opens but before a frame has run, so it must go out behind the two
    // older texts and not overtake them.
    Quorvane::WriteToEditorSocket("3");
    scene->Step(0.05);
    EXPECT_EQ(sent, (std::vector<std::string>{"1", "2", "3"}));
}

TEST_F(OnlineTest, AuthDetailsAreAppliedOnceByTheFrameLoop) {
    std::vector<std::pair<std::string, std::string>> applied;
    Quorvane::hooks.applyAuthDetails = [&](const std::string& k, const std::string& u) {
        applied.emplace_back(k, u);
    };
    Start(true);
    EXPECT_FALSE(Quorvane::IsAuthenticated());
    // Handed over from another thread, as the frame loop is what applies the details. Joining at
    // once makes sure they are there before the next step.
    std::thread([] { Quorvane::SetAuthDetails("secret-key", "gm@example.org"); }).join();
    scene->Step(0.05);
    // The second frame is there to show that the details were used up by the first and are not
    // applied again.
    scene->Step(0.05);
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(applied[0], (std::pair<std::string, std::string>{"secret-key", "gm@example.org"}));
    EXPECT_TRUE(Quorvane::IsAuthenticated());
    const auto& last = Mixpanel::RecordedEvents().back();
    EXPECT_EQ(last.name, "Authenticated");
    EXPECT_EQ(last.properties.Get("Username").AsString(), "gm@example.org");
    EXPECT_TRUE(last.properties.Get("LoggedIn").AsBool());
    // The key never reaches analytics.
    EXPECT_EQ(Mixpanel::DistinctID.find("secret-key"), std::string::npos);
    EXPECT_FALSE(Mixpanel::DistinctID.empty());
}

TEST_F(OnlineTest, UnlinkTellsTheControllerAndForgetsTheAnalyticsId) {
    int halts = 0;
    Quorvane::hooks.haltSounds = [&] { ++halts; };
    Start(true);
    Quorvane::DEVICE_NAME = "dev";
    // The analytics id exists twice, in the preferences and in memory. Both are filled here
    // because unlinking has to clear both; a stored copy left behind could bring the old id back.
    platform::Prefs::SetString("mixpanel_distinct_id", "x");
    Mixpanel::DistinctID = "x";
    Quorvane::unlinkDevice();
    EXPECT_EQ(drain(Quorvane::editorSocketQueue),
              (std::vector<std::string>{
                  R"({"message" : "unlink_device","params" : {"device_name" : "dev"}})"}));
    EXPECT_EQ(halts, 1);
    EXPECT_FALSE(platform::Prefs::HasKey("mixpanel_distinct_id"));
    EXPECT_EQ(Mixpanel::DistinctID, "");
}
