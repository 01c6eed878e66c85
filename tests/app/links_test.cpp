// The controller's link components: the watched folder it publishes and the
// link queue both ways of sending a link fill.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "app/library_wiring.h"
#include "app/links_wiring.h"
#include "app/main_window_wiring.h"
#include "library/chapter_manager.h"
#include "library/library_host.h"
#include "remote/uri_file_watcher.h"
#include "remote/uri_server.h"
#include "tests/app/controller_fixture.h"
#include "tests/support/pump.h"

namespace fs = std::filesystem;

namespace {
class LinksTest : public ControllerTest {
protected:
    // Empties the link queue and returns what it held, oldest first. The queue is static and
    // reading removes, so a second call shows only links that came in between.
    std::vector<std::string> Queued() {
        std::vector<std::string> out;
        while (auto url = Quorvane::uriRequestQueue.TryPop())
            out.push_back(*url);
        return out;
    }
};

TEST_F(LinksTest, TheWatchedFolderIsPublishedAndItsFilesQueuedOnce) {
    Quorvane& q = Start();
    EXPECT_FALSE(q.isURIModeEnabled());
    fs::create_directories(dataDir / "URI");
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // watcher exists. Its text "stop-all/" plus newline is queued as "/stop-all/": the line end
    // goes and a leading slash is added.
    std::ofstream(dataDir / "URI" / "left-earlier") << "stop-all/\n";
    {
        // Port 0 lets the system pick a free port, so the test cannot clash with another server.
        LinkComponents links(q, "http://localhost:0/");
        EXPECT_TRUE(q.isURIModeEnabled());
        EXPECT_TRUE(Queued().empty());  // nothing is read before the first catalogue

        // Files already in the folder are queued before this call returns, which is why the next
        // check needs no polling.
        q.initURIWatcher();
        EXPECT_EQ(platform::Prefs::GetString("URIDataPath", ""), (dataDir / "URI").string());
        EXPECT_EQ(Queued(), std::vector<std::string>{"/stop-all/"});
        EXPECT_TRUE(links.Watcher().Watching());

        std::ofstream(dataDir / "URI" / "later") << "moods/x/play/";
        // Queued() removes what it returns, so links seen while polling are gathered here;
        // otherwise the comparison below would find the queue already empty.
        std::vector<std::string> got;
        ASSERT_TRUE(testsupport::PollUntil([&] {
            for (auto& url : Queued())
                got.push_back(url);
            return !got.empty();
        }));
        EXPECT_EQ(got, std::vector<std::string>{"/moods/x/play/"});

        q.initURIWatcher();  // once only: nothing read again, no second watch
        EXPECT_TRUE(Queued().empty());
    }
    // Leaving the block destroyed the components, which must turn link mode off and clear the
    // controller's pointer to the watcher.
    EXPECT_FALSE(q.isURIModeEnabled());
    EXPECT_EQ(q.uriFileWatcher, nullptr);
}

// Without LinkComponents the call must leave no trace: no folder on disk and no published path.
TEST_F(LinksTest, WithoutAWatcherTheFolderIsNotMade) {
    Quorvane& q = Start();
    q.initURIWatcher();
    EXPECT_FALSE(fs::exists(dataDir / "URI"));
    EXPECT_FALSE(platform::Prefs::HasKey("URIDataPath"));
}
}  // namespace

namespace {
TEST_F(LinksTest, AFloodOfLinksIsSpreadOverFramesInOrder) {
    std::vector<std::string> carried;
    std::vector<size_t> perFrame;
    // Records the links in the order they are carried out. It spins on the steady clock because a
    // sleep could last much longer than the millisecond wanted.
    Quorvane::hooks.processUriRequest = [&](const std::string& url) {
        // A link that takes a millisecond: 200 of them would stall a frame.
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1);
        while (std::chrono::steady_clock::now() < until) {
        }
        carried.push_back(url);
        return false;
    };
    Start();
    std::vector<std::string> sent;
    // The number makes each link different, so a lost, repeated or swapped one shows up when the
    // lists are compared.
    for (int i = 0; i < 200; ++i) {
        sent.push_back("/moods/" + std::to_string(i) + "/play/");
        Quorvane::ReceiveURIRequest(sent.back());
    }
    // The limit of 200 frames ends the loop if a link is lost; the comparison below then fails
    // instead of the test hanging.
    while (carried.size() < sent.size() && perFrame.size() < 200) {
        size_t before = carried.size();
        scene->Step(1.0 / 24);
        perFrame.push_back(carried.size() - before);
    }
    EXPECT_EQ(carried, sent);
    EXPECT_GT(perFrame.size(), 1u);
    EXPECT_GE(perFrame.front(), 8u);  // a few links always go through
    EXPECT_LT(perFrame.front(), 200u);
}
}  // namespace

namespace {
TEST_F(LinksTest, APortInUseLeavesLinkModeToTheWatcherAndSaysHowToChooseAnother) {
    Quorvane& q = Start();
    ConnectLibrary();
    ConnectLinks();
    // Takes a free port and holds it, so that the components below are asked for a port that is
    // certainly in use.
    URIServer other([](const std::string&) {});
    other.Prefix = "http://localhost:0/";
    other.Start();
    ASSERT_TRUE(other.Running());
    std::string port = std::to_string(other.Port());
    {
        // The components must outlive a server that cannot start: the watcher alone keeps link
        // mode on, and with an empty server prefix the links are built on the desktop scheme.
        LinkComponents links(q, "http://localhost:" + port + "/");
        EXPECT_FALSE(links.Server().Running());
        EXPECT_TRUE(q.isURIModeEnabled());
        // The main window offers link mode, and its links take the desktop scheme.
        screens::PlayerServices services = MainWindowServices();
        ASSERT_TRUE(services.linkServing);
        EXPECT_TRUE(services.linkServing());
        EXPECT_EQ(library::LinkServerPrefix(), "");
        EXPECT_EQ(ChapterManager::GetURI("stop-all"),
                  "quorvane-" + std::string(Quorvane::DEFAULT_BUILD_TYPE) + ":stop-all/");

        std::string notice = links.Notice();
        // Only the facts a user needs are checked, so the wording between them may change.
        for (const std::string& part : std::vector<std::string>{
                 "could not start on port " + port, "in use", "--link-port", "kept",
                 "links copied for port " + port, "no longer reach the player"}) {
            SCOPED_TRACE(part);
            EXPECT_NE(notice.find(part), std::string::npos) << notice;
        }
    }
    {
        // With a free port the same calls give the opposite result: no notice, and links built on
        // the server's own prefix.
        LinkComponents links(q, "http://localhost:0/");
        EXPECT_TRUE(links.Server().Running());
        EXPECT_EQ(links.Notice(), "");
        EXPECT_EQ(ChapterManager::GetURI("stop-all"), links.Server().Prefix + "stop-all/");
    }
    // The library host is global and outlives this test, so what was connected above is cleared
    // for the next one.
    library::Host() = {};
}

TEST_F(LinksTest, TheLinkPortIsChosenOnceAndKept) {
    Start();
    struct Row {
        const char* name;
        std::optional<int> chosen;
        int stored;  // the preference before; 0: none
        int port;
        bool changed;
    };
    // A change is judged against the port in force before, 8888 when nothing is stored. So 9123
    // with nothing stored is a change, 9123 over a stored 9123 is not, and 70000, above the
    // highest port 65535, counts as nothing stored.
    const Row rows[] = {
        {"nothing chosen or stored", std::nullopt, 0, 8888, false},
        {"chosen", 9123, 0, 9123, true},
        {"stored", std::nullopt, 9123, 9123, false},
        {"chosen again", 9123, 9123, 9123, false},
        {"chosen anew", 8888, 9123, 8888, true},
        {"a stored value out of range", std::nullopt, 70000, 8888, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        platform::Prefs::DeleteKey(kLinkServerPortKey);
        if (r.stored) platform::Prefs::SetInt(kLinkServerPortKey, r.stored);
        std::string notice;
        EXPECT_EQ(ResolveLinkServerPort(r.chosen, notice), r.port);
        // Only a choice is written. Without one the preference stays as it was, even the 70000
        // that was not used.
        EXPECT_EQ(platform::Prefs::GetInt(kLinkServerPortKey, 0), r.chosen ? r.port : r.stored);
        EXPECT_EQ(!notice.empty(), r.changed) << notice;
        if (r.changed) {
            EXPECT_NE(notice.find("port " + std::to_string(r.port)), std::string::npos) << notice;
            EXPECT_NE(notice.find("no longer reach the player"), std::string::npos) << notice;
        }
    }
}
}  // namespace
