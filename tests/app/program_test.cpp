// Runs the built `quorvane` program as a user would.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/files.h"
#include "platform/image.h"
#include "platform/prefs.h"
#include "tests/support/pump.h"
#include "tests/support/scratch_dir.h"

// POSIX leaves this declaration to the program. It is handed to posix_spawn, so a child sees the
// variables as they stand at the moment of the spawn.
extern char** environ;
namespace fs = std::filesystem;

namespace {
const fs::path kProgram = fs::path(QUORVANE_BINARY_DIR) / "app/quorvane";

// Starts the program with its error output in `log` and its standard output in `out`, and returns
// without waiting. The caller passes the pid to exitStatus(), which also reaps the child.
pid_t spawn(std::vector<std::string> args, const fs::path& log, const fs::path& out = "/dev/null") {
    unsetenv("QUORVANE_QUIET_LOG");  // the child's log is what these tests read
    std::vector<char*> argv;
    // The program name goes in before any pointer is taken: inserting moves the strings, and
    // pointers from data() would then dangle.
    args.insert(args.begin(), kProgram.string());
    for (auto& a : args)
        argv.push_back(a.data());
    // posix_spawn finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // O_TRUNC empties the file at each start, so a log holds one run only. Two programs running at
    // once therefore need two files.
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    // A fatal ASSERT works only in functions returning void, so a failed start is recorded here
    // with EXPECT.
    EXPECT_EQ(posix_spawn(&pid, kProgram.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Waits for the child to end. A normal exit gives its own code; death by a signal gives 128 plus
// the signal number, as in a shell, so SIGKILL (9) reads as 137.
int exitStatus(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Sets (or, given nullptr, unsets) an environment variable for a scope; the
// programs these tests spawn inherit it.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // The old value is copied, because the pointer from getenv may no longer be valid after
        // the setenv below.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    // A variable that was not set before is removed again, not left behind as an empty one.
    ~ScopedEnv() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }
    // A copy would restore the old value a second time, perhaps over a newer one.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    // Only the pointer is kept, so the name must outlive the object; the tests pass string
    // literals.
    const char* name_;
    std::optional<std::string> old_;
};

// Gives each test its own scratch folder for the program's data and logs. A test usually spawns
// the program, waits for its end, then opens the preferences it left and checks them from this
// process.
class ProgramTest : public ::testing::Test {
protected:
    // The preference store is shared by the whole process. Closing it here also covers a test that
    // an ASSERT ended early, and comes before the scratch folder is destroyed.
    void TearDown() override { platform::Prefs::Close(); }
    testsupport::ScratchDir scratch;
    // Set from `scratch`, so it must stay declared after it: members are initialised in order of
    // declaration.
    fs::path dir = scratch.Path();
};
}  // namespace

TEST_F(ProgramTest, TimedHeadlessRunQuitsInOrder) {
    fs::path data = dir / "D";
    int rc = exitStatus(spawn({"--headless", "--run-for", "2", "--data-dir", data}, dir / "log"));
    EXPECT_EQ(rc, 0) << platform::ReadFileText(dir / "log").value_or("");
    for (const char* sub : {"Cache", "Chapters", "ManifestTemp"})
        EXPECT_TRUE(fs::is_directory(data / sub)) << sub;
    platform::Prefs::Open(data / "prefs.sqlite3");
    EXPECT_TRUE(platform::Prefs::HasKey("LastRunTime"));
    // The key marks a run in progress: an orderly quit removes it, while the kill in the next test
    // leaves it behind.
    EXPECT_FALSE(platform::Prefs::HasKey("KeepAlive"));
}

TEST_F(ProgramTest, TerminationSignalQuitsInOrderAndKillLeavesKeepAlive) {
    for (int sig : {SIGTERM, SIGKILL}) {
        SCOPED_TRACE(sig);
        fs::path data = dir / "D";
        // Appends without a separator, giving "D15" for SIGTERM and "D9" for SIGKILL on Linux.
        // Each round needs its own folder, or a key from one could be taken for the other's.
        data += std::to_string(sig);
        pid_t pid = spawn({"--headless", "--data-dir", data}, dir / "log");
        // Until the first engine tick has committed the keep-alive: the key is
        // plain text in the file's pages, and no rollback journal is left
        // before or after reading them (so no transaction was under way).
        fs::path prefs = data / "prefs.sqlite3", journal = data / "prefs.sqlite3-journal";
        // The data folder's path holds this test's name, and so does the
        // stored link folder path ("...KeepAlive/D9/URI"): only the key
        // counts, which is not followed by "/".
        auto holdsKey = [](const std::string& text) {
            // "KeepAlive" has nine characters, so at + 9 is the one after the match. A match
            // followed by "/" is passed over and the search goes on; one at the very end of the
            // text does not count either.
            for (size_t at = text.find("KeepAlive"); at != std::string::npos;
                 at = text.find("KeepAlive", at + 1))
                if (at + 9 < text.size() && text[at + 9] != '/') return true;
            return false;
        };
        // Reads the file as plain bytes, which takes no SQLite lock that could get in the running
        // player's way.
        ASSERT_TRUE(testsupport::PollUntil([&] {
            if (fs::exists(journal)) return false;
            bool written = holdsKey(platform::ReadFileText(prefs).value_or(""));
            return written && !fs::exists(journal);
        })) << platform::ReadFileText(dir / "log").value_or("");
        // Sent only once the key is on disk. A kill before that would leave no key, and the check
        // below would fail for the wrong reason.
        kill(pid, sig);
        // The player must have ended before its preferences are opened, so that its last writes,
        // or their absence, are final.
        int rc = exitStatus(pid);
        platform::Prefs::Open(data / "prefs.sqlite3");
        if (sig == SIGTERM) {
            EXPECT_EQ(rc, 0);
            EXPECT_FALSE(platform::Prefs::HasKey("KeepAlive"));
        } else {
            EXPECT_TRUE(platform::Prefs::HasKey("KeepAlive"));
        }
        platform::Prefs::Close();
    }
}

TEST_F(ProgramTest, EnvironmentChoosesTheServiceRoot) {
    setenv("QUORVANE_ENV", "staging", 1);
    setenv("QUORVANE_PORT", ":8000", 1);
    pid_t pid = spawn({"--headless", "--run-for", "0.5", "--data-dir", dir / "D"}, dir / "log");
    // The child received its copy of the environment when it was spawned, so the variables can go
    // at once and do not reach later tests.
    unsetenv("QUORVANE_ENV");
    unsetenv("QUORVANE_PORT");
    EXPECT_EQ(exitStatus(pid), 0);
    // The log goes to the data folder's log file, not to the terminal.
    EXPECT_EQ(platform::ReadFileText(dir / "log").value_or("").find("Quorvane: service root"),
              std::string::npos);
    std::string log = platform::ReadFileText(dir / "D/quorvane.log").value_or("");
    EXPECT_NE(log.find("https://staging.quorvane.com:8000/"), std::string::npos) << log;
}

TEST_F(ProgramTest, CommandLineErrorsExitWithTwo) {
    struct Row {
        std::vector<std::string> args;
        int status;
        const char* says;
    };
    // The bad values probe the edges: 0 lies just below the port range, and "88x" starts with
    // digits but must be refused as a whole.
    for (const Row& r : {Row{{"--bogus"}, 2, "unknown option \"--bogus\""},
                         Row{{"--run-for"}, 2, "--run-for needs a value"},
                         Row{{"--run-for", "soon"}, 2, "needs a number of seconds"},
                         Row{{"--hrtf", "loud"}, 2, "--hrtf needs auto, on or off"},
                         Row{{"--link-port", "0"}, 2, "--link-port needs a port from 1 to 65535"},
                         Row{{"--link-port", "88x"}, 2, "--link-port needs a port"},
                         Row{{"--version"}, 0, ""}, Row{{"--help"}, 0, ""}}) {
        SCOPED_TRACE(r.args[0]);
        int rc = exitStatus(spawn(r.args, dir / "log"));
        EXPECT_EQ(rc, r.status);
        std::string log = platform::ReadFileText(dir / "log").value_or("");
        EXPECT_NE(log.find(r.says), std::string::npos) << log;
        // An error is a single line, so exactly one newline is expected and no usage text after
        // it.
        if (r.status == 2) {
            EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
        }
    }
}

TEST_F(ProgramTest, OnlineModeDrawsTheOnlinePlayerScreen) {
    fs::path shot = dir / "online.png";
    // Standard output gets its own file so that it can be compared whole below, while --verbose
    // puts the player's log on the error output.
    int rc = exitStatus(spawn(
        {"--online", "--screenshot", shot, "--run-for", "1", "--data-dir", dir / "D", "--verbose"},
        dir / "log", dir / "out"));
    std::string log = platform::ReadFileText(dir / "log").value_or("");
    EXPECT_EQ(rc, 0) << log;
    EXPECT_EQ(platform::ReadFileText(dir / "out").value_or(""),
              "Wrote the screenshot to " + shot.string() + "\n");
    EXPECT_NE(log.find("Setting default initial volume: 1"), std::string::npos) << log;
    auto picture = platform::LoadImageFile(shot);
    // Stops the test when the file is missing or unreadable, since the size checks dereference the
    // picture.
    ASSERT_NE(picture.picture, nullptr) << picture.error;
    EXPECT_EQ(picture.picture->Width(), 1280);
    EXPECT_EQ(picture.picture->Height(), 800);
}

TEST_F(ProgramTest, ASchemeLinkReachesARunningPlayerThroughItsFolder) {
    fs::path data = dir / "D";
    // No service: the catalogue falls back to the built-in one at once.
    setenv("QUORVANE_SCHEME", "http", 1);
    setenv("QUORVANE_DOMAIN", "127.0.0.1", 1);
    setenv("QUORVANE_PORT", ":9", 1);
    pid_t player = spawn({"--headless", "--data-dir", data, "--verbose"}, dir / "log");
    unsetenv("QUORVANE_SCHEME");
    unsetenv("QUORVANE_DOMAIN");
    unsetenv("QUORVANE_PORT");
    // Reads the file anew at each call, because the player goes on writing to it.
    auto log = [&] { return platform::ReadFileText(dir / "log").value_or(""); };
    // The link is sent only after the player reports that it is watching its folder.
    ASSERT_TRUE(testsupport::PollUntil([&] {
        return log().find("URIFileWatcher: watching") != std::string::npos;
    })) << log();

    // base64url of "night-forest::Still night", a built-in soundset's mood.
    std::string link = "quorvane-velmar:moods/bmlnaHQtZm9yZXN0OjpTdGlsbCBuaWdodA/play/";
    // A second, short-lived program passes the link on. It writes to files of its own, because
    // spawning it with the player's log would empty that file.
    EXPECT_EQ(
        exitStatus(spawn({"link", link, "--data-dir", data}, dir / "link-log", dir / "link-out")),
        0)
        << platform::ReadFileText(dir / "link-log").value_or("");
    EXPECT_EQ(platform::ReadFileText(dir / "link-out").value_or(""),
              "moods/bmlnaHQtZm9yZXN0OjpTdGlsbCBuaWdodA/play/: handed to the running player\n");
    // The link command ends before the player has necessarily acted, so this waits for the mood
    // named in the link to start.
    EXPECT_TRUE(testsupport::PollUntil([&] {
        return log().find("Start Mood: Still night") != std::string::npos;
    })) << log();
    kill(player, SIGTERM);
    EXPECT_EQ(exitStatus(player), 0);
    // The player removes a link file once it has taken it, so nothing is left to be carried out at
    // the next start.
    EXPECT_TRUE(fs::is_empty(data / "URI"));
    platform::Prefs::Open(data / "prefs.sqlite3");
    EXPECT_EQ(platform::Prefs::GetString("URIDataPath", ""), (data / "URI").string());
}

TEST_F(ProgramTest, TheDesktopEntryHandsSchemeLinksToTheLinkCommand) {
    // An installed layout (bin/quorvane beside share/quorvane/) and a folder
    // holding the installed system-wide link entry.
    fs::path installed = dir / "inst/bin/quorvane";
    // Recreates the folders of an installed program. The file in bin is a bare script that is
    // never run here; it only has to be found on PATH, hence the execute permissions.
    fs::create_directories(dir / "inst/share/quorvane");
    fs::create_directories(installed.parent_path());
    ASSERT_EQ(platform::WriteFileAtomic(installed, "#!/bin/sh\n"), "");
    fs::permissions(installed, fs::perms::owner_all | fs::perms::group_read |
                                   fs::perms::group_exec | fs::perms::others_read |
                                   fs::perms::others_exec);
    // An existing but empty folder serves as PATH or XDG_DATA_DIRS where a row wants nothing to be
    // found there.
    fs::path system = dir / "system", none = dir / "none";
    fs::create_directories(system / "applications");
    fs::create_directories(none);
    ASSERT_EQ(platform::WriteFileAtomic(system / "applications/quorvane-velmar-link.desktop",
                                        "[Desktop Entry]\n"),
              "");
    fs::path D = dir / "D", E = dir / "E";
    // What each row sets and expects. Without `program` no entry may be written; without `dataDir`
    // the Exec line must carry no --data-dir.
    struct Row {
        const char* name;
        std::vector<std::string> args;
        const char* envDataDir;                    // QUORVANE_DATA_DIR
        fs::path path;                             // PATH
        fs::path dataDirs;                         // XDG_DATA_DIRS
        std::optional<fs::path> program, dataDir;  // the Exec line; no program: no entry
        const char* says;
    };
    // The option wins over the variable, and a matching program on PATH is written instead of the
    // one running. The installed entry is enough only for the default folder, since it cannot name
    // another. The rows point into E, which must stay unchanged.
    const Row rows[] = {
        {"--data-dir", {"--data-dir", D}, nullptr, none, none, kProgram, D, "Wrote"},
        {"QUORVANE_DATA_DIR stands for --data-dir",
         {},
         E.c_str(),
         none,
         none,
         kProgram,
         E,
         "Wrote"},
        {"--data-dir wins", {"--data-dir", D}, E.c_str(), none, none, kProgram, D, "Wrote"},
        {"the default folder", {}, nullptr, none, none, kProgram, std::nullopt, "Wrote"},
        {"the installed program on PATH",
         {"--data-dir", D},
         nullptr,
         installed.parent_path(),
         none,
         installed,
         D,
         "Wrote"},
        {"the installed entry serves the default folder",
         {},
         nullptr,
         none,
         system,
         std::nullopt,
         std::nullopt,
         "no per-user\nentry is needed"},
        {"another folder beside the installed entry",
         {},
         E.c_str(),
         none,
         system,
         kProgram,
         E,
         "Wrote"},
    };
    int n = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // A new folder for each row, so that an entry written by an earlier one cannot satisfy
        // this check or spoil a row that expects none.
        fs::path home = dir / ("xdg" + std::to_string(++n));
        // A null envDataDir removes the variable for this row. The changed PATH does not affect
        // the spawn, which starts the program by its path.
        ScopedEnv xdg("XDG_DATA_HOME", home.c_str()), dirs("XDG_DATA_DIRS", r.dataDirs.c_str()),
            path("PATH", r.path.c_str()), data("QUORVANE_DATA_DIR", r.envDataDir);
        std::vector<std::string> args = r.args;
        args.insert(args.begin(), "--install-desktop-entry");
        int rc = exitStatus(spawn(args, dir / "log", dir / "out"));
        std::string out = platform::ReadFileText(dir / "out").value_or("");
        EXPECT_EQ(rc, 0) << platform::ReadFileText(dir / "log").value_or("");
        EXPECT_NE(out.find(r.says), std::string::npos) << out;
        auto entry = platform::ReadFileText(home / "applications/quorvane-velmar-link.desktop");
        if (!r.program) {
            EXPECT_FALSE(entry) << *entry;
            continue;
        }
        ASSERT_TRUE(entry);
        // The newlines before and after tie the match to one whole line, so a --data-dir that is
        // not expected fails too. The first row gives the program's path in quotes, then link %u
        // --data-dir and D in quotes. %u is where the desktop puts the link.
        std::string exec = "\nExec=\"" + r.program->string() + "\" link %u";
        if (r.dataDir) exec += " --data-dir \"" + r.dataDir->string() + "\"";
        EXPECT_NE(entry->find(exec + "\n"), std::string::npos) << *entry;
        EXPECT_NE(entry->find("MimeType=x-scheme-handler/quorvane-velmar;"), std::string::npos);
    }
}

TEST_F(ProgramTest, ALinkPortInUseIsReportedAndTheChosenPortKept) {
    // Another program holds a port on 127.0.0.1.
    int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Zeroed, so the port is 0 and the system picks a free one at bind; getsockname then tells
    // which, in network byte order.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(holder, 1), 0);
    ASSERT_EQ(::getsockname(holder, reinterpret_cast<sockaddr*>(&a), &len), 0);
    std::string port = std::to_string(ntohs(a.sin_port));

    fs::path data = dir / "D";
    // The holder is closed only after the program has ended, so the port stays taken for the whole
    // run.
    int rc = exitStatus(spawn(
        {"--headless", "--run-for", "0.5", "--data-dir", data, "--link-port", port}, dir / "log"));
    ::close(holder);
    std::string log = platform::ReadFileText(dir / "log").value_or("");
    // A port in use is no reason to stop: the player runs its time without the link server and
    // exits normally.
    EXPECT_EQ(rc, 0) << log;
    EXPECT_NE(log.find("The link server could not start on port " + port), std::string::npos)
        << log;
    EXPECT_NE(log.find("--link-port N"), std::string::npos) << log;
    platform::Prefs::Open(data / "prefs.sqlite3");
    // The chosen port is stored even though the server could not use it, so the next start tries
    // it again.
    EXPECT_EQ(platform::Prefs::GetInt("linkServerPort", 0), std::stoi(port));
}

// The player plays through the device --audio-device names (SDL's disk
// driver writes a device named by a path to that file), keeps the choice
// for the next start, and "default" goes back to the system's device.
TEST_F(ProgramTest, TheAudioDeviceChosenOnTheCommandLineIsPlayedAndKept) {
    // Two files tell the devices apart: sound for the chosen device lands in one, sound for the
    // system's default in the other.
    fs::path data = dir / "D", chosen = dir / "sink.raw", fallback = dir / "default.raw";
    ScopedEnv driver("SDL_AUDIODRIVER", "disk");
    ScopedEnv file("SDL_DISKAUDIOFILE", fallback.c_str());
    // Every run uses the same data folder, so a choice made in one can show its effect in the
    // next.
    auto run = [&](std::vector<std::string> extra) {
        std::vector<std::string> args = {"--headless", "--run-for", "0.5", "--data-dir", data};
        args.insert(args.end(), extra.begin(), extra.end());
        return exitStatus(spawn(args, dir / "log"));
    };
    auto log = [&] { return platform::ReadFileText(dir / "log").value_or(""); };
    ASSERT_EQ(run({"--audio-device", chosen}), 0) << log();
    EXPECT_GT(fs::file_size(chosen), 0u);
    EXPECT_FALSE(fs::exists(fallback));
    // Removed so that its return after a run without the option proves that the stored choice was
    // used.
    fs::remove(chosen);
    ASSERT_EQ(run({}), 0) << log();
    EXPECT_TRUE(fs::exists(chosen)) << "the choice is kept";
    EXPECT_FALSE(fs::exists(fallback));

    // Gone (its folder cannot hold the file): the default plays, and the
    // headless player says so on its error output.
    fs::path gone = dir / "gone" / "sink.raw";
    // A device that will not open is not an error of the command line: the run still ends with 0,
    // and the choice is stored all the same.
    ASSERT_EQ(run({"--audio-device", gone}), 0) << log();
    EXPECT_TRUE(fs::exists(fallback));
    EXPECT_NE(log().find("quorvane: The audio device \"" + gone.string() +
                         "\" is not connected; playing through the default output"),
              std::string::npos)
        << log();

    // A number past the list is refused with 2, like other command-line errors, and leaves the
    // earlier choice alone, as the listing below shows.
    EXPECT_EQ(run({"--audio-device", "9"}), 2);
    EXPECT_NE(log().find("there is no audio device 9"), std::string::npos) << log();

    // The device chosen two runs ago is still marked and listed, though it cannot be opened.
    int rc = exitStatus(spawn({"devices", "--data-dir", data}, dir / "log", dir / "out"));
    EXPECT_EQ(rc, 0) << log();
    EXPECT_EQ(platform::ReadFileText(dir / "out").value_or(""),
              "  0  Default output\n* 1  " + gone.string() + " (not connected)\n")
        << "SDL's stand-in name for the disk driver's one device is the default";
    ASSERT_EQ(run({"--audio-device", "default"}), 0) << log();
    platform::Prefs::Open(data / "prefs.sqlite3");
    // The fallback "unset" differs from the value expected, so a key that is missing altogether
    // would fail here.
    EXPECT_EQ(platform::Prefs::GetString("audioOutputDevice", "unset"), "");
}
