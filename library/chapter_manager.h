#pragma once
// The catalogue: the soundsets available to the signed-in account, the
// folders they live in, their grouping into categories ("campaigns") and the
// current soundset. It fetches the catalogue from the service (falling back
// to the cached copy and then to the built-in one), merges each new reply
// into the entries in memory without losing loaded documents or running
// downloads, and offers the whole-library operations. Static; main thread only.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "library/chapter_options.h"
#include "platform/xml.h"

class Element;
class EventBase;
class EventParams;
class SoundsetSearchEngine;

// A category of the reply: a name and the slugs of its soundsets in order.
class Campaign {
public:
    std::string Name;
    std::vector<std::string> Soundset;
};

// The catalogue reply (root element "Response").
class ChapterOptionsResponse {
public:
    std::vector<std::shared_ptr<ChapterOptions>> Chapters;
    std::vector<std::shared_ptr<Campaign>> Campaigns;
    std::string LatestVersion;
    std::string MinimumVersion;

    static const platform::XmlClass<ChapterOptionsResponse>& Xml();
};

// Where a catalogue text came from: the service, the cached copy of an
// earlier reply, or the catalogue built into the program.
enum class CatalogueSource { Live, Cache, BuiltIn };

using ChapterOptionsPtr = std::shared_ptr<ChapterOptions>;

class ChapterManager {
public:
    // ---- Folders (set by InitDirs) ----
    static std::string BUNDLED_DATA_DIR;  // "Chapters/": prefix of built-in resources
    static std::string DATA_DIR;          // P + "/Chapters/": installed soundsets
    static std::string DOWNLOAD_DIR;      // P + "/ManifestTemp/": downloads by slug
    static std::string CACHE_DIR;         // P + "/Cache/": cached replies and images
    // Sets the folders from the persistent data folder P and creates them.
    static void InitDirs();

    // ---- Catalogue state ----
    static std::vector<ChapterOptionsPtr> chapterOptions;  // in the last accepted reply's order
    static std::vector<std::string> campaignNames;
    static std::map<std::string, std::vector<ChapterOptionsPtr>> chapterOptionsByCampaign;
    static std::string currentCampaignName;
    static std::optional<std::vector<ChapterOptionsPtr>> currentCampaignSoundsets;
    static int currentSoundsetIndex;
    static std::shared_ptr<ChapterOptionsResponse> currentResponse;
    static bool hasLoaded;
    static bool isRefreshing;
    static bool forceRefresh;
    static std::string xmlHash;
    static int numChapterUpdates;
    static bool customSettingsRestored;
    // The activated entry, whose background the main window shows.
    static std::weak_ptr<ChapterOptions> _activatedChapter;
    // The search index the categories rebuild (made by CreateSearchEngine).
    static std::shared_ptr<SoundsetSearchEngine> searchEngine;
    // Where the last accepted catalogue came from.
    static CatalogueSource currentSource;
    // Why the last refresh did not get the catalogue from the service (the
    // request's error, "Could not resolve host: ..."); empty when it did.
    static std::string refreshNetworkError;
    // Set by tools that only look: no folder is deleted by the migration.
    static bool keepStaleFolders;

    // ---- Refresh ----
    static std::string ChapterListURL();
    static void CommenceRefresh(bool force);
    // The refresh's handler: the text and where it came from, or nothing.
    static void CompleteRefresh(std::optional<std::string> sr,
                                CatalogueSource source = CatalogueSource::Live);
    // After a failed minimum-version check no refresh runs again in this process.
    static bool RefreshRetired();

    // ---- Current category and soundset ----
    static ChapterOptionsPtr GetCurrentSoundset();
    static int GetCurrentSoundsetIndex();
    static void SetCurrentSoundsetIndex(int index);
    static const std::vector<std::string>& GetCampaignNames();
    static std::string GetCurrentCampaign();
    static void SetCurrentCampaign(const std::string& name);
    static const std::vector<ChapterOptionsPtr>& GetCurrentCampaignSoundsets();
    static ChapterOptionsPtr GetChapterBySlug(const std::string& slug);
    static ChapterOptionsPtr GetActivatedChapter();

    static void UpdateNumChapterUpdates();
    static void initSoundsetCategories();
    static void updateChaptersDirs(CatalogueSource source = CatalogueSource::Live);

    // ---- Whole library ----
    static void ClearAllData();
    static void RefreshAllSoundsets();
    static int GetPreloadedSampleCount();
    static int GetSampleMemoryUsage();  // bytes

    // ---- Custom settings (library/custom_settings.cpp) ----
    static void CheckRestoreCustomSettings();
    static void SaveCustomSettings();
    static void RestoreCustomSettings();
    // "anonymous" when no account key is held, else the account name.
    static std::string CustomSettingsAccountName();

    // ---- Links from other programs (library/chapter_manager_links.cpp) ----
    // The link of an element or a mood ("elements/" or "moods/", the base64url
    // id of soundset slug "::" item, then the action and "/"), or of the bare
    // action ("stop-all"), after the link server's prefix, or the scheme prefix
    // "quorvane-" + edition + ":" without a server. Empty for null or an object
    // without a soundset.
    static std::string GetURI(const Element* element, const std::string& action);
    static std::string GetURI(const Mood* mood, const std::string& action);
    static std::string GetURI(const std::string& action);
    // Carries out one link in path form ("/moods/ID/play/"); true when it is
    // not possible yet (the installed soundset's document is still loading)
    // and should be tried again later, false when done or dropped.
    static bool ProcessUriRequest(const std::string& url);

    // The handler of every entry's "chapter_loaded".
    static void OnChapterLoaded(EventBase* sender, const EventParams* params);

    // Back to the start state (tests).
    static void Reset();

private:
    // Entries a refresh replaced while they were installing: the background
    // move cannot be stopped and a restart would fetch everything again, so
    // they finish it; their successors re-initialise once it is done.
    static std::vector<ChapterOptionsPtr> finishingInstalls;
    static void finishReplacedInstalls();
    // Takes over what the previous entry of the same slug had (document,
    // flags, running download) and initialises the new entry.
    static void mergeEntry(const ChapterOptionsPtr& co, const std::vector<ChapterOptionsPtr>& old,
                           bool forced);
    // Drops the reply of refresh `serial` for `why` (logged); refreshes for
    // the account signed in now when no newer refresh is on its way.
    static void dropReply(std::uint64_t serial, const std::string& why);
    // After a live reply: deletes (when `sweep`) the folders of soundsets
    // the service listed before and no longer lists, and remembers which it
    // lists now.
    static void sweepStaleFolders(bool sweep);
    // Reads and merges a reply text (steps after the text has arrived).
    static void acceptReply(const std::string& text, CatalogueSource source);
    static void resetRefreshState();
};
