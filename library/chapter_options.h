#pragma once
// One soundset as the library knows it: the catalogue fields from the
// service, where its files live, whether it is built in or downloaded, its
// loaded document, its background image, its download size and its download
// state. Entries are made by reading the catalogue reply and owned by
// ChapterManager. Main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/chapter_entry.h"
#include "platform/xml.h"

class Chapter;
class Mood;
class SoundsetManifest;
struct Texture;
namespace platform {
class WebRequest;
}

class ChapterOptions : public ChapterEntry {
public:
    ChapterOptions() = default;
    ~ChapterOptions() override;

    // ---- Catalogue fields (Title, Slug, Status, Licensor, IsBundled and
    // DownloadUpdated are ChapterEntry's) ----
    std::string BackgroundImage;          // list background while playable
    std::string InactiveBackgroundImage;  // list background while not playable
    std::vector<std::string> Moods;       // mood names, for the search
    std::vector<std::string> Elements;    // element names, for the search
    std::string DownloadURL;              // not empty: the soundset has downloadable content
    std::int64_t DownloadSize = 0;        // bytes, other devices
    std::int64_t MobileDownloadSize = 0;  // bytes, mobile devices
    std::string ManifestURL;
    std::string MobileManifestURL;

    // ---- Run-time state ----
    std::shared_ptr<Chapter> chapter;             // the loaded document, or null
    std::shared_ptr<Chapter> overwrittenChapter;  // stopped by a hard reload, still updated
    bool isDownloaded = false;                    // built in, or chapter.xml in folder()
    bool loadFailed = false;  // the last document load failed (nothing is awaited)
    std::shared_ptr<SoundsetManifest> manifest;      // the running download, or null
    bool downloadingManifest = false;                // the manifest is being fetched
    std::vector<std::shared_ptr<Mood>> customMoods;  // saved custom moods, not yet applied
    std::vector<std::string> customMoodOrdering;     // saved mood titles in display order
    bool showSaveMoodDialog = false;

    // The field table of a catalogue entry (element "ChapterOptions").
    static const platform::XmlClass<ChapterOptions>& Xml();
    // A slug that stays inside the folders it names: not empty, no "/" or
    // "\\", no NUL, not "." or "..".
    static bool IsSafeSlug(std::string_view slug);

    // ---- Operations, in slot order ----
    // (Re)initialises: built-in and downloaded flags, the background, and the
    // document (a hard reload stops and replaces it; a soft one keeps it).
    virtual void Init(bool soft_reload);
    virtual void Init() { Init(false); }
    // Md5Sum(Slug + PLAYER_DATA_VERSION [+ "mob" on mobile devices]).
    virtual std::string hashSlug() const;
    // The folder of the older layout (moved by the catalogue's migration).
    virtual std::string oldFolder() const;
    // DATA_DIR + hashSlug(), no trailing slash.
    std::string folder() const override;
    // Where the document is read: the service with GET_FROM_WEB, else the file.
    virtual std::string XMLPath() const;
    virtual void PostLoadChapterFromWeb(platform::WebRequest& www);
    virtual void LoadChapter();
    virtual std::string bgURL() const;
    virtual void prepBackgroundTexture();
    virtual void setBackgroundTexture(std::shared_ptr<Texture> t);
    // Bytes: MobileDownloadSize on mobile devices, else DownloadSize.
    virtual std::int64_t getDownloadSize() const;
    // "1.5KB", ".0B": factor 1000, one decimal, no space.
    virtual std::string getFormattedDownloadSize() const;

    // ---- Download (library/chapter_options_download.cpp) ----
    // Fetches the manifest and starts the download.
    virtual void CommenceDownload();
    // Stops the download; what is on disk stays for a resume. Once every
    // file is in (installing, DownloadProgress() 101) nothing is cancelled:
    // the user is told, and the installation finishes.
    virtual void CancelDownload();
    // The manifest fetch's handler: the text, or nothing when it failed.
    virtual void ManifestDownloadComplete(std::optional<std::string> sr);
    virtual void OnDownloadFailed();
    virtual void CompleteInstallation();
    // The manifest is being fetched, or a manifest exists.
    virtual bool IsDownloading() const;
    // Every file is in: the folder is being checked and moved into place,
    // which can no longer be cancelled.
    bool IsInstalling() const;
    // -1 before the first file starts, 0..100 while downloading; once every
    // file is in and the installation runs, 100 for a quarter second, then
    // 101 (installing).
    virtual int DownloadProgress() const;
    virtual int GetDownloadAvgBitrate() const;  // KB per second; 0 without a manifest
    virtual int GetDownloadETA() const;         // seconds; 0 without a manifest

    // folder() or DOWNLOAD_DIR + Slug exists.
    virtual bool HasData() const;
    // Deletes the soundset's data and brings the entry back to not installed.
    virtual void ClearData();
    virtual void setIsDownloaded();
    virtual void setIsBundled();
    void Update(Chapter* callingChapter) override;
    virtual void Activate() { Activate(false); }
    virtual void Activate(bool force);

    // Playable: built in or downloaded.
    bool IsPlayable() const { return IsBundled || isDownloaded; }
};
