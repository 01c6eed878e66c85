/*
 * Connects a client to a test server, feeds it JSON commands and checks the effect in the messages
 * the server gets back, the engine state behind Handler(), Dynamic() and the Quorvane globals, the
 * recorded view calls and the captured log. StartAndConnect comes before the first command, and a
 * test that needs a certain account or linkup flow gives it to the server before that. Messages to
 * the server cross a socket, so they are awaited with Until, while state changed by Command is
 * read right after the call. Volumes, log switches, hooks and the account session are
 * process-wide, not owned by the fixture.
 */
#include <gtest/gtest.h>

#include "engine/conductor.h"
#include "engine/engine_settings.h"
#include "net/account_session.h"
#include "online_fixture.h"
#include "platform/log.h"

using testsupport::LinkupFlow;

namespace remotetest {
namespace {

class CommandsTest : public OnlineTest {};

TEST_F(CommandsTest, PingIsEchoedByteForByte) {
    StartAndConnect();
    // The odd spacing, the 1.50, the escaped letter and the trailing blanks would not all survive
    // parsing and writing out again, so an equal reply shows that the received text itself is sent
    // back.
    const std::string ping =
        "{ \"message\":\"ping\" ,\"params\":{\"t\":1.50,\"s\":\"\\u00e9 x\"}}  ";
    ASSERT_TRUE(server->Send(ping));
    ASSERT_TRUE(Until([&] { return !server->ReceivedNamed("ping").empty(); }));
    EXPECT_EQ(server->ReceivedNamed("ping")[0], ping);
}

TEST_F(CommandsTest, SetVolumeChangesOnlyADifferentClampedValue) {
    StartAndConnect();
    platform::LogCapture log;
    // The volume is already 1, so the missing log line is the sign that nothing was applied.
    Command("set_volume", R"({"volume": 1})");
    EXPECT_FALSE(log.Contains("Setting global/master volume"));
    Command("set_volume", R"({"volume": 7})");  // clamped to the current 1
    EXPECT_FALSE(log.Contains("Setting global/master volume"));
    // A number sent as a string is accepted too. It differs from the current 1, so this is the
    // first command here that gets as far as the log line.
    Command("set_volume", R"({"volume": "0.25"})");
    EXPECT_TRUE(log.Contains("Setting global/master volume to 0.25"));
    EXPECT_FLOAT_EQ(Quorvane::mainVolume, 0.25f);
    // The lower end of the clamp: -3 becomes 0.
    Command("set_volume", R"({"volume": -3})");
    EXPECT_FLOAT_EQ(Quorvane::mainVolume, 0.0f);
    Command("set_oneshot_volume", R"({"volume": 0.75})");
    EXPECT_TRUE(log.Contains("EditorCommandHandler:: Set oneshot volume to 0.75"));
    EXPECT_FLOAT_EQ(Quorvane::OneshotVolume(), 0.75f);
}

TEST_F(CommandsTest, UpdateChangesOnlyWhatExists) {
    StartAndConnect();
    // A type and a name would be enough to describe an element, but update must not create one for
    // an unknown id.
    Command("update", R"({"id": "element-ghost", "type": "music", "name": "ghost"})");
    EXPECT_EQ(Dynamic().getElement("element-ghost"), nullptr);
    EXPECT_TRUE(Dynamic().Elements().empty());

    Command("play_element", ElementJson("element-rain", "sfx", {{"playlist-1", "rain"}}));
    ASSERT_NE(Dynamic().GetPlaylistEntryByUuid("playlist-1"), nullptr);
    // The id here names a playlist entry, not an element; update looks up both kinds. Only
    // min_gain is sent, and MaxGain still reads 0 although MinGain is now 0.4, so one bound does
    // not drag the other along.
    Command("update", R"({"id": "playlist-1", "min_gain": 0.4})");
    EXPECT_FLOAT_EQ(Dynamic().GetPlaylistEntryByUuid("playlist-1")->MinGain, 0.4f);
    EXPECT_FLOAT_EQ(Dynamic().GetPlaylistEntryByUuid("playlist-1")->MaxGain, 0.0f);
    Command("update", R"({"id": "element-rain", "name": "Rain again", "type": "sfx",
                          "position_samples": false, "playlist": []})");
    EXPECT_EQ(Dynamic().getElement("element-rain")->Title, "Rain again");
}

TEST_F(CommandsTest, PlaySampleTwiceRestartsTheSameElement) {
    StartAndConnect();
    // Long enough to still play while the second command arrives: virtual
    // time runs on while the test waits for the socket.
    std::string sample = R"({"id": "sample-7", "name": "bell", "len": 30, "url": ")" +
                         ServeTone("bell", 30) + R"(", "random_seed": 3})";
    Command("play_sample", sample);
    // The pointer is kept to compare identities below: a second command that built a new element
    // under the same id would fail there.
    Element* first = Handler().GetObjectById("sample-7");
    ASSERT_NE(first, nullptr);
    // The name "bell" from the command does not become the title; a dynamic sample gets this fixed
    // one.
    EXPECT_EQ(first->Title, "(dynamic element)");
    Command("play_sample", sample);
    EXPECT_EQ(Handler().GetObjectById("sample-7"), first);
    EXPECT_EQ(Dynamic().OneshotElements.size(), 1u);
    // One element but two messages: a restart is reported to the server like a first start.
    ASSERT_TRUE(Until([&] { return server->ReceivedNamed("started").size() == 2; }));
}

TEST_F(CommandsTest, StopElementTakesOneIdOrAList) {
    StartAndConnect();
    // Each element gets a playlist id and a sample name made from its own id, so no two share an
    // entry and stopping one cannot affect another through it.
    for (const char* id : {"element-a", "element-b", "element-c", "element-d"})
        Command("play_element",
                ElementJson(id, "sfx", {{std::string("playlist-") + id, std::string("s-") + id}}));
    // All four must be playing before the stop commands, or a missing "stopped" could just mean
    // that the element had not started.
    ASSERT_TRUE(Until([&] { return server->ReceivedNamed("started").size() == 4; }));
    Command("stop_element", R"({"id": ""})");
    // The unknown id and the number 12 are skipped without ending the walk through the list:
    // element-b and element-c come after them and still stop.
    Command("stop_element",
            R"({"id": ["element-a", "element-unknown", 12, "element-b", "element-c"]})");
    ASSERT_TRUE(Until([&] { return server->ReceivedNamed("stopped").size() == 3; }));
    auto stopped = server->ReceivedNamed("stopped");
    std::sort(stopped.begin(), stopped.end());  // in the order their fades end
    EXPECT_EQ(stopped, (std::vector<std::string>{
                           R"({"message" : "stopped","params" : {"id" : "element-a"}})",
                           R"({"message" : "stopped","params" : {"id" : "element-b"}})",
                           R"({"message" : "stopped","params" : {"id" : "element-c"}})"}));
    // element-d was not in the list and must still be active.
    EXPECT_NE(Handler().GetObjectById("element-d"), nullptr);
    // A stopped sound-effect element leaves the soundset; an update finds nothing.
    Run(0.2);
    EXPECT_EQ(Dynamic().getElement("element-a"), nullptr);
    Command("update", R"({"id": "element-a", "type": "sfx"})");
    EXPECT_EQ(Dynamic().getElement("element-a"), nullptr);
}

TEST_F(CommandsTest, AStoppedOneshotStaysDefinedAndPlaysAgain) {
    StartAndConnect();
    std::string shot = ElementJson("element-gong", "oneshot", {{"playlist-g", "gong"}});
    Command("play_element", shot);
    ASSERT_TRUE(Until([&] { return server->ReceivedNamed("started").size() == 1; }));
    Command("stop_element", R"({"id": "element-gong"})");
    ASSERT_TRUE(Until([&] { return server->ReceivedNamed("stopped").size() == 1; }));
    Run(0.2);
    // The same 0.2 seconds after which a stopped sfx element is gone from the soundset; a oneshot
    // has to outlast them.
    EXPECT_NE(Dynamic().getElement("element-gong"), nullptr);
    Command("play_element", shot);
    ASSERT_TRUE(Until([&] { return server->ReceivedNamed("started").size() == 2; }));
}

TEST_F(CommandsTest, PlayPlaylistIsAlwaysAOneshot) {
    StartAndConnect();
    for (const char* type : {"music", "sfx", "oneshot"}) {
        SCOPED_TRACE(type);
        std::string id = std::string("element-pl-") + type;
        Command("play_playlist", ElementJson(id, type, {{"playlist-" + id, "s-" + id}}));
        // getElement returns the base type, so the cast tells which class was really built. It
        // must be the oneshot class even when the command says "music" or "sfx".
        EXPECT_NE(dynamic_cast<OneshotElement*>(Dynamic().getElement(id)), nullptr);
        EXPECT_NE(Handler().GetObjectById(id), nullptr);
    }
}

TEST_F(CommandsTest, ElementVolumeSkipAndTheScreensCommands) {
    StartAndConnect();
    Command("play_element",
            ElementJson("element-v", "music", {{"playlist-v1", "v1"}, {"playlist-v2", "v2"}}));
    Element* e = Dynamic().getElement("element-v");
    ASSERT_NE(e, nullptr);
    Command("set_element_volume", R"({"id": "element-v", "volume": 0.3})");
    // The target is read, not the volume being heard, so the check does not depend on any fade
    // towards it.
    EXPECT_FLOAT_EQ(e->getUIControlTarget(), 0.3f);
    Command("set_element_volume", R"({"id": "element-v", "volume": "loud"})");  // refused
    EXPECT_FLOAT_EQ(e->getUIControlTarget(), 0.3f);
    // There is no such element and so nothing to compare; the command only has to leave the test
    // able to go on.
    Command("set_element_volume", R"({"id": "element-none", "volume": 0.5})");

    // Skips (the engine's business), then plays the mood elements sent with it.
    Command("skip_to_next_sample",
            R"({"id": "element-v", "moodelements": [{"volume": 0.6, "element": )" +
                ElementJson("element-w", "sfx", {{"playlist-w", "w"}}) + "}]}");
    // element-w was never sent on its own, so finding it active shows that the list inside the
    // skip command was played, at the volume given beside it.
    ASSERT_NE(Handler().GetObjectById("element-w"), nullptr);
    EXPECT_FLOAT_EQ(Dynamic().getElement("element-w")->getUIControlTarget(), 0.6f);

    Command("change_soundset",
            R"({"category_title": "Harbour", "soundset_background_image_url": "/h.png"})");
    EXPECT_TRUE(view.Saw("soundset Harbour /h.png"));
    Command("activity", R"({"log": [{"a": 1}, {"a": 2}, {"a": 3}]})");
    // The view is told the number of log entries, three here, not their content.
    EXPECT_TRUE(view.Saw("activity 3"));
}

TEST_F(CommandsTest, ReverbPresetsAreReplacedOnlyWhenSent) {
    testsupport::LinkupAccount account;
    account.reverbPresetsJson =
        R"([{"name": "cave", "room": -200, "decay_time": 3.5}, {"name": "hall", "density": 40}])";
    server->SetAccount(account);
    server->SetFlow(LinkupFlow::Linked);
    StartAndConnect();
    ASSERT_TRUE(Until([&] { return Quorvane::reverbPresets.size() == 2; }));
    // Holding the pointer lets the later check tell a preset that was kept from an equal one built
    // again.
    auto cave = Quorvane::reverbPresets.at("cave");
    EXPECT_FLOAT_EQ(cave->Room, -200);
    EXPECT_FLOAT_EQ(cave->DecayTime, 3.5f);
    EXPECT_FLOAT_EQ(cave->Density, 0);  // missing keys read as 0
    // The name serves as the key of the map and is not copied into the preset.
    EXPECT_TRUE(cave->Name.empty());
    // Without a reverb_presets key the old presets stay, down to the same object.
    Command("linkup_successful", R"({"account_email": "a", "gm_account_email": "b"})");
    EXPECT_EQ(Quorvane::reverbPresets.size(), 2u);
    EXPECT_EQ(Quorvane::reverbPresets.at("cave"), cave);
    Command("linkup_successful", R"({"reverb_presets": "cave"})");  // not a list: kept
    EXPECT_EQ(Quorvane::reverbPresets.size(), 2u);
    // An empty list is still a list, so it replaces the two presets with none.
    Command("linkup_successful", R"({"reverb_presets": []})");
    EXPECT_TRUE(Quorvane::reverbPresets.empty());
}

TEST_F(CommandsTest, AnEmptyRealTimeTableSendsNothingButRestartsThePeriod) {
    testsupport::LinkupAccount gm;
    // Both addresses are the same, which makes this client the game master; the test waits for
    // that before it reads the time.
    gm.email = gm.gmEmail = "gm@example.org";
    gm.updatePeriod = 0.5;
    server->SetAccount(gm);
    server->SetFlow(LinkupFlow::Linked);
    StartAndConnect();
    ASSERT_TRUE(Until([&] { return Handler().isGameMaster; }));
    double before = Handler().lastRTITime;
    Run(2);
    // With a period of 0.5 the last stamp is at most about half a second old, so after 2 seconds
    // it lies at least 1.5 past the old one. The limit of 1.4 leaves room for the frame steps.
    EXPECT_GT(Handler().lastRTITime, before + 1.4);
    EXPECT_TRUE(server->ReceivedNamed("state").empty());
}

TEST_F(CommandsTest, TheKeyGoesOnlyToTheConnectionThatAskedAndNeverToTheLog) {
    net::SetAccountSession({[] { return "dev-1"; }, [] { return "k-secret-123"; },
                            [] { return "gm@example.org"; }, nullptr});
    // With these switches off the traffic might not be logged at all, and the check at the end
    // that the key is missing from the log would prove little.
    Quorvane::DEBUG_LOGS_INCLUDE_COMMS = Quorvane::DEBUG_LOGS_INCLUDE_COMMANDS = true;
    platform::LogCapture log;
    StartAndConnect();
    Command("get_key");
    ASSERT_TRUE(Until([&] { return !server->ReceivedNamed("authorized").empty(); }));
    // The session set above can already supply a key, yet the request is refused until
    // SetAuthDetails has been called.
    EXPECT_EQ(
        server->ReceivedNamed("authorized")[0],
        R"({"message" : "authorized","params" : {"is_authorized" : false,"error" : "Not logged in"}})");
    EXPECT_TRUE(Shown("Not logged in"));

    Quorvane::SetAuthDetails("k-secret-123", "gm@example.org");
    Run(0.1);
    ASSERT_TRUE(Quorvane::IsAuthenticated());
    Command("get_key");
    ASSERT_TRUE(Until([&] { return server->ReceivedNamed("authorized").size() == 2; }));
    EXPECT_NE(server->ReceivedNamed("authorized")[1].find(R"("token" : "k-secret-123")"),
              std::string::npos);
    EXPECT_TRUE(Shown("Ready"));

    // Asked, then the connection drops before the reply is written: the
    // reply is not sent on the next connection.
    Quorvane::hooks.socketOpen = [] { return false; };  // hold the outgoing queue
    Command("get_key");
    server->Drop();
    // The hook may be restored only once the client has seen the close; earlier, the held reply
    // could still go out on the old connection.
    ASSERT_TRUE(Until([&] { return Client().IsClosed(); }));
    Quorvane::hooks.socketOpen = [] { return OnlineSocketClient()->IsOpen(); };
    // The second linkup request proves that the new connection carries outgoing messages, so a
    // missing reply was dropped and is not merely waiting.
    ASSERT_TRUE(Until([&] {
        return server->Connections() == 2 && server->ReceivedNamed("request_linkup").size() == 2;
    }));
    Run(0.5);
    EXPECT_EQ(server->ReceivedNamed("authorized").size(), 2u);
    EXPECT_FALSE(log.Contains("k-secret-123"));
    // The session is global, so it is cleared for the tests that follow.
    net::SetAccountSession({});
}

TEST_F(CommandsTest, LoginLogsNoPasswordAndShowsLoggingIn) {
    Quorvane::DEBUG_LOGS_INCLUDE_COMMS = Quorvane::DEBUG_LOGS_INCLUDE_COMMANDS = true;
    platform::LogCapture log;
    StartAndConnect();
    Command("login", R"({"username": "pat@example.org", "password": "hunter2-pw"})");
    EXPECT_TRUE(Until([&] { return Shown("Logging in"); }));
    EXPECT_TRUE(log.Contains("Authenticate: username=pat@example.org, password=****, uuid="));
    EXPECT_TRUE(log.Contains("account/get-key/"));
    // Both log switches are on, so this covers the incoming command as well as the login request
    // made from it.
    EXPECT_FALSE(log.Contains("hunter2-pw"));
}

TEST_F(CommandsTest, ANewBackendIsReachedUnderItsSubdomain) {
    // The player's host is SUBDOMAIN + DOMAIN; "127.0.0." + "1" and, on the
    // new backend, "127.0.1." + "1".
    testsupport::TestControllerOptions there;
    there.address = "127.0.1.1";
    // The command carries a subdomain but no port, so the second server has to listen on the port
    // of the first, at another loopback address.
    there.port = server->Port();
    auto next = std::make_unique<testsupport::TestController>(there);
    setenv("QUORVANE_DOMAIN", "1", 1);
    Quorvane::SUBDOMAIN = "127.0.0.";
    StartAndConnect();
    // Put in front of the domain, this text would end the host at the slash and push the rest into
    // the path and query.
    Command("reconnect_to_new_backend", R"({"subdomain": "evil.example/x?"})");
    EXPECT_EQ(Quorvane::SUBDOMAIN, "127.0.0.");  // not a host name: refused
    // Sent without the final dot; the dot is added so that the domain can be appended directly.
    Command("reconnect_to_new_backend", R"({"subdomain": "127.0.1"})");
    EXPECT_EQ(Quorvane::SUBDOMAIN, "127.0.1.");
    ASSERT_TRUE(Until([&] { return next->ReceivedNamed("request_linkup").size() == 1; }));
    EXPECT_EQ(next->LastTarget(), "/ws-online-player/websocket");
    // The old server saw only the first connection: the client moved over without trying it again.
    EXPECT_EQ(server->Connections(), 1);
}

}  // namespace
}  // namespace remotetest
