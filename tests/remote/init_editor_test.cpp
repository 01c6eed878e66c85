/*
 * Starts the player in online mode and checks the objects that this sets up: the dynamic soundset,
 * its command handler, the certificate collection, the cache directory and the sample memory. The
 * second test changes the run-time settings while the player is connected, and checks that
 * soundset and handler are replaced together and that commands reach the new pair.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/sample_memory_manager.h"
#include "net/account_session.h"
#include "online_fixture.h"
#include "platform/crypto.h"

namespace remotetest {
namespace {

class InitEditorTest : public OnlineTest {};

TEST_F(InitEditorTest, TheOnlineModeStartsWithEverythingTheControllerDrives) {
    platform::Prefs::SetString("Username", "pat@example.org");
    const std::vector<std::string> builtIn = Quorvane::DefaultRootCertData();
    ASSERT_FALSE(builtIn.empty());
    // Of these three entries two are expected in the collection: the text that is no certificate
    // is left out without stopping the rest, and the repeated certificate is kept. The list has to
    // be set before the start, which reads it.
    Quorvane::rootCertData = {builtIn[0], "not a certificate", builtIn[0]};
    StartAndConnect();

    ASSERT_NE(Quorvane::editorChapter, nullptr);
    EXPECT_EQ(Quorvane::editorChapter->Title, "(dynamic soundset)");
    EXPECT_FLOAT_EQ(Quorvane::editorChapter->InitialGain, 1);
    ASSERT_NE(Quorvane::cmdHandler, nullptr);
    EXPECT_EQ(Quorvane::cmdHandler->chapter, Quorvane::editorChapter);
    EXPECT_EQ(Conductor::DynamicChapter(), Quorvane::editorChapter.get());

    ASSERT_EQ(Quorvane::QuorvaneSSLCertCollection.size(), 2u);

    EXPECT_EQ(OnlineStoredUsername(), "pat@example.org");
    EXPECT_TRUE(std::filesystem::is_directory(dataDir / "SoundsetCreator/Cache"));
    EXPECT_EQ(server->LastTarget(), "/ws-online-player/websocket");

    // The memory budget follows the dynamic soundset's samples.
    Command("config", R"({"samples": [{"id": "sample-1", "name": "drip", "len": 1, "url": ")" +
                          ServeTone("drip", 1) + R"("}]})");
    // The sample is fetched over HTTP, so the count reaches 1 only some time after the command.
    ASSERT_TRUE(Until([&] { return Quorvane::sampleMemoryManager->GetSampleCount() == 1; }));

    // A key reply names the stored user while no account answers for it.
    Quorvane::SetAuthDetails("k", "");
    Run(0.1);
    net::SetAccountSession({});
    Command("get_key");
    ASSERT_TRUE(Until([&] { return !server->ReceivedNamed("authorized").empty(); }));
    EXPECT_NE(server->ReceivedNamed("authorized")[0].find(R"("username" : "pat@example.org")"),
              std::string::npos);
}

TEST_F(InitEditorTest, RunTimeSettingsReplaceTheSoundsetAndTheHandler) {
    StartAndConnect();
    Command("play_element", ElementJson("element-x", "sfx", {{"playlist-x", "x"}}));
    // This copy shares ownership, so the old soundset stays alive after the replacement and can
    // still be examined below.
    auto first = Quorvane::editorChapter;
    ASSERT_NE(first->getElement("element-x"), nullptr);
    // The root is given without a final slash and is expected back with one. The change also makes
    // the player connect anew, so a second request_linkup must follow the one from the start.
    Quorvane::SetRunTimeSettings(R"({"url_root": "http://127.0.0.1/editor"})");
    EXPECT_NE(Quorvane::editorChapter, first);
    EXPECT_EQ(Quorvane::cmdHandler->chapter, Quorvane::editorChapter);
    EXPECT_FALSE(first->isPlaying());
    EXPECT_EQ(Quorvane::EDITOR_URL_ROOT, "http://127.0.0.1/editor/");
    // The socket connects again and the new handler takes the commands.
    ASSERT_TRUE(Until([&] { return server->ReceivedNamed("request_linkup").size() == 2; }));
    Command("play_element", ElementJson("element-y", "sfx", {{"playlist-y", "y"}}));
    EXPECT_NE(Quorvane::editorChapter->getElement("element-y"), nullptr);
    // The old soundset must not get the new element, which shows that commands no longer go to the
    // handler tied to it.
    EXPECT_EQ(first->getElement("element-y"), nullptr);
}

}  // namespace
}  // namespace remotetest
