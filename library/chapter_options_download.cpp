// The download of a soundset by its manifest and its installation.

#include <algorithm>
#include <any>
#include <cmath>
#include <mutex>

#include "library/chapter_manager.h"
#include "library/chapter_options.h"
#include "library/download_folder.h"
#include "library/library_host.h"
#include "library/soundset_manifest.h"
#include "net/account_session.h"
#include "net/quorvane_utils.h"
#include "net/threaded_job.h"
#include "net/user_messages.h"
#include "platform/log.h"
#include "platform/web_request.h"

using platform::Log;

namespace {

// How long a finished download shows 100 % before "installing" (101).
constexpr double kShownCompleteSecs = 0.25;

// The entry has to be owned by a shared_ptr already; otherwise shared_from_this() throws. The cast
// is needed because the pointer comes back as a base type.
std::shared_ptr<ChapterOptions> sharedEntry(ChapterOptions& co) {
    return std::static_pointer_cast<ChapterOptions>(co.shared_from_this());
}

// The name of the download folder is the plain slug: it has to be one safe
// folder name.
bool safeSlug(const std::string& slug) {
    return ChapterOptions::IsSafeSlug(slug) && library::IsSafePathSegment(slug);
}

void notifyManifestFailed(const std::string& title) {
    net::UserMessages::Notify("Failed to retrieve manifest for " + title + "...");
}

// What the installation job found.
struct Installation {
    // Starts as false, so a job that delivers no result counts as not verified. The outcome means
    // something only when this is true.
    bool verified = false;
    library::InstallOutcome outcome;
};

// The whole download folder is deleted, so the next attempt does not resume from files that failed
// the check. The callback holds its own copy of the path, because the deletion may end after the
// entry is gone.
void installationNotVerified(ChapterOptions& co, const std::string& downloadDir) {
    Log("Error: CompleteInstallation: soundset does not appear to be valid, aborting...");
    net::UserMessages::ShowError("Installation failed!",
                                 "Quorvane could not complete installation of " + co.Title +
                                     " as some files could not be verified. Please try again "
                                     "later.");
    QuorvaneUtils::AsyncDelete(downloadDir, [downloadDir](std::optional<std::string> error) {
        if (error)
            Log("Error: CompleteInstallation: unable to delete " + downloadDir + ": " + *error);
    });
}

void installationMoved(ChapterOptions& co, const library::InstallOutcome& outcome) {
    using Result = library::InstallOutcome::Result;
    bool installed = outcome.result == Result::Installed;
    Log("CompleteInstallation Callback: err=" + (installed ? std::string() : outcome.error));
    // Only Installed touches the entry. The two failures report and return without Init(), leaving
    // its flags and any loaded document as they were.
    switch (outcome.result) {
    case Result::OldNotRemoved:
        Log("Error: CompleteInstallation: unable to delete existing chapter dir: " + outcome.error);
        net::UserMessages::ShowError("Installation failed!",
                                     "Quorvane could not remove the existing installation of " +
                                         co.Title);
        return;
    case Result::NotMoved:
        net::UserMessages::ShowError("Installation failed!", "Quorvane could not copy " + co.Title +
                                                                 " to the destination directory.");
        Log("Error: CompleteInstallation: An error occured while moving the directory: " +
            outcome.error);
        return;
    case Result::Installed:
        // An installation can succeed and still carry an error text; that is logged, and the user
        // is told only of the success.
        if (!outcome.error.empty()) Log("Error: CompleteInstallation: " + outcome.error);
        net::UserMessages::Notify(co.Title + " is installed");
        // Init() finds the new chapter.xml, marks the entry as downloaded and loads the document,
        // replacing one that was already loaded. The categories are rebuilt afterwards, when the
        // flags are up to date.
        co.Init();
        ChapterManager::initSoundsetCategories();
        return;
    }
}

}  // namespace

void ChapterOptions::CommenceDownload() {
    if (IsDownloading()) {
        Log("ChapterOptions::CommenceDownload: " + Slug + " is already downloading");
        return;
    }
    std::string url = library::IsMobileDevice() ? MobileManifestURL : ManifestURL;
    // A URL that already has a query is extended with "&": "manifest?v=2" becomes
    // "manifest?v=2&key=...", while a plain "manifest" becomes "manifest?key=...". Both values are
    // escaped so that a "&" inside one cannot split the query.
    url += url.find('?') != std::string::npos ? "&key=" : "?key=";
    url += platform::EscapeURL(net::AuthKey()) + "&uuid=" + platform::EscapeURL(net::DeviceUuid());
    url = library::WithBasicAuth(url);
    net::UserMessages::Notify("Fetching manifest for " + Title + "...");
    // Logged in redacted form, as the URL carries the account key by now.
    Log("ChapterOptions::CommenceDownload: manifest url=" + platform::RedactUrl(url));
    // Set before the request is made: ManifestDownloadComplete() ignores a reply while this is
    // false, even one that arrives during the call below.
    downloadingManifest = true;
    std::weak_ptr<ChapterOptions> weak = sharedEntry(*this);
    QuorvaneUtils::WWWElseFileElseResourceStringReader(
        url, nullptr, url + library::PlayerVersion(), "", [weak](std::optional<std::string> text) {
            if (auto co = weak.lock()) co->ManifestDownloadComplete(std::move(text));
        });
}

void ChapterOptions::CancelDownload() {
    if (IsInstalling()) {
        // Every file is in and the folder is being checked and moved into
        // place: that cannot be undone half way, and it will be installed.
        Log("ChapterOptions::CancelDownload: " + Slug + " is being installed; not cancelled");
        net::UserMessages::Notify(Title + " is being installed and can no longer be cancelled");
        return;
    }
    // The fetch itself is not stopped. Clearing the flag makes ManifestDownloadComplete() drop its
    // reply.
    downloadingManifest = false;
    if (manifest) {
        // Stopped first, then released. Once the field is null, the callbacks made by whileCurrent
        // no longer reach this entry.
        manifest->CancelDownload();
        manifest = nullptr;
    }
    net::UserMessages::Notify("Download of " + Title + " cancelled");
}

void ChapterOptions::ManifestDownloadComplete(std::optional<std::string> sr) {
    if (!downloadingManifest) return;
    downloadingManifest = false;
    if (!sr) return notifyManifestFailed(Title);
    std::string error;
    auto m = SoundsetManifest::Read(*sr, error);
    // An unsuitable slug is turned into an error here, before it is used to build the download
    // path, and shares the failure handling below. A manifest that was read but came with an error
    // text is refused as well.
    if (m && !safeSlug(Slug)) error = "refusing the slug \"" + Slug + "\"";
    if (!m || !error.empty()) {
        Log("ManifestDownloadComplete: error deserializing SoundsetManifest: " + error);
        return notifyManifestFailed(Title);
    }
    // Has to be set before Init() and CheckExisting(), since their callbacks act only if this
    // field still holds the same manifest.
    manifest = m;
    std::weak_ptr<ChapterOptions> weak = sharedEntry(*this);
    // Weak, because the callbacks are handed to the manifest through its DownloadEntry; a strong
    // pointer stored there would let the manifest keep itself alive.
    std::weak_ptr<SoundsetManifest> weakManifest = m;
    // The manifest reaches back only while it is still this entry's download.
    auto whileCurrent = [weak, weakManifest](void (ChapterOptions::*op)()) {
        return [weak, weakManifest, op] {
            auto co = weak.lock();
            auto mine = weakManifest.lock();
            // A callback from a cancelled or replaced download finds another manifest, or none,
            // and does nothing. The local pointer mine also keeps the manifest alive while the
            // method runs, although that method may clear the entry's own pointer.
            if (co && mine && co->manifest == mine) (co.get()->*op)();
        };
    };
    auto entry = std::make_shared<DownloadEntry>();
    entry->Slug = Slug;
    entry->Title = Title;
    entry->downloadDir = ChapterManager::DOWNLOAD_DIR + Slug;
    entry->CompleteInstallation = whileCurrent(&ChapterOptions::CompleteInstallation);
    entry->OnDownloadFailed = whileCurrent(&ChapterOptions::OnDownloadFailed);
    m->Init(entry);
    // The folder may hold files from an earlier attempt. If they are complete, installation starts
    // without any download; a fresh or partly filled folder goes on to StartDownload(). The strong
    // m keeps the manifest alive until the check answers, but the answer counts only while it is
    // still the entry's download.
    m->CheckExisting(*sr, [weak, m](SoundsetManifest::Existing existing) {
        auto co = weak.lock();
        if (!co || co->manifest != m) return;
        using Kind = SoundsetManifest::Existing::Kind;
        switch (existing.kind) {
        case Kind::Failed:
            return co->OnDownloadFailed();
        case Kind::Complete:
            return co->CompleteInstallation();
        case Kind::Fresh:
        case Kind::Resumed:
            return m->StartDownload();
        }
    });
}

void ChapterOptions::OnDownloadFailed() {
    net::UserMessages::ShowError("Download failed!",
                                 "Quorvane could not complete download of " + Title +
                                     ". Please check your internet connection or try again later.");
    // After this the entry no longer counts as downloading, so CommenceDownload() can be called
    // again.
    if (manifest) manifest->CancelDownload();
    manifest = nullptr;
}

// Works in three steps: the entry is marked as finished here, a job checks and moves the files,
// and onFinished reports the result and updates the entry. The job's function uses only copied
// values and never the entry, which may be replaced while it runs.
void ChapterOptions::CompleteInstallation() {
    std::string downloadDir = ChapterManager::DOWNLOAD_DIR + Slug;
    Log("CompleteInstallation: checking downloaded files: downloadDir=" + downloadDir);
    auto m = manifest;
    if (!m || !safeSlug(Slug)) return;
    // The time is taken only once, because DownloadProgress() measures its quarter second at 100
    // from it.
    if (!m->finished) {
        m->finished = true;
        m->finishedAt = DownloadClock();
    }
    std::string destination = folder();
    auto files = m->Listed();
    auto job = RunInThreadManager::Attach(JobHost::Get());
    job->func = [downloadDir, destination, files]() -> std::any {
        // The lock is held over both the check and the move, so no other holder of the same folder
        // lock can change the files in between. The lock object is declared first so that it
        // outlives the guard that releases it.
        auto lock = library::FolderLock(downloadDir);
        std::unique_lock exclusive(*lock);
        Log("SoundsetManifest::Verify: markDownloaded=False, downloadDir=" + downloadDir);
        auto valid = library::VerifyFiles(downloadDir, files, "SoundsetManifest::Verify: ");
        Installation result;
        // A single file that fails is enough to refuse the whole soundset; the folder is then left
        // for installationNotVerified() to delete.
        result.verified = std::find(valid.begin(), valid.end(), false) == valid.end();
        if (!result.verified) return result;
        std::error_code ec;
        // This test only decides whether the line is logged; a failed query counts as no folder.
        if (std::filesystem::exists(destination, ec))
            Log("CompleteInstallation: deleting existing folder: " + destination);
        Log("CompleteInstallation: soundset is valid, moving " + downloadDir + " to " +
            destination);
        result.outcome = library::InstallFolder(downloadDir, destination);
        return result;
    };
    std::weak_ptr<ChapterOptions> weak = sharedEntry(*this);
    job->onFinished = [weak, m, downloadDir](std::any result) {
        auto co = weak.lock();
        if (!co) return;
        // The pointer form of any_cast gives null instead of throwing when the job delivered
        // something else. The default Installation then takes its place and leads to the "not
        // verified" path.
        auto* r = std::any_cast<Installation>(&result);
        Installation failed;
        if (!r) r = &failed;
        // Released before the result is handled, so the entry no longer counts as downloading when
        // Init() runs. A different manifest set in the meantime is left alone.
        if (co->manifest == m) co->manifest = nullptr;
        if (!r->verified) return installationNotVerified(*co, downloadDir);
        installationMoved(*co, r->outcome);
    };
    job->StartJob();
}

bool ChapterOptions::IsDownloading() const {
    // Covers both phases: the flag while the manifest is fetched, then the manifest itself until
    // the download is cancelled, fails or has been installed.
    return downloadingManifest || manifest != nullptr;
}

bool ChapterOptions::IsInstalling() const {
    return manifest && manifest->IsFinished();
}

int ChapterOptions::DownloadProgress() const {
    if (!manifest) return -1;
    // The installation runs from the moment the last file is in; the
    // download is shown complete for a moment before the installing state.
    if (manifest->IsFinished())
        return DownloadClock() - manifest->finishedAt < kShownCompleteSecs ? 100 : 101;
    std::int64_t received = manifest->GetDownloadProgress();
    if (received < 0) return -1;
    long long total = manifest->GetTotalSize();
    // Avoids a division by zero: with nothing to fetch the download counts as complete.
    if (total <= 0) return 100;
    // Rounded to the nearest whole: 1500 of 4000 bytes is 37.5 and gives 38. From 99.5 percent on
    // this already shows 100, so 100 does not prove that every file is in; IsInstalling() tells
    // that.
    return int(std::lround(100.0 * double(received) / double(total)));
}

int ChapterOptions::GetDownloadAvgBitrate() const {
    // The conversion to int cuts off any fraction instead of rounding.
    return manifest ? int(manifest->GetAvgBitrate()) : 0;
}

int ChapterOptions::GetDownloadETA() const {
    return manifest ? manifest->GetETA() : 0;
}
