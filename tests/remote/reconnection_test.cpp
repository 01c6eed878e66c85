#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "online_fixture.h"
#include "platform/log.h"

using testsupport::AcceptMode;

namespace remotetest {
namespace {

class ReconnectionTest : public OnlineTest {
public:
    // One 0.02 s frame; while an attempt's handshake is still under way
    // (real time, on the socket's thread) virtual time stands still.
    bool Frame() {
        // The 30 s limit is real time and turns a handshake that never settles into a failed test
        // instead of an endless loop. Without the hold, virtual time would run on during an
        // attempt and the measured waits would depend on the machine's speed.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (OnlineSocketClient() && Client().IsConnecting()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::yield();
        }
        scene->Step(platform::Scene::kFixedStepSecs);
        return true;
    }
};

// Each wait is 1.5 times the one before, capped at 6 s: 0.5, 0.75, 1.125, about 1.69, 2.53, 3.80,
// 5.70, then 6 instead of 8.54. A hundred failures show that the cap holds and that the client
// does not give up.
TEST_F(ReconnectionTest, WaitsGrowToSixSecondsCountDownAndResetAfterASuccess) {
    OnlineSocketOptions().handshakeTimeoutSecs = 0.2;  // for the stalled attempts
    StartAndConnect();
    // Refusal is set before the drop, so the first retry cannot slip through to a server that
    // still accepts.
    server->SetAcceptMode(AcceptMode::Refuse);
    server->Drop();

    struct Wait {
        double began, secs;
        std::vector<std::string> texts;  // userError as it changed during the wait
    };
    std::vector<Wait> waits;
    double began = 0;
    int failures = 0;
    while (failures < 100) {
        ASSERT_TRUE(Frame());
        EditorClient& c = Client();
        // The client's backoffStart stays set for many frames; began == 0 makes sure a wait is
        // recorded once, on the first frame that shows it.
        if (c.backoffStart > 0 && began == 0) {
            began = c.backoffStart;
            waits.push_back({began, 0, {}});
            // Refusals, rejected upgrades and stalled handshakes in turn.
            int n = static_cast<int>(waits.size());
            // The mode applies to the attempt that ends this wait. Stall is tested first and wins
            // where both rules match: wait 19 has 19 % 10 == 9 and 19 % 3 == 1, and stalls. Waits
            // 1, 2, 3 and 4 lead to Reject, Refuse, Refuse, Reject.
            server->SetAcceptMode(n % 10 == 9  ? AcceptMode::Stall
                                  : n % 3 == 1 ? AcceptMode::Reject
                                               : AcceptMode::Refuse);
            if (n == 20)
                for (const char* t : {"first", "second", "third"})
                    Quorvane::WriteToEditorSocket(t);
        }
        // The wait is over when backoffStart returns to 0. Clearing began here also skips the text
        // sampling below for this frame, so the list holds what was shown during the wait itself.
        if (began > 0 && c.backoffStart == 0) {
            waits.back().secs = scene->FixedTime() - began;
            began = 0;
            ++failures;
        }
        // A 6 s wait spans about 300 frames; storing changes alone reduces it to the handful of
        // texts compared below.
        if (began > 0 && (waits.back().texts.empty() || waits.back().texts.back() != c.userError))
            waits.back().texts.push_back(c.userError);
    }
    ASSERT_GE(waits.size(), 100u);
    double expected = 0.5;
    for (size_t i = 0; i < 100; ++i) {
        SCOPED_TRACE("wait " + std::to_string(i + 1));
        // The start and end are seen at frame boundaries, so a wait may be off by one 0.02 s
        // frame; the extra 0.001 covers rounding.
        EXPECT_NEAR(waits[i].secs, expected, 0.021);
        if (i < 7) {
            EXPECT_EQ(waits[i].texts, std::vector<std::string>{""});
        } else {
            // Index 7 is the first 6 s wait and starts with no message, as the seven shorter ones
            // showed none. Later waits start with "Retrying now..." left from the wait before,
            // until the countdown replaces it.
            EXPECT_EQ(waits[i].texts, (std::vector<std::string>{
                                          i == 7 ? "" : "Unable to connect (1006)\nRetrying now...",
                                          "Unable to connect (1006)\nRetrying in 5 seconds",
                                          "Unable to connect (1006)\nRetrying in 4 seconds",
                                          "Unable to connect (1006)\nRetrying in 3 seconds",
                                          "Unable to connect (1006)\nRetrying in 2 seconds",
                                          "Unable to connect (1006)\nRetrying in 1 seconds",
                                          "Unable to connect (1006)\nRetrying now..."}));
        }
        expected = std::min(expected * 1.5, 6.0);
    }

    // The service is back: the next attempt succeeds, the texts queued
    // meanwhile go out in order, and the next wait is 0.5 s again.
    // Counted before the server accepts again: the client may be mid-attempt.
    int connections = server->Connections();
    server->SetAcceptMode(AcceptMode::Accept);
    // The first request_linkup came from StartAndConnect, so the second one marks the new
    // connection as up and talking.
    ASSERT_TRUE(Until([&] { return server->ReceivedNamed("request_linkup").size() == 2; }));
    EXPECT_EQ(server->Connections(), connections + 1);
    std::vector<std::string> afterReconnect;
    for (auto& m : server->Received())
        if (m.connection == connections + 1) afterReconnect.push_back(m.text);
    // The new connection carries the three queued texts and then at least two more messages. The
    // check also keeps begin() + 3 within the list.
    ASSERT_GE(afterReconnect.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(afterReconnect.begin(), afterReconnect.begin() + 3),
              (std::vector<std::string>{"first", "second", "third"}));
    EXPECT_EQ(Client().userError, "");
    EXPECT_FLOAT_EQ(Client().backoffCurrent, 0.5f);
    server->Drop();
    ASSERT_TRUE(Until([&] { return Client().backoffStart > 0; }));
    double start = Client().backoffStart;
    ASSERT_TRUE(Until([&] { return Client().backoffStart == 0; }));
    // The tolerance is wider than above because Until, not Frame, moves the time here.
    EXPECT_NEAR(scene->FixedTime() - start, 0.5, 0.05);
    // The options are shared by the tests, so the 0.2 s handshake limit is taken back.
    OnlineSocketOptions() = platform::WebSocketOptions{};
}

// Code 1006 is what WebSocket clients report when a connection ends without a close frame, which
// is what Drop causes. The other two cases send a real close code, and it must reach the text
// unchanged.
TEST_F(ReconnectionTest, TheCloseCodeEndsUpInTheConnectionError) {
    struct Case {
        const char* what;
        std::function<void(testsupport::TestController&)> end;
        const char* error;
    } cases[] = {
        {"dropped", [](testsupport::TestController& s) { s.Drop(); }, "Unable to connect (1006)"},
        {"closed by the service", [](testsupport::TestController& s) { s.Close(4001, "bye"); },
         "Unable to connect (4001)"},
        {"going away", [](testsupport::TestController& s) { s.Close(1001); },
         "Unable to connect (1001)"},
    };
    StartAndConnect();
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        int before = server->Connections();
        c.end(*server);
        ASSERT_TRUE(Until([&] { return Client().backoffStart > 0; }));
        EXPECT_EQ(Client().ConnectionError(), c.error);
        // Each case ends with a fresh open connection for the next one to break. Both conditions
        // are needed, as the server may count the connection before the client sees it open.
        ASSERT_TRUE(
            Until([&] { return server->Connections() == before + 1 && Client().IsOpen(); }));
    }
}

// The socket's idle time for a test, scaled down from 30 s; restored after.
struct ScaledIdleTime {
    explicit ScaledIdleTime(double secs) { OnlineSocketOptions().idleTimeoutSecs = secs; }
    ~ScaledIdleTime() { OnlineSocketOptions() = platform::WebSocketOptions{}; }
};

// The texts the player sent that are not the link-up's own.
std::vector<std::string> otherTexts(const testsupport::TestController& server,
                                    const std::vector<std::string>& expected) {
    std::vector<std::string> other;
    for (auto& m : server.Received())
        if (std::find(expected.begin(), expected.end(), testsupport::MessageName(m.text)) ==
            expected.end())
            other.push_back(m.text);
    return other;
}

TEST_F(ReconnectionTest, APeerThatStopsAnsweringIsGivenUpAndReconnected) {
    ScaledIdleTime idle(0.5);
    StartAndConnect();
    platform::LogCapture log;
    server->Mute();
    Quorvane::WriteToEditorSocket(R"({"message":"nudge"})");  // the peer's last read takes it
    ASSERT_TRUE(Until([&] { return server->Connections() == 2 && Client().IsOpen(); }))
        << log.Text();
    EXPECT_TRUE(log.Contains("nothing arrived for 0.5 s")) << log.Text();
    EXPECT_TRUE(log.Contains("EditorClient closed:  (1006)")) << log.Text();
    EXPECT_EQ(otherTexts(*server, {"register", "request_linkup", "nudge"}),
              std::vector<std::string>{});
}

TEST_F(ReconnectionTest, AQuietPeerThatAnswersPingsKeepsTheConnection) {
    ScaledIdleTime idle(0.5);
    StartAndConnect();
    // Four pings: two seconds in which the service sent nothing but pongs.
    ASSERT_TRUE(Until([&] { return server->Pings() >= 4; }));
    EXPECT_EQ(server->Connections(), 1);
    EXPECT_TRUE(Client().IsOpen());
    // Keeping the connection alive takes no message of the protocol.
    EXPECT_EQ(otherTexts(*server, {"register", "request_linkup"}), std::vector<std::string>{});
}

// Before its first connect a client is neither open nor closed, so IsClosed cannot be read as the
// opposite of IsOpen. Time passing must not start an attempt either.
TEST_F(ReconnectionTest, NothingHappensBeforeTheFirstConnect) {
    EditorClient::Hooks hooks;
    hooks.url = [&] { return "ws://127.0.0.1" + server->PortSuffix() + "/x"; };
    EditorClient idle(hooks, scene.get());
    scene->Advance(10, 0.05);
    EXPECT_EQ(server->Attempts(), 0);
    EXPECT_FALSE(idle.IsClosed());
    EXPECT_FALSE(idle.IsOpen());
    idle.Disconnect();  // nothing to close
}

}  // namespace
}  // namespace remotetest
