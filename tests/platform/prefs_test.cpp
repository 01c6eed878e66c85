/*
 * Runs the preference store on real SQLite files, through damage, locks, missing permissions and
 * sharing between processes. Prefs is used through static calls, so the open store and the busy
 * timeout are state shared by the whole process: the fixtures close the store after each test, and
 * tests that change the timeout put it back. The usual path is Open, change values, Flush, Close,
 * then Open again to see what reached the disk. Children are forked only while the parent has no
 * store open, and they report through their exit status.
 */
#include "platform/prefs.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/log.h"
#include "tests/support/scratch_dir.h"

namespace fs = std::filesystem;
using platform::Prefs;

class PrefsTest : public ::testing::Test {
protected:
    // Runs before `dir` is destroyed, and also when a failed ASSERT has left the test early with
    // the store open.
    void TearDown() override { Prefs::Close(); }
    // Counts direct entries of any kind. With one store in use, 1 means that nothing was moved
    // aside and no side file remains.
    int filesInDir() const {
        int n = 0;
        for ([[maybe_unused]] auto& e : fs::directory_iterator(dir.Path()))
            ++n;
        return n;
    }
    testsupport::ScratchDir dir;
    // Initialised from `dir`, so it must stay declared after it.
    fs::path file = dir / "prefs.sqlite3";
};

TEST_F(PrefsTest, ValuesSurviveAFlushAndReopen) {
    Prefs::Open(file);
    Prefs::SetString("s", "text with 'quotes'");
    Prefs::SetInt("i", -42);
    Prefs::SetFloat("f", 0.1f);
    Prefs::SetString("gone", "x");
    ASSERT_TRUE(Prefs::Flush());
    // Deleting after a flush means the next flush has to remove a stored row, not just drop a
    // pending value.
    Prefs::DeleteKey("gone");
    ASSERT_TRUE(Prefs::Flush());
    Prefs::SetString("unflushed", "lost");
    // Close does not write pending changes; only Flush does, as the last check below confirms.
    Prefs::Close();

    Prefs::Open(file);
    EXPECT_EQ(Prefs::GetString("s"), "text with 'quotes'");
    EXPECT_EQ(Prefs::GetInt("i"), -42);
    // Compared exactly: the stored form must give back the same float, not a near one.
    EXPECT_EQ(Prefs::GetFloat("f"), 0.1f);
    EXPECT_FALSE(Prefs::HasKey("gone"));
    EXPECT_FALSE(Prefs::HasKey("unflushed"));
}

TEST_F(PrefsTest, GettersFallBackOnMissingKeysAndOtherTypes) {
    Prefs::Open(file);
    Prefs::SetString("text", "5");
    // Text that looks like a number is not converted, so the fallback 7 comes back instead of 5.
    EXPECT_EQ(Prefs::GetInt("text", 7), 7);
    EXPECT_EQ(Prefs::GetFloat("missing", 0.5f), 0.5f);
    EXPECT_EQ(Prefs::GetString("missing", "d"), "d");
}

TEST_F(PrefsTest, FileIsOwnerOnly) {
    Prefs::Open(file);
    Prefs::SetString("AuthKey", "k");
    ASSERT_TRUE(Prefs::Flush());
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The mask drops the file type bits from st_mode and leaves the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0600);
}

TEST_F(PrefsTest, CorruptFileIsMovedAsideNotDeleted) {
    {
        std::ofstream out(file, std::ios::binary);
        out << "this is not a database, but the user's data all the same";
    }
    // The capture must exist before Open, which is where the damage is found and logged.
    platform::LogCapture log;
    Prefs::Open(file);
    EXPECT_TRUE(log.Contains("moved it to"));
    EXPECT_FALSE(Prefs::HasKey("anything"));
    Prefs::SetString("fresh", "1");
    EXPECT_TRUE(Prefs::Flush());

    // A new store now sits beside the old file, so the name marks the copy; its bytes must be just
    // what the user had.
    int aside = 0;
    for (auto& e : fs::directory_iterator(dir.Path()))
        if (e.path().filename().string().find(".corrupt-") != std::string::npos) {
            ++aside;
            std::ifstream in(e.path());
            std::string text((std::istreambuf_iterator<char>(in)), {});
            EXPECT_EQ(text, "this is not a database, but the user's data all the same");
        }
    EXPECT_EQ(aside, 1);
}

TEST_F(PrefsTest, FailedFlushKeepsChangesPending) {
    Prefs::Open(file);
    Prefs::SetString("a", "1");
    ASSERT_TRUE(Prefs::Flush());

    // Another process holding the file's write lock makes the flush fail.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
    // EXCLUSIVE takes the lock at once, where a plain BEGIN would wait for the first access. A
    // second connection in this process conflicts just as one in another process would.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    Prefs::SetString("b", "2");
    platform::LogCapture log;
    EXPECT_FALSE(Prefs::Flush());
    EXPECT_TRUE(log.Contains("could not save preferences"));
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);

    EXPECT_TRUE(Prefs::Flush());  // the pending change goes out once the file is free
    Prefs::Close();
    // Reopening makes the checks read the file rather than values still in memory.
    Prefs::Open(file);
    EXPECT_EQ(Prefs::GetString("a"), "1");
    EXPECT_EQ(Prefs::GetString("b"), "2");
}

// A short wait keeps the locked cases quick; the player uses a longer one.
class PrefsLockTest : public PrefsTest {
protected:
    void SetUp() override {
        PrefsTest::SetUp();
        Prefs::SetBusyTimeout(std::chrono::milliseconds(50));
    }
    void TearDown() override {
        // The timeout is not tied to an open store, so without this it would carry over into later
        // tests.
        Prefs::SetBusyTimeout(Prefs::kDefaultBusyTimeout);
        PrefsTest::TearDown();
    }
};

TEST_F(PrefsLockTest, ALockedFileIsKeptAndReadOnceFree) {
    Prefs::Open(file);
    Prefs::SetString("mainVolume", "0.3");
    ASSERT_TRUE(Prefs::Flush());
    Prefs::Close();

    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    platform::LogCapture log;
    // A busy file must not be mistaken for a corrupt one: Open logs the lock and leaves the file
    // where it is.
    Prefs::Open(file);
    EXPECT_TRUE(log.Contains("locked")) << log.Text();
    EXPECT_FALSE(log.Contains("moved it to")) << log.Text();
    EXPECT_EQ(filesInDir(), 1);
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);

    // No second Open is needed: once the lock is gone, the stored value shows through the store
    // opened while it was held.
    EXPECT_EQ(Prefs::GetString("mainVolume"), "0.3");
    Prefs::SetString("guiZoomLevel", "2");
    EXPECT_TRUE(Prefs::Flush());
    Prefs::Close();
    Prefs::Open(file);
    // Both keys must be there, so the flush after a locked open added to the stored values instead
    // of replacing them.
    EXPECT_EQ(Prefs::GetString("mainVolume"), "0.3");
    EXPECT_EQ(Prefs::GetString("guiZoomLevel"), "2");
}

TEST_F(PrefsLockTest, FailedFlushesAreLoggedOnceAndRetried) {
    Prefs::Open(file);
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    platform::LogCapture log;
    // Five failures in a row must give one message, or a caller that flushes regularly would flood
    // the log while the file stays locked.
    for (int i = 0; i < 5; ++i) {
        Prefs::SetInt("n", i);
        EXPECT_FALSE(Prefs::Flush());
    }
    std::string text = log.Text();
    size_t first = text.find("could not save preferences");
    ASSERT_NE(first, std::string::npos) << text;
    // Searching from first + 1 looks for a second occurrence.
    EXPECT_EQ(text.find("could not save preferences", first + 1), std::string::npos) << text;
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);

    EXPECT_TRUE(Prefs::Flush());
    // Recovery is logged too, which closes the episode the single failure message opened.
    EXPECT_TRUE(log.Contains("saved preferences again")) << log.Text();
    Prefs::Close();
    Prefs::Open(file);
    // The pending value is the latest one set, so the last round's 4 is what gets saved.
    EXPECT_EQ(Prefs::GetInt("n"), 4);
}

namespace {
// Runs `body` in a child process; returns its exit status (0 = passed).
template <class F> pid_t spawn(F body) {
    pid_t pid = ::fork();
    if (pid == 0) {
        // Stays 1 if `body` throws. The child leaves through _exit, so it neither returns into the
        // test runner nor runs exit handlers and static destructors copied from the parent.
        int rc = 1;
        try {
            rc = body();
        } catch (...) {
        }
        ::_exit(rc);
    }
    return pid;
}

int waitExit(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A death by signal becomes 128 plus its number, for example 139 for signal 11, which keeps it
    // apart from the small codes the bodies return.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// One byte through a pipe: how the two processes take turns without sleeping.
struct Signal {
    // fd[0] is the reading end and fd[1] the writing end. Build a Signal before the fork, so that
    // both processes inherit the same pipe.
    int fd[2] = {-1, -1};
    Signal() { EXPECT_EQ(::pipe(fd), 0); }
    ~Signal() {
        ::close(fd[0]);
        ::close(fd[1]);
    }
    void post() { EXPECT_EQ(::write(fd[1], "x", 1), 1); }
    // Blocks until a byte arrives. The pipe holds a byte posted early, so it does not matter which
    // side gets there first.
    bool wait() {
        char c;
        return ::read(fd[0], &c, 1) == 1;
    }
};
}  // namespace

// Permission cases run in a child process without root's right to ignore
// file modes: `setup` runs as this user, `body` as an unprivileged one.
TEST_F(PrefsTest, FilesItMayNotWriteAreReportedAndLeftAlone) {
    struct Row {
        const char* name;
        std::function<fs::path()> setup;  // returns the store to open
        std::function<int()> check;       // after Open, with the log; 0 = as expected
    };
    // Set in the child, after the fork. The check lambdas capture this variable by reference, so
    // they see the capture made there; in the parent it stays null.
    platform::LogCapture* log = nullptr;
    const Row rows[] = {
        {"folder without write access",
         [&] {
             fs::path locked = dir / "locked";
             fs::create_directories(locked);
             // Nobody gets the write bit, so no database can be created in this folder.
             fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec |
                                         fs::perms::group_read | fs::perms::group_exec |
                                         fs::perms::others_read | fs::perms::others_exec);
             return locked / "prefs.sqlite3";
         },
         [&] {
             // A failed EXPECT in the child would not reach the parent's results, so each broken
             // expectation has its own exit code.
             if (log->Contains("moved it to")) return 2;
             if (!log->Contains("could not open") || !log->Contains("will not be saved")) return 3;
             return fs::is_empty(dir / "locked") ? 0 : 4;
         }},
        {"read-only file",
         [&] {
             Prefs::Open(file);
             Prefs::SetString("Username", "ann");
             EXPECT_TRUE(Prefs::Flush());
             Prefs::Close();
             fs::permissions(file, fs::perms::owner_read | fs::perms::group_read |
                                       fs::perms::others_read);
             // The child may run as another user, who needs read and execute rights here to reach
             // the file.
             fs::permissions(dir.Path(), fs::perms::owner_all | fs::perms::group_read |
                                             fs::perms::group_exec | fs::perms::others_read |
                                             fs::perms::others_exec);
             return file;
         },
         [&] {
             if (Prefs::GetString("Username") != "ann") return 2;
             if (!log->Contains("read-only") || log->Contains("moved it to")) return 3;
             // The store still opens for reading, and the change is accepted in memory; it is the
             // flush that must fail and say so.
             Prefs::SetString("Username", "bob");
             if (Prefs::Flush()) return 4;
             return log->Contains("could not save preferences") ? 0 : 5;
         }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        fs::path store = r.setup();
        pid_t child = spawn([&] {
            // The group goes first, because after setuid the process would no longer have the
            // right to change it. Without root this step is skipped, as file modes apply already.
            if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 10;
            platform::LogCapture capture;
            log = &capture;
            Prefs::Open(store);
            return r.check();
        });
        EXPECT_EQ(waitExit(child), 0);
        // Gives the owner full access again, then clears up after either row; removing a path that
        // does not exist is not an error.
        fs::permissions(dir.Path(), fs::perms::owner_all);
        fs::remove_all(dir / "locked");
        fs::remove(file);
    }
    EXPECT_EQ(filesInDir(), 0);
}

// Two player processes on one store: the child opens, changes and flushes
// while the parent keeps the store open and flushes its own changes.
TEST_F(PrefsTest, TwoProcessesShareTheStore) {
    Prefs::Open(file);
    Prefs::SetString("seed", "kept");
    ASSERT_TRUE(Prefs::Flush());
    Prefs::Close();

    struct Row {
        const char* name;
        int rounds;
    };
    const Row rows[] = {{"one round", 1}, {"twenty rounds", 20}};
    // Each side flushes in a tight loop, so the other finds the file locked
    // at nearly every retry until the loop ends; on a loaded machine, where a
    // flush's disk syncs can take a second, that is longer than the frame
    // loop's wait. Here both wait as long as it takes.
    Prefs::SetBusyTimeout(std::chrono::minutes(2));
    // A guard object restores the timeout even if a failed assertion or an exception ends the test
    // early.
    struct Restore {
        ~Restore() { Prefs::SetBusyTimeout(Prefs::kDefaultBusyTimeout); }
    } restore;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // The child opens and flushes the store `rounds` times while the parent
        // keeps it open and flushes in between (the parent opens after the fork:
        // a connection must not cross one).
        pid_t child = spawn([&] {
            for (int i = 0; i < r.rounds; ++i) {
                Prefs::Open(file);
                // Checked on every round, so a moment when the store looked empty or replaced
                // would show as code 2.
                if (Prefs::GetString("seed") != "kept") return 2;
                Prefs::SetInt("child", i);
                if (!Prefs::Flush()) return 3;
                Prefs::Close();
            }
            return 0;
        });
        Prefs::Open(file);
        // Five flushes for each of the child's rounds make the two overlap at many points.
        for (int i = 0; i < r.rounds * 5; ++i) {
            Prefs::SetInt("parent", i);
            EXPECT_TRUE(Prefs::Flush());
        }
        EXPECT_EQ(waitExit(child), 0);
        Prefs::Close();
        Prefs::Open(file);
        EXPECT_EQ(Prefs::GetString("seed"), "kept");
        // With 20 rounds the child ends at 19 and the parent at 99. Both survive only if a flush
        // leaves keys changed by the other process alone.
        EXPECT_EQ(Prefs::GetInt("child"), r.rounds - 1);
        EXPECT_EQ(Prefs::GetInt("parent"), r.rounds * 5 - 1);
        Prefs::Close();
        EXPECT_EQ(filesInDir(), 1) << "a file was moved aside";
    }
}

TEST_F(PrefsLockTest, AnotherProcessHoldingTheLockDuringOpen) {
    Prefs::Open(file);
    Prefs::SetString("oneshotVolume", "0.7");
    ASSERT_TRUE(Prefs::Flush());
    Prefs::Close();

    // The order is: the child takes the lock and posts `locked`, the parent opens the store and
    // posts `opened`, then the child lets go and posts `released`. This ensures that Open runs
    // while the lock is held.
    Signal locked, opened, released;
    pid_t child = spawn([&] {
        sqlite3* db = nullptr;
        // The child uses SQLite directly, since it needs to hold a lock for as long as it likes.
        if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) return 2;
        if (sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) != SQLITE_OK) return 3;
        locked.post();
        opened.wait();
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        released.post();
        return 0;
    });
    ASSERT_TRUE(locked.wait());
    Prefs::Open(file);
    EXPECT_EQ(filesInDir(), 1);
    opened.post();
    ASSERT_TRUE(released.wait());
    EXPECT_EQ(waitExit(child), 0);
    // Read only after `released`, so the value must come from the file now that it is free,
    // through the store opened under the lock.
    EXPECT_EQ(Prefs::GetString("oneshotVolume"), "0.7");
}
