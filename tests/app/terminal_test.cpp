// The program on a terminal, as a person meets it: one command grammar, help
// for every tool, results without log lines, messages that say what went
// wrong and why, and exit statuses that tell.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/quorvane.h"
#include "app/tools/command_grammar.h"
#include "net/quorvane_utils.h"
#include "platform/files.h"
#include "tests/support/pump.h"
#include "tests/support/scratch_dir.h"

// POSIX leaves it to the program to declare this array of "NAME=value" strings, which ends with a
// null pointer.
extern char** environ;
namespace fs = std::filesystem;

namespace {
// QUORVANE_BINARY_DIR has to come from the build as a string literal; the tests start the program
// built there and not one found on the PATH.
const fs::path kProgram = fs::path(QUORVANE_BINARY_DIR) / "app/quorvane";
const fs::path kBuiltIn = fs::path(QUORVANE_BINARY_DIR) / "assets/Chapters";

// A service address where nothing listens: every request is refused at once.
const std::map<std::string, std::string> kNoService = {
    {"QUORVANE_SCHEME", "http"}, {"QUORVANE_DOMAIN", "127.0.0.1"}, {"QUORVANE_PORT", ":9"}};

// The environment of this process without QUORVANE_* and SDL's drivers,
// with SDL's dummy drivers (no sound card, no display) and `extra`, whose
// SDL drivers take the place of the dummy ones.
std::vector<std::string> environment(const std::map<std::string, std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string var = *e;
        // The SDL names are compared with their "=", so a longer name that merely begins the same
        // way is kept, while QUORVANE_ is a bare prefix and drops every variable of that family.
        // Settings of the developer's shell thus cannot change a result.
        if (!var.starts_with("QUORVANE_") && !var.starts_with("SDL_AUDIODRIVER=") &&
            !var.starts_with("SDL_VIDEODRIVER="))
            env.push_back(var);
    }
    // A dummy entry is left out when `extra` names the driver, or the block would hold the same
    // name twice and it would be unclear which one counts.
    for (const char* driver : {"SDL_AUDIODRIVER", "SDL_VIDEODRIVER"})
        if (!extra.contains(driver)) env.push_back(std::string(driver) + "=dummy");
    for (auto& [k, v] : extra)
        env.push_back(k + "=" + v);
    return env;
}

// One run of the program as a child process. The constructor starts it and returns at once, Wait
// collects its status, and Out and Err then read what it wrote. Output goes to files, not pipes,
// so a talkative child cannot block on a full pipe while the test waits. Runs in the same folder
// share the names out and err, so a run's output must be read before the next one starts.
class ProgramRun {
public:
    // Starts the program with `args`, its output into files of `dir`.
    // `blocked`: a signal the program starts with blocked (0: none).
    ProgramRun(std::vector<std::string> args, const fs::path& dir,
               const std::map<std::string, std::string>& extra = {}, int blocked = 0)
        : outPath(dir / "out"), errPath(dir / "err") {
        args.insert(args.begin(), kProgram.string());
        // The pointers lead into the strings of `args`, so they are taken after the insert above,
        // which may move those strings. Both vectors must stay unchanged until posix_spawn has
        // returned, and the null pointer marks the end of the list.
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> env = environment(extra);
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child opens both files itself as descriptors 1 and 2. O_TRUNC clears what an earlier
        // run in the same folder left, which would otherwise mix with this run's output.
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        // The mask survives the start of the new program, so a signal sent early stays pending
        // until the program unblocks it. Without the SETSIGMASK flag the mask in `attr` would be
        // ignored.
        if (blocked) {
            sigset_t mask;
            sigemptyset(&mask);
            sigaddset(&mask, blocked);
            posix_spawnattr_setsigmask(&attr, &mask);
            posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
        }
        // posix_spawn returns the error number itself instead of setting errno. EXPECT is used
        // because gtest's ASSERT macros return from the function, which a constructor does not
        // allow.
        EXPECT_EQ(posix_spawn(&pid, kProgram.c_str(), &actions, &attr, argv.data(), envp.data()),
                  0);
        posix_spawnattr_destroy(&attr);
        posix_spawn_file_actions_destroy(&actions);
    }
    // The exit status; 128 + the signal for a program a signal ended.
    int Wait() {
        // A child can be collected once only, so pid goes back to 0 and a further call returns the
        // stored status. A program ended by SIGINT (2) gives 130, and so does one that catches the
        // signal and exits with 130 itself.
        if (pid > 0) {
            int st = 0;
            waitpid(pid, &st, 0);
            status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            pid = 0;
        }
        return status;
    }
    // To be called before Wait: afterwards pid is 0, and kill with 0 would signal the whole
    // process group, the test included.
    void Signal(int sig) { kill(pid, sig); }
    // A file that cannot be read counts as empty. The text is complete only once Wait has
    // returned.
    std::string Out() const { return platform::ReadFileText(outPath).value_or(""); }
    std::string Err() const { return platform::ReadFileText(errPath).value_or(""); }
    std::string Said() const { return "stdout:\n" + Out() + "stderr:\n" + Err(); }

private:
    fs::path outPath, errPath;
    // Above 0 while there is a child to collect.
    pid_t pid = 0;
    // Stays -1 until the child is collected, a value no exit status can have.
    int status = -1;
};

// Counts line ends, so a last line without one is not counted; a result of 1 for a message also
// means that it ends its line.
size_t lines(const std::string& s) {
    return static_cast<size_t>(std::count(s.begin(), s.end(), '\n'));
}

// Copies the bytes because `at` need not be aligned for a 32-bit read. At least four bytes must
// follow `at`, which the callers make sure of with an ASSERT first.
std::uint32_t le32(const std::string& bytes, size_t at) {
    std::uint32_t v = 0;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

// gtest builds a new fixture for each test, so no test sees another's files. The members are
// initialised in the order written, each from the one before it, so that order must stay. `data`
// is a path at first; tests that need the folder beforehand create it.
class TerminalTest : public ::testing::Test {
protected:
    testsupport::ScratchDir scratch;
    fs::path dir = scratch.Path();
    fs::path data = dir / "D";
};

TEST(CommandGrammar, NearestWordCatchesSlipsOfTheKeyboardOnly) {
    const std::vector<std::string> tools = {"help", "soundset", "play", "link"};
    const std::vector<std::string> subs = {"inspect", "list", "install", "manifest"};
    const std::vector<std::string> options = {"--mood", "--element", "--all-updates", "--audio"};
    // An empty `nearest` means that no suggestion is expected. The slips are swapped neighbours
    // (paly), a dropped letter (lst) and a beginning of the word: --all is eight characters short
    // of --all-updates and still finds it, so the count of differing letters is not the sole
    // measure.
    const struct {
        const char* word;
        const std::vector<std::string>& among;
        const char* nearest;
    } rows[] = {
        {"paly", tools, "play"},
        {"lnik", tools, "link"},
        {"sounset", tools, "soundset"},
        {"instal", subs, "install"},
        {"lst", subs, "list"},
        {"inspcet", subs, "inspect"},
        {"--mod", options, "--mood"},
        {"--all", options, "--all-updates"},
        {"frobnicate", subs, ""},
        {"x", tools, ""},
        {"--elemnet", options, "--element"},
        {"--volume", options, ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.word);
        EXPECT_EQ(tools::NearestWord(r.word, r.among), r.nearest);
    }
}

TEST_F(TerminalTest, OneGrammarForEveryToolWithMessagesThatSayWhatIsWrong) {
    fs::path tavern = kBuiltIn / "stormy-tavern";
    fs::create_directories(data);
    struct Row {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string says;  // on standard output for status 0, else on standard error
    };
    // Misuse of the command line gives status 2 and a message that begins with the tool's name
    // once the tool is known. `says` may be part of the output, as it is searched for and not
    // compared whole. The link rows name a data folder in the scratch directory, so their queue
    // does not reach the user's own.
    std::vector<Row> rows = {
        {"unknown tool", {"frobnicate"}, 2, "unknown tool \"frobnicate\" (see quorvane help)"},
        {"typo of a tool", {"paly", "X"}, 2, "unknown tool \"paly\"; did you mean play?"},
        {"typo of an option",
         {"play", "X", "--mod", "A"},
         2,
         "quorvane play: unknown option \"--mod\"; did you mean --mood?"},
        {"unknown subcommand",
         {"soundset", "frobnicate"},
         2,
         "quorvane soundset: unknown subcommand \"frobnicate\""},
        {"no subcommand", {"soundset"}, 2, "quorvane soundset: needs a subcommand"},
        {"nothing to install",
         {"soundset", "install"},
         2,
         "quorvane soundset install: needs SLUG... or --all-updates (see quorvane soundset "
         "install --help)"},
        {"missing value", {"play", tavern, "--mood"}, 2, "--mood needs a value (TITLE)"},
        {"missing values", {"play", tavern, "--at", "3"}, 2, "--at needs values (SECONDS EVENT)"},
        {"missing operand", {"play"}, 2, "quorvane play: needs PATH|SLUG"},
        {"an extra operand",
         {"soundset", "inspect", tavern, "more"},
         2,
         "unexpected argument \"more\""},
        {"a player option before a tool",
         {"--headless", "play", tavern},
         2,
         "--headless is an option of the player, not of \"play\""},
        {"a global option before the tool",
         {"--data-dir", data, "link", "stop-all/"},
         0,
         "stop-all/: queued for the next start"},
        {"a global option after the tool",
         {"link", "stop-all/", "--data-dir", data},
         0,
         "queued for the next start"},
        {"help of an unknown tool", {"help", "paly"}, 2, "did you mean play?"},
        {"--version after a tool",
         {"soundset", "list", "--version"},
         0,
         "quorvane " + Quorvane::PLAYER_VERSION + "\n"},
        {"not a soundset",
         {"play", "no-such-soundset"},
         2,
         "\"no-such-soundset\" is neither a file or folder nor the slug of an installed or "
         "built-in soundset (built in: "},
        {"--at after the end",
         {"play", tavern, "--run-for", "40", "--at", "70", "stop:all"},
         2,
         "quorvane play: --at 70 is not before the end of the run (--run-for 40)"},
        {"a base URL that is no web address",
         {"soundset", "manifest", tavern, "--base-url", "notaurl"},
         2,
         "--base-url needs an http:// or https:// address, not \"notaurl\""},
        {"no base URL", {"soundset", "manifest", tavern}, 2, "needs --base-url URL"},
        {"the program's help", {"--help"}, 0, "2 the command line or\nthe environment was not"},
        {"help", {"help"}, 0, "usage: quorvane [GLOBAL OPTIONS] [PLAYER OPTIONS]\n"},
    };
    // Every tool's help, both ways; the program's help lists every option.
    for (auto& t : tools::ToolSpecs()) {
        std::vector<std::string> words;
        // Splits the name at its spaces. For "soundset install" (16 characters) the first space is
        // at 8, giving "soundset"; then at is 9, no space is found, min turns npos into 16 and
        // gives "install"; at becomes 17 and the loop ends.
        for (size_t at = 0, space; at <= t.name.size(); at = space + 1) {
            space = std::min(t.name.find(' ', at), t.name.size());
            words.push_back(t.name.substr(at, space - at));
        }
        // Both spellings, "help soundset install" and "soundset install --help", must lead to the
        // same usage line.
        std::vector<std::string> help = {"help"}, dashed = words;
        help.insert(help.end(), words.begin(), words.end());
        dashed.push_back("--help");
        rows.push_back({"help of a tool", help, 0, "usage: quorvane " + t.name});
        rows.push_back({"--help of a tool", dashed, 0, "usage: quorvane " + t.name});
        std::vector<std::string> version = words;
        version.push_back("--version");
        rows.push_back({"--version after every tool", version, 0,
                        "quorvane " + Quorvane::PLAYER_VERSION + "\n"});
        for (auto& o : t.options)
            rows.push_back({"the program's help names every option", {"--help"}, 0, o.name});
    }
    // These names are written out here and not taken from ToolSpecs, so an option lost from the
    // table and the help alike is still noticed.
    for (const char* option : {"--audio", "--at", "--seed", "--pcm16", "--all-updates"})
        rows.push_back({"the program's help names the tools' options", {"--help"}, 0, option});
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.name) + ": " + r.says);
        ProgramRun run(r.args, dir);
        EXPECT_EQ(run.Wait(), r.status) << run.Said();
        // A success speaks on standard output alone and a failure in exactly one line on standard
        // error, so that a script can keep results and errors apart.
        if (r.status == 0) {
            EXPECT_NE(run.Out().find(r.says), std::string::npos) << run.Said();
            EXPECT_EQ(run.Err(), "");
        } else {
            EXPECT_NE(run.Err().find(r.says), std::string::npos) << run.Said();
            EXPECT_EQ(lines(run.Err()), 1u) << run.Said();
            EXPECT_EQ(run.Out(), "");
        }
    }
}

TEST_F(TerminalTest, ToolsPrintWhatWasAskedAndTheLogGoesToItsFile) {
    fs::create_directories(data);
    for (bool verbose : {false, true}) {
        SCOPED_TRACE(verbose ? "--verbose" : "quiet");
        std::vector<std::string> args = {"soundset", "inspect",    "night-forest",
                                         "--audio",  "--data-dir", data};
        if (verbose) args.push_back("--verbose");
        // The log of the pass before is removed, so the line looked for below must come from this
        // run.
        fs::remove(data / "quorvane.log");
        ProgramRun run(args, dir);
        int status = run.Wait();
        // With --audio, status 1 is accepted too, since this test is about where the text goes;
        // the plain inspect further down must return 0.
        EXPECT_TRUE(status == 0 || status == 1) << run.Said();
        std::string log = platform::ReadFileText(data / "quorvane.log").value_or("");
        EXPECT_NE(run.Out().find("Soundset \"Moonlit Forest\""), std::string::npos) << run.Said();
        // "culture" stands for the log as a whole: it must be in the file on both passes, on
        // standard error with --verbose only, and never among the results.
        EXPECT_EQ(run.Out().find("culture"), std::string::npos) << run.Said();
        EXPECT_NE(log.find("Current runtime culture: "), std::string::npos) << log;
        if (verbose)
            EXPECT_NE(run.Err().find("Current runtime culture: "), std::string::npos);
        else
            EXPECT_EQ(run.Err(), "");
    }
    // Playing says what it plays and, at the end, through what it played;
    // the audio library keeps its own notes to itself.
    ProgramRun play({"play", "stormy-tavern", "--run-for", "1", "--data-dir", data}, dir);
    EXPECT_EQ(play.Wait(), 0) << play.Said();
    const std::string said = play.Out();
    // The expected text runs across the line end, so "Played" must follow directly on the first
    // line; with two line ends in all, nothing else may be printed.
    EXPECT_TRUE(said.starts_with("Playing mood \"Quiet evening\" of The Stormy Tankard\nPlayed "))
        << said;
    // "dummy" is the audio driver that environment() sets for the child.
    EXPECT_NE(said.find(" through dummy at "), std::string::npos) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 2) << said;
    EXPECT_EQ(play.Err(), "");
    // Through ALSA, which on a machine without a sound card prints its own
    // errors before SDL falls back to its dummy driver: they go to the log.
    ProgramRun alsa({"play", "stormy-tavern", "--run-for", "1", "--data-dir", data}, dir,
                    {{"SDL_AUDIODRIVER", "alsa"}});
    EXPECT_EQ(alsa.Wait(), 0) << alsa.Said();
    EXPECT_EQ(alsa.Err(), "");
    // --log-file takes the place of the data folder's log.
    ProgramRun run({"soundset", "inspect", "night-forest", "--log-file", dir / "elsewhere.log",
                    "--data-dir", data},
                   dir);
    EXPECT_EQ(run.Wait(), 0) << run.Said();
    // A missing file reads as empty text and so fails here as well.
    EXPECT_NE(platform::ReadFileText(dir / "elsewhere.log").value_or("").find("culture"),
              std::string::npos);
}

TEST_F(TerminalTest, LibraryCommandsSayTheServiceCouldNotBeReachedAndWhy) {
    // Ends at the open bracket because the reason inside it is checked separately below, by the
    // address and port it has to name.
    const std::string unreachable = "the service could not be reached (";
    const struct {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string out, err;  // what each must hold; "" for nothing at all on stderr
    } rows[] = {
        {"updates cannot be checked",
         {"soundset", "install", "--all-updates"},
         1,
         "",
         "quorvane soundset install: could not check for updates: " + unreachable},
        {"a built-in soundset",
         {"soundset", "install", "stormy-tavern"},
         0,
         "stormy-tavern is built in; nothing to install\n",
         ""},
        {"a soundset the built-in catalogue lacks",
         {"soundset", "install", "dragon-lair"},
         1,
         "",
         "dragon-lair failed: not in the built-in catalogue, used because " + unreachable},
        {"the list", {"soundset", "list"}, 0, "Catalogue built in: " + unreachable, ""},
    };
    // A missing service is an error only where the command depends on it: the list falls back to
    // the built-in catalogue and a built-in soundset needs no download, so both return 0, while
    // dragon-lair cannot be had and returns 1.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<std::string> args = r.args;
        args.insert(args.end(), {"--data-dir", data});
        ProgramRun run(args, dir, kNoService);
        EXPECT_EQ(run.Wait(), r.status) << run.Said();
        // An empty text is found in any string, so a row that expects no output passes here; for
        // failures the next check demands that there is none.
        EXPECT_NE(run.Out().find(r.out), std::string::npos) << run.Said();
        // A failure is told once, on the error output.
        if (r.status != 0) {
            EXPECT_EQ(run.Out(), "");
        }
        if (r.err.empty())
            EXPECT_EQ(run.Err(), "");
        else
            EXPECT_NE(run.Err().find(r.err), std::string::npos) << run.Said();
        if ((r.out + r.err).find(unreachable) != std::string::npos) {
            EXPECT_NE(run.Said().find("127.0.0.1 port 9"), std::string::npos) << "the reason";
        }
        // A check that could not be made must not be reported as "up to date".
        EXPECT_EQ(run.Out().find("up to date"), std::string::npos) << run.Said();
        std::string log = platform::ReadFileText(data / "quorvane.log").value_or("");
        // Analytics fails here too, as its service is just as unreachable, but that is no concern
        // of the user and must not show on the terminal.
        for (const char* line : {"Mixpanel: error", "Mixpanel.Token"})
            EXPECT_EQ(run.Said().find(line), std::string::npos) << run.Said();
        EXPECT_EQ(log.find("Mixpanel: error"), std::string::npos);
    }
}

TEST_F(TerminalTest, PlayAndInspectTakeTheSlugOfAnInstalledOrBuiltInSoundset) {
    // An installed soundset: a copy of a built-in one in the folder the
    // library gives its slug.
    fs::path installed =
        data / "Chapters" / QuorvaneUtils::Md5Sum("copied-forest" + Quorvane::PLAYER_DATA_VERSION);
    // Creates the parents only: the recursive copy makes the last folder itself but not the ones
    // above it.
    fs::create_directories(installed.parent_path());
    fs::copy(kBuiltIn / "night-forest", installed, fs::copy_options::recursive);
    for (const char* slug : {"stormy-tavern", "copied-forest"}) {
        SCOPED_TRACE(slug);
        ProgramRun inspect({"soundset", "inspect", slug, "--data-dir", data}, dir);
        EXPECT_EQ(inspect.Wait(), 0) << inspect.Said();
        EXPECT_NE(inspect.Out().find("To play (quorvane play PATH|SLUG ...):\n  --mood '"),
                  std::string::npos)
            << inspect.Out();
        EXPECT_NE(inspect.Out().find("\n  --element "), std::string::npos) << inspect.Out();
        fs::path wav = dir / (std::string(slug) + ".wav");
        // The data folder is given before the tool here and after it for inspect, so both places
        // are tried with a slug that depends on it.
        ProgramRun play({"--data-dir", data, "play", slug, "--run-for", "1", "--render-to", wav},
                        dir);
        EXPECT_EQ(play.Wait(), 0) << play.Said();
        // One second of 16-bit stereo at 44100 Hz would take 44100 * 2 * 2 = 176400 bytes, so the
        // limit rules out a file with little more than a header.
        EXPECT_GT(fs::file_size(wav), 100000u);
    }
    ProgramRun moods({"soundset", "inspect", "stormy-tavern", "--data-dir", data}, dir);
    // The status is not checked, but the call is needed: before it returns, the output may be
    // incomplete.
    moods.Wait();
    // The titles contain spaces, so each is printed in single quotes, ready to be pasted into a
    // shell.
    EXPECT_NE(moods.Out().find("--mood 'Quiet evening' 'Busy common room' 'The storm rages'"),
              std::string::npos)
        << moods.Out();
}

TEST_F(TerminalTest, ASignalDuringARenderFinishesTheFileAndExitsWithTheSignal) {
    for (int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(sig);
        fs::path wav = dir / ("cut" + std::to_string(sig) + ".wav");
        // += adds to the file name without a separator, giving cut2.wav.part for SIGINT. It works
        // on a temporary copy, as wav itself must keep its name.
        fs::path part = fs::path(wav) += ".part";
        // 86400 seconds are a whole day of audio, so that the render is still busy when the signal
        // comes.
        ProgramRun run(
            {"play", kBuiltIn / "stormy-tavern", "--run-for", "86400", "--render-to", wav}, dir);
        // Until some seconds of audio are in the file.
        ASSERT_TRUE(testsupport::PollUntil(
            [&] {
                std::error_code ec;
                // The part file may not exist yet. file_size then sets ec and returns the largest
                // possible number, which is above the limit, so without !ec the wait would end at
                // once.
                return fs::file_size(part, ec) > 2'000'000 && !ec;
            },
            120))
            << run.Said();
        run.Signal(sig);
        EXPECT_EQ(run.Wait(), 128 + sig) << run.Said();
        // The rendered audio is now under its final name, and no part file stays beside it.
        EXPECT_FALSE(fs::exists(part));
        std::string bytes = platform::ReadFileText(wav).value_or("");
        // Stops the test here if the file is short, since the header reads below need bytes to
        // read.
        ASSERT_GT(bytes.size(), 2'000'000u) << run.Said();
        EXPECT_EQ(bytes.substr(0, 4), "RIFF");
        // The RIFF size leaves out its own tag and size field, 8 bytes, and the data size counts
        // from 8 bytes after the "data" tag. With the tag at 36 in a file of 2000044 bytes they
        // are 2000036 and 2000000. Both must match the shortened file, not the day that was asked
        // for.
        EXPECT_EQ(le32(bytes, 4), bytes.size() - 8);
        size_t chunk = bytes.find("data");
        ASSERT_NE(chunk, std::string::npos);
        EXPECT_EQ(le32(bytes, chunk + 4), bytes.size() - chunk - 8);
        std::string name = sig == SIGINT ? "SIGINT" : "SIGTERM";
        EXPECT_NE(run.Err().find("quorvane play: stopped by " + name + " after "),
                  std::string::npos)
            << run.Said();
        EXPECT_NE(run.Err().find(wav.string() + " holds what was rendered"), std::string::npos);
    }
}

TEST_F(TerminalTest, ASignalBeforeAnythingWasRenderedRemovesThePartFile) {
    // The signal waits, blocked, from the start; the render lets it in
    // before its first tick.
    for (int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(sig);
        fs::path wav = dir / ("early" + std::to_string(sig) + ".wav");
        // The last argument blocks the signal in the child. Unblocked, it could arrive before the
        // program is ready to handle it and end it without the message checked below.
        ProgramRun run({"play", kBuiltIn / "stormy-tavern", "--run-for", "60", "--render-to", wav},
                       dir, {}, sig);
        run.Signal(sig);
        EXPECT_EQ(run.Wait(), 128 + sig) << run.Said();
        // With nothing rendered, neither name may remain: an empty .wav would look like a result.
        EXPECT_FALSE(fs::exists(wav));
        EXPECT_FALSE(fs::exists(fs::path(wav) += ".part"));
        std::string name = sig == SIGINT ? "SIGINT" : "SIGTERM";
        EXPECT_NE(run.Err().find("quorvane play: stopped by " + name +
                                 " before anything was rendered; removed " + wav.string() +
                                 ".part\n"),
                  std::string::npos)
            << run.Said();
    }
}

TEST_F(TerminalTest, EndpointSettingsThatMakeNoSenseAreRefused) {
    // The refused rows are a port without its colon, a port that is no number and an unknown
    // preset name. The last row shows that a preset and a well-formed port may be given together.
    const struct {
        std::map<std::string, std::string> env;
        int status;
        const char* says;
    } rows[] = {
        {{{"QUORVANE_PORT", "8000"}},
         2,
         "quorvane: QUORVANE_PORT is \"8000\"; expected a colon and a port from 1 to 65535, such "
         "as \":8000\""},
        {{{"QUORVANE_PORT_WS", ":http"}}, 2, "QUORVANE_PORT_WS is \":http\"; expected a colon"},
        {{{"QUORVANE_ENV", "bogus"}},
         2,
         "quorvane: QUORVANE_ENV is \"bogus\"; expected production (the default), staging, local "
         "or kelmi"},
        {{{"QUORVANE_ENV", "production"}, {"QUORVANE_PORT", ":9"}}, 0, ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.says);
        // The row's variables are laid over kNoService, replacing a value of the same name, so the
        // rest of the address still points to the local machine.
        auto env = kNoService;
        for (auto& [k, v] : r.env)
            env[k] = v;
        // The player and a tool are both tried, since a bad setting must stop either of them with
        // the same message.
        for (std::vector<std::string> args :
             {std::vector<std::string>{"--headless", "--run-for", "0.1"},
              std::vector<std::string>{"soundset", "list"}}) {
            args.insert(args.end(), {"--data-dir", data});
            ProgramRun run(args, dir, env);
            EXPECT_EQ(run.Wait(), r.status) << run.Said();
            // For an accepted row the exit status alone is checked, as what the player and the
            // tool print differs.
            if (r.status != 0) {
                EXPECT_NE(run.Err().find(r.says), std::string::npos) << run.Said();
                EXPECT_EQ(lines(run.Err()), 1u) << run.Said();
            }
        }
    }
}

}  // namespace
