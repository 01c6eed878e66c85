// The cache fallbacks: a good reply is kept in the cache folder; with the
// network down the cached copy answers, else the built-in resource, else
// nothing.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "net/quorvane_utils.h"
#include "net/user_messages.h"
#include "platform/files.h"
#include "platform/image.h"
#include "platform/log.h"
#include "tests/net/net_fixture.h"

namespace nettest {
namespace {

// Drives the cache fallbacks with a local server for the online cases and a dead URL for the
// offline ones. Requests are queued, the scene runs until idle, and then the tests compare what
// the callback received with what lies in the Cache folder. Text replies are stored under the MD5
// of an id chosen by the caller, pictures under the MD5 of their URL. Copies are written in the
// background through a temporary name, so the cache is read only after the run is idle. The
// fixture records user dialogs and adds a resource root for the built-in files.
class CacheFallbackTest : public NetFixture {
protected:
    // The base set-up runs first. The dialog sink joins title and text with "|", so a whole dialog
    // can be compared as one string.
    void SetUp() override {
        NetFixture::SetUp();
        net::UserMessages::SetSink({[this](const std::string& title, const std::string& text) {
                                        dialogs.push_back(title + "|" + text);
                                    },
                                    {}});
        fs::create_directories(dir / "assets" / "Tests");
        platform::AddResourceRoot(dir / "assets");
    }
    void TearDown() override {
        // The sink refers to this fixture, so it is taken away before the fixture goes.
        net::UserMessages::SetSink({});
        NetFixture::TearDown();
    }
    // Files in the cache folder other than finished copies (temporary names).
    std::vector<std::string> StrayCacheFiles() {
        std::vector<std::string> stray;
        // Iterating over a missing folder would throw, and a test that cached nothing has none.
        if (!fs::exists(dir / "Cache")) return stray;
        for (auto& e : fs::directory_iterator(dir / "Cache"))
            if (e.path().filename().string().find(".tmp") != std::string::npos)
                stray.push_back(e.path().string());
        return stray;
    }
    // The bytes of a small PNG, `w` pixels wide.
    std::string Png(int w) {
        // The width goes into the file name and changes the encoded bytes, so pictures of
        // different widths can be told apart by comparing bytes.
        auto path = dir / ("png-" + std::to_string(w) + ".png");
        EXPECT_EQ(platform::SavePng(*platform::Image::Solid(w, 2, {1, 0, 0, 1}), path), "");
        return platform::ReadFileText(path).value_or("");
    }
    std::vector<std::string> dialogs;
};

const char* kNoInternet =
    "Attention!|Quorvane cannot access the internet. Please check your internet connection.";

TEST_F(CacheFallbackTest, WWWElseFileKeepsTheReplyAndAnswersFromItWhenOffline) {
    server.Serve("/chapters.xml", "<live/>");
    std::vector<std::string> replies;
    // The callback has to return a texture pointer; a text reply has none to give, so it returns
    // null.
    auto collect = [&](WWW& www) -> TexturePtr {
        replies.push_back(www.Error().empty() ? www.Text() : "error");
        return nullptr;
    };
    QuorvaneUtils::WWWElseFile(server.Url("/chapters.xml"), nullptr, "chapters-id", collect);
    ASSERT_TRUE(RunUntilIdle());
    // The name comes from the id and not from the URL, which is why the request to a different,
    // dead URL below still finds this copy.
    std::string cacheFile = (dir / "Cache" / QuorvaneUtils::Md5Sum("chapters-id")).string();
    EXPECT_EQ(QuorvaneUtils::CacheFileName("chapters-id"), cacheFile);
    EXPECT_EQ(platform::ReadFileText(cacheFile).value_or(""), "<live/>");
    EXPECT_TRUE(StrayCacheFiles().empty());

    QuorvaneUtils::WWWElseFile(DeadUrl("/chapters.xml"), nullptr, "chapters-id", collect);
    ASSERT_TRUE(RunUntilIdle());
    // The handler sees the cached copy exactly like a live reply: same text and no error.
    EXPECT_EQ(replies, (std::vector<std::string>{"<live/>", "<live/>"}));
    EXPECT_TRUE(dialogs.empty());
}

TEST_F(CacheFallbackTest, WWWElseFileWithoutACopyShowsTheDialogAndStillCallsBackOnce) {
    std::vector<std::string> errors;
    QuorvaneUtils::WWWElseFile(DeadUrl("/x"), nullptr, "never-cached", [&](WWW& www) -> TexturePtr {
        errors.push_back(www.Error());
        return nullptr;
    });
    ASSERT_TRUE(RunUntilIdle());
    // One call in total: the failed network request is not reported separately from the failed
    // look-up of the copy.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0], "");  // the failed local request
    EXPECT_EQ(dialogs, std::vector<std::string>{kNoInternet});
}

// Rows differ in network, cached copy, resource and queue use. The order they prove is network,
// copy, resource, then an empty result; a row with both a copy and a resource gets the copy.
TEST_F(CacheFallbackTest, StringReaderFallsBackToTheCopyThenTheResourceThenNothing) {
    WriteFile("assets/Tests/catalogue.xml", "<bundled/>");
    server.Serve("/live", "<live/>");
    struct Case {
        const char* name;
        bool online;
        bool cached;
        const char* resource;
        bool skipQueue;
        std::optional<std::string> expected;
    } cases[] = {
        {"online", true, false, "Tests/catalogue", false, "<live/>"},
        {"online outside the queue", true, false, "", true, "<live/>"},
        {"offline, cached", false, true, "Tests/catalogue", false, "<cached/>"},
        {"offline, cached, outside the queue", false, true, "", true, "<cached/>"},
        {"offline, resource", false, false, "Tests/catalogue", false, "<bundled/>"},
        {"offline, no such resource", false, false, "Tests/absent", false, std::nullopt},
        {"offline, no resource named", false, false, "", true, std::nullopt},
    };
    int n = 0;
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new id per row keeps the copy stored by an online row from answering a later offline
        // one.
        std::string hashable = "id" + std::to_string(n++);
        if (c.cached) WriteFile("Cache/" + QuorvaneUtils::Md5Sum(hashable), "<cached/>");
        std::string url = c.online ? server.Url("/live") : DeadUrl("/live");
        int calls = 0;
        std::optional<std::string> got;
        QuorvaneUtils::WWWElseFileElseResourceStringReader(
            url, nullptr, hashable, c.resource,
            [&](std::optional<std::string> text) {
                ++calls;
                got = std::move(text);
            },
            c.skipQueue);
        // Outside the queue the request runs without the queue's start pass.
        ASSERT_TRUE(RunUntil([&] { return calls > 0; }, !c.skipQueue));
        // Running on until idle gives a second callback the chance to show up in the count, and
        // lets the background write end before the copy is read.
        ASSERT_TRUE(RunUntilIdle());
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(got, c.expected);
        if (c.online) {
            EXPECT_EQ(platform::ReadFileText(QuorvaneUtils::CacheFileName(hashable)), "<live/>");
        }
    }
    // Unlike WWWElseFile, this reader raises no dialog even when it has nothing to deliver.
    EXPECT_TRUE(dialogs.empty());
}

TEST_F(CacheFallbackTest, TextureComesFromTheCacheElseTheNetworkElseTheResource) {
    const std::string bundled = Png(1), livePng = Png(2);
    WriteFile("assets/Tests/bg.png", bundled);
    server.Serve("/images/bg.png", livePng);
    std::string live = server.Url("/images/bg.png");
    std::vector<std::string> got;
    // Labels a delivery by its bytes. Whatever is neither null nor the bundled picture is called
    // live, which is enough here because only those two pictures exist.
    auto collect = [&](TexturePtr t) {
        got.push_back(!t                                                             ? "null"
                      : std::string(t->encoded.begin(), t->encoded.end()) == bundled ? "bundled"
                                                                                     : "live");
    };

    QuorvaneUtils::CacheElseWWWElseResourceTexture(live, "Tests/bg", collect);
    ASSERT_TRUE(RunUntilIdle());
    std::string cacheFile = (dir / "Cache" / (QuorvaneUtils::Md5Sum(live) + ".png")).string();
    EXPECT_EQ(QuorvaneUtils::CacheTextureFileName(live), cacheFile);
    EXPECT_EQ(platform::ReadFileText(cacheFile).value_or(""), livePng);

    // Now cached: the server is not asked again, and an existing picture is refilled.
    auto existing = std::make_shared<Texture>();
    TexturePtr delivered;
    QuorvaneUtils::CacheElseWWWElseResourceTexture(
        live, "Tests/bg", [&](TexturePtr t) { delivered = t; }, existing);
    ASSERT_TRUE(RunUntilIdle());
    // The single hit belongs to the first request; the second was answered from the cache folder.
    EXPECT_EQ(server.Hits("/images/bg.png"), 1);
    // The very object passed in is delivered, so other holders of that texture see the picture as
    // well.
    EXPECT_EQ(delivered, existing);
    EXPECT_EQ(std::string(existing->encoded.begin(), existing->encoded.end()), livePng);
    EXPECT_TRUE(existing->picture);

    // Nothing is cached for this URL and the network fails, so the outcome depends on the resource
    // alone: one exists, the other does not.
    std::string dead = DeadUrl("/images/other.png");
    QuorvaneUtils::CacheElseWWWElseResourceTexture(dead, "Tests/bg", collect);
    QuorvaneUtils::CacheElseWWWElseResourceTexture(dead, "Tests/absent", collect);
    ASSERT_TRUE(RunUntilIdle());
    // The two dead requests may end in either order, so they are sorted. The first entry came from
    // an earlier completed run and stays in front.
    std::sort(got.begin() + 1, got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"live", "bundled", "null"}));
    EXPECT_TRUE(StrayCacheFiles().empty());
}

// A reply that is not a picture (an error page, a cut transfer) is never kept:
// the next request asks the network again, and a copy that does not decode
// (left by an earlier version) is replaced.
TEST_F(CacheFallbackTest, OnlyBodiesThatDecodeAreCached) {
    const std::string bundled = Png(1), good = Png(3);
    WriteFile("assets/Tests/bg.png", bundled);
    // One request pattern per row: what the cache holds beforehand, what the server sends, and
    // what must be delivered and kept in both rounds.
    struct Row {
        const char* name;
        const char* staleCopy;  // in the cache before the first request, or null
        std::string reply;
        bool cachedAfter;
        const char* delivered;  // "reply", "bundled" or "null"
        const char* resource;
    };
    const Row rows[] = {
        {"picture", nullptr, good, true, "reply", "Tests/bg"},
        {"html page", nullptr, "<html>Sign in to the hotel wifi</html>", false, "bundled",
         "Tests/bg"},
        {"html page, no resource", nullptr, "<html></html>", false, "null", ""},
        {"stale copy replaced", "not a picture", good, true, "reply", "Tests/bg"},
    };
    int n = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // A path per row gives each its own cache file and its own hit counter.
        std::string path = "/pic" + std::to_string(n++) + ".png";
        server.Serve(path, r.reply);
        std::string url = server.Url(path), file = QuorvaneUtils::CacheTextureFileName(url);
        // Plants the undecodable copy under the exact name the texture cache will look for.
        if (r.staleCopy) WriteFile("Cache/" + fs::path(file).filename().string(), r.staleCopy);
        // The second round shows what the first one left behind: a kept picture is served from the
        // cache, a rejected body sends the request out again.
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            // No row expects "none", so a callback that never runs fails the comparison.
            std::string got = "none";
            QuorvaneUtils::CacheElseWWWElseResourceTexture(url, r.resource, [&](TexturePtr t) {
                std::string bytes = t ? std::string(t->encoded.begin(), t->encoded.end()) : "";
                got = !t                 ? "null"
                      : bytes == bundled ? "bundled"
                      : bytes == r.reply ? "reply"
                                         : "other";
                if (t) {
                    EXPECT_TRUE(t->picture);
                }
            });
            ASSERT_TRUE(RunUntilIdle());
            EXPECT_EQ(got, r.delivered);
            EXPECT_EQ(fs::exists(file), r.cachedAfter);
        }
        // A stored picture costs one request in two rounds, a rejected one costs two. The stale
        // copy also ends at one: round 0 replaces it and round 1 reads the new file.
        EXPECT_EQ(server.Hits(path), r.cachedAfter ? 1 : 2);
    }
}

TEST_F(CacheFallbackTest, TextureCacheNamesKeepOnlyAFileExtension) {
    // The suffix runs from the last "." to the end of the URL, query included. In the third case
    // that would be ".com/a/background", whose slashes would turn the file name into a path, so it
    // is dropped.
    struct Case {
        std::string url;
        std::string suffix;
    } cases[] = {
        {"https://cdn.example.com/a/bg.jpg", ".jpg"},
        {"https://cdn.example.com/a/bg.jpg?v=2", ".jpg?v=2"},
        {"https://cdn.example.com/a/background", ""},  // the last "." is in the host name
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.url);
        // CacheDir is joined without a separator, so its value has to end in one.
        EXPECT_EQ(QuorvaneUtils::CacheTextureFileName(c.url),
                  QuorvaneUtils::CacheDir() + QuorvaneUtils::Md5Sum(c.url) + c.suffix);
    }
}

TEST_F(CacheFallbackTest, AFailedCacheWriteIsLoggedAndTheImageStillDelivered) {
    const std::string png = Png(2);
    server.Serve("/pic.png", png);
    fs::create_directories(dir / "Cache");
    // A folder where the copy would go makes the rename fail.
    fs::create_directories(QuorvaneUtils::CacheTextureFileName(server.Url("/pic.png")));
    // Capturing starts before the request so that the background write's message is caught.
    platform::LogCapture log;
    TexturePtr got;
    QuorvaneUtils::CacheElseWWWElseResourceTexture(server.Url("/pic.png"), "",
                                                   [&](TexturePtr t) { got = t; });
    ASSERT_TRUE(RunUntilIdle());
    ASSERT_NE(got, nullptr);
    // The resource name is empty and no readable copy exists, so these bytes can only come from
    // the server.
    EXPECT_EQ(std::string(got->encoded.begin(), got->encoded.end()), png);
    EXPECT_TRUE(log.Contains("Error could not rename")) << log.Text();
    // The temporary file must be removed after the failed rename, or it would stay in the folder.
    EXPECT_TRUE(StrayCacheFiles().empty());
}

// The copy of a reply is written on a background job: the handler runs while
// the disk still holds the write up, and a write that fails keeps the old copy.
// The disk is held up by a pipe in place of the temporary file, which blocks
// the write until the pipe is read and then fails its flush.
TEST_F(CacheFallbackTest, ReplyIsHandledWhileItsCopyIsWrittenAndAFailedWriteKeepsTheOld) {
    server.Serve("/slow-disk", "<new/>");
    std::string file = WriteFile("Cache/" + QuorvaneUtils::Md5Sum("slow-disk"), "<old/>");
    // This must be the very name the writer picks: the final path, ".tmp" and the process id. With
    // another name the write would go to an ordinary file and never be held up.
    std::string pipe = file + ".tmp" + std::to_string(::getpid());
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    std::mutex lock;
    std::condition_variable wake;
    bool handled = false, heldUp = false;
    std::string written;
    // Plays the slow disk. It waits for the handler first and reads the pipe afterwards, so a
    // frame loop that waited for the write could not reach the handler until the 10 s had passed.
    std::thread disk([&] {
        std::unique_lock guard(lock);
        // Today's guard against a frame loop that waits for the write: the
        // pipe is read only after the handler ran, or after 10 s.
        heldUp = !wake.wait_for(guard, std::chrono::seconds(10), [&] { return handled; });
        // The lock is released before the pipe is opened, since that open can block and the
        // handler needs the same lock.
        guard.unlock();
        // Opening a pipe for reading waits until the writer has opened its end.
        int fd = ::open(pipe.c_str(), O_RDONLY);
        char buffer[64];
        ssize_t n = fd >= 0 ? ::read(fd, buffer, sizeof buffer) : -1;
        if (n > 0) written.assign(buffer, size_t(n));
        if (fd >= 0) ::close(fd);
    });
    platform::LogCapture log;
    std::string reply;
    QuorvaneUtils::WWWElseFile(server.Url("/slow-disk"), nullptr, "slow-disk",
                               [&](WWW& www) -> TexturePtr {
                                   reply = www.Text();
                                   // The flag changes under the lock, so the wake-up cannot fall
                                   // between the thread's test of the flag and its wait.
                                   std::scoped_lock guard(lock);
                                   handled = true;
                                   wake.notify_all();
                                   return nullptr;
                               });
    // An EXPECT and not an ASSERT: returning here would destroy a thread that has not been joined,
    // which ends the process.
    EXPECT_TRUE(RunUntil([&] { return reply == "<new/>"; }));
    disk.join();
    // Read after the join, so the thread has finished with both values and no lock is needed.
    EXPECT_FALSE(heldUp) << "the handler waited for the disk";
    // The new text did reach the temporary file; it is the failure after the write that keeps the
    // old copy in place.
    EXPECT_EQ(written, "<new/>");
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_TRUE(log.Contains("Error could not write " + pipe)) << log.Text();
    EXPECT_EQ(platform::ReadFileText(file).value_or(""), "<old/>");
    // The temporary name is removed after the failure, even though a pipe stood there.
    EXPECT_FALSE(fs::exists(pipe));
}

// Replies for one cache file that end in quick succession: the file holds
// the one handled last, never an earlier one whose write ended later.
TEST_F(CacheFallbackTest, TheCopyHandledLastIsTheOneKept) {
    constexpr int kReplies = 24;
    std::vector<std::string> handled;
    for (int i = 0; i < kReplies; ++i) {
        std::string path = "/v" + std::to_string(i);
        // Each reply is 20,000 spaces longer than the one before, from none for i = 0 to 460,000
        // for i = 23, so the writes take different times and could overtake one another.
        server.Serve(path, "<v" + std::to_string(i) + "/>" + std::string(size_t(i) * 20000, ' '));
        QuorvaneUtils::WWWElseFile(server.Url(path), nullptr, "versions", [&](WWW& www) {
            // Records the order in which the replies were handled, which need not be the order
            // they were requested in; the test relies on this list and not on i.
            handled.push_back(www.Text());
            return TexturePtr{};
        });
    }
    ASSERT_TRUE(RunUntilIdle());
    ASSERT_EQ(handled.size(), size_t(kReplies));
    std::string kept =
        platform::ReadFileText(QuorvaneUtils::CacheFileName("versions")).value_or("");
    // The start and the length together identify a reply: for i = 3 the text begins with "<v3/>"
    // and is 5 + 60,000 = 60,005 bytes long. A mix of two writes would fail one of the checks.
    EXPECT_EQ(kept.substr(0, 8), handled.back().substr(0, 8));
    EXPECT_EQ(kept.size(), handled.back().size());
    EXPECT_TRUE(StrayCacheFiles().empty());
}

// Follows one picture from the server to its pixels. The sizes must be those given to Png, 3 wide
// and 2 high, and the first byte is the red component, 1.0 stored as 255.
TEST_F(CacheFallbackTest, PicturesAreDecoded) {
    server.Serve("/dot.png", Png(3));
    TexturePtr picture;
    QuorvaneUtils::CacheElseWWWElseResourceTexture(server.Url("/dot.png"), "",
                                                   [&](TexturePtr t) { picture = t; });
    ASSERT_TRUE(RunUntilIdle());
    // Checks the texture and its decoded picture before the lines below read through both.
    ASSERT_TRUE(picture && picture->picture);
    EXPECT_EQ(picture->picture->Width(), 3);
    EXPECT_EQ(picture->picture->Height(), 2);
    EXPECT_EQ(picture->picture->Pixels()[0], 255);
}

}  // namespace
}  // namespace nettest
