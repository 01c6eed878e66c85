// The built program as a headless online speaker against the test controller.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "platform/files.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_controller.h"
#include "tests/support/test_http_server.h"
#include "tests/support/tones.h"

// Starts the built program as a child process and lets it talk to two servers inside the test: one
// serves sound files over HTTP, the other plays the controller. Environment variables point the
// child at the controller, which answers the linkup request with a mood of two elements. Once the
// child has exited, the test checks its exit status, its log and what both servers recorded.
extern char** environ;
namespace fs = std::filesystem;

namespace {
const fs::path kProgram = fs::path(QUORVANE_BINARY_DIR) / "app/quorvane";

// Serves three seconds of a sine under the given name and returns its address, which goes into the
// mood as the element's url.
std::string tone(testsupport::TestHttpServer& files, const std::string& name, double freq) {
    auto bytes = testsupport::EncodeFile(testsupport::Sine(freq, 3, 48000, 1, 0.4), 1, 48000,
                                         platform::AudioFormat::Wave);
    files.Serve("/" + name + ".wav", std::string(bytes.begin(), bytes.end()), "audio/wav");
    return files.Url("/" + name + ".wav");
}

// Builds the JSON by joining text without escaping, so id and url must not contain quotes or
// backslashes. The len of 3 matches the three seconds that tone() generates.
std::string moodElement(const std::string& id, const std::string& url) {
    return R"({"volume": 0.8, "element": {"id": ")" + id + R"(", "type": "music", "name": ")" + id +
           R"(", "position_samples": false, "playlist": [{"id": "playlist-)" + id +
           R"(", "s_id": "sample-)" + id + R"(", "len": 3, "file": ")" + id + R"(.wav", "url": ")" +
           url + R"("}]}})";
}

TEST(HeadlessOnlinePlayer, LinksUpPlaysTheCommandedMoodAndQuitsInOrder) {
    testsupport::ScratchDir scratch;
    testsupport::TestHttpServer files;
    testsupport::TestController service;
    service.SetFlow(testsupport::LinkupFlow::Linked);
    std::string mood = R"({"moodelements": [)" +
                       moodElement("element-wind", tone(files, "w", 220)) + "," +
                       moodElement("element-bell", tone(files, "b", 660)) + "]}";
    // Installed before the child starts, so its first linkup request already gets an answer.
    service.OnMessage([&](const testsupport::ReceivedMessage& m) {
        if (testsupport::MessageName(m.text) == "request_linkup")
            service.SendMessage("play_mood", mood);
    });

    const char* runFor = std::getenv("QUORVANE_TEST_RUN_FOR");  // e.g. 30 for a long run
    std::vector<std::string> args = {kProgram.string(),
                                     "--online",
                                     "--headless",
                                     "--run-for",
                                     runFor ? runFor : "5",
                                     "--data-dir",
                                     (scratch.Path() / "D").string(),
                                     "--verbose"};
    // These pointers lead into the strings of args, which must stay unchanged until the spawn. The
    // list has to end with a null pointer.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // The child receives a copy of this process's environment through environ, so the variables
    // must be set before the spawn. They are removed after it so that later tests do not see them.
    setenv("QUORVANE_SCHEME", "http", 1);
    setenv("QUORVANE_DOMAIN", "127.0.0.1", 1);
    setenv("QUORVANE_PORT_WS", service.PortSuffix().c_str(), 1);
    unsetenv("QUORVANE_QUIET_LOG");
    fs::path log = scratch.Path() / "log";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard error goes to a file that the test reads once the child is done; standard output is
    // discarded.
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, kProgram.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    for (const char* name : {"QUORVANE_SCHEME", "QUORVANE_DOMAIN", "QUORVANE_PORT_WS"})
        unsetenv(name);
    int status = 0;
    waitpid(pid, &status, 0);
    std::string text = platform::ReadFileText(log).value_or("");
    // The exit code only has a meaning after a normal exit; a child killed by a signal fails here,
    // with its log shown.
    ASSERT_TRUE(WIFEXITED(status)) << text;
    EXPECT_EQ(WEXITSTATUS(status), 0) << text;
    EXPECT_NE(text.find("Starting soundset creator player"), std::string::npos);
    EXPECT_NE(text.find("EditorClient connected"), std::string::npos);
    // A single register means the child connected once and did not have to start over.
    EXPECT_EQ(service.ReceivedNamed("register").size(), 1u);
    auto started = service.ReceivedNamed("started");
    // The two elements may start in either order, so the messages are sorted before the
    // comparison.
    std::sort(started.begin(), started.end());
    EXPECT_EQ(started, (std::vector<std::string>{
                           R"({"message" : "started","params" : {"id" : "element-bell"}})",
                           R"({"message" : "started","params" : {"id" : "element-wind"}})"}))
        << text;
    EXPECT_GE(files.Hits("/w.wav"), 1);
    EXPECT_GE(files.Hits("/b.wav"), 1);
}

}  // namespace
