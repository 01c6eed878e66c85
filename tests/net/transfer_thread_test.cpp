// Transfers run on a thread of their own while a request's state changes only
// in the pump: bodies arrive between pumps, a request can be disposed at any
// moment of its transfer, and many transfers ending between two pumps each
// complete once with their own body.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/web_request.h"
#include "tests/net/net_fixture.h"

namespace nettest {
namespace {

using platform::WebRequest;

constexpr std::size_t kMiB = 1 << 20;

class TransferThreadTest : public NetFixture {
protected:
    // The server has answered its one request of `path`.
    bool ServerDone(const std::string& path) {
        return testsupport::PollUntil(
            [&] { return server.Hits(path) == 1 && server.InFlight(path) == 0; });
    }
};

TEST_F(TransferThreadTest, ABodyArrivesBetweenPumpsButShowsOnlyAfterOne) {
    // Far more than the socket buffers hold: the server can only finish
    // sending once the client has read most of it.
    std::string body(32 * kMiB, 'r');
    body[12345] = 'x';
    server.Serve("/large.ogg", body);
    auto r = WebRequest::Get(server.Url("/large.ogg"));
    ASSERT_TRUE(ServerDone("/large.ogg"));
    EXPECT_FALSE(r->IsDone());
    EXPECT_TRUE(r->Bytes().empty());
    EXPECT_EQ(r->Progress(), 0.0f);
    ASSERT_TRUE(RunUntil([&] { return r->IsDone(); }, false));
    EXPECT_EQ(r->Error(), "");
    EXPECT_TRUE(r->Bytes() == std::vector<std::uint8_t>(body.begin(), body.end()));
}

TEST_F(TransferThreadTest, DisposingAtAnyMomentOfATransferEndsItOnce) {
    server.ServeChunked("/endless.ogg", std::uint64_t(1) << 40);
    server.Serve("/paused.ogg", std::string(2 * kMiB, 'p'));
    server.PauseHalfway("/paused.ogg");
    server.Serve("/small.xml", "<Response/>");
    server.Serve("/ended.xml", "<Ended/>");
    server.Serve("/next.xml", "<Next/>");
    struct Row {
        const char* name;
        std::string path;
        std::function<bool(WebRequest&)> disposeWhen;  // pumps until this holds
    };
    const Row rows[] = {
        {"before the transfer thread saw it", "/small.xml", [](WebRequest&) { return true; }},
        {"while the body streams in", "/endless.ogg",
         [](WebRequest& r) { return r.Bytes().size() >= kMiB; }},
        {"paused half way", "/paused.ogg", [](WebRequest& r) { return r.Bytes().size() >= kMiB; }},
        {"after the reply ended, before a pump saw it", "/ended.xml",
         [&](WebRequest&) { return ServerDone("/ended.xml"); }},
    };
    int nexts = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto r = WebRequest::Get(server.Url(row.path), {.maxBodyBytes = 512 * kMiB});
        ASSERT_TRUE(RunUntil([&] { return row.disposeWhen(*r); }, false));
        r->Dispose();
        EXPECT_TRUE(r->IsDone());
        EXPECT_EQ(r->Error(), "disposed");
        EXPECT_TRUE(r->Bytes().empty());
        EXPECT_EQ(platform::ActiveWebRequests(), 0);
        server.Release(row.path);

        // The transfer thread lets the stopped transfer go and goes on with
        // the next request; the disposed one never changes again.
        auto next = WebRequest::Get(server.Url("/next.xml"));
        ASSERT_TRUE(RunUntil([&] { return next->IsDone(); }, false));
        EXPECT_EQ(next->Text(), "<Next/>");
        EXPECT_EQ(server.Hits("/next.xml"), ++nexts);
        ASSERT_TRUE(RunUntil([&] { return server.InFlight(row.path) == 0; }, false));
        EXPECT_EQ(r->Error(), "disposed");
        EXPECT_TRUE(r->Bytes().empty());
        EXPECT_EQ(platform::ActiveWebRequests(), 0);
    }
}

TEST_F(TransferThreadTest, TransfersEndingBetweenTwoPumpsEachCompleteOnceWithTheirOwnBody) {
    const int count = 24;
    std::vector<std::string> bodies;
    std::vector<std::shared_ptr<WebRequest>> requests;
    for (int i = 0; i < count; ++i) {
        // Sizes from a few bytes to over a megabyte, so buffers of several
        // sizes are in play at once.
        bodies.push_back(std::string(std::size_t(1) << (i % 21), char('a' + i % 26)) +
                         std::to_string(i));
        std::string path = "/file" + std::to_string(i) + ".ogg";
        server.Serve(path, bodies.back());
        requests.push_back(WebRequest::Get(server.Url(path)));
    }
    for (int i = 0; i < count; ++i)
        ASSERT_TRUE(ServerDone("/file" + std::to_string(i) + ".ogg"));
    EXPECT_EQ(platform::ActiveWebRequests(), count);

    ASSERT_TRUE(RunUntil([] { return platform::ActiveWebRequests() == 0; }, false));
    for (int i = 0; i < 3; ++i)
        Frame(false);
    EXPECT_EQ(platform::ActiveWebRequests(), 0);  // no request counted off twice
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(requests[i]->IsDone());
        EXPECT_EQ(requests[i]->Error(), "");
        EXPECT_EQ(requests[i]->StatusCode(), 200);
        EXPECT_TRUE(requests[i]->Text() == bodies[i]);
        EXPECT_FLOAT_EQ(requests[i]->Progress(), 1.0f);
    }
}

}  // namespace
}  // namespace nettest
