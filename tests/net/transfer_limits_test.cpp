// Transfers that are too slow, silent, too large or lie about their size end
// with a clear error within their limits, and slow files cannot starve the
// small requests queued behind them.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "net/quorvane_utils.h"
#include "net/request_kind.h"
#include "platform/web_request.h"
#include "tests/net/net_fixture.h"

namespace nettest {
namespace {

using platform::WebRequest;
using platform::WebRequestLimits;
using Clock = std::chrono::steady_clock;

// Each test tells a local server to misbehave on certain paths, starts requests against it and
// pumps until they end. The first test hands its limits straight to WebRequest and runs one
// request at a time. The second goes through the QuorvaneUtils queue, where the limits stored per
// RequestKind apply, and the last checks how a URL maps to a kind without any network. The stored
// limits and the retry count are shared by the whole process, so the fixture puts them back after
// each test.
constexpr std::size_t kMiB = 1 << 20;

class TransferLimitsTest : public NetFixture {
protected:
    // Both settings are static and outlive the test object, so a test that tightens them would
    // change the tests that run after it.
    void TearDown() override {
        TransferLimits::Reset();
        QuorvaneUtils::maxWWWCallbackRequestRetries = 5;
        NetFixture::TearDown();
    }
    static double SecondsSince(Clock::time_point start) {
        return std::chrono::duration<double>(Clock::now() - start).count();
    }
};

// A body of 1000 bytes at 1 byte per second would take over a quarter of an hour, so the trickle
// rows can only pass if a limit ends them.
TEST_F(TransferLimitsTest, EachAttemptEndsWithinItsLimits) {
    const std::string kilobyte(1000, 'k');
    server.Serve("/trickle.ogg", kilobyte);
    server.Trickle("/trickle.ogg", 1);
    server.Serve("/trickle.xml", kilobyte);
    server.Trickle("/trickle.xml", 1);
    server.Serve("/silent.xml", kilobyte);
    server.SilentAfter("/silent.xml", 3);
    server.Serve("/big.xml", std::string(100000, 'b'));
    // 4 GiB in chunks carries no Content-Length, so the client has to count the bytes as they
    // arrive to notice that the body is too large.
    server.ServeChunked("/endless.ogg", std::uint64_t(1) << 32);
    server.Serve("/lying.ogg", kilobyte);
    // The announced size is nearly 100 TB for 1000 real bytes. With a limit the header alone must
    // end the transfer; without one, the client must not reserve what the header claims.
    server.FalseLength("/lying.ogg", 99999999999999);
    server.Serve("/lying-small.ogg", kilobyte);
    // 4 MiB passes the 16 MiB limit, so this transfer goes ahead and fails only when the body
    // stops after 1000 bytes.
    server.FalseLength("/lying-small.ogg", 4 * kMiB);
    std::string fifo = (dir / "pipe.ogg").string();
    // Opening a pipe for reading normally blocks until a writer appears, and none ever does here.
    // The file type has to be checked before any read is attempted.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string bigFile = WriteFile("big.ogg", std::string(20000, 'f'));

    struct Row {
        const char* name;
        std::string url;
        WebRequestLimits limits;
        const char* errorPart;
        double maxSecs;            // the error comes within this
        std::size_t maxKeptBytes;  // body bytes held at the end, capacity included
    };
    // The kept bytes show where a row must stop. 0 means the transfer ends before a buffer is
    // allocated, while 2 MiB for the endless body leaves room for a buffer that doubled on its way
    // to the 1 MiB limit.
    const Row rows[] = {
        {"1 byte/s under a minimum rate",
         server.Url("/trickle.ogg"),
         {.deadlineSecs = 60, .minBytesPerSec = 100, .rateWindowSecs = 1},
         "too slow",
         5,
         kilobyte.size()},
        {"1 byte/s past the deadline",
         server.Url("/trickle.xml"),
         {.deadlineSecs = 0.5},
         "Timeout was reached",
         4,
         kilobyte.size()},
        {"silence after 3 bytes",
         server.Url("/silent.xml"),
         {.deadlineSecs = 0.5},
         "Timeout was reached",
         4,
         kilobyte.size()},
        {"announced body over the limit",
         server.Url("/big.xml"),
         {.maxBodyBytes = 10000},
         "larger than the limit of 10000 bytes",
         4,
         10000},
        {"endless body without a length",
         server.Url("/endless.ogg"),
         {.maxBodyBytes = kMiB},
         "larger than the limit of 1048576 bytes",
         10,
         2 * kMiB},
        {"false Content-Length over the limit",
         server.Url("/lying.ogg"),
         {.maxBodyBytes = 16 * kMiB},
         "larger than the limit",
         4,
         0},
        {"false Content-Length under the limit",
         server.Url("/lying-small.ogg"),
         {.maxBodyBytes = 16 * kMiB},
         "partial file",
         4,
         4 * kMiB},
        {"false Content-Length without a limit",
         server.Url("/lying.ogg"),
         {},
         "partial file",
         4,
         64 * kMiB},
        {"local file over the limit",
         QuorvaneUtils::FILE_URL_PREFIX + bigFile,
         {.maxBodyBytes = 10000},
         "larger than the limit of 10000 bytes",
         4,
         0},
        {"local pipe", QuorvaneUtils::FILE_URL_PREFIX + fifo, {}, "not a regular file", 4, 0},
        {"local device", "file:///dev/zero", {}, "not a regular file", 4, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        auto start = Clock::now();
        auto request = WebRequest::Get(r.url, r.limits);
        ASSERT_TRUE(RunUntil([&] { return request->IsDone(); }, false));
        EXPECT_NE(request->Error().find(r.errorPart), std::string::npos) << request->Error();
        EXPECT_LT(SecondsSince(start), r.maxSecs);
        // Capacity is compared because a vector that was merely cleared has size 0 and still holds
        // its memory.
        EXPECT_LE(request->Bytes().capacity(), r.maxKeptBytes);
    }
}

// There are as many slow files as remote slots. If files could fill them all, the small request,
// queued last, would wait until a slow one failed, which takes at least the rate window of one
// second.
TEST_F(TransferLimitsTest, SlowFilesLeaveASlotForASmallRequest) {
    QuorvaneUtils::Init(false);  // 10 remote slots
    QuorvaneUtils::maxWWWCallbackRequestRetries = 1;
    // At 1 byte per second against a minimum of 100, the rate check fires long before the 20
    // second deadline, so the expected error is "too slow".
    TransferLimits::For(RequestKind::File) = {
        .deadlineSecs = 20, .minBytesPerSec = 100, .rateWindowSecs = 1, .maxBodyBytes = kMiB};
    const int slow = 10;
    std::vector<std::string> events;
    for (int i = 0; i < slow; ++i) {
        std::string path = "/slow" + std::to_string(i) + ".ogg";
        server.Serve(path, std::string(1000, 's'));
        server.Trickle(path, 1);
        QuorvaneUtils::QueueWWWCallback(server.Url(path), [&events](WWW& www) {
            // Any other error is recorded by its own text, so a failed count below comes with the
            // real reason in the list.
            events.push_back(www.Error().find("too slow") != std::string::npos ? "slow failed"
                                                                               : www.Error());
        });
    }
    server.Serve("/account/chapters/", "<Response/>", "text/xml");
    auto start = Clock::now();
    double smallSecs = -1;
    QuorvaneUtils::QueueWWWCallback(server.Url("/account/chapters/"), [&](WWW& www) {
        events.push_back(www.Error().empty() ? "small served" : www.Error());
        smallSecs = SecondsSince(start);
    });
    ASSERT_TRUE(RunUntil([&] { return events.size() == slow + 1u; }));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), "small served");
    EXPECT_LT(smallSecs, 1.0);
    EXPECT_EQ(std::count(events.begin(), events.end(), "slow failed"), slow);
    int inFlightAtOnce = 0;
    for (int i = 0; i < slow; ++i)
        inFlightAtOnce += server.MaxInFlight("/slow" + std::to_string(i) + ".ogg");
    // The peaks of the single paths are added up. Every file failed once, so a sum of 10 means one
    // connection each: no file was opened again while its earlier transfer still ran.
    EXPECT_EQ(inFlightAtOnce, slow);
    ASSERT_TRUE(RunUntilIdle());
}

TEST(RequestKindForUrl, TheExtensionOfThePathDecides) {
    struct Row {
        const char* url;
        RequestKind kind;
    };
    // The query is cut off before the extension is read, and case is ignored. Dots in the host or
    // in a directory do not count: "/a.b/list" ends in "list", which has no extension, so it is
    // Catalogue like the .xml row.
    const Row rows[] = {
        {"https://cdn.example.com/s/rain.ogg?key=1", RequestKind::File},
        {"file:///data/Soundsets/forest/Birds.WAV", RequestKind::File},
        {"https://cdn.example.com/covers/forest.JPG", RequestKind::Picture},
        {"https://api.example.com/account/chapters/?uuid=1", RequestKind::Catalogue},
        {"https://api.example.com/chapter/forest/chapter.xml", RequestKind::Catalogue},
        {"https://api.example.com", RequestKind::Catalogue},
        {"https://api.example.com/a.b/list", RequestKind::Catalogue},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.url);
        EXPECT_EQ(RequestKindForUrl(r.url), r.kind);
    }
}

}  // namespace
}  // namespace nettest
