#pragma once
// One file of a soundset download: where it is fetched, its size and digest,
// and its transfer through the request queue. The body is received into the
// file's part in the download folder's work folder, which an interrupted
// transfer continues (Range) at the next attempt; a received body is hashed
// and put in place on a background thread, and the result comes back in the
// frame loop. Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "library/download_folder.h"
#include "net/www_callback.h"
#include "platform/xml.h"

// The catalogue entry a download belongs to, as the download sees it.
struct DownloadEntry {
    std::string Slug;
    std::string Title;
    // DOWNLOAD_DIR + Slug: where the files are written (no trailing "/").
    std::string downloadDir;
    // Run on the main thread when every file has arrived, and when one failed.
    std::function<void()> CompleteInstallation;
    std::function<void()> OnDownloadFailed;
};

// Seconds of the current scene's fixed-step clock (0 without a scene): the
// clock of download start times, rates and time left.
double DownloadClock();

class SoundsetFile : public std::enable_shared_from_this<SoundsetFile> {
public:
    // ---- Manifest fields ----
    std::string Url;
    std::string Hash;           // MD5, 32 lower-case hexadecimal digits
    std::int64_t Filesize = 0;  // bytes
    std::string Filename;       // relative to the soundset folder, "/"-separated

    // ---- Run-time state ----
    bool downloading = false;
    bool downloaded = false;
    double downloadStartTime = 0;  // fixed-step clock, seconds
    std::function<void(SoundsetFile&)> onStarted;
    // Takes whether the file arrived whole and valid, and the file.
    std::function<void(bool ok, SoundsetFile&)> onDownloaded;
    std::shared_ptr<const DownloadEntry> co;
    std::shared_ptr<PendingWWWRequest> pwwwcb;  // waiting in the queue, or null
    std::shared_ptr<WWWCallback> wwwcb;         // running, or null
    // Set when the download this file belongs to is cancelled.
    library::CancelToken cancelToken;
    // The file as this download wrote it and found it matching `Hash`;
    // nothing until then (and for a file found valid on disk).
    std::optional<platform::FileIdentity> written;
    // What an earlier attempt left in the file's part (see library::PartPath):
    // its length, and the validator of the reply it came from ("" when none
    // was kept). Set by the manifest's resume check.
    std::int64_t partAtStart = 0;
    std::string keptValidator;

    static const platform::XmlClass<SoundsetFile>& Xml();

    void Init(std::shared_ptr<const DownloadEntry> entry);
    bool IsDownloaded() const { return downloaded; }
    bool IsDownloading() const { return downloading; }
    void SetIsDownloaded(bool d) { downloaded = d; }
    // Bytes received: Filesize once downloaded, else the running request's share.
    std::int64_t GetDownloadProgress() const;
    // KB per second since the file started (fixed-step clock).
    float getCurrentBitrate() const;

    // Queues the file's request; `onComplete` runs once the file has been
    // written and checked, or has failed.
    void StartDownload(std::function<void(SoundsetFile&)> onStartedAction,
                       std::function<void(bool ok, SoundsetFile&)> onComplete);
    void DownloadStarted(const std::shared_ptr<WWWCallback>& runner);
    void DownloadComplete(WWW& www);
    void CancelDownload();

    // The request's URL: Url with the account key and device identifier.
    std::string RequestUrl() const;

private:
    // Hashes and places the body `received` in the background.
    void placeReceived(std::shared_ptr<const platform::ReceivedFile> received);
    // Keeps the validator of a failed reply for the next attempt's If-Range.
    void keepValidator(const WWW& www);
    // The If-Range of an attempt that continues the part: the kept
    // validator, else the manifest's digest as entity tag.
    std::string ifRange() const;
    struct WriteResult {
        std::string error;
        std::string digest;
        std::optional<platform::FileIdentity> written;
    };
    void finishWrite(const WriteResult& result);
    void fail();
    // Counts StartDownload and CancelDownload calls, so the result of a
    // write that a later call made stale is ignored.
    std::uint64_t attempt = 0;
};

using SoundsetFilePtr = std::shared_ptr<SoundsetFile>;
