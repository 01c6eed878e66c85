// Both ways a link reaches the player, end to end: a real HTTP client against
// the link server, and files in the watched folder, carried out by the
// controller's frame loop.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/links_wiring.h"
#include "engine/element.h"
#include "engine/mood.h"
#include "remote/uri_file_watcher.h"
#include "remote/uri_server.h"
#include "tests/remote/http_client.h"
#include "tests/remote/link_fixture.h"
#include "tests/support/pump.h"

namespace fs = std::filesystem;

namespace {

// Built in layers: the base fixture supplies the controller and scene, and the link components sit
// on top, so SetUp runs the base first and TearDown releases the components first.
class LinkPathsTest : public remotetest::LinkPlayerTest {
protected:
    void SetUp() override {
        LinkPlayerTest::SetUp();
        swamp = AddSoundset("swamp", {"crow"}, {"Fog"});
        // Port 0 lets the system pick a free port, so runs side by side don't collide. Url()
        // therefore asks the running server for its real port.
        links = std::make_unique<LinkComponents>(*controller, "http://localhost:0/");
        ASSERT_TRUE(links->Server().Running());
    }
    void TearDown() override {
        links.reset();
        LinkPlayerTest::TearDown();
    }
    bool FramesUntil(const std::function<bool()>& done) {
        // There is no limit in virtual seconds, because requests and files arrive in real time
        // while frames pass as fast as they can run.
        return testsupport::PumpUntil(
            scene, done, {.limitSecs = testsupport::kNoVirtualLimit, .frameSecs = 1.0 / 24});
    }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(links->Server().Port()) + path;
    }
    fs::path Folder() const { return scratch / "URI"; }

    std::shared_ptr<Chapter> swamp;
    std::unique_ptr<LinkComponents> links;
};

TEST_F(LinkPathsTest, AServerLinkPlaysTheMoodAndAFileLinkStopsEverything) {
    controller->initURIWatcher();
    // A 200 only means the link was accepted. The mood starts in a later frame, hence the wait
    // below.
    ASSERT_EQ(remotetest::Request(Url(MoodPath("swamp", "Fog", "play"))).status, 200);
    ASSERT_TRUE(FramesUntil([&] { return CurrentMood() != nullptr; }));
    EXPECT_EQ(CurrentMood()->Title, "Fog");
    EXPECT_TRUE(swamp->getElement("crow")->isActive);

    // The text has stray spaces, a newline and no leading slash, yet must act as "/stop-all/". The
    // temporary stream closes at the end of the statement, so the file is complete before the next
    // frame.
    std::ofstream(Folder() / "deck-button.txt") << "  stop-all/ \n";
    ASSERT_TRUE(FramesUntil([&] { return Stops() == 1; }));
    EXPECT_EQ(CurrentMood(), nullptr);
    EXPECT_FALSE(swamp->getElement("crow")->isActive);
    EXPECT_TRUE(Quorvane::isStopped);
    EXPECT_FALSE(fs::exists(Folder() / "deck-button.txt"));
}

TEST_F(LinkPathsTest, FilesLeftWhileThePlayerWasNotRunningAreCarriedOutAtStart) {
    fs::create_directories(Folder());
    // substr(1) drops the leading slash, the form a link file may also use.
    std::ofstream(Folder() / "1.link") << MoodPath("swamp", "Fog", "play").substr(1) << "\n";
    Run(1);
    EXPECT_EQ(CurrentMood(), nullptr);  // not before the first catalogue
    controller->initURIWatcher();
    // A single frame has to both pick up the waiting file and carry out its link.
    Frame();
    ASSERT_NE(CurrentMood(), nullptr);
    EXPECT_EQ(CurrentMood()->Title, "Fog");
    EXPECT_TRUE(fs::is_empty(Folder()));
}

TEST_F(LinkPathsTest, ARefusedRequestQueuesNothing) {
    const std::vector<std::string> foreign[] = {
        {"Host: rebind.attacker.example"},
        {"Origin: https://attacker.example"},
        {"Sec-Fetch-Site: cross-site"},
    };
    for (auto& headers : foreign) {
        SCOPED_TRACE(headers[0]);
        EXPECT_EQ(remotetest::Request(Url("/stop-all/"), "GET", headers).status, 403);
    }
    EXPECT_EQ(remotetest::Request(Url(MoodPath("swamp", "Fog", "play")), "GET",
                                  {"Origin: https://attacker.example"})
                  .status,
              403);
    // A second of frames could already have emptied the queue, so the stop count and the mood are
    // checked along with it.
    Run(1);
    EXPECT_TRUE(Quorvane::uriRequestQueue.Empty());
    EXPECT_EQ(Stops(), 0);
    EXPECT_EQ(CurrentMood(), nullptr);
}

}  // namespace
