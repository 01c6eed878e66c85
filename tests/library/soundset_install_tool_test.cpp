// "quorvane soundset install" run as a user would, against the test service:
// what it installs and how it reports failures, updates, and a program
// killed at random moments of download, verification and installation.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "library/soundset_manifest.h"
#include "platform/crypto.h"
#include "tests/library/download_fixture.h"

extern char** environ;

namespace librarytest {
namespace {

const fs::path kProgram = fs::path(QUORVANE_BINARY_DIR) / "app/quorvane";

class InstallToolTest : public ::testing::Test {
protected:
    // A soundset of a document and `count` seeded files of `size` bytes.
    // `extra` goes into the document (a version, a date).
    fs::path MakeSource(const std::string& slug, int count, std::size_t size,
                        std::uint32_t seed = 1, const std::string& extra = "") {
        fs::path dir = scratch / "source" / slug;
        WriteBytes(dir / "chapter.xml", "<?xml version=\"1.0\"?>\n<Chapter><Title>" + slug +
                                            "</Title><Slug>" + slug + "</Slug>" + extra +
                                            "</Chapter>\n");
        for (int i = 0; i < count; ++i)
            WriteBytes(dir / "a" / std::string("f").append(std::to_string(i)).append(".bin"),
                       Bytes(size, seed * 131 + std::uint32_t(i)));
        return dir;
    }

    // The manifest is computed from the same folder that is served, so sizes and hashes agree.
    // Publishing another folder under the same slug is how a test makes an update.
    void Publish(const std::string& slug, const fs::path& dir) {
        service.ServeSoundset(slug, dir);
        std::string error;
        service.ServeManifest(slug,
                              SoundsetManifest::ForFolder(dir, service.FilesUrl(slug), error));
        ASSERT_EQ(error, "");
    }

    // The catalogue listing `slugs`, each with its manifest on the service.
    void ServeCatalogue(const std::vector<std::string>& slugs,
                        const std::string& downloadSize = "1000") {
        std::string xml = "<?xml version=\"1.0\"?>\n<Response><Chapters>";
        for (auto& s : slugs)
            xml += "<ChapterOptions><Title>Title " + s + "</Title><Slug>" + s +
                   "</Slug><DownloadURL>" + service.FilesUrl(s) + "</DownloadURL><ManifestURL>" +
                   service.ManifestUrl(s) + "</ManifestURL><DownloadSize>" + downloadSize +
                   "</DownloadSize>"
                   "<DownloadUpdated>2026-01-01T00:00:00Z</DownloadUpdated></ChapterOptions>";
        xml += "</Chapters><Campaigns/><LatestVersion>0.0.1</LatestVersion>"
               "<MinimumVersion>0.0.1</MinimumVersion></Response>\n";
        service.SetCatalogue("", xml);
    }

    // Installs `slug`, version 1.2, whose document's date is the catalogue's.
    void InstallCurrent(const std::string& slug) {
        fs::path source = MakeSource(slug, 3, 4000, 3,
                                     "<DownloadUpdated>2026-01-01T00:00:00Z</DownloadUpdated>"
                                     "<Version>1.2</Version>");
        Publish(slug, source);
        ServeCatalogue({slug});
        ASSERT_EQ(Run({slug}), 0) << output;
    }

    pid_t Spawn(std::vector<std::string> args, const fs::path& log) {
        args.insert(args.begin(), {kProgram.string(), "soundset", "install"});
        // The log lines on standard error are what the tests watch.
        args.insert(args.end(), {"--data-dir", data.string(), "--verbose"});
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (!std::string(*e).starts_with("QUORVANE_")) env.push_back(*e);
        for (auto& [k, v] : service.Environment())
            env.push_back(k + "=" + v);
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_addopen(&actions, 1, (log.string() + ".out").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = 0;
        EXPECT_EQ(posix_spawn(&pid, kProgram.c_str(), &actions, nullptr, argv.data(), envp.data()),
                  0);
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }

    static int Wait(pid_t pid) {
        int status = 0;
        waitpid(pid, &status, 0);
        // Follows the shell's convention for signals: SIGKILL is 9, giving 137.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    int Run(std::vector<std::string> args) {
        int rc = Wait(Spawn(std::move(args), scratch / "log"));
        output = ReadBytes(scratch / "log");
        return rc;
    }

    // Installed soundset folders (those the player would show as playable):
    // each holding chapter.xml, by the document's text.
    std::map<std::string, fs::path> Installed() const {
        std::map<std::string, fs::path> out;
        // With the error code, a data folder that does not exist yet gives an empty map instead of
        // an exception.
        std::error_code ec;
        for (auto& e : fs::directory_iterator(data / "Chapters", ec))
            if (fs::exists(e.path() / "chapter.xml")) out[ReadBytes(e.path() / "chapter.xml")] = e;
        return out;
    }

    // "" when every file the installed folder's manifest lists is there,
    // whole and valid; otherwise what is wrong.
    static std::string Check(const fs::path& folder) {
        std::string error;
        auto m = SoundsetManifest::Read(ReadBytes(folder / "manifest.xml"), error);
        if (!m) return folder.string() + ": no readable manifest: " + error;
        for (auto& f : m->Files) {
            std::string bytes = ReadBytes(folder / f->Filename);
            if (std::int64_t(bytes.size()) != f->Filesize || platform::Md5Hex(bytes) != f->Hash)
                return folder.string() + ": " + f->Filename + " is missing or wrong";
        }
        return "";
    }

    testsupport::TestService service;
    testsupport::ScratchDir scratch;
    fs::path data = scratch / "data";
    std::string output;
};

TEST_F(InstallToolTest, InstallsWhatItCanAndNamesWhatFailed) {
    fs::path good = MakeSource("good", 3, 5000);
    fs::path bad = MakeSource("bad", 3, 5000, 2);
    Publish("good", good);
    Publish("bad", bad);
    // The manifest still describes the whole file; the service sends a web page in its place.
    service.InjectFault("bad", "a/f1.bin", testsupport::TestService::Fault::HtmlPage);
    ServeCatalogue({"good", "bad"});
    // One failure must not stop the rest: exit code 1 reports it although good was installed.
    EXPECT_EQ(Run({"good", "bad", "missing"}), 1) << output;
    EXPECT_NE(output.find("bad failed: Download failed!"), std::string::npos) << output;
    EXPECT_NE(output.find("missing failed: not in the catalogue"), std::string::npos) << output;
    EXPECT_EQ(output.find("good failed"), std::string::npos) << output;
    auto installed = Installed();
    ASSERT_EQ(installed.size(), 1u);
    EXPECT_EQ(installed.begin()->first, ReadBytes(good / "chapter.xml"));
    EXPECT_EQ(Check(installed.begin()->second), "");
    std::string bar = ReadBytes(scratch / "log.out");
    EXPECT_NE(bar.find("installed"), std::string::npos) << bar;

    // Wrong usage, no soundset or an unknown option, has its own exit code, 2.
    EXPECT_EQ(Run({}), 2);
    EXPECT_EQ(Run({"--bogus"}), 2);
}

TEST_F(InstallToolTest, AllUpdatesReinstallsSoundsetsWhoseContentChanged) {
    fs::path v1 = MakeSource("upd", 2, 3000, 1);
    Publish("upd", v1);
    ServeCatalogue({"upd"});
    ASSERT_EQ(Run({"upd"}), 0) << output;
    // The document carries no DownloadUpdated, so the catalogue's date is newer.
    fs::path v2 = MakeSource("upd-v2", 2, 3000, 7);
    // The new document names upd-v2 but is served under upd, so the catalogue needs no change.
    // File a/f0.bin goes from content seed 131 to 917.
    Publish("upd", v2);
    EXPECT_EQ(Run({"--all-updates"}), 0) << output;
    auto installed = Installed();
    // Still one folder: the update took the place of the old installation.
    ASSERT_EQ(installed.size(), 1u);
    EXPECT_EQ(ReadBytes(installed.begin()->second / "a/f0.bin"), ReadBytes(v2 / "a/f0.bin"));
}

// A soundset over 2 GiB is in the catalogue like any other (its size is
// only the catalogue's word here), and one that cannot be read fails at once.
TEST_F(InstallToolTest, ACatalogueWithASizeOver2GiBInstallsAndAnUnreadableOneFails) {
    fs::path source = MakeSource("huge", 2, 1000);
    Publish("huge", source);
    ServeCatalogue({"huge"}, "3000000000");
    EXPECT_EQ(Run({"huge"}), 0) << output;
    EXPECT_EQ(Installed().size(), 1u);

    service.SetCatalogue("", "<html>Bad gateway</html>");
    EXPECT_EQ(Run({"huge"}), 1) << output;
    EXPECT_NE(output.find("huge failed: the catalogue could not be loaded"), std::string::npos)
        << output;
}

// A soundset installed and current (its document's date is the catalogue's)
// is left as it is; --reinstall fetches it again.
TEST_F(InstallToolTest, AnInstalledCurrentSoundsetIsNotFetchedAgainUnlessReinstalled) {
    ASSERT_NO_FATAL_FAILURE(InstallCurrent("cur"));
    const std::string manifest = "/manifests/cur.xml", file = service.FilePath("cur", "a/f0.bin");
    ASSERT_EQ(service.Http().Hits(file), 1);
    int manifestHits = service.Http().Hits(manifest);

    ASSERT_EQ(Run({"cur"}), 0) << output;
    std::string said = ReadBytes(scratch / "log.out");
    EXPECT_NE(said.find("cur is installed and up to date (version 1.2)"), std::string::npos)
        << said;
    EXPECT_EQ(service.Http().Hits(file), 1);
    EXPECT_EQ(service.Http().Hits(manifest), manifestHits);

    ASSERT_EQ(Run({"--reinstall", "cur"}), 0) << output;
    EXPECT_EQ(service.Http().Hits(manifest), manifestHits + 1);
    auto installed = Installed();
    ASSERT_EQ(installed.size(), 1u);
    EXPECT_EQ(Check(installed.begin()->second), "");
}

// With the service gone, the cached catalogue cannot tell whether an
// installed soundset is current: the tool says so and fails, and fetches
// nothing.
TEST_F(InstallToolTest, WithoutTheServiceAnInstalledSoundsetIsNotCalledUpToDate) {
    ASSERT_NO_FATAL_FAILURE(InstallCurrent("cur"));
    service.Http().Stop();
    const struct {
        std::vector<std::string> args;
        const char* out;  // "": nothing
        const char* err;
    } rows[] = {
        {{"cur"},
         "cur is installed (version 1.2)\n",
         "quorvane soundset install: cur is installed, but could not check for an update: the "
         "service could not be reached ("},
        {{"--all-updates"},
         "",
         "quorvane soundset install: could not check for updates: the service could not be "
         "reached ("},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.err);
        EXPECT_EQ(Run(r.args), 1) << output;
        EXPECT_NE(output.find(r.err), std::string::npos) << output;
        EXPECT_EQ(ReadBytes(scratch / "log.out"), r.out);
    }
    auto installed = Installed();
    ASSERT_EQ(installed.size(), 1u);
    EXPECT_EQ(Check(installed.begin()->second), "");
}

TEST_F(InstallToolTest, KilledAtRandomMomentsNeverLeavesABadInstallationAndResumes) {
    fs::path source = MakeSource("kill", 24, 150'000);
    Publish("kill", source);
    ServeCatalogue({"kill"});
    // Moments to die at: the k-th line of one kind in the program's log.
    const std::vector<std::pair<std::string, int>> moments = {
        {"hash is ok!", 25},
        {"SoundsetManifest::Verify: checking", 25},
        {"CompleteInstallation: soundset is valid, moving", 1},
        {"CompleteInstallation Callback", 1},
        {"Commencing download of", 1},
    };
    std::mt19937 rng(20261224);
    int resumed = 0, killed = 0;
    // A run may end before its moment comes (a resumed download has less to
    // fetch): rounds go on until ten runs have been killed.
    for (int round = 0; round < 40 && killed < 10; ++round) {
        const auto& moment = moments[rng() % moments.size()];
        const std::string& marker = moment.first;
        const int most = moment.second;
        int k = 1 + int(rng() % unsigned(most));
        SCOPED_TRACE("round " + std::to_string(round) + ": after line " + std::to_string(k) +
                     " of \"" + marker + "\"");
        fs::path log = scratch / ("kill" + std::to_string(round) + ".log");
        pid_t pid = Spawn({"kill"}, log);
        bool exited = false;
        auto count = [&] {
            std::string text = ReadBytes(log);
            int n = 0;
            for (size_t at = text.find(marker); at != std::string::npos;
                 at = text.find(marker, at + 1))
                ++n;
            return n;
        };
        testsupport::PollUntil(
            [&] {
                int status = 0;
                if (waitpid(pid, &status, WNOHANG) == pid) exited = true;
                return exited || count() >= k;
            },
            120);
        if (!exited) {
            ++killed;
            kill(pid, SIGKILL);
            Wait(pid);
        }
        std::string text = ReadBytes(log);
        if (text.find("Existing manifest file found") != std::string::npos) ++resumed;
        for (auto& [doc, folder] : Installed())
            EXPECT_EQ(Check(folder), "") << text;
    }
    EXPECT_GE(killed, 10);
    EXPECT_GT(resumed, 0);
    ASSERT_EQ(Run({"kill"}), 0) << output;
    auto installed = Installed();
    ASSERT_EQ(installed.size(), 1u);
    EXPECT_EQ(Check(installed.begin()->second), "");
}

}  // namespace
}  // namespace librarytest
