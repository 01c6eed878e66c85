/*
 * Reads a manifest, compares the download folder with it and drives the transfer of the files
 * still lacking. Read yields a checked manifest, Init must follow to set the entry and the total,
 * and CheckExisting then marks the files already valid, so that StartDownload skips them. Disk
 * work runs in worker jobs on copies of the file list; the manifest itself is changed on the main
 * thread. One cancel token, shared with the files, silences results that come in late.
 */
#include "library/soundset_manifest.h"

#include <any>
#include <cmath>
#include <mutex>
#include <set>

#include "net/threaded_job.h"
#include "net/user_messages.h"
#include "platform/crypto.h"
#include "platform/files.h"
#include "platform/log.h"

using platform::Log;

namespace {

constexpr double kProgressIntervalSecs = 0.5;

// Runs `work` on a worker thread and `then` with its result on the main
// thread, unless the manifest has gone or was cancelled by then.
template <class R>
void inBackground(const std::shared_ptr<SoundsetManifest>& manifest, std::function<R()> work,
                  std::function<void(SoundsetManifest&, R&)> then) {
    auto job = RunInThreadManager::Attach(JobHost::Get());
    job->func = [work = std::move(work)]() -> std::any { return work(); };
    // Held weakly so a pending job does not keep the manifest alive. The cancel test sits in the
    // continuation: work already under way runs to its end, but after a cancel `then`, and with it
    // the caller's `done`, is not called.
    std::weak_ptr<SoundsetManifest> weak = manifest;
    job->onFinished = [weak, then = std::move(then)](std::any result) {
        auto m = weak.lock();
        if (!m || m->Cancelled()) return;
        if (auto* r = std::any_cast<R>(&result)) return then(*m, *r);
        auto* failure = std::any_cast<JobFailure>(&result);
        Log("SoundsetManifest: background work failed: " +
            (failure ? failure->what : std::string("no result")));
        // A value-initialised result stands for failure: an ExistingScan then has the kind Failed,
        // and a vector of outcomes is empty, which Verify tells from a full one by its length.
        R none{};
        then(*m, none);
    };
    job->StartJob();
}

using Existing = SoundsetManifest::Existing;

// A part left by an earlier attempt: its length and the validator kept beside it.
struct PartFound {
    std::int64_t size = 0;
    std::string tag;
};

// Both lists run parallel to the files given to scanExisting. They are empty for Fresh and Failed,
// and `parts` also for Complete; the loops applying them stop at the shorter length.
struct ExistingScan {
    Existing outcome;
    std::vector<bool> valid = {};
    std::vector<PartFound> parts = {};  // per listed file (resumed downloads only)
};

// The parts the files not found valid left, so the download asks only for
// what they lack.
std::vector<PartFound> findParts(const std::string& dir,
                                 const std::vector<library::ListedFile>& files,
                                 const std::vector<bool>& valid) {
    // One slot per listed file, so indexes match the manifest's. A valid file, or one with no
    // part, keeps size 0 and an empty tag.
    std::vector<PartFound> parts(files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        if (i < valid.size() && valid[i]) continue;
        std::string part = library::PartPath(dir, files[i].filename);
        std::error_code ec;
        auto size = std::filesystem::file_size(part, ec);
        // On an error file_size returns the largest uintmax_t, so `ec` has to be tested before the
        // size is used.
        if (ec || size == 0) continue;
        parts[i].size = std::int64_t(size);
        parts[i].tag = platform::ReadFileText(part + ".tag").value_or("");
    }
    return parts;
}

// The work folder the parts are received in; "" or the reason.
std::string makePartFolder(const std::string& dir) {
    // A folder that is already there is no error, so a resumed download keeps the parts in it.
    std::error_code ec;
    std::string partial = dir + "/" + std::string(library::kWorkFolder) + "/partial";
    std::filesystem::create_directories(partial, ec);
    return ec ? "could not create " + partial + ": " + ec.message() : "";
}

// The first link met in the download folder `dir` (the folder itself, the
// manifest, the work folder, a file's part or its kept validator, or any part
// of a listed file's path); "" when there is none.
std::string firstLink(const std::string& dir, const std::vector<library::ListedFile>& files) {
    namespace fs = std::filesystem;
    // symlink_status looks at the entry itself, not its target. The error code is not read: a
    // failed lookup gives a type other than symlink and so counts as no link.
    std::error_code ec;
    if (fs::symlink_status(dir, ec).type() == fs::file_type::symlink) return dir;
    std::string work = dir + "/" + std::string(library::kWorkFolder);
    for (const std::string& own : {dir + "/manifest.xml", work, work + "/partial"})
        if (fs::symlink_status(own, ec).type() == fs::file_type::symlink) return own;
    bool parts = fs::is_directory(work + "/partial", ec);
    for (auto& f : files) {
        if (parts) {
            std::string part = library::PartPath(dir, f.filename);
            for (const std::string& own : {part, part + ".tag"})
                if (fs::symlink_status(own, ec).type() == fs::file_type::symlink) return own;
        }
        // Tests the path one component at a time: for "a/b/c.ogg" it looks at dir/a, dir/a/b and
        // dir/a/b/c.ogg. A link in the middle would otherwise redirect everything below it.
        fs::path at = dir;
        size_t start = 0;
        while (start <= f.filename.size()) {
            size_t slash = f.filename.find('/', start);
            at /= f.filename.substr(start, slash - start);
            auto type = fs::symlink_status(at, ec).type();
            if (type == fs::file_type::symlink) return at.string();
            // Nothing can exist below a missing component, so the walk ends there as it does after
            // the last segment.
            if (type == fs::file_type::not_found || slash == std::string::npos) break;
            start = slash + 1;
        }
    }
    return "";
}

// Decides between the four outcomes while holding the folder's lock. The link test comes first
// because reading the manifest or hashing files would already follow a link; only then is the old
// manifest compared, and the folder either verified or replaced.
ExistingScan scanExisting(const std::string& dir, const std::string& manifestXML,
                          const std::vector<library::ListedFile>& files) {
    namespace fs = std::filesystem;
    // Declared before `exclusive`, so the mutex is unlocked before this handle to it goes.
    auto lock = library::FolderLock(dir);
    std::unique_lock exclusive(*lock);
    std::error_code ec;
    std::string manifestPath = dir + "/manifest.xml";
    // A link would make the download write (or read) where it points. It is
    // removed, never followed (removing a link removes only the link), and
    // the download starts afresh: what else the folder holds is not trusted.
    if (std::string link = firstLink(dir, files); !link.empty()) {
        Log("SoundsetManifest::CheckExisting: " + link +
            " is a symbolic link: removed it (not what it points to); starting the download "
            "afresh");
        // With the folder gone, the exists test below is false and control falls through to making
        // a new one, which ends as Fresh.
        fs::remove_all(dir, ec);
        if (ec)
            return {{Existing::Kind::Failed, "could not delete " + dir + ": " + ec.message()}, {}};
    }
    if (fs::exists(dir, ec)) {
        auto existing = platform::ReadFileText(manifestPath);
        // The whole text has to match: a single changed byte discards the folder with its valid
        // files and parts. An empty manifest on disk never counts as the same.
        bool same = existing && !existing->empty() &&
                    platform::Md5Hex(*existing) == platform::Md5Hex(manifestXML);
        if (same) {
            Log("SoundsetManifest::CheckExisting: Existing manifest file found at " + manifestPath +
                ".  Resuming download...");
            Log("SoundsetManifest::Verify: markDownloaded=True, downloadDir=" + dir);
            auto valid = library::VerifyFiles(dir, files, "SoundsetManifest::Verify: ");
            bool all = std::find(valid.begin(), valid.end(), false) == valid.end();
            if (all) return {{Existing::Kind::Complete, ""}, valid, {}};
            if (std::string e = makePartFolder(dir); !e.empty())
                return {{Existing::Kind::Failed, e}, {}, {}};
            return {{Existing::Kind::Resumed, ""}, valid, findParts(dir, files, valid)};
        }
        fs::remove_all(dir, ec);
        if (ec)
            return {{Existing::Kind::Failed, "could not delete " + dir + ": " + ec.message()}, {}};
    }
    fs::create_directories(dir, ec);
    if (ec) return {{Existing::Kind::Failed, "could not create " + dir + ": " + ec.message()}, {}};
    // Written before any file is fetched, so that an interrupted download finds the same text next
    // time and resumes.
    if (std::string e = platform::WriteFileAtomic(manifestPath, manifestXML); !e.empty())
        return {{Existing::Kind::Failed, e}, {}};
    if (std::string e = makePartFolder(dir); !e.empty()) return {{Existing::Kind::Failed, e}, {}};
    return {{Existing::Kind::Fresh, ""}, {}};
}

}  // namespace

// Built at the first call and kept from then on, so the returned reference stays valid.
const platform::XmlClass<SoundsetManifest>& SoundsetManifest::Xml() {
    static const auto cls = [] {
        platform::XmlClass<SoundsetManifest> c("SoundsetManifest");
        c.List<SoundsetFile>("Files", &SoundsetManifest::Files, SoundsetFile::Xml());
        return c;
    }();
    return cls;
}

std::shared_ptr<SoundsetManifest> SoundsetManifest::Read(const std::string& text,
                                                         std::string& error) {
    platform::XmlError xmlError;
    auto manifest = platform::ReadXmlDocument(text, Xml(), &xmlError);
    if (!manifest) {
        error = xmlError.ToString();
        return nullptr;
    }
    // One bad entry refuses the whole manifest. The names are checked here because they are later
    // joined to the download folder to form the paths that are written.
    bool hasDocument = false;
    for (auto& f : manifest->Files) {
        if (!library::IsSafeRelativePath(f->Filename)) {
            error = "refusing the file name \"" + f->Filename + "\"";
            return nullptr;
        }
        if (f->Filesize < 0) {
            error = "negative Filesize for " + f->Filename;
            return nullptr;
        }
        // The comparison is exact: "sub/chapter.xml" does not satisfy it.
        hasDocument = hasDocument || f->Filename == "chapter.xml";
    }
    if (!hasDocument) {
        error = "the manifest lists no chapter.xml";
        return nullptr;
    }
    return manifest;
}

// The worker results are matched to Files by index, so this must run before Listed is taken for a
// check, and the list must keep its order and length until the result is applied.
void SoundsetManifest::Init(std::shared_ptr<const DownloadEntry> entry) {
    co = std::move(entry);
    lastProgress = 0;
    lastProgressUpdated = 0;
    totalSize = 0;
    std::set<std::string> seen;
    std::vector<SoundsetFilePtr> kept;
    for (auto& f : Files) {
        // The first entry of a name wins, since two would share one part and one target. Sizes 100
        // for "a", 50 for "b" and 70 for a second "a" give a total of 150.
        if (!seen.insert(f->Filename).second) continue;
        f->Init(co);
        f->cancelToken = cancelToken;
        totalSize += f->Filesize;
        kept.push_back(f);
    }
    Files = std::move(kept);
}

std::int64_t SoundsetManifest::GetDownloadProgress() {
    if (downloadStartTime == 0) return -1;
    double now = DownloadClock();
    // A progress of 0 is not served from the cache, so the first bytes show at once instead of up
    // to half a second later.
    if (lastProgress != 0 && now - lastProgressUpdated < kProgressIntervalSecs) return lastProgress;
    long long progress = 0;
    int rate = 0;
    for (auto& f : Files) {
        progress += f->GetDownloadProgress();
        rate += int(f->getCurrentBitrate());
    }
    lastProgress = progress;
    // Each recomputation moves halfway to the current rate: from 0 with a steady 100 it gives 50,
    // 75, 87.5.
    lastBitrate = 0.5f * float(rate) + 0.5f * lastBitrate;
    double secs = now - downloadStartTime;
    // Uses the average since the start, not the smoothed rate: 2,000,000 of 10,000,000 bytes after
    // 4 s is 500,000 per second, leaving 16 s. Both conditions guard the divisions.
    if (lastProgress > 0 && secs > 0)
        lastETA =
            int(std::lround(double(totalSize - lastProgress) / (double(lastProgress) / secs)));
    lastProgressUpdated = now;
    return lastProgress;
}

// Copies, so a worker never reads the live files. `written` goes along only for a file marked
// downloaded.
std::vector<library::ListedFile> SoundsetManifest::Listed() const {
    std::vector<library::ListedFile> out;
    out.reserve(Files.size());
    for (auto& f : Files)
        out.push_back(
            {f->Filename, f->Hash, f->Filesize, f->IsDownloaded() ? f->written : std::nullopt});
    return out;
}

void SoundsetManifest::applyVerify(const std::vector<bool>& valid, bool markDownloaded) {
    if (!markDownloaded) return;
    // Sets the mark both ways: a file found invalid loses an earlier one.
    for (size_t i = 0; i < Files.size() && i < valid.size(); ++i)
        Files[i]->SetIsDownloaded(valid[i]);
}

void SoundsetManifest::Verify(bool markDownloaded, std::function<void(bool allValid)> done) {
    std::string dir = co ? co->downloadDir : "";
    Log(std::string("SoundsetManifest::Verify: markDownloaded=") +
        (markDownloaded ? "True" : "False") + ", downloadDir=" + dir);
    auto files = Listed();
    inBackground<std::vector<bool>>(
        shared_from_this(),
        [dir, files] {
            auto lock = library::FolderLock(dir);
            std::unique_lock exclusive(*lock);
            return library::VerifyFiles(dir, files, "SoundsetManifest::Verify: ");
        },
        [markDownloaded, done = std::move(done), n = files.size()](SoundsetManifest& m,
                                                                   std::vector<bool>& valid) {
            m.applyVerify(valid, markDownloaded);
            // The length test makes a failed background job, which yields an empty list, count as
            // not valid.
            bool all =
                valid.size() == n && std::find(valid.begin(), valid.end(), false) == valid.end();
            if (done) done(all);
        });
}

void SoundsetManifest::CheckExisting(const std::string& manifestXML,
                                     std::function<void(Existing)> done) {
    std::string dir = co ? co->downloadDir : "";
    auto files = Listed();
    inBackground<ExistingScan>(
        shared_from_this(),
        [dir, manifestXML, files] { return scanExisting(dir, manifestXML, files); },
        [done = std::move(done)](SoundsetManifest& m, ExistingScan& scan) {
            std::string title = m.co ? m.co->Title : "";
            switch (scan.outcome.kind) {
            case Existing::Kind::Fresh:
                net::UserMessages::Notify("Commencing download of " + title + "...");
                break;
            case Existing::Kind::Resumed:
                // The marks and parts are set before `done` runs, so a StartDownload called from
                // it skips the valid files and finds what the others can continue.
                m.applyVerify(scan.valid, true);
                for (size_t i = 0; i < m.Files.size() && i < scan.parts.size(); ++i) {
                    m.Files[i]->partAtStart = scan.parts[i].size;
                    m.Files[i]->keptValidator = scan.parts[i].tag;
                }
                net::UserMessages::Notify("Resuming download of " + title + "...");
                break;
            case Existing::Kind::Complete:
                m.applyVerify(scan.valid, true);
                break;
            case Existing::Kind::Failed:
                Log("SoundsetManifest::CheckExisting: " + scan.outcome.error);
                break;
            }
            if (done) done(scan.outcome);
        });
}

void SoundsetManifest::StartDownload() {
    Log("SoundsetManifest::StartDownload");
    // The manifest owns the files and they keep these callbacks, so a shared pointer here would
    // form a cycle. If every file is already marked, nothing is queued and no completion report
    // follows; a caller acts on Complete itself.
    std::weak_ptr<SoundsetManifest> weak = weak_from_this();
    for (auto& f : Files) {
        if (f->IsDownloaded() || f->IsDownloading()) continue;
        f->StartDownload(
            [weak](SoundsetFile& file) {
                if (auto m = weak.lock()) m->DownloadFileStarted(file);
            },
            [weak](bool ok, SoundsetFile& file) {
                if (auto m = weak.lock()) m->DownloadFileComplete(ok, file);
            });
    }
}

void SoundsetManifest::CancelDownload() {
    Log("SoundsetManifest::CancelDownload");
    // Set before the files are stopped, so that a report arriving during the loop is ignored by
    // DownloadFileComplete. Nothing here clears it again: a cancelled manifest stays cancelled.
    cancelToken->store(true);
    for (auto& f : Files)
        if (f->IsDownloading()) f->CancelDownload();
}

void SoundsetManifest::DownloadFileStarted(SoundsetFile&) {
    // Only the first file to start sets the clock; 0 means none has.
    if (downloadStartTime == 0) downloadStartTime = DownloadClock();
}

void SoundsetManifest::DownloadFileComplete(bool ok, SoundsetFile& file) {
    Log("SoundsetManifest::DownloadFileComplete: file=" + file.Filename + " (" +
        std::to_string(file.Filesize) + " bytes, " + (ok ? "ok" : "failed") + ")");
    // Lets at most one of the two entry hooks run, and only once, however many files report
    // afterwards.
    if (Cancelled() || finished) return;
    if (!ok) {
        Log("SoundsetManifest::DownloadFileComplete: download has failed - aborting!");
        CancelDownload();
        if (co && co->OnDownloadFailed) co->OnDownloadFailed();
        return;
    }
    // Files are marked downloaded only from here on: the first one not yet
    // downloaded only moves forward.
    while (firstNotDownloaded < Files.size() && Files[firstNotDownloaded]->IsDownloaded())
        ++firstNotDownloaded;
    // With files 0 and 2 in, the index waits at 1; when file 1 arrives it goes to 3, the size, and
    // the download is complete. A file must therefore be marked downloaded before it reports here.
    if (firstNotDownloaded < Files.size()) return;
    Log("SoundsetManifest::DownloadFileComplete: download has finished!");
    finished = true;
    finishedAt = DownloadClock();
    // The installation starts at once; the progress shows the download
    // complete for a moment meanwhile (see ChapterOptions::DownloadProgress).
    if (co && co->CompleteInstallation) co->CompleteInstallation();
}
