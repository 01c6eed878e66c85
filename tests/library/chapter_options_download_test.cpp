// Downloads of catalogue entries from the test service: a large soundset
// from manifest to a playable installation, the faults that fail a
// download, resuming, installing over an installation, a full disk,
// cancelling, and manifests that name files outside the soundset's folders.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <vector>

#include "engine/chapter.h"
#include "engine/chapter_xml.h"
#include "engine/mood.h"
#include "engine/music_element.h"
#include "engine/playlist_entry.h"
#include "engine/sound_sample.h"
#include "library/chapter_manager.h"
#include "library/chapter_options.h"
#include "library/library_host.h"
#include "library/soundset_manifest.h"
#include "platform/crypto.h"
#include "platform/log.h"
#include "tests/library/download_fixture.h"
#include "tests/support/tones.h"

// Handed to posix_spawn so that the child inherits this environment. POSIX expects a program to
// declare the variable itself.
extern char** environ;

namespace librarytest {
namespace {

// The real player from the build tree; the playback check runs it as a separate process, so it
// must have been built before this test.
const fs::path kProgram = fs::path(QUORVANE_BINARY_DIR) / "app/quorvane";

// A soundset document with one music element playing `a/tone.ogg` in the mood "Calm".
std::string playableDocument(const std::string& slug) {
    Chapter c;
    c.Title = "Soundset " + slug;
    c.Slug = slug;
    c.InitialGain = 1;
    auto sample = std::make_shared<SoundSample>();
    // The names have to line up for any sound to come out. The playlist entry refers to the sample
    // by this Uuid, which with the extension gives a/tone.ogg, and the mood parameter refers to
    // the element by its slug. A mismatch would make the playback check fail.
    sample->Uuid = "tone";
    sample->Title = "Tone";
    sample->Extension = "ogg";
    // In milliseconds, matching the two-second tone that MakePlayable encodes.
    sample->Duration = 2000;
    c.Samples = {sample};
    auto music = std::make_shared<MusicElement>();
    music->Slug = "music";
    music->Title = "Music";
    music->InitialGain = 1;
    auto entry = std::make_shared<PlaylistEntry>();
    entry->SampleFile = "tone";
    entry->Uuid = "e-tone";
    // Equal bounds leave no room for a varying gain, so the rendered peak does not depend on
    // chance.
    entry->MinGain = entry->MaxGain = 1;
    music->Playlist.push_back(entry);
    c.MusicElements = {music};
    auto mood = std::make_shared<Mood>();
    mood->Title = "Calm";
    auto p = std::make_shared<ElementParameter>();
    p->ElementSlug = "music";
    p->Plays = true;
    p->Volume = 1.0f;
    mood->ElementParameters.push_back(p);
    c.Moods = {mood};
    // Using the engine's own writer keeps this document in step with the format the player reads.
    return engine::WriteChapterDocument(c);
}

class EntryDownloadTest : public DownloadFixture {
protected:
    void SetUp() override {
        DownloadFixture::SetUp();
        // The base fixture runs first; after it the static catalogue state and the host callbacks
        // are cleared, so nothing set by an earlier test is left over.
        ChapterManager::Reset();
        ChapterManager::InitDirs();
        QuorvaneUtils::CacheDir = [] { return ChapterManager::CACHE_DIR; };
        library::Host() = {};
    }
    void TearDown() override {
        // Lets go of the entries while the base fixture is still in place, so none of them
        // outlives the surroundings it was made in.
        entries.clear();
        DownloadFixture::TearDown();
        ChapterManager::Reset();
    }

    // A playable soundset folder: its document, a two-second tone and
    // `fillers` files of `fillerBytes` seeded bytes.
    fs::path MakePlayable(const std::string& slug, int fillers, std::size_t fillerBytes,
                          std::uint32_t seed = 1) {
        fs::path dir = sourceRoot / slug;
        WriteBytes(dir / "chapter.xml", playableDocument(slug));
        auto pcm = testsupport::Sine(440, 2.0, 44100, 2);
        auto ogg = testsupport::EncodeFile(pcm, 2, 44100, platform::AudioFormat::OggVorbis);
        WriteBytes(dir / "a/tone.ogg", std::string(ogg.begin(), ogg.end()));
        // Each filler gets its own seed, 7919 times the set's seed plus its number. The contents
        // therefore differ between files and sets, and a body stored under the wrong name would
        // not match its digest.
        for (int i = 0; i < fillers; ++i)
            WriteBytes(dir / "b" / ("filler" + std::to_string(i) + ".bin"),
                       Bytes(fillerBytes, seed * 7919 + std::uint32_t(i)));
        return dir;
    }

    // Serves `dir` as `slug` with its manifest; returns the manifest text.
    std::string Publish(const std::string& slug, const fs::path& dir) {
        service.ServeSoundset(slug, dir);
        std::string error;
        std::string manifest = SoundsetManifest::ForFolder(dir, service.FilesUrl(slug), error);
        // An EXPECT, because the fatal assertions of GoogleTest return without a value and cannot
        // be used in a function that returns a string.
        EXPECT_EQ(error, "");
        service.ServeManifest(slug, manifest);
        return manifest;
    }

    std::shared_ptr<ChapterOptions> Entry(const std::string& slug) {
        auto co = std::make_shared<ChapterOptions>();
        co->Slug = slug;
        co->Title = "Soundset " + slug;
        co->DownloadURL = service.FilesUrl(slug);
        co->ManifestURL = service.ManifestUrl(slug);
        // Init comes after the slug and URLs are set, as it works from the finished entry. A
        // soundset already installed under the slug would be noticed here.
        co->Init();
        // The fixture shares ownership, so the entry lives until TearDown even if the test drops
        // its own pointer while work is pending.
        entries.push_back(co);
        return co;
    }

    // Commences a download and steps frames until it has ended and the
    // manifest's cached copy is written.
    bool Download(ChapterOptions& co) {
        co.CommenceDownload();
        // A true result only says that the download has ended, by success or by failure. Callers
        // must look at isDownloaded or the recorded errors to tell which.
        return RunUntil(
            [&] { return !co.IsDownloading() && QuorvaneUtils::PendingCacheWrites() == 0; });
    }

    bool HasError(const std::string& part) const {
        for (auto& e : errors)
            if (e.find(part) != std::string::npos) return true;
        return false;
    }

    std::vector<std::shared_ptr<ChapterOptions>> entries;
};

// Renders the installed folder with "quorvane play"; the peak of the WAVE
// it wrote (0 when it could not, with the program's log in `log`).
float playPeak(const fs::path& folder, const fs::path& wav, std::string& log) {
    std::vector<std::string> args = {
        kProgram.string(), "play", folder.string(), "--mood",    "Calm",
        "--run-for",       "2",    "--render-to",   wav.string()};
    // The pointers lead into the strings of `args`, which must stay unchanged until the process
    // has been started. The list has to end with a null pointer.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    fs::path logFile = wav.string() + ".log";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Sends the child's standard error, descriptor 2, to a file that can be read after it has
    // ended.
    posix_spawn_file_actions_addopen(&actions, 2, logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, kProgram.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return 0;
    int status = 0;
    // Waits for the child before reading its files, since both the log and the WAVE may be
    // incomplete while it runs.
    waitpid(pid, &status, 0);
    log = ReadBytes(logFile);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return 0;
    std::string bytes = ReadBytes(wav);
    size_t data = bytes.find("data");
    if (data == std::string::npos) return 0;
    float peak = 0;
    // The chunk name and its size take four bytes each, so the samples start 8 bytes further on.
    // They are read as 32-bit floats, and an incomplete last one is ignored.
    for (size_t i = data + 8; i + 4 <= bytes.size(); i += 4) {
        float v;
        // Copied byte by byte, because the offset in the string need not be aligned for a float.
        std::memcpy(&v, bytes.data() + i, 4);
        peak = std::max(peak, std::fabs(v));
    }
    return peak;
}

TEST_F(EntryDownloadTest, LargeSoundsetDownloadsInstallsLoadsAndPlays) {
    // 50 files over 100 MB, and the document and its tone.
    fs::path source = MakePlayable("big", 50, 2'100'000);
    Publish("big", source);
    auto co = Entry("big");
    ASSERT_FALSE(co->isDownloaded);
    std::vector<int> progress;
    int bestRate = 0;
    co->CommenceDownload();
    ASSERT_TRUE(RunUntil(
        [&] {
            int p = co->DownloadProgress();
            if (progress.empty() || progress.back() != p) progress.push_back(p);
            if (p >= 0 && p <= 100) {
                bestRate = std::max(bestRate, co->GetDownloadAvgBitrate());
                EXPECT_GE(co->GetDownloadETA(), 0);
            }
            return !co->IsDownloading();
        },
        300));
    ASSERT_TRUE(errors.empty()) << errors.front();
    ASSERT_GE(progress.size(), 3u);
    EXPECT_EQ(progress.front(), -1);
    EXPECT_EQ(progress.back(), -1);  // no manifest after the installation
    // The installation runs while the download shows complete for a moment,
    // then as installing (if it is still under way).
    EXPECT_GE(progress[progress.size() - 2], 100);
    EXPECT_NE(std::find(progress.begin(), progress.end(), 100), progress.end());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end() - 1));
    EXPECT_GT(bestRate, 0);
    EXPECT_TRUE(HasNote("Soundset big is installed"));
    EXPECT_TRUE(co->isDownloaded);
    EXPECT_FALSE(fs::exists(ChapterManager::DOWNLOAD_DIR + "big"));
    EXPECT_TRUE(fs::exists(co->folder() + "/manifest.xml"));
    EXPECT_FALSE(fs::exists(co->folder() + "/.quorvane"));
    ASSERT_TRUE(RunUntil([&] { return co->chapter != nullptr; }));
    EXPECT_EQ(co->chapter->Moods.size(), 1u);
    std::string log;
    EXPECT_GT(playPeak(co->folder(), scratch / "big.wav", log), 0.05f) << log;
}

TEST_F(EntryDownloadTest, FaultyFileFailsTheDownloadAndTheNextAttemptResumes) {
    using Fault = testsupport::TestService::Fault;
    struct Case {
        const char* name;
        Fault fault;
    } cases[] = {
        {"wrong digest", Fault::WrongBytes},
        {"drop mid-body", Fault::DropMidBody},
        {"body longer than Filesize", Fault::Oversize},
        {"HTML page", Fault::HtmlPage},
        {"server error", Fault::Error},
    };
    int n = 0;
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A slug of its own gives every case empty folders and separate hit counts, so nothing
        // kept by one fault can help the next.
        std::string slug = "fault" + std::to_string(n++);
        fs::path source = MakePlayable(slug, 4, 30000, std::uint32_t(n));
        Publish(slug, source);
        const std::string bad = "b/filler2.bin";
        service.InjectFault(slug, bad, c.fault);
        errors.clear();
        notes.clear();
        auto co = Entry(slug);
        ASSERT_TRUE(Download(*co));
        EXPECT_TRUE(HasError("Download failed!: Quorvane could not complete download of Soundset " +
                             slug + ". Please check your internet connection or try again later."));
        EXPECT_FALSE(co->isDownloaded);
        EXPECT_FALSE(fs::exists(co->folder()));
        // Writes of bodies that arrived before the failure may still be
        // finishing; the folder's lock waits for them, as the next attempt does.
        auto folderLock = library::FolderLock(ChapterManager::DOWNLOAD_DIR + slug);
        // Held while the folder is examined, so the listing and the comparisons below see finished
        // files and nothing changes between them.
        std::unique_lock settled(*folderLock);
        // No file in the sets is larger than its 30000-byte fillers, so a longer one would mean
        // that the surplus of an oversized body had been kept.
        for (auto& [name, size] : Listing(ChapterManager::DOWNLOAD_DIR + slug))
            EXPECT_LE(size, 30000u) << name;

        // Fixed: the next attempt fetches only what is missing or wrong.
        service.ClearFault(slug, bad);
        std::map<std::string, int> hitsBefore;
        std::vector<std::string> kept;  // whole and valid in the download folder
        for (auto& [name, size] : Listing(source)) {
            // Counted before the second attempt, because the first one has already requested
            // files. What matters is whether the number rises afterwards.
            hitsBefore[name] = service.Http().Hits(service.FilePath(slug, name));
            if (ReadBytes(ChapterManager::DOWNLOAD_DIR + slug + "/" + name) ==
                ReadBytes(source / name))
                kept.push_back(name);
        }
        // The next attempt needs this same lock, so keeping it here would block the download the
        // test is about to wait for.
        settled.unlock();
        // Whatever the fault left behind, the bad file must not pass for a whole one, or the next
        // attempt would have nothing to repair.
        EXPECT_EQ(std::count(kept.begin(), kept.end(), bad), 0);
        errors.clear();
        ASSERT_TRUE(Download(*co));
        EXPECT_TRUE(errors.empty()) << errors.front();
        EXPECT_TRUE(HasNote("Resuming download of Soundset " + slug + "..."));
        EXPECT_TRUE(co->isDownloaded);
        for (auto& [name, size] : Listing(source))
            EXPECT_EQ(ReadBytes(co->folder() + "/" + name), ReadBytes(source / name)) << name;
        // Files that were complete must be reused. Their hit counts stay where they were, so a
        // resumed attempt costs only the missing or wrong files.
        for (auto& name : kept)
            EXPECT_EQ(service.Http().Hits(service.FilePath(slug, name)), hitsBefore[name]) << name;
    }
}

TEST_F(EntryDownloadTest, FolderHoldingTheSameManifestAndValidFilesInstallsWithoutTransfers) {
    fs::path source = MakePlayable("ready", 3, 1000);
    std::string manifest = Publish("ready", source);
    // Fills the download folder as an interrupted attempt would leave it, with all files present
    // but not installed. The manifest text must equal the served one for the folder to count as
    // the same download.
    fs::copy(source, ChapterManager::DOWNLOAD_DIR + "ready", fs::copy_options::recursive);
    WriteBytes(ChapterManager::DOWNLOAD_DIR + "ready/manifest.xml", manifest);
    auto co = Entry("ready");
    ASSERT_TRUE(Download(*co));
    EXPECT_TRUE(co->isDownloaded);
    for (auto& [name, size] : Listing(source))
        EXPECT_EQ(service.Http().Hits(service.FilePath("ready", name)), 0) << name;
}

TEST_F(EntryDownloadTest, UpdateReplacesTheInstallationAndTheOldOneStaysUntilThen) {
    fs::path v1 = MakePlayable("upd", 2, 5000, 1);
    WriteBytes(v1 / "old-only.bin", "v1");
    Publish("upd", v1);
    auto co = Entry("upd");
    ASSERT_TRUE(Download(*co));
    ASSERT_TRUE(co->isDownloaded);
    std::string installed = co->folder();

    // The second version is built in its own folder, and publishing it under the same slug turns
    // the service over to it. It lacks one file and changes another, so both removal and
    // replacement can be seen.
    fs::path v2 = sourceRoot / "upd-v2";
    fs::copy(v1, v2, fs::copy_options::recursive);
    fs::remove(v2 / "old-only.bin");
    WriteBytes(v2 / "b/filler0.bin", Bytes(5000, 4242));
    Publish("upd", v2);
    std::string held = service.FilePath("upd", "b/filler0.bin");
    // Must be set before the download starts, or the reply could slip through and leave no moment
    // in which the update is half done.
    service.Http().Hold(held);
    co->CommenceDownload();
    ASSERT_TRUE(RunUntil([&] { return service.Http().InFlight(held) == 1; }));
    // Mid-download the old installation is whole and playable.
    EXPECT_EQ(ReadBytes(installed + "/old-only.bin"), "v1");
    EXPECT_TRUE(co->isDownloaded);
    service.Http().Release(held);
    ASSERT_TRUE(RunUntil([&] { return !co->IsDownloading(); }));
    EXPECT_TRUE(errors.empty()) << errors.front();
    // A file that only the first version had is gone, so the update replaces the folder as a whole
    // and does not copy over it.
    EXPECT_FALSE(fs::exists(installed + "/old-only.bin"));
    EXPECT_EQ(ReadBytes(installed + "/b/filler0.bin"), Bytes(5000, 4242));
    EXPECT_FALSE(fs::exists(ChapterManager::DOWNLOAD_DIR + "upd"));
}

// The installation does not read again what this download wrote and hashed
// and what has not changed since; a file changed after it was written, even
// with its size and modification time put back, is found and not installed,
// and files kept from an earlier attempt are hashed again.
TEST_F(EntryDownloadTest, InstallationRereadsOnlyFilesChangedOrNotWrittenByThisDownload) {
    using Fault = testsupport::TestService::Fault;
    enum class Change { None, InPlace, Replaced, EarlierAttempt };
    struct Case {
        const char* name;
        Change change;
        bool installed;
    } cases[] = {
        {"untouched", Change::None, true},
        {"rewritten in place, time put back", Change::InPlace, false},
        {"replaced by a file of the same size and time", Change::Replaced, false},
        {"kept from an earlier attempt", Change::EarlierAttempt, true},
    };
    const std::string changed = "b/filler1.bin";
    int n = 0;
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string slug = "stamp" + std::to_string(n++);
        fs::path source = MakePlayable(slug, 3, 20000, std::uint32_t(n));
        Publish(slug, source);
        auto co = Entry(slug);
        std::string dir = ChapterManager::DOWNLOAD_DIR + slug;
        std::set<std::string> kept;  // whole and valid from the earlier attempt
        if (c.change == Change::EarlierAttempt) {
            service.InjectFault(slug, "b/filler2.bin", Fault::Error);
            ASSERT_TRUE(Download(*co));
            ASSERT_FALSE(co->isDownloaded);
            service.ClearFault(slug, "b/filler2.bin");
            auto folderLock = library::FolderLock(dir);
            std::unique_lock settled(*folderLock);
            for (auto& [name, size] : Listing(source))
                if (ReadBytes(dir + "/" + name) == ReadBytes(source / name)) kept.insert(name);
        }
        errors.clear();
        platform::LogCapture log;
        co->CommenceDownload();
        // Once the files are under way, the test holds the folder as a writer
        // of a file would: every file is put in place, and the installation,
        // which starts as the last one is in, waits to check the folder.
        ASSERT_TRUE(RunUntil([&] { return co->DownloadProgress() >= 0; }));
        auto folderLock = library::FolderLock(dir);
        std::shared_lock holding(*folderLock);
        ASSERT_TRUE(RunUntil([&] { return co->IsInstalling(); }));
        fs::path path = fs::path(dir) / changed;
        if (c.change == Change::InPlace || c.change == Change::Replaced) {
            auto time = fs::last_write_time(path);
            std::string bytes = ReadBytes(path);
            bytes[0] = char(bytes[0] ^ 1);
            if (c.change == Change::InPlace) {
                std::fstream(path, std::ios::in | std::ios::out | std::ios::binary)
                    .write(bytes.data(), 1);
                fs::last_write_time(path, time);
            } else {
                WriteBytes(path.string() + ".new", bytes);
                fs::last_write_time(path.string() + ".new", time);
                fs::rename(path.string() + ".new", path);
            }
            ASSERT_EQ(fs::file_size(path), 20000u);
        }
        holding.unlock();
        ASSERT_TRUE(RunUntil([&] { return !co->IsDownloading(); }));
        EXPECT_EQ(co->isDownloaded, c.installed);
        EXPECT_EQ(HasError("Installation failed!"), !c.installed);
        for (auto& [name, size] : Listing(source)) {
            SCOPED_TRACE(name);
            std::string checked = dir + "/" + name;
            bool fetchedNow = kept.count(name) == 0;
            bool untouched =
                name != changed || c.change == Change::None || c.change == Change::EarlierAttempt;
            EXPECT_EQ(log.Contains(checked + " is unchanged since it was written and checked"),
                      fetchedNow && untouched);
            EXPECT_EQ(log.Contains(checked + " is valid"), untouched);
        }
        if (!c.installed) {
            EXPECT_TRUE(log.Contains(dir + "/" + changed + " is NOT valid!"));
        }
    }
}

// Two files of a manifest at one URL: the second joins the first's request,
// one transfer happens, and both files get the body.
TEST_F(EntryDownloadTest, TwoFilesAtOneUrlBothGetTheBodyOfOneTransfer) {
    fs::path source = MakePlayable("twin", 2, 30000);
    std::string manifest = Publish("twin", source);
    std::string error;
    auto m = SoundsetManifest::Read(manifest, error);
    ASSERT_TRUE(m) << error;
    auto copy = std::make_shared<SoundsetFile>();
    for (auto& f : m->Files)
        if (f->Filename == "b/filler0.bin") *copy = *f;
    copy->Filename = "b/copy-of-filler0.bin";
    m->Files.push_back(copy);
    service.ServeManifest("twin", platform::WriteXmlDocument(*m, SoundsetManifest::Xml()));
    auto co = Entry("twin");
    ASSERT_TRUE(Download(*co));
    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_TRUE(co->isDownloaded);
    std::string body = ReadBytes(source / "b/filler0.bin");
    EXPECT_EQ(ReadBytes(co->folder() + "/b/filler0.bin"), body);
    EXPECT_EQ(ReadBytes(co->folder() + "/b/copy-of-filler0.bin"), body);
    EXPECT_EQ(service.Http().Hits(service.FilePath("twin", "b/filler0.bin")), 1);
}

// A file that arrived in part is continued from where it stopped, with
// Range and If-Range (the validator of the reply it came from, else the
// manifest's digest as entity tag); the file is fetched whole when the
// server ignores the range or holds another version than the part.
TEST_F(EntryDownloadTest, APartlyReceivedFileIsContinuedWithRangeOrFetchedAfresh) {
    using Fault = testsupport::TestService::Fault;
    struct Row {
        const char* name;
        bool ignoreRange;
        bool otherVersionFirst;  // the part came from a reply with other bytes
    } rows[] = {
        {"the server continues the file", false, false},
        {"the server ignores the range", true, false},
        {"the part is of another version", false, true},
    };
    const std::string big = "b/filler1.bin";
    const int retries = QuorvaneUtils::maxWWWCallbackRequestRetries;
    int n = 0;
    for (auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::string slug = "part" + std::to_string(n++);
        fs::path source = MakePlayable(slug, 2, 1'000'000, std::uint32_t(n));
        Publish(slug, source);
        std::string path = service.FilePath(slug, big);
        if (row.otherVersionFirst) service.InjectFault(slug, big, Fault::WrongBytes);
        service.InjectFault(slug, big, Fault::DropMidBody);
        auto co = Entry(slug);
        QuorvaneUtils::maxWWWCallbackRequestRetries = 1;  // one drop fails the download
        ASSERT_TRUE(Download(*co));
        QuorvaneUtils::maxWWWCallbackRequestRetries = retries;
        ASSERT_TRUE(HasError("Download failed!"));
        // What arrived is kept beside the finished files.
        std::uintmax_t held = 0;
        {
            auto folderLock = library::FolderLock(ChapterManager::DOWNLOAD_DIR + slug);
            std::unique_lock settled(*folderLock);
            std::error_code ec;
            held = fs::file_size(library::PartPath(ChapterManager::DOWNLOAD_DIR + slug, big), ec);
        }
        ASSERT_GT(held, 0u);
        ASSERT_LT(held, 1'000'000u);

        service.ClearFault(slug, big);
        service.Http().IgnoreRange(path, row.ignoreRange);
        errors.clear();
        int ranges = service.Http().RangeHits(path);
        ASSERT_TRUE(Download(*co));
        EXPECT_TRUE(errors.empty()) << errors.front();
        EXPECT_TRUE(co->isDownloaded);
        EXPECT_EQ(ReadBytes(co->folder() + "/" + big), ReadBytes(source / big));
        EXPECT_EQ(service.Http().RangeHits(path), ranges + 1);
        auto [range, ifRange] = service.Http().LastRange(path);
        EXPECT_EQ(range, "bytes=" + std::to_string(held) + "-");
        std::string digest = "\"" + platform::Md5Hex(ReadBytes(source / big)) + "\"";
        EXPECT_EQ(ifRange == digest, !row.otherVersionFirst) << ifRange;
    }
}

// Caps the size of any file this process writes (a disk that fills up)
// while it lives; writes past the cap fail instead of raising SIGXFSZ.
class FileSizeCap {
public:
    explicit FileSizeCap(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved);
        // Ignored before the limit is lowered, because the default action of SIGXFSZ ends the
        // process. With the signal ignored, a write past the cap returns an error.
        oldHandler = signal(SIGXFSZ, SIG_IGN);
        rlimit cap = saved;
        // Lowers only the soft limit. The hard limit stays, so the destructor may raise the soft
        // one again without special rights.
        cap.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &cap);
    }
    ~FileSizeCap() {
        // Undone in reverse order: the limit goes up first, so no write can meet the low cap once
        // the old signal handling is back.
        setrlimit(RLIMIT_FSIZE, &saved);
        signal(SIGXFSZ, oldHandler);
    }

private:
    rlimit saved{};
    sighandler_t oldHandler = SIG_DFL;
};

TEST_F(EntryDownloadTest, FullDiskFailsTheUpdateAndKeepsTheOldInstallation) {
    fs::path v1 = MakePlayable("disk", 2, 5000, 1);
    Publish("disk", v1);
    auto co = Entry("disk");
    ASSERT_TRUE(Download(*co));
    auto before = Listing(co->folder());
    std::map<std::string, std::string> digests;
    for (auto& [name, size] : before)
        digests[name] = platform::Md5Hex(ReadBytes(co->folder() + "/" + name));

    fs::path v2 = sourceRoot / "disk-v2";
    fs::copy(v1, v2, fs::copy_options::recursive);
    // Three million bytes cannot fit under the cap of one million, while the other files can. The
    // update thus fails partway and not at its first write.
    WriteBytes(v2 / "b/large.bin", Bytes(3'000'000, 9));
    Publish("disk", v2);
    {
        // The cap holds for the whole process, including files the test itself writes, so its
        // scope covers nothing but the download.
        FileSizeCap cap(1'000'000);
        ASSERT_TRUE(Download(*co));
    }
    EXPECT_TRUE(HasError("Download failed!"));
    EXPECT_TRUE(co->isDownloaded);
    EXPECT_EQ(Listing(co->folder()), before);
    // The listing compares names and sizes only; the digests also catch a file overwritten with
    // different bytes of the same length.
    for (auto& [name, digest] : digests)
        EXPECT_EQ(platform::Md5Hex(ReadBytes(co->folder() + "/" + name)), digest) << name;
}

// Once every file is in, the installation cannot be stopped: a cancel then
// says so instead of claiming to have cancelled what then gets installed.
TEST_F(EntryDownloadTest, CancelDuringTheInstallationIsRefusedAndTheInstallationFinishes) {
    fs::path source = MakePlayable("inst", 3, 20000);
    Publish("inst", source);
    auto co = Entry("inst");
    co->CommenceDownload();
    // Held as a writer of a file would hold it, the installation waits.
    ASSERT_TRUE(RunUntil([&] { return co->DownloadProgress() >= 0; }));
    auto folderLock = library::FolderLock(ChapterManager::DOWNLOAD_DIR + "inst");
    std::shared_lock holding(*folderLock);
    ASSERT_TRUE(RunUntil([&] { return co->IsInstalling(); }));
    co->CancelDownload();
    EXPECT_TRUE(co->IsDownloading());
    holding.unlock();
    ASSERT_TRUE(RunUntil([&] { return !co->IsDownloading(); }));
    EXPECT_FALSE(HasNote("Download of Soundset inst cancelled"));
    EXPECT_TRUE(HasNote("Soundset inst is being installed and can no longer be cancelled"));
    EXPECT_TRUE(HasNote("Soundset inst is installed"));
    EXPECT_TRUE(co->isDownloaded);
    EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST_F(EntryDownloadTest, CancelWhileTheManifestIsFetchedIgnoresItsReply) {
    fs::path source = MakePlayable("late", 1, 100);
    Publish("late", source);
    // Holding the reply guarantees that the cancellation comes while the manifest request is still
    // open.
    service.Http().Hold("/manifests/late.xml");
    auto co = Entry("late");
    co->CommenceDownload();
    ASSERT_TRUE(RunUntil([&] { return service.Http().InFlight("/manifests/late.xml") == 1; }));
    co->CancelDownload();
    EXPECT_TRUE(HasNote("Download of Soundset late cancelled"));
    service.Http().Release("/manifests/late.xml");
    // Waits until the late reply has come in, since checking earlier would only show that nothing
    // had arrived yet. The extra second gives a wrongly accepted manifest time to start transfers.
    ASSERT_TRUE(RunUntil([] { return QuorvaneUtils::wwwConcurrencyCount() == 0; }));
    scene.Advance(1.0);
    EXPECT_FALSE(co->IsDownloading());
    EXPECT_EQ(co->DownloadProgress(), -1);
    EXPECT_FALSE(fs::exists(ChapterManager::DOWNLOAD_DIR + "late"));
}

// Everything under the data folder but the request cache, which keeps every
// reply (the manifest among them) by design.
std::map<std::string, std::uintmax_t> dataListing(const fs::path& dataDir) {
    auto all = Listing(dataDir);
    std::erase_if(all, [](const auto& kv) { return kv.first.starts_with("Cache/"); });
    return all;
}

TEST_F(EntryDownloadTest, HostileNamesAreRefusedAndNothingIsWritten) {
    fs::path source = MakePlayable("host", 1, 100);
    service.ServeSoundset("host", source);
    std::string error;
    // A valid manifest serves as the pattern for all cases. Each changes only the file name or the
    // entry's slug, so a refusal can be put down to that one change.
    std::string good = SoundsetManifest::ForFolder(source, service.FilesUrl("host"), error);
    const std::string longName(300, 'n');
    struct Case {
        std::string name;
        std::string filename;  // replaces "b/filler0.bin" in the manifest
        std::string slug = "host";
    } cases[] = {
        {"parent", "../escape.bin"},
        {"deep parent", "b/../../../escape.bin"},
        {"absolute", "/tmp/quorvane-escape.bin"},
        {"absolute into data", (dataDir / "escape.bin").string()},
        {"backslash", "b\\..\\..\\escape.bin"},
        {"backslash parent", "..\\escape.bin"},
        {"empty segment", "b//filler0.bin"},
        {"trailing slash", "b/"},
        {"dot segment", "b/./filler0.bin"},
        {"only dots", ".."},
        {"empty", ""},
        {"control character", "b/\x01.bin"},
        {"overlong segment", longName},
        {"the manifest itself", "manifest.xml"},
        {"the work folder", ".quorvane/partial/0.part"},
        {"slug with a parent", "b/filler0.bin", "../host"},
        {"slug with a slash", "b/filler0.bin", "x/host"},
        {"slug of dots", "b/filler0.bin", ".."},
        {"slug with a backslash", "b/filler0.bin", "..\\host"},
    };
    auto before = dataListing(dataDir);
    int n = 0;
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string manifest = good;
        size_t at = manifest.find("<Filename>b/filler0.bin</Filename>");
        ASSERT_NE(at, std::string::npos);
        std::string escaped = c.filename;
        // The control character is written as a character reference, so the manifest text itself
        // contains no raw control byte.
        if (escaped == "b/\x01.bin") escaped = "b/&#x1;.bin";
        // The replaced element is 34 characters long: 10 for the opening tag, 13 for the name and
        // 11 for the closing tag. The length must change with the search text above.
        manifest.replace(at, 34, "<Filename>" + escaped + "</Filename>");
        std::string path = "/manifests/hostile" + std::to_string(n++) + ".xml";
        service.Http().Serve(path, manifest, "text/xml");
        auto co = Entry(c.slug);
        // Overrides the address that Entry derives from the slug, as several cases share a slug
        // but each needs its own manifest.
        co->ManifestURL = service.Http().Url(path);
        notes.clear();
        ASSERT_TRUE(Download(*co));
        EXPECT_TRUE(HasNote("Failed to retrieve manifest for Soundset " + c.slug + "..."));
        // Refusal must come before anything is written: not even a download folder with the
        // legitimate files of the same manifest may appear.
        EXPECT_EQ(dataListing(dataDir), before);
    }
    EXPECT_FALSE(fs::exists("/tmp/quorvane-escape.bin"));
    // The listing of the data folder cannot show a file that landed above or beside it, so the
    // whole scratch area is searched by name as well.
    for (auto& [name, size] : Listing(scratch.Path()))
        EXPECT_EQ(name.find("escape"), std::string::npos) << name;
    EXPECT_TRUE(errors.empty());
}

// A link in the download folder (planted, or left by anything) does not
// block the soundset: it is removed without following it and the download
// starts afresh; what it pointed to is untouched.
TEST_F(EntryDownloadTest, LinkPlantedInTheDownloadFolderIsRemovedAndTheDownloadStartsAfresh) {
    fs::path source = MakePlayable("link", 2, 100);
    std::string manifest = Publish("link", source);
    fs::path outside = scratch / "outside";
    WriteBytes(outside / "keep.txt", "precious");
    std::string dir = ChapterManager::DOWNLOAD_DIR + "link";
    WriteBytes(dir + "/manifest.xml", manifest);
    fs::create_directory_symlink(outside, dir + "/b");
    auto before = Listing(outside);
    auto co = Entry("link");
    platform::LogCapture log;
    ASSERT_TRUE(Download(*co));
    EXPECT_TRUE(log.Contains(dir + "/b is a symbolic link: removed it (not what it points to); "
                                   "starting the download afresh"))
        << log.Text();
    EXPECT_TRUE(HasNote("Commencing download of Soundset link..."));
    EXPECT_FALSE(HasNote("Failed to retrieve manifest"));
    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_EQ(Listing(outside), before);
    EXPECT_TRUE(co->isDownloaded);
    EXPECT_EQ(ReadBytes(co->folder() + "/b/filler1.bin"), ReadBytes(source / "b/filler1.bin"));
}

}  // namespace
}  // namespace librarytest
