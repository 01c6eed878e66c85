// The manifest and its files: reading and refusing names, the resume rule,
// progress, and the transfer of every file through the request queue.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "library/download_folder.h"
#include "library/soundset_manifest.h"
#include "platform/crypto.h"
#include "platform/log.h"
#include "tests/library/download_fixture.h"

namespace librarytest {
namespace {

// The first entry is a fixed chapter.xml and only the second carries the name and size under test,
// so a refusal points at that second entry. The name goes in unescaped: one holding an ampersand
// or an angle bracket would break the XML instead of testing the name rule.
std::string manifestWith(const std::string& filename, int size = 3) {
    return "<?xml version=\"1.0\"?><SoundsetManifest><Files>"
           "<SoundsetFile><Url>http://x/c</Url><Hash>h</Hash><Filesize>1</Filesize>"
           "<Filename>chapter.xml</Filename></SoundsetFile>"
           "<SoundsetFile><Url>http://x/f</Url><Hash>h</Hash><Filesize>" +
           std::to_string(size) + "</Filesize><Filename>" + filename +
           "</Filename></SoundsetFile></Files></SoundsetManifest>";
}

// A null result alone could also come from a parse error, so each listed name must also give an
// error containing "refusing".
TEST(SoundsetManifestRead, RefusesNamesThatLeaveTheFolder) {
    // One byte more than the 255 that common file systems allow for a single path segment. It is
    // tested apart from the list, and only for the null result.
    const std::string longSegment(256, 'a');
    const char* hostile[] = {
        "../escape.ogg",
        "a/../../escape.ogg",
        "/etc/passwd",
        "/tmp/x.ogg",
        "a\\b.ogg",
        "..\\..\\escape.ogg",
        "a//b.ogg",
        "a/",
        "/",
        ".",
        "..",
        "a/./b.ogg",
        "a/..",
        "\x01name.ogg",
        "a/\x7f.ogg",
        "manifest.xml",
        ".quorvane/partial/0.part",
        "",
    };
    for (const char* name : hostile) {
        SCOPED_TRACE(name);
        // Declared inside the loop so that a message left by the previous name cannot satisfy the
        // check on this one.
        std::string error;
        EXPECT_EQ(SoundsetManifest::Read(manifestWith(name), error), nullptr);
        EXPECT_NE(error.find("refusing"), std::string::npos) << error;
    }
    std::string error;
    EXPECT_EQ(SoundsetManifest::Read(manifestWith(longSegment), error), nullptr);
    // XML cannot carry a NUL, but a name from anywhere else may.
    EXPECT_FALSE(library::IsSafeRelativePath(std::string("a\0b.ogg", 7)));

    // Dots are refused only where they make up a whole segment: "..a.ogg" and "a..b/c.ogg" pass
    // although ".." and "a/.." above do not. Spaces, bytes above 0x7f and a leading dot are
    // accepted too.
    for (const char* fine : {"a/b c.ogg", "..a.ogg", "a..b/c.ogg", "\xc3\xbc.ogg", ".hidden"}) {
        SCOPED_TRACE(fine);
        EXPECT_NE(SoundsetManifest::Read(manifestWith(fine), error), nullptr) << error;
    }
}

TEST(SoundsetManifestRead, RefusesManifestsThatCannotInstall) {
    // The size cases start from manifestWith, so their chapter.xml entry stays intact and the size
    // is what is wrong. In the last one the search for "<Filesize>0" skips the first entry, whose
    // size is 1, and the 11 characters replaced are that tag and its digit.
    struct Case {
        const char* name;
        std::string text;
    } cases[] = {
        {"negative size", manifestWith("a.ogg", -1)},
        {"no document",
         "<SoundsetManifest><Files><SoundsetFile><Filename>a.ogg</Filename></SoundsetFile>"
         "</Files></SoundsetManifest>"},
        {"not a manifest", "<Chapter/>"},
        {"not XML", "<SoundsetManifest><Files>"},
        {"size not a number",
         manifestWith("a.ogg", 0)
             .replace(manifestWith("a.ogg", 0).find("<Filesize>0"), 11, "<Filesize>x")},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_EQ(SoundsetManifest::Read(c.text, error), nullptr);
        // The wording is left open here; what counts is that a refused manifest comes with some
        // explanation.
        EXPECT_FALSE(error.empty());
    }
}

// Three entries with two distinct names: the second a/x.ogg (u3, 40 bytes) is dropped, so the
// total is 10 + 20 = 30 and not 70. Files keeps the manifest's order, which puts a/x.ogg at index
// 1 behind chapter.xml.
TEST(SoundsetManifestInit, KeepsTheFirstOfEachFilenameAndCountsItOnce) {
    std::string error;
    auto m = SoundsetManifest::Read(
        "<SoundsetManifest><Files>"
        "<SoundsetFile><Url>u1</Url><Filesize>10</Filesize><Filename>chapter.xml</Filename>"
        "</SoundsetFile>"
        "<SoundsetFile><Url>u2</Url><Filesize>20</Filesize><Filename>a/x.ogg</Filename>"
        "</SoundsetFile>"
        "<SoundsetFile><Url>u3</Url><Filesize>40</Filesize><Filename>a/x.ogg</Filename>"
        "</SoundsetFile></Files></SoundsetManifest>",
        error);
    ASSERT_NE(m, nullptr) << error;
    m->Init(std::make_shared<DownloadEntry>());
    // An assertion that stops the test, because the next line indexes Files[1].
    ASSERT_EQ(m->Files.size(), 2u);
    EXPECT_EQ(m->Files[1]->Url, "u2");
    EXPECT_EQ(m->GetTotalSize(), 30);
}

// Prepare must run before Check, since Check hands over the text that Prepare stored. The two
// counters add up over the whole test and are not reset by a further Prepare.
class ManifestDownloadTest : public DownloadFixture {
protected:
    // The manifest of a served soundset, initialised for the slug's download folder.
    std::shared_ptr<SoundsetManifest> Prepare(const std::string& slug, const fs::path& source) {
        service.ServeSoundset(slug, source);
        std::string error;
        // The text is kept exactly as generated: it is both what Read parses here and what
        // CheckExisting later compares with the manifest.xml on disk.
        text = SoundsetManifest::ForFolder(source, service.FilesUrl(slug), error);
        EXPECT_EQ(error, "");
        auto m = SoundsetManifest::Read(text, error);
        EXPECT_NE(m, nullptr) << error;
        auto entry = std::make_shared<DownloadEntry>();
        entry->Slug = slug;
        entry->Title = "Title " + slug;
        // The folder depends only on the slug, so two Prepare calls with the same slug share it
        // and a test must clear it in between.
        entry->downloadDir = (dataDir / "ManifestTemp" / slug).string();
        // Installation and failure are replaced by counters, so a test can tell that one happened,
        // how often, and that the other did not.
        entry->CompleteInstallation = [this] { ++installs; };
        entry->OnDownloadFailed = [this] { ++failures; };
        m->Init(entry);
        return m;
    }

    // CheckExisting answers through a callback, so frames are stepped until the answer is in. On a
    // timeout the result is empty, which is why callers assert it before reading the kind.
    std::optional<SoundsetManifest::Existing> Check(SoundsetManifest& m) {
        std::optional<SoundsetManifest::Existing> out;
        m.CheckExisting(text, [&](SoundsetManifest::Existing e) { out = e; });
        EXPECT_TRUE(RunUntil([&] { return out.has_value(); }));
        return out;
    }

    // Manifest text of the latest Prepare; tests also compare it, or its length, with the
    // manifest.xml found in the download folder.
    std::string text;
    int installs = 0;
    int failures = 0;
};

// Each case lays out a download folder, runs the check on it and compares four things: the kind
// reported, the files marked as downloaded, whether a stray file survived, and that nothing
// outside the folder changed.
TEST_F(ManifestDownloadTest, ResumeRuleKeepsOnlyAFolderWithTheSameManifest) {
    using Kind = SoundsetManifest::Existing::Kind;
    fs::path source = MakeSoundset("s", 3, 1000);
    fs::path outside = scratch / "outside";
    // Stands for data that belongs to someone else. The planted links point at this folder or this
    // file, and its listing is compared before and after the check.
    WriteBytes(outside / "keep.txt", "precious");
    struct Case {
        const char* name;
        // Runs after Prepare and before the check, and receives the exact manifest text so that a
        // case can store the same text or a changed one.
        std::function<void(const fs::path& dir, const std::string& manifest)> prepare;
        Kind kind;
        std::vector<bool> downloaded;  // per file after the check
        // stray.bin is in no manifest, so it survives only if the folder was kept rather than
        // emptied. Cases that do not write it expect false as well.
        bool strayKept;
    } cases[] = {
        {"no folder",
         [](const fs::path&, const std::string&) {},
         Kind::Fresh,
         {false, false, false, false},
         false},
        {"another manifest",
         [](const fs::path& d, const std::string& m) {
             // A single trailing space is enough to make it another manifest, although the XML
             // would still describe the same files.
             WriteBytes(d / "manifest.xml", m + " ");
             WriteBytes(d / "stray.bin", "old");
         },
         Kind::Fresh,
         {false, false, false, false},
         false},
        {"empty manifest",
         [](const fs::path& d, const std::string&) {
             WriteBytes(d / "manifest.xml", "");
             WriteBytes(d / "stray.bin", "old");
         },
         Kind::Fresh,
         {false, false, false, false},
         false},
        {"same manifest, one file wrong and one missing",
         [&](const fs::path& d, const std::string& m) {
             fs::copy(source, d, fs::copy_options::recursive);
             WriteBytes(d / "manifest.xml", m);
             WriteBytes(d / "stray.bin", "old");
             // sample0 gets other content and sample2 is removed below, so only sample1 and
             // chapter.xml count as downloaded: false, true, false, true.
             WriteBytes(d / "a/sample0.ogg", Bytes(1000, 99));
             fs::remove(d / "a/sample2.ogg");
         },
         Kind::Resumed,
         {false, true, false, true},
         true},
        {"same manifest, every file valid",
         [&](const fs::path& d, const std::string& m) {
             fs::copy(source, d, fs::copy_options::recursive);
             WriteBytes(d / "manifest.xml", m);
         },
         Kind::Complete,
         {true, true, true, true},
         false},
        // A link is removed without following it, and the download starts afresh.
        {"same manifest, a link planted for a folder",
         [&](const fs::path& d, const std::string& m) {
             WriteBytes(d / "manifest.xml", m);
             WriteBytes(d / "stray.bin", "old");
             // If this link were followed, writing a/sample0.ogg would create a file in the
             // outside folder.
             fs::create_directory_symlink(outside, d / "a");
         },
         Kind::Fresh,
         {false, false, false, false},
         false},
        {"same manifest, a link planted for a file",
         [&](const fs::path& d, const std::string& m) {
             fs::copy(source, d, fs::copy_options::recursive);
             WriteBytes(d / "manifest.xml", m);
             fs::remove(d / "a/sample1.ogg");
             fs::create_symlink(outside / "keep.txt", d / "a/sample1.ogg");
         },
         Kind::Fresh,
         {false, false, false, false},
         false},
        {"same manifest, a link planted as a file's part",
         [&](const fs::path& d, const std::string& m) {
             WriteBytes(d / "manifest.xml", m);
             // Transfers are written to a part first, so a link at this path could send a
             // download's bytes into keep.txt. The listed files themselves are absent in this
             // case.
             fs::path part = library::PartPath(d, "a/sample1.ogg");
             fs::create_directories(part.parent_path());
             fs::create_symlink(outside / "keep.txt", part);
         },
         Kind::Fresh,
         {false, false, false, false},
         false},
        {"the download folder is a link",
         [&](const fs::path& d, const std::string&) {
             // Creating a symlink does not create missing parents, and the parent folder may not
             // exist yet.
             fs::create_directories(d.parent_path());
             fs::create_directory_symlink(outside, d);
         },
         Kind::Fresh,
         {false, false, false, false},
         false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new manifest object for each case, since the downloaded marks live in its file objects
        // and would carry over.
        auto m = Prepare("s", source);
        fs::path dir = m->co->downloadDir;
        c.prepare(dir, text);
        auto before = Listing(outside);
        // Created inside the loop so that a link message from an earlier case is not taken for one
        // of this case.
        platform::LogCapture log;
        auto e = Check(*m);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->kind, c.kind) << e->error;
        // In path order: a/sample0..2, then chapter.xml.
        std::vector<bool> marked;
        for (auto& f : m->Files)
            marked.push_back(f->IsDownloaded());
        EXPECT_EQ(marked, c.downloaded);
        EXPECT_EQ(Listing(outside), before);
        // By the time a fresh start is reported, the new manifest.xml is already in the folder,
        // which is what a later resume is judged by.
        if (c.kind == Kind::Fresh) {
            EXPECT_EQ(ReadBytes(dir / "manifest.xml"), text);
        }
        EXPECT_EQ(fs::exists(dir / "stray.bin"), c.strayKept);
        EXPECT_FALSE(fs::is_symlink(dir));
        // The message is expected exactly for the cases whose name contains "link". The names are
        // therefore part of the test: renaming a case can change what is expected of it.
        EXPECT_EQ(log.Contains("is a symbolic link: removed it (not what it points to); "
                               "starting the download afresh"),
                  std::string(c.name).find("link") != std::string::npos)
            << log.Text();
        // The cases share the slug and so the folder; leftovers would spoil the next case's
        // starting state.
        fs::remove_all(dir);
    }
}

// The installation starts as soon as the last file is in; nothing waits for
// the progress display.
TEST_F(ManifestDownloadTest, EveryFileArrivesAndTheInstallationStartsAtOnce) {
    fs::path source = MakeSoundset("s", 6, 20000);
    auto m = Prepare("s", source);
    auto e = Check(*m);
    ASSERT_TRUE(e);
    ASSERT_EQ(e->kind, SoundsetManifest::Existing::Kind::Fresh);
    EXPECT_TRUE(HasNote("Commencing download of Title s..."));
    m->StartDownload();
    EXPECT_EQ(m->GetDownloadProgress(), -1);  // no file's request has started yet
    // A failure ends the wait too, so the check below reports it at once instead of the wait
    // running out.
    ASSERT_TRUE(RunUntil([&] { return m->IsFinished() || failures > 0; }));
    EXPECT_EQ(failures, 0);
    // No frame is stepped between seeing the last file finished and this check, so an installation
    // put off to a later frame would fail here.
    EXPECT_EQ(installs, 1);
    for (auto& f : m->Files)
        EXPECT_EQ(ReadBytes(fs::path(m->co->downloadDir) / f->Filename),
                  ReadBytes(source / f->Filename))
            << f->Filename;
    EXPECT_EQ(m->GetDownloadProgress(), m->GetTotalSize());
    // The files' requests carried the account's identifiers.
    EXPECT_NE(m->Files[0]->RequestUrl().find("?key=&uuid="), std::string::npos);
}

TEST_F(ManifestDownloadTest, ProgressIsRecomputedAtMostEveryHalfSecond) {
    fs::path source = MakeSoundset("s", 2, 100);
    auto m = Prepare("s", source);
    // StartDownload is not called. The start time is set by hand and the files are marked by hand,
    // so no real transfer can disturb the numbers.
    m->downloadStartTime = scene.FixedTime() + 1e-6;
    scene.Step(0.1);
    m->Files[0]->SetIsDownloaded(true);
    std::int64_t first = m->GetDownloadProgress();
    // The first reading is computed afresh and counts just the one file marked so far.
    EXPECT_EQ(first, m->Files[0]->Filesize);
    m->Files[1]->SetIsDownloaded(true);
    m->Files[2]->SetIsDownloaded(true);
    // Only 0.4 s after the first reading: the old value is returned although the other two files
    // are now marked.
    scene.Step(0.4);
    EXPECT_EQ(m->GetDownloadProgress(), first);
    // 0.4 + 0.12 = 0.52 s since the first reading, just past the half second, so the sum is taken
    // again and covers all three files.
    scene.Step(0.12);
    EXPECT_EQ(m->GetDownloadProgress(), m->GetTotalSize());
    EXPECT_EQ(m->GetETA(), 0);
}

TEST_F(ManifestDownloadTest, CancelWritesNothingMoreAndReportsNothing) {
    fs::path source = MakeSoundset("s", 4, 50000);
    auto m = Prepare("s", source);
    // Holding the replies before anything starts makes sure that no file can finish before the
    // cancel.
    for (auto& f : m->Files)
        service.Http().Hold(service.FilePath("s", f->Filename));
    ASSERT_TRUE(Check(*m));
    m->StartDownload();
    std::string held = service.FilePath("s", "a/sample1.ogg");
    // Waits until a request has reached the server, so that the cancel meets a transfer under way
    // and not just waiting requests.
    ASSERT_TRUE(RunUntil([&] { return service.Http().InFlight(held) == 1; }));
    m->CancelDownload();
    // Released only after the cancel, so the bodies arrive for a download that is already
    // cancelled.
    for (auto& f : m->Files)
        service.Http().Release(service.FilePath("s", f->Filename));
    EXPECT_TRUE(RunUntil([&] { return QuorvaneUtils::wwwConcurrencyCount() == 0; }));
    // One more second of frames gives a late write or callback the chance to show itself.
    scene.Advance(1.0);
    // Transfers under way end into their parts (kept for a resume); no
    // listed file is put in place.
    auto listed = Listing(m->co->downloadDir);
    std::erase_if(listed, [](const auto& kv) { return kv.first.starts_with(".quorvane/"); });
    EXPECT_EQ(listed, (std::map<std::string, std::uintmax_t>{{"manifest.xml", text.size()}}));
    // Neither counter ever goes down, so a sum of zero means that both are zero.
    EXPECT_EQ(installs + failures, 0);
}

// The server offers 64 << 20 = 67108864 bytes for a file listed with 4000. One such file is enough
// to report the whole download as failed.
TEST_F(ManifestDownloadTest, OversizeBodyIsCutOffAndFailsTheFile) {
    fs::path source = MakeSoundset("s", 2, 4000);
    auto m = Prepare("s", source);
    // Without a Content-Length the body is only found too long as it arrives.
    service.Http().ServeChunked(service.FilePath("s", "a/sample1.ogg"), 64 << 20);
    ASSERT_TRUE(Check(*m));
    m->StartDownload();
    ASSERT_TRUE(RunUntil([&] { return failures > 0; }));
    EXPECT_FALSE(fs::exists(fs::path(m->co->downloadDir) / "a/sample1.ogg"));
    // The listing includes the parts, so this also shows that the oversized body was not stored
    // there. manifest.xml is measured too and has to stay within 4000 bytes, which limits how many
    // files this soundset can have.
    for (auto& [name, size] : Listing(m->co->downloadDir))
        EXPECT_LE(size, 4000u) << name;
}

}  // namespace
}  // namespace librarytest
