// The watched link folder on a real folder with inotify.

#include "remote/uri_file_watcher.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <string>
#include <vector>

#include "platform/concurrent_queue.h"
#include "platform/files.h"
#include "platform/log.h"
#include "tests/support/pump.h"
#include "tests/support/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

// Binary mode keeps CRLF and other bytes as given. The stream closes on return, so the file is
// complete by then, and that close is what a watcher can take as "finished".
void writeFile(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

class LinkFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(folder);
        watcher.watchPath = folder.string();
    }
    URIFileWatcher::uriCallback Receiver() {
        return [this](const std::string& link) { links.Push(link); };
    }
    std::vector<std::string> Drain() {
        std::vector<std::string> out;
        while (auto link = links.TryPop())
            out.push_back(*link);
        return out;
    }
    // Links until `count` have arrived (or the wait gives up).
    // The links that arrive until there are `count`, or until `timeoutSecs`
    // have passed.
    std::vector<std::string> WaitFor(size_t count, double timeoutSecs = 30) {
        std::vector<std::string> out;
        testsupport::PollUntil(
            [&] {
                while (auto link = links.TryPop())
                    out.push_back(*link);
                return out.size() >= count;
            },
            timeoutSecs);
        return out;
    }
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        for (auto& e : fs::directory_iterator(folder))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // The order matters: folder is built from scratch, and the watcher, declared last, is
    // destroyed first, before the queue its callback pushes to and the directory it watches.
    testsupport::ScratchDir scratch;
    fs::path folder = scratch / "URI";
    platform::ConcurrentQueue<std::string> links;
    URIFileWatcher watcher;
};

// Blanks and line breaks are cut from both ends, not from the middle, and a leading slash is
// added; a file with nothing left still gives "/". The last case is 4086 blanks plus the 10 bytes
// of "stop-all/\n", 4096 in all, which is the largest size still read.
TEST_F(LinkFolderTest, FileTextBecomesAPathFormLinkAndTheFileGoes) {
    struct Case {
        const char* name;
        std::string text;
        std::string link;
    };
    const Case cases[] = {
        {"bare", "stop-all/", "/stop-all/"},
        {"blanks and a line break", "  stop-all/ \n", "/stop-all/"},
        {"tabs and CRLF", "\t\tmoods/c3dhbXA6OkZvZw/play/\r\n", "/moods/c3dhbXA6OkZvZw/play/"},
        {"inner blanks kept", "moods/a b/play/\n", "/moods/a b/play/"},
        {"empty", "", "/"},
        {"blank only", " \n\n", "/"},
        {"exactly 4096 bytes", std::string(4086, ' ') + "stop-all/\n", "/stop-all/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same name is used for each case, which also shows that the file taken before does
        // not stand in the way.
        writeFile(folder / "link.txt", c.text);
        watcher.ProcessExisting(Receiver());
        EXPECT_EQ(Drain(), std::vector<std::string>{c.link});
        EXPECT_TRUE(Entries().empty());
    }
}

// Symbolic links, the pipe and the oversized file yield no link but are still removed, so they are
// not met again at the next listing. Removing a symbolic link must leave its target alone. The
// directory and its contents stay.
TEST_F(LinkFolderTest, WhatIsNotASmallRegularFileIsNeverRead) {
    platform::LogCapture log;
    fs::path outside = scratch / "secret.txt";
    writeFile(outside, "stop-all/");
    fs::create_symlink(outside, folder / "link-to-secret");
    fs::create_symlink(scratch / "missing", folder / "dangling");
    fs::create_directory(folder / "sub");
    writeFile(folder / "sub" / "inner.txt", "stop-all/");
    ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);  // opening it would block
    // 4097 blanks plus 9 characters make 4106 bytes. Trimming would leave a valid link, so its
    // absence shows that the size is judged before the text.
    writeFile(folder / "big.txt", std::string(4097, ' ') + "stop-all/");

    watcher.ProcessExisting(Receiver());

    EXPECT_TRUE(Drain().empty());
    EXPECT_EQ(Entries(), std::vector<std::string>{"sub"});  // the folder is left alone
    EXPECT_TRUE(fs::exists(folder / "sub" / "inner.txt"));
    EXPECT_EQ(platform::ReadFileText(outside), "stop-all/");  // the target is untouched
    EXPECT_TRUE(log.Contains("The file could not be read:")) << log.Text();
    EXPECT_TRUE(log.Contains("unread: not a regular file")) << log.Text();
}

// The ages in minutes are b 3, c 2, a 1, so the expected order is b, c, a. It differs from both
// the order of writing (b, a, c) and the alphabet, and neither can pass by accident.
TEST_F(LinkFolderTest, FilesLeftBeforeTheStartAreCarriedOutOldestFirst) {
    auto now = fs::file_time_type::clock::now();
    const std::pair<const char*, int> files[] = {{"b", 3}, {"a", 1}, {"c", 2}};
    for (auto& [name, age] : files) {
        writeFile(folder / name, std::string("moods/") + name + "/play/");
        // Set after the write, because writing would stamp the current time over it.
        fs::last_write_time(folder / name, now - std::chrono::minutes(age));
    }
    watcher.ProcessExisting(Receiver());
    EXPECT_EQ(Drain(),
              (std::vector<std::string>{"/moods/b/play/", "/moods/c/play/", "/moods/a/play/"}));
}

// A file the filter passes over is neither reported nor deleted. In the table, "*.*" also takes
// names without a dot, such as "a"; "?" stands for exactly one character; and the pattern must
// cover the whole name, so "x.link.txt" fails "*.link".
TEST_F(LinkFolderTest, TheFilterChoosesTheNames) {
    watcher.fileFilter = "*.link";
    writeFile(folder / "one.link", "stop-all/");
    writeFile(folder / "notes.txt", "stop-all/");
    watcher.ProcessExisting(Receiver());
    EXPECT_EQ(Drain(), std::vector<std::string>{"/stop-all/"});
    EXPECT_EQ(Entries(), std::vector<std::string>{"notes.txt"});

    const std::tuple<const char*, const char*, bool> cases[] = {
        {"a", "*.*", true},         {".hidden", "*.*", true},
        {"x.link", "*.link", true}, {"x.link.txt", "*.link", false},
        {"ab.txt", "a?.txt", true}, {"abc.txt", "a?.txt", false},
        {"deck-1", "deck-*", true}, {"dec", "deck-*", false},
        {"aXbXc", "a*b*c", true},
    };
    for (auto& [name, filter, match] : cases) {
        SCOPED_TRACE(std::string(name) + " ~ " + filter);
        EXPECT_EQ(URIFileWatcher::MatchesFilter(name, filter), match);
    }
}

// A file can arrive in two ways: by being closed after writing in the folder, or by a rename into
// it. The rename brings no write or close inside the folder, so the watcher has to react to both.
TEST_F(LinkFolderTest, FinishedFilesArriveWhileWatching) {
    watcher.StartWatching(Receiver());
    ASSERT_TRUE(watcher.Watching());

    // Written and closed in the folder.
    writeFile(folder / "written", "stop-all/\n");
    EXPECT_EQ(WaitFor(1), std::vector<std::string>{"/stop-all/"});
    // Written elsewhere and moved in.
    writeFile(scratch / "elsewhere", "moods/x/play/");
    fs::rename(scratch / "elsewhere", folder / "moved");
    EXPECT_EQ(WaitFor(1), std::vector<std::string>{"/moods/x/play/"});
    // A file in a sub-folder is not a link; the file after it shows it was passed over.
    fs::create_directory(folder / "sub");
    writeFile(folder / "sub" / "inner", "stop-all/");
    writeFile(folder / "marker", "moods/marker/stop/");
    EXPECT_EQ(WaitFor(1), std::vector<std::string>{"/moods/marker/stop/"});
    EXPECT_TRUE(fs::exists(folder / "sub" / "inner"));
    EXPECT_EQ(Entries(), std::vector<std::string>{"sub"});
}

// Both watchers see each file, but just one may deliver it. The names and links are numbered so
// that a lost or doubled one can be told apart.
TEST_F(LinkFolderTest, AFloodOfFilesLosesNoLinkAndTakesNoneTwice) {
    // Two watchers on one folder (two players on one data folder) share the work.
    URIFileWatcher second;
    second.watchPath = folder.string();
    watcher.StartWatching(Receiver());
    second.StartWatching(Receiver());
    const int kFiles = 1000;
    std::set<std::string> sent;
    for (int i = 0; i < kFiles; ++i) {
        std::string number = std::to_string(i), link = "moods/flood-";
        link += number;
        link += "/play/";
        sent.insert("/" + link);
        writeFile(folder / number, link + "\n");
    }
    std::vector<std::string> got = WaitFor(kFiles);
    // The size and the set are compared together: WaitFor can stop at 1000 links, and if one of
    // them were a duplicate, the set would lack another. A duplicate arriving later would turn up
    // in the wait for the marker.
    EXPECT_EQ(got.size(), static_cast<size_t>(kFiles));
    EXPECT_EQ(std::set<std::string>(got.begin(), got.end()), sent);
    EXPECT_TRUE(testsupport::PollUntil([&] { return Entries().empty(); }));
    // Nothing more comes once the folder is empty: a last marker is the next link.
    writeFile(folder / "marker", "stop-all/");
    EXPECT_EQ(WaitFor(1), std::vector<std::string>{"/stop-all/"});
}

TEST_F(LinkFolderTest, MoreFilesThanTheSystemQueuesAreAllTaken) {
    // The watcher's thread is held in its first callback while the files
    // arrive, so the system's event queue overflows and the folder is listed again.
    size_t queueLimit = 16384;
    if (auto text = platform::ReadFileText("/proc/sys/fs/inotify/max_queued_events"))
        queueLimit = std::stoul(*text);
    const size_t kFiles = queueLimit + 4096;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    watcher.StartWatching([&, released](const std::string& link) {
        released.wait();
        links.Push(link);
    });
    platform::LogCapture log;
    for (size_t i = 0; i < kFiles; ++i)
        writeFile(folder / std::to_string(i), "moods/" + std::to_string(i) + "/play/");
    release.set_value();
    // Twenty thousand files take a few seconds, and far longer on a loaded
    // machine with sanitizers; the overflow is seen only after the queued
    // events before it.
    std::vector<std::string> got = WaitFor(kFiles, 300);
    EXPECT_TRUE(log.Contains("too many files at once")) << "the queue did not overflow";
    EXPECT_TRUE(testsupport::PollUntil([&] { return Entries().empty(); }));
    writeFile(folder / "marker", "stop-all/");  // after everything else
    for (auto& link : WaitFor(1))
        got.push_back(link);
    EXPECT_EQ(got.size(), kFiles + 1);
    EXPECT_EQ(std::set<std::string>(got.begin(), got.end()).size(), kFiles + 1);
}

// The file appears after one pass over the folder and before watching begins, so no change event
// will announce it. Drain does not wait, so StartWatching itself has to deliver what it finds
// before it returns.
TEST_F(LinkFolderTest, FilesDroppedBeforeTheWatchStartsAreNotMissed) {
    watcher.ProcessExisting(Receiver());
    writeFile(folder / "between", "stop-all/");
    watcher.StartWatching(Receiver());
    EXPECT_EQ(Drain(), std::vector<std::string>{"/stop-all/"});
}

// A folder that cannot be watched is not fatal: StartWatching returns, Watching stays false and
// the log says why.
TEST_F(LinkFolderTest, AMissingFolderIsLoggedAndNotWatched) {
    platform::LogCapture log;
    watcher.watchPath = (scratch / "absent").string();
    watcher.StartWatching(Receiver());
    EXPECT_FALSE(watcher.Watching());
    EXPECT_TRUE(log.Contains("could not watch")) << log.Text();
}

}  // namespace
