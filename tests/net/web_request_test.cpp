// The platform's web requests against a local server: replies, form posts,
// the error texts of each kind of failure, local files and disposal.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <memory>
#include <thread>

#include "net/quorvane_utils.h"
#include "platform/web_request.h"
#include "tests/net/net_fixture.h"

namespace nettest {
namespace {

using platform::WebRequest;

// Bytes this process's threads, running or ended, have read so far.
std::uint64_t bytesReadByProcess() {
    // Each line of this Linux file is a key such as "rchar:" and a number, so the stream reads
    // them in pairs. If the file can't be opened the loop never runs and the result is 0.
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return 0;
}

class WebRequestTest : public NetFixture {
protected:
    static std::string ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Pumps without the scene: requests advance only inside the pump.
    bool Finish(const std::shared_ptr<WebRequest>& r) {
        return RunUntil([&] { return r->IsDone(); });
    }
};

TEST_F(WebRequestTest, GetDeliversBytesTextAndFullProgress) {
    std::string body(300000, 'q');
    // Code that took the reply for a C string would cut it to 1234 characters, and the comparisons
    // of text and size below would fail.
    body[1234] = '\0';  // binary-safe
    server.Serve("/data.bin", body);
    auto r = WebRequest::Get(server.Url("/data.bin"));
    EXPECT_FALSE(r->IsDone());  // nothing happens before a pump
    ASSERT_TRUE(Finish(r));
    EXPECT_EQ(r->Error(), "");
    EXPECT_EQ(r->StatusCode(), 200);
    EXPECT_EQ(r->Text(), body);
    EXPECT_EQ(r->Bytes().size(), body.size());
    EXPECT_FLOAT_EQ(r->Progress(), 1.0f);
}

TEST_F(WebRequestTest, ProgressIsTheReceivedShareOfTheAnnouncedSize) {
    std::string body(2'000'000, 'p');
    server.Serve("/big.ogg", body);
    server.PauseHalfway("/big.ogg");
    auto r = WebRequest::Get(server.Url("/big.ogg"));
    EXPECT_EQ(r->Progress(), 0.0f);  // nothing announced yet
    // The wait is on the bytes and not on IsDone(), because a paused reply can't finish. With
    // 1,000,000 of 2,000,000 bytes in, the progress is 0.5.
    ASSERT_TRUE(RunUntil([&] { return r->Bytes().size() >= body.size() / 2; }));
    EXPECT_FALSE(r->IsDone());
    EXPECT_FLOAT_EQ(r->Progress(), 0.5f);
    // Without this the second half would never come and Finish could not succeed.
    server.Release("/big.ogg");
    ASSERT_TRUE(Finish(r));
    EXPECT_EQ(r->Error(), "");
    EXPECT_EQ(r->Bytes().size(), body.size());
    EXPECT_FLOAT_EQ(r->Progress(), 1.0f);
}

// A GET into a file continues what the file holds: the rest is asked for
// with Range (and If-Range), appended on 206, and the file is written afresh
// when the server ignores the range or names another version; an error
// reply never lands in the file, and a dropped transfer leaves what came.
TEST_F(WebRequestTest, BodyFileResumesWithRangeAndStartsOverWhenTheServerSaysSo) {
    std::string body(400000, '\0');
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = char(i * 7 + i / 251);
    const std::string half = body.substr(0, body.size() / 2);
    struct Row {
        const char* name;
        std::string held;     // what the file holds before
        std::string ifRange;  // "" or "good" (the body's entity tag) or another tag
        bool ignoreRange = false, drop = false, missing = false;
        std::string error;  // part of the error text, "" for success
        std::int64_t resumedFrom = 0;
        std::string after;  // what the file holds after
        std::string range;  // the Range header sent, "" for none
    };
    const std::string good = "good";
    const Row rows[] = {
        {"empty file", "", good, false, false, false, "", 0, body, ""},
        {"the first half held", half, good, false, false, false, "", std::int64_t(half.size()),
         body, "bytes=200000-"},
        {"no validator", half, "", false, false, false, "", std::int64_t(half.size()), body,
         "bytes=200000-"},
        {"the server ignores ranges", "junk", good, true, false, false, "", 0, body, "bytes=4-"},
        {"another version held", std::string(1000, 'x'), "\"other\"", false, false, false, "", 0,
         body, "bytes=1000-"},
        {"more held than there is", body + "tail", good, false, false, false, "HTTP 416", 0, "",
         "bytes=400004-"},
        {"an error reply", half, good, false, false, true, "HTTP 404", 0, half, "bytes=200000-"},
        {"dropped half way", "", good, false, true, false, "", 0, half, ""},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string path = "/resume" + std::to_string(n++) + ".bin";
        if (!row.missing) server.Serve(path, body);
        server.IgnoreRange(path, row.ignoreRange);
        server.DropHalfway(path, row.drop);
        std::string file = WriteFile("parts" + path, row.held);
        std::string tag = row.ifRange == good ? "" : row.ifRange;
        if (row.ifRange == good) {
            // The server's tag for the body: what a first reply would have said.
            auto probe = WebRequest::Get(server.Url(path));
            ASSERT_TRUE(Finish(probe));
            tag = probe->Validator();
            if (!row.missing) {
                EXPECT_EQ(tag.size(), 34u);
            }
        }
        int rangesBefore = server.RangeHits(path);
        auto r = WebRequest::Get(server.Url(path), {}, {file, tag});
        ASSERT_TRUE(Finish(r));
        if (row.drop) {
            EXPECT_NE(r->Error(), "");
        } else if (row.error.empty()) {
            EXPECT_EQ(r->Error(), "");
        } else {
            EXPECT_NE(r->Error().find(row.error), std::string::npos) << r->Error();
        }
        EXPECT_TRUE(r->Bytes().empty() || !r->Error().empty()) << "the body went to memory";
        if (r->Error().empty()) {
            ASSERT_TRUE(r->BodyFile());
            EXPECT_EQ(r->BodyFile()->resumedFrom, row.resumedFrom);
            EXPECT_EQ(r->BodyFile()->size, std::int64_t(body.size()));
            EXPECT_EQ(r->Received(), std::int64_t(body.size()));
        } else {
            EXPECT_FALSE(r->BodyFile());
        }
        std::string held = ReadFile(file);
        if (row.drop)
            EXPECT_EQ(held, body.substr(0, held.size())) << held.size();
        else
            EXPECT_EQ(held, row.after);
        EXPECT_EQ(server.RangeHits(path) - rangesBefore, row.range.empty() ? 0 : 1);
        if (!row.range.empty()) {
            EXPECT_EQ(server.LastRange(path).first, row.range);
            EXPECT_EQ(server.LastRange(path).second, tag);
        }
    }
}

TEST_F(WebRequestTest, PostSendsTheFormUrlEncodedInOrder) {
    server.Serve("/account/get-key/", "<Response/>", "text/xml");
    platform::WebForm form;
    // The space becomes %20 and the & becomes %26, so only the & between the two fields stays
    // bare. The ä is two bytes in UTF-8 and so gives two escapes, %C3%A4.
    form.AddField("username", "a b&c");
    form.AddField("password", "p=ä");
    auto r = WebRequest::Post(server.Url("/account/get-key/"), form);
    ASSERT_TRUE(Finish(r));
    EXPECT_EQ(r->Error(), "");
    EXPECT_EQ(r->Text(), "<Response/>");
    EXPECT_EQ(server.LastRequestBody("/account/get-key/"),
              "username=a%20b%26c&password=p%3D%C3%A4");
}

TEST_F(WebRequestTest, EachKindOfFailureIsAnErrorWithAClearText) {
    server.Serve("/slow", "late");
    // The delay has to outlast the time-out set below, otherwise this case would receive "late"
    // and have no error.
    server.Delay("/slow", 4);
    server.Serve("/dropped", std::string(400000, 'd'));
    server.DropHalfway("/dropped");
    server.FailNext("/broken", 1, 503);
    server.Serve("/broken", "x");
    platform::SetWebRequestTimeouts({5, 1});
    struct Case {
        const char* name;
        std::string url;
        const char* errorPart;
        // The status is 0 where no HTTP reply came. The dropped reply keeps its 200, since the
        // headers arrived before the connection broke, so success has to be judged by Error() and
        // not by the status.
        long status;
    } cases[] = {
        {"missing page", server.Url("/nothing-here"), "HTTP 404 Not Found", 404},
        {"server error", server.Url("/broken"), "HTTP 503", 503},
        {"refused", DeadUrl("/x"), "Couldn't connect to server", 0},
        {"time-out", server.Url("/slow"), "Timeout was reached", 0},
        {"dropped half way", server.Url("/dropped"), "Transferred a partial file", 200},
        {"missing file", "file://" + (dir / "absent.txt").string(), "No such file or directory", 0},
        {"folder as file", "file://" + dir.string(), "Is a directory", 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = WebRequest::Get(c.url);
        ASSERT_TRUE(Finish(r));
        EXPECT_NE(r->Error().find(c.errorPart), std::string::npos) << r->Error();
        EXPECT_EQ(r->StatusCode(), c.status);
    }
    // The time-outs are set for the platform and not for one request, so the short ones must not
    // stay for later tests.
    platform::SetWebRequestTimeouts({});
}

TEST_F(WebRequestTest, FileReadsCompleteOnlyInsideThePump) {
    std::string path = WriteFile("sample.ogg", std::string(100000, 's'));
    // Taken before the request starts, so that the file's 100000 bytes are sure to count on top of
    // it.
    std::uint64_t readBefore = bytesReadByProcess();
    auto r = WebRequest::Get(QuorvaneUtils::FILE_URL_PREFIX + path);
    // The read runs on a thread of its own: once the file's bytes are in,
    // only the pump may hand them over.
    ASSERT_TRUE(
        testsupport::PollUntil([&] { return bytesReadByProcess() >= readBefore + 100000; }));
    EXPECT_FALSE(r->IsDone());
    ASSERT_TRUE(Finish(r));
    EXPECT_EQ(r->Error(), "");
    EXPECT_EQ(r->Bytes().size(), 100000u);
}

TEST_F(WebRequestTest, DisposingARunningRequestEndsItAndFreesItsBytes) {
    server.Serve("/held", "never seen");
    server.Hold("/held");
    auto r = WebRequest::Get(server.Url("/held"));
    // Waiting until the server has the request makes sure that a running one is disposed, not one
    // that has yet to start.
    EXPECT_TRUE(RunUntil([&] { return server.InFlight("/held") == 1; }));
    r->Dispose();
    EXPECT_TRUE(r->IsDone());
    EXPECT_EQ(r->Error(), "disposed");
    EXPECT_TRUE(r->Bytes().empty());
    EXPECT_EQ(platform::ActiveWebRequests(), 0);
    // The reply is let go only after the checks, so that nothing but Dispose() can have ended the
    // request.
    server.Release("/held");
}

// Reply buffers go back to a pool when a request is disposed: a later reply
// in a reused buffer holds only its own bytes.
TEST_F(WebRequestTest, RepliesInReusedBuffersHoldOnlyTheirOwnBytes) {
    // Short replies follow long ones and each has its own letter, so bytes left from an earlier
    // reply would show as a wrong length or a wrong letter. The empty body checks that nothing at
    // all is left over.
    const std::string bodies[] = {std::string(1 << 20, 'a'), "b", std::string(300000, 'c'), "",
                                  std::string(1 << 20, 'd')};
    for (size_t i = 0; i < std::size(bodies); ++i) {
        SCOPED_TRACE(i);
        std::string path = "/body" + std::to_string(i);
        server.Serve(path, bodies[i]);
        auto r = WebRequest::Get(server.Url(path));
        ASSERT_TRUE(Finish(r));
        EXPECT_EQ(r->Error(), "");
        EXPECT_EQ(r->Text(), bodies[i]);
        // Disposing inside the loop gives the buffer back before the next request starts, which is
        // what makes reuse possible.
        r->Dispose();
        EXPECT_TRUE(r->Bytes().empty());
    }
}

TEST(EscapeUrl, KeepsUnreservedAndEncodesTheRest) {
    EXPECT_EQ(platform::EscapeURL("aZ09-_.~"), "aZ09-_.~");
    // The / ? and = are encoded too, so the function suits one part of a URL and would spoil a
    // whole one.
    EXPECT_EQ(platform::EscapeURL("a b/c?d=é"), "a%20b%2Fc%3Fd%3D%C3%A9");
}

}  // namespace
}  // namespace nettest
