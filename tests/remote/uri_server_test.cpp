// The link server against a real HTTP client on 127.0.0.1.

#include "remote/uri_server.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/concurrent_queue.h"
#include "platform/log.h"
#include "tests/remote/http_client.h"
#include "tests/support/pump.h"

using remotetest::RawClient;
using remotetest::Reply;
using remotetest::Request;

namespace {

class LinkServerTest : public ::testing::Test {
protected:
    // Port 0 lets the system choose a free one, so parallel runs do not collide. The real number
    // is known after Start, which is why Url asks the server for it.
    void SetUp() override {
        server.Prefix = "http://localhost:0/";
        server.Start();
        ASSERT_TRUE(server.Running());
    }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(server.Port()) + path;
    }
    // Does not wait, although the callback may run on another thread. Calling it right after a
    // reply works just because the server queues the link before it answers.
    std::vector<std::string> Drain() {
        std::vector<std::string> out;
        while (auto link = links.TryPop())
            out.push_back(*link);
        return out;
    }

    // The queue is declared before the server, so it is destroyed after it and the callback does
    // not outlive it.
    platform::ConcurrentQueue<std::string> links;
    URIServer server{[this](const std::string& url) { links.Push(url); }};
};

const std::string kId = "c3dhbXA6OkZvZw";  // base64url of "swamp::Fog"

// The method makes no difference to whether a link is taken. The last slash is optional after play
// and stop but required for stop-all, and a query or a doubled slash makes the path unknown. HEAD
// gets the same status with an empty body, as HTTP demands.
TEST_F(LinkServerTest, LinkPathsAreQueuedAndEverythingElseIs404) {
    struct Case {
        const char* method;
        std::string path;
        long status;
        const char* body;
    };
    const Case cases[] = {
        {"GET", "/elements/" + kId + "/play/", 200, "Ok"},
        {"GET", "/elements/" + kId + "/play", 200, "Ok"},
        {"GET", "/moods/" + kId + "/stop/", 200, "Ok"},
        {"GET", "/moods/" + kId + "/stop", 200, "Ok"},
        {"GET", "/moods//play/", 200, "Ok"},  // an empty id is the frame loop's to drop
        {"GET", "/stop-all/", 200, "Ok"},
        {"POST", "/stop-all/", 200, "Ok"},
        {"PUT", "/moods/" + kId + "/play/", 200, "Ok"},
        {"DELETE", "/elements/" + kId + "/stop/", 200, "Ok"},
        {"OPTIONS", "/stop-all/", 200, "Ok"},
        {"HEAD", "/stop-all/", 200, ""},
        {"GET", "/", 404, "404 - Not found"},
        {"POST", "/", 404, "404 - Not found"},
        {"GET", "/stop-all", 404, "404 - Not found"},
        {"GET", "/stop-all/x", 404, "404 - Not found"},
        {"GET", "/moods/" + kId + "/pause/", 404, "404 - Not found"},
        {"GET", "/moods/" + kId + "/play//", 404, "404 - Not found"},
        {"GET", "/moods/" + kId + "/play/?from=deck", 404, "404 - Not found"},
        {"GET", "/sounds/" + kId + "/play/", 404, "404 - Not found"},
        {"GET", "/favicon.ico", 404, "404 - Not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path);
        Reply reply = Request(Url(c.path), c.method);
        EXPECT_EQ(reply.error, "");
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.body, c.body);
        // The path is queued exactly as requested, without adding a missing last slash, so the
        // receiver must cope with both forms.
        std::vector<std::string> queued = Drain();
        if (c.status == 200)
            EXPECT_EQ(queued, std::vector<std::string>{c.path});
        else
            EXPECT_TRUE(queued.empty());
    }
}

TEST_F(LinkServerTest, RequestsOnBehalfOfAWebPageAreRefused) {
    struct Case {
        std::vector<std::string> headers;
        long status;
    };
    const Case cases[] = {
        // DNS rebinding: a name of the attacker's that resolves to 127.0.0.1.
        {{"Host: rebind.attacker.example"}, 403},
        {{"Host: rebind.attacker.example:8888"}, 403},
        {{"Host: localhost.attacker.example"}, 403},
        {{"Host: 127.0.0.1.attacker.example"}, 403},
        {{"Host: localhost:8888x"}, 403},
        {{"Host: 192.168.1.20:8888"}, 403},
        // A page elsewhere fetching or embedding the link.
        {{"Origin: https://attacker.example"}, 403},
        {{"Origin: null"}, 403},
        {{"Origin: http://localhost.attacker.example"}, 403},
        {{"Sec-Fetch-Site: cross-site"}, 403},
        {{"Sec-Fetch-Site: CROSS-SITE", "Origin: http://localhost:3000"}, 403},
        // An image tag in a browser without fetch metadata: only the Referer tells.
        {{"Referer: https://attacker.example/page.html", "User-Agent: Mozilla/5.0 (X11) Gecko"},
         403},
        {{"Referer: http://localhost.attacker.example/"}, 403},
        {{"Referer: http://localhost:8888@attacker.example/"}, 403},
        {{"Referer: not a url"}, 403},
        {{"Referer: https://attacker.example/", "Origin: http://localhost:3000"}, 403},
        {{"Referer: http://localhost:3000/", "Origin: https://attacker.example"}, 403},
        // Another site of the same registrable domain, or a page whose origin is hidden.
        {{"Sec-Fetch-Site: same-site"}, 403},
        {{"Sec-Fetch-Site: same-site", "Origin: https://attacker.example"}, 403},
        {{"Sec-Fetch-Site: same-site", "Referer: https://app.attacker.example/"}, 403},
        // Programs and pages on this computer.
        {{}, 200},
        {{"Host: localhost"}, 200},
        {{"Host: LocalHost:8888"}, 200},
        {{"Host: 127.0.0.1"}, 200},
        {{"Host: [::1]:8888"}, 200},
        {{"Origin: http://localhost:3000"}, 200},
        {{"Origin: https://127.0.0.1"}, 200},
        {{"Sec-Fetch-Site: same-origin"}, 200},
        {{"Sec-Fetch-Site: none"}, 200},
        {{"User-Agent: Mozilla/5.0 (X11) Gecko"}, 200},
        {{"Referer: http://localhost:3000/deck?scene=2#top"}, 200},
        {{"Referer: http://127.0.0.1/"}, 200},
        {{"Referer: http://[::1]:5173"}, 200},
        // A local tool served on another port of this computer.
        {{"Sec-Fetch-Site: same-site", "Origin: http://localhost:3000"}, 200},
        {{"Sec-Fetch-Site: same-site", "Referer: http://127.0.0.1:5173/panel"}, 200},
    };
    for (const Case& c : cases) {
        std::string name;
        for (auto& h : c.headers)
            name += h + "; ";
        SCOPED_TRACE(name);
        Reply reply = Request(Url("/stop-all/"), "GET", c.headers);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(Drain().size(), c.status == 200 ? 1u : 0u);
        if (c.status == 403) {
            EXPECT_EQ(reply.body, "403 - Forbidden");
        }
    }
}

// HTTP/1.0 does not require a Host header, so its absence is accepted where a foreign one would be
// refused. The first 12 characters of the reply are the version and the status code.
TEST_F(LinkServerTest, ARequestWithoutHostFromAnOldClientIsServed) {
    RawClient client(server.Port());
    ASSERT_TRUE(client.Send("GET /stop-all/ HTTP/1.0\r\n\r\n"));
    std::string reply = client.ReadAll(10);
    EXPECT_EQ(reply.substr(0, 12), "HTTP/1.1 200") << reply;
    EXPECT_EQ(Drain(), std::vector<std::string>{"/stop-all/"});
}

TEST_F(LinkServerTest, ASlowClientDoesNotHoldTheServer) {
    // One byte a second of a request line that never ends.
    std::string cut;
    // WaitReadable sets the pace of one byte a second and also notices the server's answer. The
    // steady trickle keeps the connection from falling idle, so the 408 has to come from a limit
    // on the whole request, within about 30 seconds.
    std::thread slow([&] {
        RawClient client(server.Port());
        std::string line = "GET /stop-all/ HTTP/1.1\r\nHost: localhost\r\nX-Pad: ";
        for (size_t i = 0; i < 30; ++i) {
            if (!client.Send(std::string(1, i < line.size() ? line[i] : 'a'))) break;
            if (client.WaitReadable(1)) {
                cut = client.ReadAll(5);
                break;
            }
        }
    });
    // The slow client must be connected before the quick one asks; otherwise the quick request
    // could be served first and prove nothing.
    ASSERT_TRUE(testsupport::PollUntil([&] { return server.ConnectionsAccepted() >= 1; }));
    Reply reply = Request(Url("/stop-all/"), "GET", {}, 5);
    EXPECT_EQ(reply.error, "");
    EXPECT_EQ(reply.status, 200);
    // The thread writes cut, so it is read after the join.
    slow.join();
    EXPECT_EQ(cut.substr(0, 12), "HTTP/1.1 408") << cut;
    EXPECT_EQ(Drain(), std::vector<std::string>{"/stop-all/"});  // the slow one queued nothing
}

// Clients that hold their connections open with a head that never ends.
class LinkServerWithSlowClientsTest : public LinkServerTest {
protected:
    void SetUp() override {
        // Long enough that no slow client is cut off while the test runs.
        server.Limits.headDeadlineSecs = 600;
        LinkServerTest::SetUp();
    }
    // Opens `count` connections that each send the start of a request.
    void OpenSlowClients(size_t count) {
        for (size_t i = 0; i < count; ++i) {
            slow.push_back(std::make_unique<RawClient>(server.Port()));
            ASSERT_TRUE(slow.back()->Send("GET /stop-all/ HTTP/1.1\r\nHost: loc"));
        }
        ASSERT_TRUE(testsupport::PollUntil([&] { return server.ConnectionsAccepted() >= count; }));
    }
    std::vector<std::unique_ptr<RawClient>> slow;
};

TEST_F(LinkServerWithSlowClientsTest, AProperLinkIsAnsweredWhileFiftyConnectionsTrickle) {
    OpenSlowClients(50);
    // Each slow client sends one more byte; none of them is complete.
    for (auto& client : slow)
        ASSERT_TRUE(client->Send("a"));
    Reply reply = Request(Url("/stop-all/"), "GET", {}, 60);
    EXPECT_EQ(reply.error, "");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(Drain(), std::vector<std::string>{"/stop-all/"});
    // The slow ones are still being read, unanswered.
    for (auto& client : slow)
        EXPECT_FALSE(client->WaitReadable(0));
}

TEST_F(LinkServerWithSlowClientsTest, BeyondTheConnectionLimitTheOldestMakesRoom) {
    server.OnDisable();
    server.Limits.maxConnections = 4;
    server.Start();
    ASSERT_TRUE(server.Running());
    OpenSlowClients(4);
    EXPECT_EQ(Request(Url("/stop-all/"), "GET", {}, 60).status, 200);
    EXPECT_EQ(slow[0]->ReadAll(60), "");  // closed unanswered
    for (size_t i = 1; i < slow.size(); ++i)
        EXPECT_FALSE(slow[i]->WaitReadable(0)) << i;
    EXPECT_EQ(Drain(), std::vector<std::string>{"/stop-all/"});
}

TEST_F(LinkServerWithSlowClientsTest, LinksAreQueuedInTheOrderTheirRequestsComplete) {
    RawClient first(server.Port());
    ASSERT_TRUE(first.Send("GET /moods/" + kId + "/play/ HTTP/1.1\r\nHost: localhost\r\n"));
    ASSERT_TRUE(testsupport::PollUntil([&] { return server.ConnectionsAccepted() >= 1; }));
    // A request that begins later but is complete first is carried out first.
    EXPECT_EQ(Request(Url("/stop-all/"), "GET", {}, 60).status, 200);
    ASSERT_TRUE(first.Send("\r\n"));
    EXPECT_EQ(first.ReadAll(60).substr(0, 12), "HTTP/1.1 200");
    EXPECT_EQ(Drain(), (std::vector<std::string>{"/stop-all/", "/moods/" + kId + "/play/"}));
}

// The cases reach the limits from different sides: 1024 headers of about 1 KB are too much in
// total, and one header of 64 KB is too much on its own. Both give 431, while a long request line
// gives 414, the status for an overlong address.
TEST_F(LinkServerTest, OversizedRequestsAreRefusedUnread) {
    std::vector<std::string> manyHeaders;
    for (int i = 0; i < 1024; ++i)
        manyHeaders.push_back("X-Pad-" + std::to_string(i) + ": " + std::string(1000, 'a'));
    struct Case {
        const char* name;
        std::string path;
        std::vector<std::string> headers;
        long status;
    };
    const Case cases[] = {
        {"1 MB of headers", "/stop-all/", manyHeaders, 431},
        {"one header of 64 KB", "/stop-all/", {"X-Big: " + std::string(64 * 1024, 'b')}, 431},
        {"a request line of 100 KB", "/moods/" + std::string(100 * 1024, 'c') + "/play/", {}, 414},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reply reply = Request(Url(c.path), "GET", c.headers);
        EXPECT_EQ(reply.status, c.status) << reply.error;
        EXPECT_TRUE(Drain().empty());
    }
    {
        SCOPED_TRACE("one header line of 1 MB, sent by a client that reads only at the end");
        // This client sends the full megabyte before it reads. If the server closed with bytes
        // still unread, TCP could reset the connection and the reply would be lost, so the server
        // has to deal with the rest of the input before closing.
        RawClient client(server.Port());
        ASSERT_TRUE(client.Send("GET /stop-all/ HTTP/1.1\r\nHost: localhost\r\nX-Big: " +
                                std::string(1 << 20, 'b') + "\r\n\r\n"));
        std::string reply = client.ReadAll(10);
        EXPECT_EQ(reply.substr(0, 12), "HTTP/1.1 431") << reply.substr(0, 200);
        EXPECT_TRUE(Drain().empty());
    }
    // The server goes on serving.
    EXPECT_EQ(Request(Url("/stop-all/")).status, 200);
}

// The header announces 100,000,000 bytes and 65,536 follow. The link is in the path, so the server
// can answer after the headers. As above, the unread rest must not cost the client its reply.
TEST_F(LinkServerTest, ABodyIsNotReadAndTheReplyStillArrives) {
    RawClient client(server.Port());
    // Announces far more than it sends: a server that read bodies would wait.
    ASSERT_TRUE(client.Send("POST /stop-all/ HTTP/1.1\r\nHost: localhost\r\n"
                            "Content-Length: 100000000\r\n\r\n" +
                            std::string(64 * 1024, 'z')));
    std::string reply = client.ReadAll(10);
    EXPECT_EQ(reply.substr(0, 12), "HTTP/1.1 200") << reply.substr(0, 200);
    EXPECT_EQ(Drain(), std::vector<std::string>{"/stop-all/"});
}

// Even numbers end in "/stop" and odd ones in "/play/", so both forms are mixed. The running
// number makes each link different, and a swapped pair would show.
TEST_F(LinkServerTest, LinksFromOneClientAreQueuedInOrder) {
    std::vector<std::string> sent;
    for (int i = 0; i < 50; ++i) {
        sent.push_back("/moods/" + kId + std::to_string(i) + (i % 2 ? "/play/" : "/stop"));
        ASSERT_EQ(Request(Url(sent.back())).status, 200);
    }
    EXPECT_EQ(Drain(), sent);
}

// A port already taken is not fatal: Start returns, Running is false and Port is 0, with the
// reason in the log.
TEST(LinkServer, APortInUseLeavesTheProgramWithoutAServer) {
    platform::LogCapture log;
    platform::ConcurrentQueue<std::string> links;
    URIServer first([&](const std::string& url) { links.Push(url); });
    first.Prefix = "http://localhost:0/";
    first.Start();
    ASSERT_TRUE(first.Running());
    {
        // The inner block destroys the second server before the first one is asked again, so its
        // clean-up is tested as well as its failed start.
        URIServer second([](const std::string&) {});
        second.Prefix = "http://localhost:" + std::to_string(first.Port()) + "/";
        second.Start();
        EXPECT_FALSE(second.Running());
        EXPECT_EQ(second.Port(), 0);
        EXPECT_TRUE(log.Contains("carrying on without the link server")) << log.Text();
        EXPECT_TRUE(log.Contains("in use")) << log.Text();
    }
    // Stopping a server that never ran leaves the running one alone.
    EXPECT_EQ(Request("http://127.0.0.1:" + std::to_string(first.Port()) + "/stop-all/").status,
              200);
    // The link in the queue shows that the first server answered and also passed the request on.
    EXPECT_TRUE(links.TryPop().has_value());
}

// The request stops in the middle of its first line, so the server is still waiting for input when
// OnDisable is called. Stopping has to break that wait instead of sitting out the request's time
// limit.
TEST(LinkServer, StopsPromptlyWhileAClientHoldsARequestOpen) {
    URIServer server([](const std::string&) {});
    server.Prefix = "http://localhost:0/";
    server.Start();
    RawClient client(server.Port());
    ASSERT_TRUE(client.Send("GET /sto"));
    // Without this wait the server could be stopped before it had taken the connection, and the
    // case would not be tested.
    ASSERT_TRUE(testsupport::PollUntil([&] { return server.ConnectionsAccepted() >= 1; }));
    server.OnDisable();
    EXPECT_FALSE(server.Running());
    // The connection was dropped and the port let go.
    EXPECT_EQ(client.ReadAll(5), "");
    RawClient after(URIServer::PrefixPort(server.Prefix));
    EXPECT_FALSE(after.Connected());
}

// Failure is -1 because 0 is a valid answer meaning "let the system choose". The port must be
// written out, with no default for http, and 99999 is above the largest port, 65535. For a
// bracketed IPv6 host the colons inside the brackets do not count: "[::1]" has no port,
// "[::1]:9000" has 9000.
TEST(LinkServer, PrefixPorts) {
    const std::pair<const char*, int> cases[] = {
        {"http://localhost:8888/", 8888},
        {"http://127.0.0.1:0/", 0},
        {"http://[::1]:9000/", 9000},
        {"http://localhost/", -1},
        {"http://[::1]/", -1},
        {"localhost:8888", -1},
        {"http://localhost:99999/", -1},
        {"http://localhost:8x/", -1},
    };
    for (auto& [prefix, port] : cases) {
        SCOPED_TRACE(prefix);
        EXPECT_EQ(URIServer::PrefixPort(prefix), port);
    }
}

}  // namespace
