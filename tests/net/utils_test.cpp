// Digests, text truncation and the background directory operations.

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cctype>
#include <fstream>
#include <optional>
#include <thread>

#include "net/quorvane_utils.h"
#include "platform/files.h"
#include "platform/log.h"
#include "tests/net/net_fixture.h"

namespace nettest {
namespace {

// Checks the QuorvaneUtils helpers for text, digests and directories. Truncation and digests
// return their result directly, so tables of inputs and expected values cover them. The directory
// operations answer through a callback that needs running frames, so their test goes through a
// fixture helper that pumps until the answer is there.
TEST(TruncateString, CutsToTheLimitWithAnEllipsisWhenThereIsRoom) {
    // The three dots count towards the limit: 5 leaves two characters and the dots, 4 leaves one,
    // and 3 would leave none, so the text is cut plainly. The accented text has 11 characters in
    // 13 bytes; a limit of 8 keeps its first five characters, which are six bytes.
    struct Case {
        const char* name;
        std::string text;
        int maxchars;
        bool ellipsis;
        std::string expected;
    } cases[] = {
        {"ellipsis", "abcdefghij", 5, true, "ab..."},
        {"shortest with ellipsis", "abcdefghij", 4, true, "a..."},
        {"too short for an ellipsis", "abcdefghij", 3, true, "abc"},
        {"without ellipsis", "abcdefghij", 5, false, "abcde"},
        {"exactly the limit", "abcdefghij", 10, true, "abcdefghij"},
        {"under the limit", "abcdefghij", 11, true, "abcdefghij"},
        {"empty", "", 2, true, ""},
        {"zero", "abc", 0, true, ""},
        {"characters, not bytes", "h\xC3\xA9llo w\xC3\xB6rld", 8, true, "h\xC3\xA9llo..."},
        {"multi-byte within the limit", "\xE2\x82\xAC\xE2\x82\xAC", 2, true,
         "\xE2\x82\xAC\xE2\x82\xAC"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QuorvaneUtils::TruncateString(c.text, c.maxchars, c.ellipsis), c.expected);
    }
}

TEST(Md5Sum, MatchesTheStandardDigestOfTheUtf8Bytes) {
    struct Case {
        std::string text;
        const char* digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"The quick brown fox jumps over the lazy dog", "9e107d9d372bb6826bd81d3542a419d6"},
        {"\xC3\xA9", "66ddcd97cfdeabb2f6fb8a999b4bc76f"},
        {"h\xC3\xA9llo", "be50e8478cf24ff3595bc7307fb91b50"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string digest = QuorvaneUtils::Md5Sum(c.text);
        EXPECT_EQ(digest, c.digest);
        // 16 bytes give two hex digits each, leading zeros included, as in the digest of "a",
        // which starts with 0.
        EXPECT_EQ(digest.size(), 32u);
    }
}

// This is a high-water mark that never falls, in kilobytes on Linux. The difference of two
// readings is how far the code between them raised the peak.
long peakRssKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

TEST(Md5SumFile, DigestsAGigabyteSparseFileInConstantMemory) {
    testsupport::ScratchDir dir;
    fs::path file = dir / "sparse.bin";
    { std::ofstream(file).flush(); }
    fs::resize_file(file, 1024ull * 1024 * 1024);  // 1 GiB of zeros, no blocks on disk
    long before = peakRssKb();
    EXPECT_EQ(QuorvaneUtils::Md5SumFile(file.string()), "cd573cfaace07e7949bc0c46028904ff");
    // Both sides are in kilobytes. Reading the file whole would raise the peak by about 1048576,
    // far over the 65536 allowed.
    EXPECT_LT(peakRssKb() - before, 64 * 1024) << "peak memory grew by more than 64 MB";
}

TEST(Md5SumFile, AnUnreadableFileGivesAnEmptyDigestAndALogLine) {
    platform::LogCapture log;
    // The empty result tells a failure apart from an empty file, which has a real digest of 32
    // digits.
    EXPECT_EQ(QuorvaneUtils::Md5SumFile("/nonexistent/quorvane/file"), "");
    EXPECT_TRUE(log.Contains("QuorvaneUtils::Md5SumFile: ")) << log.Text();
}

class AsyncDirTest : public NetFixture {
protected:
    // Runs frames until the callback reported; returns what it reported.
    std::optional<std::string> Await(const std::function<void(QuorvaneUtils::ErrorCallback)>& op) {
        // An empty error means success, so this flag is needed to tell "succeeded" from "has not
        // reported yet".
        bool called = false;
        std::optional<std::string> error;
        std::thread::id thread;
        op([&](std::optional<std::string> e) {
            called = true;
            error = std::move(e);
            thread = std::this_thread::get_id();
        });
        EXPECT_TRUE(RunUntil([&] { return called; }));
        // The frames run on this thread, so a callback made from one has the same id. If no
        // callback came, the default id fails this check too.
        EXPECT_EQ(thread, std::this_thread::get_id()) << "callbacks run on the main thread";
        return error;
    }
};

// The steps build on each other: the first move creates dst and removes src, and the later
// failures rely on exactly that.
TEST_F(AsyncDirTest, MoveAndDeleteReportNothingOnSuccessAndTheErrorOnFailure) {
    WriteFile("ManifestTemp/set/chapter.xml", "<Chapter/>");
    WriteFile("ManifestTemp/set/audio/a.ogg", "ogg");
    std::string src = (dir / "ManifestTemp/set").string();
    std::string dst = (dir / "Chapters-set").string();

    EXPECT_EQ(Await([&](auto cb) { QuorvaneUtils::AsyncMove(src, dst, cb); }), std::nullopt);
    EXPECT_FALSE(fs::exists(src));
    EXPECT_EQ(platform::ReadFileText(dst + "/audio/a.ogg"), "ogg");

    WriteFile("other/x.txt", "x");
    std::string other = (dir / "other").string();
    auto onto = Await([&](auto cb) { QuorvaneUtils::AsyncMove(other, dst, cb); });
    ASSERT_TRUE(onto.has_value());
    EXPECT_NE(onto->find("destination exists"), std::string::npos) << *onto;
    EXPECT_TRUE(fs::exists(dst + "/chapter.xml")) << "a failed move leaves the destination alone";
    EXPECT_TRUE(fs::exists(other + "/x.txt"));

    // src went away with the first move, so this one fails for want of a source although its
    // destination is free.
    EXPECT_TRUE(Await([&](auto cb) { QuorvaneUtils::AsyncMove(src, dst + "2", cb); }).has_value());

    EXPECT_EQ(Await([&](auto cb) { QuorvaneUtils::AsyncDelete(dst, cb); }), std::nullopt);
    EXPECT_FALSE(fs::exists(dst));
    // Deleting a directory that is already gone counts as an error, not as success.
    EXPECT_TRUE(Await([&](auto cb) { QuorvaneUtils::AsyncDelete(dst, cb); }).has_value());
}

}  // namespace
}  // namespace nettest
