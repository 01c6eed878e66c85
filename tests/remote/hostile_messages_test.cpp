/*
 * Sends malformed, oversized and out-of-range controller messages to the player and checks that it
 * logs or quietly handles them and goes on working. Messages enter by three routes: straight into
 * ReceiveClientMessage, over a real connection from the test server, and into the message queue
 * while nothing empties it. The tests work on the player's global state, such as its volume, hooks
 * and queue, and need StartAndConnect before anything else. Captured log text and the count of
 * handled messages show what became of each message.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <sstream>
#include <string>

#include "online_fixture.h"
#include "platform/log.h"

namespace remotetest {
namespace {

// Puts depth pairs of square brackets around inner: nested(2, "x") gives [[x]].
std::string nested(int depth, const std::string& inner) {
    return std::string(static_cast<size_t>(depth), '[') + inner +
           std::string(static_cast<size_t>(depth), ']');
}

// Wraps the number 1 in depth objects: a depth of 2 gives params of {"a":{"a":1}}. The message
// itself is one more object around them, so deepParams(65) is 66 levels deep.
std::string deepParams(int depth) {
    std::string v = "1";
    for (int i = 0; i < depth; ++i)
        v = "{\"a\":" + v + "}";
    return R"({"message":"ping","params":)" + v + "}";
}

// The element is inserted as raw JSON, so a row can pass any value it likes, including an invalid
// one.
std::string play(const std::string& element) {
    return R"({"message":"play_element","params":)" + element + "}";
}

// One row of the table. The text is a std::string because several messages are put together at run
// time, with long runs of one character or raw bytes.
struct Hostile {
    const char* what;
    std::string text;
    const char* logged;  // a part of the log line it must give; "" when handled quietly
};

// Builds the table, with rows grouped by the kind of fault. The four fragments at the top are log
// texts that many rows share; a row with an expectation of its own spells it out.
std::vector<Hostile> hostileMessages() {
    const char* dropNotObject = "dropping a message that is not a JSON object";
    const char* dropParams = "dropping a message whose params are not an object";
    const char* unknown = "Unknown message";
    const char* refuse = "EditorCommandHandler: refusing";
    // Overflow is treated by how it is written: a volume of 1e309 as a JSON number passes without
    // a refusal line, while the same value as a string is refused. The check of mainVolume after
    // the loop covers the quiet rows. The row over 1 MiB has 1048576 letters in its string alone,
    // so the JSON around them takes it past the limit.
    std::vector<Hostile> rows = {
        // truncated and malformed
        {"truncated object", R"({"message": "ping")", dropNotObject},
        {"truncated playlist",
         R"({"message":"play_element","params":{"id":"element-x","playlist":[)", dropNotObject},
        {"empty text", "", dropNotObject},
        {"only spaces", "   \n", dropNotObject},
        {"null", "null", dropNotObject},
        {"array", "[]", dropNotObject},
        {"string", R"("play_mood")", dropNotObject},
        {"number", "42", dropNotObject},
        {"trailing brace", R"({"message": "ping"}})", dropNotObject},
        {"bare key", R"({message: "ping"})", dropNotObject},
        {"trailing comma", R"({"message": "ping", "params": {"a": 1,}})", dropNotObject},
        {"single quotes", R"({'message': 'ping'})", dropNotObject},
        {"NaN literal", R"({"message":"set_volume","params":{"volume":NaN}})", dropNotObject},
        {"comment", R"({"message":"ping"} // hi)", dropNotObject},
        // wrong types
        {"message a number", R"({"message": 5})", unknown},
        {"message null", R"({"message": null})", unknown},
        {"message a list", R"({"message": ["ping"]})", unknown},
        {"no message", R"({"params": {}})", unknown},
        {"unknown name", R"({"message": "params"})", unknown},
        {"case differs", R"({"message": "PING"})", unknown},
        {"params a string", R"({"message":"play_element","params":"element-1"})", dropParams},
        {"params a list", R"({"message":"play_element","params":[1,2]})", dropParams},
        {"params a number", R"({"message":"set_volume","params":7})", dropParams},
        {"volume a word", R"({"message":"set_volume","params":{"volume":"loud"}})", refuse},
        {"volume null", R"({"message":"set_volume","params":{"volume":null}})", refuse},
        {"volume a list", R"({"message":"set_volume","params":{"volume":[0.5]}})", refuse},
        {"volume an object", R"({"message":"set_volume","params":{"volume":{"v":1}}})", refuse},
        {"volume a bool", R"({"message":"set_volume","params":{"volume":true}})", refuse},
        {"volume missing", R"({"message":"set_volume","params":{}})", refuse},
        // huge numbers
        {"volume 1e309", R"({"message":"set_volume","params":{"volume":1e309}})", ""},
        {"volume -1e309", R"({"message":"set_volume","params":{"volume":-1e309}})", ""},
        {"volume text NaN", R"({"message":"set_volume","params":{"volume":"NaN"}})", refuse},
        {"volume text inf", R"({"message":"set_volume","params":{"volume":"-inf"}})", refuse},
        {"volume 1e38", R"({"message":"set_volume","params":{"volume":1e38}})", ""},
        {"one-shot volume 1e309", R"({"message":"set_oneshot_volume","params":{"volume":"1e309"}})",
         refuse},
        {"mood volume NaN",
         R"({"message":"play_mood","params":{"moodelements":[{"element":{"id":"element-m"},"volume":"nan"}]}})",
         refuse},
        {"report periods", R"({"message":"linkup_successful","params":{"rti_amp_sample_period":-5,
            "rti_min_update_period":"NaN","rti_update_period":1e300}})",
         refuse},
        {"gain 1e309", R"({"message":"update","params":{"id":"playlist-1","min_gain":"inf"}})", ""},
        {"waits out of range", play(R"({"id":"element-w","min_wait":-5,"max_wait":1e308,
            "min_start_delay":-1e300,"max_start_delay":"inf","speed":1e309,"min_distance":-1e309})"),
         ""},
        {"seed 1e30", play(R"({"id":"element-seed","random_seed":1e30,"playlist":[]})"), ""},
        {"seed huge integer", play(R"({"id":"element-seed2","random_seed":99999999999999999999})"),
         ""},
        {"length 1e309",
         play(R"({"id":"element-len","playlist":[{"id":"p","s_id":"s","len":"1e309"}]})"),
         "refusing len"},
        {"negative length",
         R"({"message":"config","params":{"samples":[{"id":"s-neg","len":-1}]}})", "refusing len"},
        // deep nesting
        {"100000 arrays", nested(100000, ""), "nested deeper than"},
        {"65 objects", deepParams(65), "nested deeper than"},
        {"brackets in strings are text",
         R"({"message":"keep-alive","params":{"s":")" + std::string(500, '[') + R"("}})", ""},
        // invalid UTF-8
        {"0xFF in the name", "{\"message\": \"ping\xff\"}", dropNotObject},
        {"cut sequence", "{\"message\":\"ping\",\"params\":{\"s\":\"\xc3\x28\"}}", dropNotObject},
        {"encoded surrogate", "{\"message\": \"\xed\xa0\x80\"}", dropNotObject},
        {"escaped lone surrogate", R"({"message":"ping","params":{"s":"\ud800"}})", dropNotObject},
        {"overlong slash", "{\"message\":\"ping\",\"params\":{\"s\":\"\xc0\xaf\"}}", dropNotObject},
        // missing "params"
        {"play_element bare", R"({"message":"play_element"})", "refusing an element without an id"},
        {"play_sample bare", R"({"message":"play_sample"})", "refusing a sample without an id"},
        {"play_mood bare", R"({"message":"play_mood"})", ""},
        {"stop_element bare", R"({"message":"stop_element"})", ""},
        {"update bare", R"({"message":"update"})", "Got an update command for item id: "},
        {"config bare", R"({"message":"config"})", ""},
        {"activity bare", R"({"message":"activity"})", ""},
        {"params null", R"({"message":"stop_mood","params":null})", ""},
        // ids of the wrong kind
        {"element id an object", play(R"({"id":{"x":1}})"), "refusing an element without an id"},
        {"element id a list", play(R"({"id":["a"]})"), "refusing an element without an id"},
        {"element id a bool", play(R"({"id":true})"), "refusing an element without an id"},
        {"element id a number", play(R"({"id":12,"type":"sfx"})"), ""},
        {"sample id null", R"({"message":"play_sample","params":{"id":null}})",
         "refusing a sample without an id"},
        {"stop id an object", R"({"message":"stop_element","params":{"id":{"id":"x"}}})", ""},
        {"stop ids nested", R"({"message":"stop_element","params":{"id":[[["element-a"]]]}})", ""},
        {"mood elements a string", R"({"message":"play_mood","params":{"moodelements":"x"}})", ""},
        {"mood element not an object",
         R"({"message":"play_mood","params":{"moodelements":[{"element":"element-a","volume":1}]}})",
         "skipping a mood element without an id"},
        {"mood entries of every kind",
         R"({"message":"play_mood","params":{"moodelements":[1,null,[],"s",{"element":{}}]}})",
         "skipping a mood element without an id"},
        {"stop mood with a number id",
         R"({"message":"stop_mood","params":{"moodelements":[{"element_id":12}]}})", ""},
        {"playlist a string", play(R"({"id":"element-pl","playlist":"abc"})"), ""},
        {"config sample without id", R"({"message":"config","params":{"samples":[{"len":1},7]}})",
         "skipping a sample without an id"},
        {"backend with a path",
         R"({"message":"reconnect_to_new_backend","params":{"subdomain":"x.example/y#"}})",
         "refusing the backend"},
        {"backend with credentials",
         R"({"message":"reconnect_to_new_backend","params":{"subdomain":"me@evil"}})",
         "refusing the backend"},
        // size
        {"10 KB name", R"({"message":")" + std::string(10000, 'n') + R"("})", unknown},
        {"over 1 MiB",
         R"({"message":"ping","params":{"s":")" + std::string(1 << 20, 'x') + R"("}})",
         "over the limit of 1048576"},
    };
    return rows;
}

// Adds nothing to OnlineTest; the separate type gives these tests a suite name of their own.
class HostileMessagesTest : public OnlineTest {};

TEST_F(HostileMessagesTest, EachIsLoggedAndDroppedOrHandledAndThePlayerCarriesOn) {
    // One player takes all the rows in turn, so damage done by one message can also show up in a
    // later row.
    StartAndConnect();
    for (auto& row : hostileMessages()) {
        SCOPED_TRACE(row.what);
        // A new capture for each row, so an expected fragment cannot come from the message before.
        platform::LogCapture log;
        // Read before the message goes in; read afterwards, the count might already include it and
        // the wait would never end in success.
        size_t before = handledCount();
        Quorvane::ReceiveClientMessage(row.text);
        // Dropped messages have to raise the count too: the wait is the same for every row.
        ASSERT_TRUE(Until([&] { return handledCount() > before; }));
        Run(0.2);  // engine ticks over whatever the message left behind
        // An empty fragment means the row is expected to be handled quietly; the checks on line
        // length and on the player still apply to it.
        if (*row.logged) {
            EXPECT_TRUE(log.Contains(row.logged)) << log.Text();
        }
        // A log line quotes at most a short piece of the message.
        for (size_t at = 0, next; at < log.Text().size(); at = next + 1) {
            // Walks through the log line by line; a last line without a newline ends at the end of
            // the text. The row with the 10000-letter name would break the limit if the log quoted
            // it whole.
            next = log.Text().find('\n', at);
            if (next == std::string::npos) next = log.Text().size();
            EXPECT_LT(next - at, 1000u);
        }
    }
    EXPECT_FLOAT_EQ(Quorvane::mainVolume, 1.0f);  // no hostile volume got through
    EXPECT_GT(Handler().rtiUpdatePeriod, 0.7f);   // nor a hostile period
    // Still answering on a connection.
    ASSERT_TRUE(Until([&] { return server->IsConnected(); }));
    ASSERT_TRUE(server->Send(R"({"message":"ping","params":{"n":1}})"));
    ASSERT_TRUE(Until([&] { return !server->ReceivedNamed("ping").empty(); }));
}

TEST_F(HostileMessagesTest, TheSocketDropsWhatItMustNotPassOn) {
    StartAndConnect();
    platform::LogCapture log;
    // Binary and empty messages produce no command.
    ASSERT_TRUE(server->SendBinary(R"({"message":"ping"})"));
    ASSERT_TRUE(server->Send(""));
    // Over 1 MiB: read to its end and discarded; the connection stays.
    ASSERT_TRUE(server->Send(R"({"message":"ping","params":{"s":")" + std::string(3 << 20, 'x') +
                             R"("}})"));
    // Messages on one connection arrive in order, so when this ping is answered the three before
    // it have been dealt with. One answer and one handled message then prove that none of them was
    // passed on.
    ASSERT_TRUE(server->Send(R"({"message":"ping","params":{"n":2}})"));
    ASSERT_TRUE(Until([&] { return !server->ReceivedNamed("ping").empty(); }));
    EXPECT_EQ(server->ReceivedNamed("ping").size(), 1u);
    EXPECT_EQ(handledCount(), 1u);
    EXPECT_TRUE(log.Contains("discarded a message of"));
    EXPECT_EQ(server->Connections(), 1);
    // A text frame that is not UTF-8 fails the connection; the player reconnects.
    ASSERT_TRUE(server->Send("{\"message\":\"ping\xff\"}"));
    // A second connection on the server shows both that the first one was given up and that the
    // player came back by itself.
    ASSERT_TRUE(Until([&] { return server->Connections() == 2; }));
}

TEST_F(HostileMessagesTest, AFloodKeepsTheQueueBoundedAndTheEssentialMessages) {
    StartAndConnect();
    // With no command handler the queue is not emptied, so its size depends only on what is put in
    // and what is dropped.
    Quorvane::hooks.hasCommandHandler = [] { return false; };  // nothing is handled meanwhile
    platform::LogCapture log;
    // This variable hides the helper play() and holds a stop_element message. It is queued first,
    // so it would be the first to go if only age counted.
    std::string play = R"({"message":"stop_element","params":{"id":"element-keep"}})";
    QueueClientMessage(play);
    // Together with the message before, this is 501 more than the queue holds, so 501 pings have
    // to be dropped.
    for (size_t i = 0; i < kMaxQueuedMessages + 500; ++i)
        QueueClientMessage(R"({"message":"ping","params":{"i":)" + std::to_string(i) + "}}");
    EXPECT_EQ(Quorvane::messageQueue.Size(), kMaxQueuedMessages);
    EXPECT_EQ(*Quorvane::messageQueue.Peek(), play);  // the oldest, but essential
    EXPECT_TRUE(log.Contains("dropped"));
    // Bytes count too: eight 3 MiB texts stay within 16 MiB.
    Quorvane::messageQueue.Clear();
    for (int i = 0; i < 8; ++i)
        QueueClientMessage(std::string(3 << 20, 'x'));
    // Five texts of 3 MiB make 15 MiB; a sixth would make 18 MiB and pass the limit, long before
    // the number of messages matters.
    EXPECT_LE(Quorvane::messageQueue.Size(), 5u);
    // The queue is global, so what is left in it is cleared away before the next test.
    Quorvane::messageQueue.Clear();
}

TEST_F(HostileMessagesTest, AFloodOfDropsIsLoggedOnceASecond) {
    StartAndConnect();
    Quorvane::hooks.hasCommandHandler = [] { return false; };  // nothing is handled meanwhile
    // Time stands still until the test moves it, so the number of log lines does not depend on how
    // fast the flood runs. The value is atomic so that the clock may be read from another thread.
    std::atomic<double> now{1000};
    SetDropReportClock([&] { return now.load(); });
    platform::LogCapture log;
    constexpr size_t kFlood = 100000;
    // The first drop is reported at once; the later ones fall into the same second of the test
    // clock and are only counted.
    for (size_t i = 0; i < kFlood; ++i)
        QueueClientMessage(R"({"message":"ping","params":{"i":)" + std::to_string(i) + "}}");
    ReportDroppedMessages();  // within the same second: nothing more
    // Once a second has passed, the next report gives the whole count held back so far and starts
    // again from zero, so the one after it has nothing to say.
    now = now + 1;
    ReportDroppedMessages();
    ReportDroppedMessages();  // nothing left to report

    // Each line gives the count dropped since the one before.
    size_t lines = 0, counted = 0;
    std::istringstream text(log.Text());
    const std::string kSays = "controller messages arrive faster than they are handled; dropped ";
    for (std::string line; std::getline(text, line);) {
        auto at = line.find(kSays);
        if (at == std::string::npos) continue;
        ++lines;
        std::string rest = line.substr(at + kSays.size());
        // stoul reads the leading digits and ignores the words after them; a line without a number
        // counts as one drop. The cast is needed because isdigit is undefined for negative char
        // values.
        counted += std::isdigit(static_cast<unsigned char>(rest[0])) ? std::stoul(rest) : 1;
    }
    // On failure only the first 2000 characters are printed, since a broken limit could mean a log
    // line for each drop.
    EXPECT_EQ(lines, 2u) << log.Text().substr(0, 2000);
    // The two lines together have to account for each drop: 1 in the first and the remainder in
    // the second.
    EXPECT_EQ(counted, kFlood - kMaxQueuedMessages);
    EXPECT_TRUE(log.Contains("dropped 1 message; the latest: {\"message\":\"ping\""));
    // The oldest pings are dropped first and the newest stay queued. If the queue held 1000, pings
    // 99000 to 99999 would stay and the latest one dropped would be number 98999.
    EXPECT_TRUE(
        log.Contains("since the last report; the latest: {\"message\":\"ping\",\"params\":{\"i\":" +
                     std::to_string(kFlood - kMaxQueuedMessages - 1) + "}}"));
    // The clock refers to the local variable now, so it has to be taken out before the test
    // returns; a later report would otherwise read a variable that no longer exists.
    SetDropReportClock(nullptr);
    Quorvane::messageQueue.Clear();
}

}  // namespace
}  // namespace remotetest
