// The controller's link components: the watched folder it publishes and the
// link queue both ways of sending a link fill.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "app/links_wiring.h"
#include "remote/uri_file_watcher.h"
#include "remote/uri_server.h"
#include "tests/app/controller_fixture.h"
#include "tests/support/pump.h"

namespace fs = std::filesystem;

namespace {
class LinksTest : public ControllerTest {
protected:
    // Takes everything out of the link queue, so a second call returns just what has arrived since
    // the first.
    std::vector<std::string> Queued() {
        std::vector<std::string> out;
        while (auto url = Quorvane::uriRequestQueue.TryPop())
            out.push_back(*url);
        return out;
    }
};

// Follows the watcher from creation to destruction. It is made first, and the folder is published
// and read when initURIWatcher is called, so a file left there earlier must wait until then.
TEST_F(LinksTest, TheWatchedFolderIsPublishedAndItsFilesQueuedOnce) {
    Quorvane& q = Start();
    EXPECT_FALSE(q.isURIModeEnabled());
    fs::create_directories(dataDir / "URI");
    std::ofstream(dataDir / "URI" / "left-earlier") << "stop-all/\n";
    {
        // Port 0 lets the system choose a free port, so the test cannot clash with a running
        // player.
        LinkComponents links(q, "http://localhost:0/");
        EXPECT_TRUE(q.isURIModeEnabled());
        EXPECT_TRUE(Queued().empty());  // nothing is read before the first catalogue

        q.initURIWatcher();
        EXPECT_EQ(platform::Prefs::GetString("URIDataPath", ""), (dataDir / "URI").string());
        // The queued link has gained a leading slash and lost the newline that ended the file.
        EXPECT_EQ(Queued(), std::vector<std::string>{"/stop-all/"});
        EXPECT_TRUE(links.Watcher().Watching());

        std::ofstream(dataDir / "URI" / "later") << "moods/x/play/";
        std::vector<std::string> got;
        // The new file is noticed at some later moment, so the queue is polled. Results are
        // gathered in a list outside the loop because Queued empties the queue on each try.
        ASSERT_TRUE(testsupport::PollUntil([&] {
            for (auto& url : Queued())
                got.push_back(url);
            return !got.empty();
        }));
        EXPECT_EQ(got, std::vector<std::string>{"/moods/x/play/"});

        q.initURIWatcher();  // once only: nothing read again, no second watch
        EXPECT_TRUE(Queued().empty());
    }
    // Leaving the block destroys the link components, which must also clear the controller's
    // pointer to the watcher, or it would dangle.
    EXPECT_FALSE(q.isURIModeEnabled());
    EXPECT_EQ(q.uriFileWatcher, nullptr);
}

TEST_F(LinksTest, WithoutAWatcherTheFolderIsNotMade) {
    Quorvane& q = Start();
    // With no link components there is no watcher to start, so the call must leave neither a
    // folder nor a published path behind.
    q.initURIWatcher();
    EXPECT_FALSE(fs::exists(dataDir / "URI"));
    EXPECT_FALSE(platform::Prefs::HasKey("URIDataPath"));
}
}  // namespace

namespace {
// 200 links of at least a millisecond each need 200 ms or more, while a frame at 24 a second has
// about 42. The frame loop must therefore stop partway and carry on in the next frame, without
// losing a link or changing the order.
TEST_F(LinksTest, AFloodOfLinksIsSpreadOverFramesInOrder) {
    std::vector<std::string> carried;
    std::vector<size_t> perFrame;
    Quorvane::hooks.processUriRequest = [&](const std::string& url) {
        // A link that takes a millisecond: 200 of them would stall a frame.
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1);
        while (std::chrono::steady_clock::now() < until) {
        }
        carried.push_back(url);
        // False marks the link as done; true would have it tried again.
        return false;
    };
    Start();
    std::vector<std::string> sent;
    for (int i = 0; i < 200; ++i) {
        sent.push_back("/moods/" + std::to_string(i) + "/play/");
        Quorvane::ReceiveURIRequest(sent.back());
    }
    // The limit of 200 frames ends the loop even if some links are never carried, and the
    // comparison below then fails instead of the test hanging.
    while (carried.size() < sent.size() && perFrame.size() < 200) {
        size_t before = carried.size();
        scene->Step(1.0 / 24);
        perFrame.push_back(carried.size() - before);
    }
    EXPECT_EQ(carried, sent);
    EXPECT_GT(perFrame.size(), 1u);
    EXPECT_GE(perFrame.front(), 8u);  // a few links always go through
    // Fewer than all 200 in the first frame shows that the work was cut off there.
    EXPECT_LT(perFrame.front(), 200u);
}
}  // namespace
