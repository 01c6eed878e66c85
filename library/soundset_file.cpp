/*
 * Downloads one listed file of a soundset and reports the outcome through a callback.
 * StartDownload queues a request, or goes straight to the disk work when the part is already
 * complete. The reply passes through DownloadStarted and DownloadComplete to placeReceived, whose
 * worker hashes and renames the body; finishWrite then judges the result. Callbacks carry a weak
 * pointer and the attempt number, so those of a cancelled or replaced attempt are dropped. Init
 * must supply the download entry first, or the start fails.
 */
#include "library/soundset_file.h"

#include <fcntl.h>

#include <algorithm>
#include <any>
#include <cmath>
#include <filesystem>

#include "net/account_session.h"
#include "net/quorvane_utils.h"
#include "net/request_kind.h"
#include "net/threaded_job.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/scene.h"

using platform::Log;

double DownloadClock() {
    platform::Scene* scene = platform::Scene::Current();
    return scene ? scene->FixedTime() : 0;
}

const platform::XmlClass<SoundsetFile>& SoundsetFile::Xml() {
    static const auto cls = [] {
        platform::XmlClass<SoundsetFile> c("SoundsetFile");
        c.Text("Url", &SoundsetFile::Url)
            .Text("Hash", &SoundsetFile::Hash)
            .Long("Filesize", &SoundsetFile::Filesize)
            .Text("Filename", &SoundsetFile::Filename);
        return c;
    }();
    return cls;
}

void SoundsetFile::Init(std::shared_ptr<const DownloadEntry> entry) {
    co = std::move(entry);
}

std::int64_t SoundsetFile::GetDownloadProgress() const {
    // Tested first because finishWrite lets go of the request, which could no longer tell the
    // count.
    if (downloaded) return Filesize;
    if (!downloading || !wwwcb || !wwwcb->www) return 0;
    return std::clamp<std::int64_t>(wwwcb->www->Received(), 0, Filesize);
}

float SoundsetFile::getCurrentBitrate() const {
    // A start time of 0, as DownloadClock gives without a scene, counts as not started.
    if (!downloading || downloadStartTime <= 0 || !wwwcb || !wwwcb->www) return 0;
    // Bytes of this attempt: a resumed file started with its part.
    std::int64_t bytes = std::max<std::int64_t>(0, GetDownloadProgress() - partAtStart);
    // The factor is 1/1024, so the result is in KiB per second: 2048000 new bytes in 10 seconds
    // give 200.
    double received = double(bytes) * 0.0009765625;
    double secs = DownloadClock() - downloadStartTime;
    return secs > 0 ? float(received / secs) : 0.0f;
}

std::string SoundsetFile::RequestUrl() const {
    // A URL that already has a query is continued with "&". The result carries the account's key,
    // so it is logged through RedactUrl.
    return Url + (Url.find('?') != std::string::npos ? "&key=" : "?key=") +
           platform::EscapeURL(net::AuthKey()) + "&uuid=" + platform::EscapeURL(net::DeviceUuid());
}

void SoundsetFile::StartDownload(std::function<void(SoundsetFile&)> onStartedAction,
                                 std::function<void(bool ok, SoundsetFile&)> onComplete) {
    downloadStartTime = DownloadClock();
    downloading = true;
    downloaded = false;
    written.reset();
    onStarted = std::move(onStartedAction);
    onDownloaded = std::move(onComplete);
    wwwcb = nullptr;
    // The new number makes callbacks of earlier attempts stale.
    std::uint64_t mine = ++attempt;
    std::string url = RequestUrl();
    std::weak_ptr<SoundsetFile> weak = weak_from_this();
    // The callbacks are already stored, so the caller hears of this failure before StartDownload
    // returns.
    if (!co) {
        Log("SoundsetFile::StartDownload: " + Filename + ": the file belongs to no download");
        return fail();
    }
    // The part folder was made, and checked for links, by the resume check.
    std::string part = library::PartPath(co->downloadDir, Filename);
    // Without the second test an empty file with no part, 0 == 0, would take this path.
    if (partAtStart == Filesize && Filesize > 0) {
        // A whole body is there already (a transfer that ended after a
        // cancel, or a program that stopped before putting it in place).
        Log("SoundsetFile::StartDownload: " + Filename + ": checking the part received before");
        if (onStarted) onStarted(*this);
        auto received = std::make_shared<platform::ReceivedFile>();
        received->path = part;
        received->size = partAtStart;
        // A failed open is not handled here: the worker in placeReceived sees the negative
        // descriptor and reports it.
        received->fd = ::open(part.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        return placeReceived(std::move(received));
    }
    auto request = std::make_shared<PendingWWWRequest>(
        url, nullptr,
        [weak, mine](const std::shared_ptr<WWWCallback>& runner) {
            if (auto f = weak.lock(); f && f->attempt == mine) f->DownloadStarted(runner);
        },
        [weak, mine](WWW& www) -> TexturePtr {
            if (auto f = weak.lock(); f && f->attempt == mine) f->DownloadComplete(www);
            return nullptr;
        });
    // Every soundset file is a large transfer, whatever its extension, and a
    // body longer than the manifest says is cut off rather than stored.
    request->kind = RequestKind::File;
    platform::WebRequestLimits limits = TransferLimits::For(RequestKind::File);
    // The lower bound of 1 also matters for a negative size, which would become a huge limit when
    // converted to size_t.
    limits.maxBodyBytes = std::size_t(std::max<std::int64_t>(Filesize, 1));
    request->limits = limits;
    request->bodyFile = platform::WebBodyFile{part, partAtStart > 0 ? ifRange() : ""};
    // Null means the request joined one already waiting, so there is no queued request of our own
    // to remove.
    pwwwcb = QuorvaneUtils::maybeEnqueueQueueWWWCallback(request, false, request->_onFinish);
    Log("SoundsetFile::StartDownload: queuing for download: file=" + Filename +
        ", url=" + platform::RedactUrl(url) + ", pwwwcb=" +
        (pwwwcb ? "queued request for " + platform::RedactUrl(pwwwcb->url)
                : std::string("joined a waiting request")));
}

void SoundsetFile::DownloadStarted(const std::shared_ptr<WWWCallback>& runner) {
    Log("SoundsetFile::DownloadStarted: " + Filename);
    // The request moves from queued to running; CancelDownload tells the two apart by which
    // pointer is set.
    pwwwcb = nullptr;
    wwwcb = runner;
    // Restarting the clock keeps the wait in the queue out of the bitrate.
    downloadStartTime = DownloadClock();
    if (onStarted) onStarted(*this);
}

void SoundsetFile::DownloadComplete(WWW& www) {
    Log("SoundsetFile::DownloadComplete: " + Filename + ", www=" + platform::RedactUrl(www.Url()) +
        (www.Error().empty() ? "" : " error=" + www.Error()));
    if (!www.Error().empty() || !co) {
        // The part may hold the beginning of the body; its validator lets a later attempt ask for
        // the rest.
        keepValidator(www);
        return fail();
    }
    if (!www.BodyFile()) {
        Log("SoundsetFile::DownloadComplete: " + Filename + ": the reply was not kept in a file");
        return fail();
    }
    placeReceived(www.BodyFile());
}

void SoundsetFile::placeReceived(std::shared_ptr<const platform::ReceivedFile> received) {
    // Hashing and renaming run on a worker; the frame loop goes on meanwhile.
    auto manager = RunInThreadManager::Attach(JobHost::Get());
    // The worker gets copies, so it does not touch this object, which may change or be destroyed
    // while it runs.
    std::string dir = co->downloadDir, name = Filename, hash = Hash;
    std::int64_t size = Filesize;
    library::CancelToken cancel = cancelToken;
    manager->func = [dir, name, hash, size, received, cancel]() -> std::any {
        WriteResult result;
        if (received->fd < 0)
            result.error = "could not open " + received->path;
        else
            result.error = library::PlaceReceivedFile(dir, name, *received, size, hash,
                                                      result.digest, cancel, &result.written);
        return result;
    };
    std::weak_ptr<SoundsetFile> weak = weak_from_this();
    std::uint64_t mine = attempt;
    manager->onFinished = [weak, mine](std::any result) {
        auto f = weak.lock();
        if (!f || f->attempt != mine || !f->downloading) return;
        auto* r = std::any_cast<WriteResult>(&result);
        if (!r) {
            auto* failure = std::any_cast<JobFailure>(&result);
            // A job that gave no WriteResult is turned into an error, so the file still ends in
            // fail() and the caller is told.
            return f->finishWrite({failure ? failure->what : "the write job failed", "", {}});
        }
        f->finishWrite(*r);
    };
    manager->StartJob();
}

void SoundsetFile::keepValidator(const WWW& www) {
    partAtStart = 0;  // the next attempt finds out again (the resume check)
    if (!co || www.Validator().empty()) return;
    std::string part = library::PartPath(co->downloadDir, Filename);
    std::error_code ec;
    // Without received bytes there is nothing to continue, so no tag is written.
    if (std::filesystem::file_size(part, ec) == 0 || ec) return;
    if (std::string why = platform::WriteFileAtomic(part + ".tag", www.Validator()); !why.empty())
        Log("SoundsetFile::DownloadComplete: " + Filename + ": " + why);
}

std::string SoundsetFile::ifRange() const {
    // One header line: a tag holding a line break would add another.
    if (!keptValidator.empty() && keptValidator.find_first_of("\r\n") == std::string::npos)
        return keptValidator;
    // With no usable validator, the MD5 in quotes serves as the entity tag. Under If-Range, a
    // server whose tag differs sends the whole body instead of the rest.
    return "\"" + Hash + "\"";
}

void SoundsetFile::finishWrite(const WriteResult& result) {
    if (!result.error.empty()) {
        Log("SoundsetFile::DownloadComplete: " + Filename + ": " + result.error);
        return fail();
    }
    // PlaceReceivedFile returns no error for a mismatch, so this comparison decides.
    if (result.digest != Hash) {
        Log("SoundsetFile::DownloadComplete: " + Filename + ": hash failed: " + result.digest +
            " vs " + Hash);
        return fail();
    }
    Log("SoundsetFile::DownloadComplete: " + Filename + ": hash is ok!");
    downloading = false;
    downloaded = true;
    written = result.written;
    wwwcb = nullptr;
    // Called last, so a callback that reads the state or starts the file again finds this attempt
    // finished.
    if (onDownloaded) onDownloaded(true, *this);
}

void SoundsetFile::fail() {
    downloading = false;
    Log("SoundsetFile::DownloadComplete: error downloading: " + Filename + " from url " +
        platform::RedactUrl(Url));
    wwwcb = nullptr;
    if (onDownloaded) onDownloaded(false, *this);
}

void SoundsetFile::CancelDownload() {
    Log("SoundsetFile::CancelDownload: " + Filename);
    // Late callbacks now fail the attempt test, so onDownloaded is not called for a cancelled
    // attempt. A write job already running is not stopped here; `cancelToken` does that, and it is
    // not set in this method.
    ++attempt;
    if (pwwwcb)
        pwwwcb->Remove();
    else if (wwwcb)
        wwwcb->Cancel();
    pwwwcb = nullptr;
    wwwcb = nullptr;
    downloading = false;
}
