/*
 * Checks how the online player links up with the service, from composing the socket address to
 * showing the linked account. The server is given a flow before the player connects; the player
 * registers and asks for a link-up, and the server's answer decides the status text and the screen
 * state. Tests wait for those with Until(), since answers arrive in real time while frames run in
 * virtual time. Tests that go through several cases rebuild the whole fixture for each, with a new
 * server between TearDown and SetUp.
 */
#include <gtest/gtest.h>

#include "online_fixture.h"

using remote::OnlineUiState;
using testsupport::LinkupFlow;

namespace remotetest {
namespace {

// The status shown once the link-up is complete, with the player's own account first and the
// followed one second. The tests wait for this exact text.
const char kLinkedStatus[] = "Account: player@example.org\nFollowing: gm@example.org";

// The parts are joined as given, so a subdomain brings its trailing dot and a port its leading
// colon: "eu2." and ":8443" give "eu2.play.example.org:8443". Only the exact scheme "https"
// selects wss.
TEST(EditorClientUrl, ComposedFromTheEndpointSettings) {
    struct Case {
        const char *scheme, *subdomain, *domain, *port, *url;
    } cases[] = {
        {"https", "", "play.example.org", "", "wss://play.example.org/ws-online-player/websocket"},
        {"http", "", "play.example.org", ":80",
         "ws://play.example.org:80/ws-online-player/websocket"},
        {"https", "eu2.", "play.example.org", ":8443",
         "wss://eu2.play.example.org:8443/ws-online-player/websocket"},
        {"HTTPS", "", "h", "", "ws://h/ws-online-player/websocket"},  // the scheme is exact
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(EditorClient::ComposeURL(c.scheme, c.subdomain, c.domain, c.port), c.url);
    }
}

class LinkupTest : public OnlineTest {};

TEST_F(LinkupTest, FlowsEndInTheStateTheServiceChose) {
    struct Flow {
        const char* name;
        LinkupFlow flow;
        OnlineUiState firstState;
        std::string firstStatus;
        // Takes the fixture as a LinkupTest, so the lambdas can reach only its public members.
        // Null marks a flow that ends in its first state.
        std::function<void(LinkupTest&)> userStep;  // then linked, when set
        // Each line must have been recorded, in whatever order.
        std::vector<std::string> viewCalls;
    };
    std::vector<Flow> flows = {
        {"show PIN, then linked",
         LinkupFlow::ShowPin,
         OnlineUiState::devicePin,
         "show_linkup_pin",
         [](LinkupTest& t) { ASSERT_TRUE(t.server->EnterPin()); },
         {"pinUrl http://127.0.0.1/pin/K7Q2", "pinHuman http://127.0.0.1/pin", "pin K7Q2"}},
        {"activate prompt, then activated",
         LinkupFlow::Activate,
         OnlineUiState::deviceActivate,
         "show_activate_prompt",
         [](LinkupTest&) { Quorvane::SetPlayerStatus("activating"); },
         {"device Other box", "uuid other-1"}},
        {"not following",
         LinkupFlow::NotFollowing,
         OnlineUiState::followGm,
         "show_linkup_not_following",
         nullptr,
         {"follow http://127.0.0.1/online/follow"}},
        {"unsupported player",
         LinkupFlow::Unsupported,
         OnlineUiState::unsupportedPlayerError,
         "show_unsupported_player_error",
         nullptr,
         {"unsupported This player is too old http://127.0.0.1/upgrade/player "
          "http://127.0.0.1/upgrade"}},
        {"linked at once",
         LinkupFlow::Linked,
         OnlineUiState::audioPlayer,
         kLinkedStatus,
         nullptr,
         {"gm Gale Master", "user Pat Player", "avatar /avatars/gm.png",
          "soundset Cavern /images/cavern.png"}},
    };
    for (auto& f : flows) {
        SCOPED_TRACE(f.name);
        // The framework has already run SetUp, so each pass first undoes it. The new server has to
        // exist before SetUp, which puts its port into the environment, and the flow must be set
        // before the player connects.
        TearDown();
        server = std::make_unique<testsupport::TestController>();
        // The view is overwritten in place, so the address that SetUp registers stays the same.
        view = RecordingView{};
        shown.clear();
        SetUp();
        server->SetFlow(f.flow);
        StartAndConnect();
        auto registered = server->ReceivedNamed("register");
        ASSERT_EQ(registered.size(), 1u);
        // Compared character by character, so the spaces around the first colon count.
        EXPECT_EQ(registered[0], R"({"message" : "register","device_uuid" : "dev-1"})");
        ASSERT_TRUE(Until([&] { return Shown(f.firstStatus) && view.state == f.firstState; }));
        EXPECT_TRUE(Shown("Requesting linkup (dev-1)"));
        for (auto& call : f.viewCalls)
            EXPECT_TRUE(view.Saw(call)) << call;
        if (!f.userStep) continue;
        f.userStep(*this);
        ASSERT_TRUE(Until([&] { return Shown(kLinkedStatus); }));
        EXPECT_EQ(view.state, OnlineUiState::audioPlayer);
        EXPECT_EQ(Mixpanel::GetDistinctID(), "account-17");
        EXPECT_FALSE(Handler().isGameMaster);
    }
}

TEST_F(LinkupTest, TheLinkDeviceStateWaitsASecondAndAPinlessPromptChangesOnlyTheStatus) {
    StartAndConnect();
    Command("show_linkup_pin", R"({"pin_url": "/pin/x"})");
    EXPECT_TRUE(Shown("show_linkup_pin"));
    // A prompt without a code leaves the screen alone: not even a state change is recorded.
    EXPECT_TRUE(view.calls.empty());
    Command("show_linkup_pin",
            R"({"pin_url": "/pin/x", "pin_url_human": "/pin", "pin_code": "Z9"})");
    EXPECT_EQ(view.state, OnlineUiState::devicePin);
    // The recorded wait starts at -1, so this value can only come from the complete prompt.
    EXPECT_EQ(view.lastWait, 1.0f);
}

TEST_F(LinkupTest, NoSessionHaltsAndRestartsTheLinkUp) {
    for (const char* restart : {"no-session", "no-user", "reset_and_retry_linkup"}) {
        SCOPED_TRACE(restart);
        TearDown();
        server = std::make_unique<testsupport::TestController>();
        shown.clear();
        SetUp();
        server->SetFlow(LinkupFlow::Linked);
        StartAndConnect();
        ASSERT_TRUE(Until([&] { return Shown(kLinkedStatus); }));
        // Shown() searches everything recorded so far. Without clearing, the first link-up's
        // statuses would satisfy the checks on the second.
        shown.clear();
        Command(restart);
        // One request comes from the start and one from the restart. The register count below must
        // double in the same way.
        ASSERT_TRUE(Until([&] { return server->ReceivedNamed("request_linkup").size() == 2; }));
        EXPECT_EQ(server->ReceivedNamed("register").size(), 2u);
        EXPECT_EQ(server->Connections(), 1);  // on the same connection
        EXPECT_TRUE(Shown("Requesting linkup (dev-1)"));
        ASSERT_TRUE(Until([&] { return Shown(kLinkedStatus); }));
    }
}

TEST_F(LinkupTest, TheGameMastersOwnDeviceShowsMe) {
    testsupport::LinkupAccount gm;
    // Equal addresses for the player and the game master are what make this the game master's own
    // device, so the name shown becomes "Me".
    gm.email = gm.gmEmail = "gm@example.org";
    server->SetAccount(gm);
    server->SetFlow(LinkupFlow::Linked);
    StartAndConnect();
    ASSERT_TRUE(Until([&] { return view.state == OnlineUiState::audioPlayer; }));
    EXPECT_TRUE(view.Saw("gm Me"));
    EXPECT_TRUE(Handler().isGameMaster);
}

}  // namespace
}  // namespace remotetest
