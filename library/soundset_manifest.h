#pragma once
// The download manifest of a soundset (XML root "SoundsetManifest"): the
// files with their URLs, sizes and MD5 digests, and the download of all of
// them into the entry's download folder with resume, verification, progress,
// rate and time left. Checking the folder runs on a background thread; its
// result comes back in the frame loop. Main thread only.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "library/download_folder.h"
#include "library/soundset_file.h"
#include "platform/xml.h"

class SoundsetManifest : public std::enable_shared_from_this<SoundsetManifest> {
public:
    std::vector<SoundsetFilePtr> Files;

    // ---- Run-time state ----
    bool finished = false;
    double finishedAt = 0;          // fixed-step clock: when the last file was in
    double downloadStartTime = 0;   // fixed-step clock; 0 until a file has started
    std::int64_t lastProgress = 0;  // bytes
    float lastBitrate = 0;          // KB per second, smoothed
    int lastETA = 0;                // seconds
    double lastProgressUpdated = 0;
    long long totalSize = 0;  // bytes
    std::shared_ptr<const DownloadEntry> co;

    static const platform::XmlClass<SoundsetManifest>& Xml();
    // Reads a manifest text: the manifest, or null with the reason in
    // `error`. A manifest naming a file outside its folder (see
    // IsSafeRelativePath), a negative size or no "chapter.xml" is refused.
    static std::shared_ptr<SoundsetManifest> Read(const std::string& text, std::string& error);

    // The manifest text of the soundset folder `dir`: every regular file
    // below it (but its "manifest.xml"), in path order, with its size, MD5,
    // "/"-separated Filename and Url = `baseUrl` + the escaped Filename. ""
    // with the reason in `error` when a file cannot be read or its name
    // would be refused.
    static std::string ForFolder(const std::filesystem::path& dir, std::string baseUrl,
                                 std::string& error);

    // Resets the progress, drops later files of a Filename already listed,
    // hands every file the entry and sums the sizes.
    void Init(std::shared_ptr<const DownloadEntry> entry);
    long long GetTotalSize() const { return totalSize; }
    // Bytes received, -1 until a file has started; recomputed (with the
    // rate and the time left) at most every 0.5 s of the fixed-step clock.
    std::int64_t GetDownloadProgress();
    float GetAvgBitrate() const { return lastBitrate; }
    int GetETA() const { return lastETA; }
    bool IsFinished() const { return finished; }

    // The files as the disk work sees them.
    std::vector<library::ListedFile> Listed() const;
    // Checks every file of the download folder in the background; then, on
    // the main thread, marks each file by its outcome when `markDownloaded`
    // is set and calls `done` with whether all are valid.
    void Verify(bool markDownloaded, std::function<void(bool allValid)> done);

    // What the resume rule found.
    struct Existing {
        enum class Kind {
            Fresh,     // no usable folder: made afresh with the manifest in it
            Resumed,   // the same manifest: the files found valid are marked downloaded
            Complete,  // the same manifest and every file valid: nothing to fetch
            Failed,    // the folder or its manifest could not be written
        } kind = Kind::Failed;
        std::string error;
    };
    // The resume rule, in the background: a download folder whose
    // "manifest.xml" is not `manifestXML`, or that holds a symbolic link on
    // the way to a listed file (logged; the link is removed, not followed),
    // is deleted and made afresh; one that holds it is verified. Then, on the main thread (not
    // after a cancel), the notification of a fresh or resumed download and `done`.
    void CheckExisting(const std::string& manifestXML, std::function<void(Existing)> done);

    void StartDownload();
    void CancelDownload();
    bool Cancelled() const { return cancelToken->load(); }
    void DownloadFileStarted(SoundsetFile& file);
    void DownloadFileComplete(bool ok, SoundsetFile& file);

    // Set on CancelDownload; the files' pending disk work then writes nothing.
    const library::CancelToken cancelToken = std::make_shared<std::atomic<bool>>(false);

private:
    void applyVerify(const std::vector<bool>& valid, bool markDownloaded);
    size_t firstNotDownloaded = 0;
};

using SoundsetManifestPtr = std::shared_ptr<SoundsetManifest>;
