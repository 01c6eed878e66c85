// The catalogue's state, folders, categories, current soundset and the
// whole-library operations.

#include "library/chapter_manager.h"

#include <algorithm>
#include <filesystem>
#include <limits>

#include "engine/chapter.h"
#include "engine/conductor.h"
#include "library/custom_settings.h"
#include "library/library_host.h"
#include "library/soundset_search_engine.h"
#include "net/account_session.h"
#include "net/quorvane_utils.h"
#include "net/user_messages.h"
#include "platform/files.h"
#include "platform/log.h"

using platform::Log;

namespace fs = std::filesystem;

std::string ChapterManager::BUNDLED_DATA_DIR = "Chapters/";
// These three stay empty until InitDirs has run. Like the built-in folder they end in a slash, so
// names can be appended directly.
std::string ChapterManager::DATA_DIR;
std::string ChapterManager::DOWNLOAD_DIR;
std::string ChapterManager::CACHE_DIR;

std::vector<ChapterOptionsPtr> ChapterManager::chapterOptions;
std::vector<std::string> ChapterManager::campaignNames;
std::map<std::string, std::vector<ChapterOptionsPtr>> ChapterManager::chapterOptionsByCampaign;
std::string ChapterManager::currentCampaignName;
std::optional<std::vector<ChapterOptionsPtr>> ChapterManager::currentCampaignSoundsets;
int ChapterManager::currentSoundsetIndex = 0;
std::shared_ptr<ChapterOptionsResponse> ChapterManager::currentResponse;
bool ChapterManager::hasLoaded = false;
bool ChapterManager::isRefreshing = false;
bool ChapterManager::forceRefresh = false;
std::string ChapterManager::xmlHash;
int ChapterManager::numChapterUpdates = 0;
bool ChapterManager::customSettingsRestored = false;
std::weak_ptr<ChapterOptions> ChapterManager::_activatedChapter;
std::shared_ptr<SoundsetSearchEngine> ChapterManager::searchEngine;
CatalogueSource ChapterManager::currentSource = CatalogueSource::BuiltIn;
std::string ChapterManager::refreshNetworkError;
bool ChapterManager::keepStaleFolders = false;
// Holds replaced entries whose installation still runs, so that they live until
// finishReplacedInstalls drops them.
std::vector<ChapterOptionsPtr> ChapterManager::finishingInstalls;

namespace {

const char* const kAllSoundsets = "All SoundSets";
const char* const kInstalled = "Installed";

// Deletes `dir` with everything below it; "" or the reason.
std::string removeTree(const std::string& dir) {
    std::error_code ec;
    // A folder that doesn't exist counts as removed, not as an error.
    if (!fs::exists(dir, ec)) return "";
    fs::remove_all(dir, ec);
    return ec ? ec.message() : "";
}

}  // namespace

// ---- Folders ----

void ChapterManager::InitDirs() {
    std::string p = platform::PersistentDataPath().string();
    DATA_DIR = p + "/Chapters/";
    DOWNLOAD_DIR = p + "/ManifestTemp/";
    CACHE_DIR = p + "/Cache/";
    for (const std::string& dir : {DATA_DIR, DOWNLOAD_DIR, CACHE_DIR}) {
        // A failure is only logged and the path stays set, so later file operations in that folder
        // report their own errors.
        std::error_code ec;
        fs::create_directories(dir, ec);
        if (ec) Log("ChapterManager::InitDirs: unable to create " + dir + ": " + ec.message());
    }
}

// ---- Look-ups ----

ChapterOptionsPtr ChapterManager::GetActivatedChapter() {
    return _activatedChapter.lock();
}

ChapterOptionsPtr ChapterManager::GetChapterBySlug(const std::string& slug) {
    // The first match wins if a slug occurs twice; callers must expect null for an unknown one.
    for (auto& co : chapterOptions)
        if (co->Slug == slug) return co;
    return nullptr;
}

// ---- Categories ----

void ChapterManager::finishReplacedInstalls() {
    std::erase_if(finishingInstalls, [](const ChapterOptionsPtr& old) {
        // Entries still downloading stay for a later call. For a finished one, the entry that took
        // its place is initialised again, as the installation ran on the old object, and the old
        // chapter is halted before its reference is dropped.
        if (old->IsDownloading()) return false;
        if (auto current = GetChapterBySlug(old->Slug); current && current != old) current->Init();
        if (old->chapter) old->chapter->Halt();
        return true;
    });
}

void ChapterManager::initSoundsetCategories() {
    // An installation finishing on an entry a refresh replaced ends here.
    finishReplacedInstalls();
    // The cached list is a copy of an entry in the map rebuilt below, so it has to be dropped with
    // it.
    currentCampaignSoundsets.reset();
    campaignNames.clear();
    chapterOptionsByCampaign.clear();

    campaignNames.push_back(kAllSoundsets);
    chapterOptionsByCampaign[kAllSoundsets] = chapterOptions;
    // After a logout the "Installed" category is gone at the next rebuild; if it was selected, the
    // check at the end falls back to the first name.
    if (net::IsLoggedIn()) {
        std::vector<ChapterOptionsPtr> installed;
        for (auto& co : chapterOptions)
            if (co->IsPlayable()) installed.push_back(co);
        campaignNames.push_back(kInstalled);
        chapterOptionsByCampaign[kInstalled] = std::move(installed);
    }

    if (searchEngine) {
        searchEngine->Clear();
        for (auto& co : chapterOptions)
            searchEngine->AddSoundset(co);
    }

    if (currentResponse) {
        for (auto& campaign : currentResponse->Campaigns) {
            if (!campaign) continue;
            std::vector<ChapterOptionsPtr> list;
            // Slugs the catalogue doesn't know are left out, so a list can be shorter than the
            // campaign's or empty; its name is offered all the same.
            for (auto& slug : campaign->Soundset)
                if (auto co = GetChapterBySlug(slug)) list.push_back(co);
            // A repeated name replaces the earlier list; the name is offered again.
            chapterOptionsByCampaign[campaign->Name] = std::move(list);
            campaignNames.push_back(campaign->Name);
        }
    }

    // The selection survives a rebuild by name. front() is valid because "All SoundSets" was added
    // unconditionally. The index is not adjusted here, which is why GetCurrentSoundset checks its
    // range.
    if (currentCampaignName.empty() || std::find(campaignNames.begin(), campaignNames.end(),
                                                 currentCampaignName) == campaignNames.end())
        currentCampaignName = campaignNames.front();
}

const std::vector<std::string>& ChapterManager::GetCampaignNames() {
    return campaignNames;
}

std::string ChapterManager::GetCurrentCampaign() {
    return currentCampaignName;
}

void ChapterManager::SetCurrentCampaign(const std::string& name) {
    // Choosing the same category again keeps the current position in it; only a real change goes
    // back to the first soundset.
    if (name == currentCampaignName) return;
    currentCampaignName = name;
    currentSoundsetIndex = 0;
    currentCampaignSoundsets.reset();
}

// The reference points into the cached copy and is good only until SetCurrentCampaign,
// initSoundsetCategories or Reset drops it. Copy the list before calling one of these while
// walking it.
const std::vector<ChapterOptionsPtr>& ChapterManager::GetCurrentCampaignSoundsets() {
    if (!currentCampaignSoundsets) {
        // Created empty first, so an unknown category gives an empty list and is not looked up
        // again on the next call.
        currentCampaignSoundsets.emplace();
        auto it = chapterOptionsByCampaign.find(currentCampaignName);
        if (!currentCampaignName.empty() && it != chapterOptionsByCampaign.end())
            *currentCampaignSoundsets = it->second;
    }
    return *currentCampaignSoundsets;
}

// ---- Current soundset ----

ChapterOptionsPtr ChapterManager::GetCurrentSoundset() {
    const auto& list = GetCurrentCampaignSoundsets();
    // The index can be out of range when a rebuild shortened the list, or when it was set while
    // the list was empty.
    if (currentSoundsetIndex < 0 || currentSoundsetIndex >= static_cast<int>(list.size()))
        return nullptr;
    return list[static_cast<size_t>(currentSoundsetIndex)];
}

int ChapterManager::GetCurrentSoundsetIndex() {
    return currentSoundsetIndex;
}

void ChapterManager::SetCurrentSoundsetIndex(int index) {
    int n = static_cast<int>(GetCurrentCampaignSoundsets().size());
    // A true modulo, so stepping back from the first entry reaches the last.
    currentSoundsetIndex = n == 0 ? index : ((index % n) + n) % n;
    if (auto co = GetCurrentSoundset()) {
        Log("Activate chapter: " + co->Title + " (slug: " + co->Slug + ")");
        co->Activate();
    }
}

// ---- Updates and counts ----

void ChapterManager::UpdateNumChapterUpdates() {
    int n = 0;
    for (auto& co : chapterOptions)
        if (co->IsPlayable() && co->chapter && co->chapter->UpdateAvailable) ++n;
    numChapterUpdates = n;
}

int ChapterManager::GetPreloadedSampleCount() {
    long long n = 0;
    for (auto& co : chapterOptions)
        if (co->chapter) n += co->chapter->GetPreloadedSampleCount();
    // The editor's chapter is reached through a host hook that may be unset or return null, so
    // both cases are checked.
    if (Chapter* editor = library::Host().editorChapter ? library::Host().editorChapter() : nullptr)
        n += editor->GetPreloadedSampleCount();
    return static_cast<int>(std::min<long long>(n, std::numeric_limits<int>::max()));
}

int ChapterManager::GetSampleMemoryUsage() {
    std::int64_t n = 0;
    for (auto& co : chapterOptions)
        if (co->chapter) n += co->chapter->GetSampleMemoryUsage();
    if (Chapter* editor = library::Host().editorChapter ? library::Host().editorChapter() : nullptr)
        n += editor->GetSampleMemoryUsage();
    // The sum is made in 64 bits and capped before narrowing: 3 GiB, or 3221225472 bytes, is
    // reported as 2147483647 and doesn't turn negative.
    return static_cast<int>(std::min<std::int64_t>(n, std::numeric_limits<int>::max()));
}

// ---- Whole library ----

void ChapterManager::ClearAllData() {
    net::UserMessages::Notify("Clearing all SoundSet data.");
    // Sounds and downloads are stopped before anything is deleted, so that they don't use or
    // refill the folders being removed.
    if (Conductor* conductor = Conductor::Instance()) conductor->HaltSounds();
    for (auto& co : chapterOptions)
        if (co->IsDownloading()) co->CancelDownload();
    // Copies of replies still being written would land in the emptied cache.
    QuorvaneUtils::FlushCacheWrites();

    // Without the data folder gone the rest makes no sense: the caches stay and the entries keep
    // their state. The two other folders are expendable, so a failure there is only logged.
    if (std::string error = removeTree(DATA_DIR); !error.empty()) {
        Log("ClearAllData: unable to delete data dir: " + error);
        return;
    }
    for (const std::string& dir : {DOWNLOAD_DIR, CACHE_DIR})
        if (std::string error = removeTree(dir); !error.empty())
            Log("Error: ClearAllData: unable to delete " + dir + ": " + error);

    for (const std::string& dir : {DATA_DIR, DOWNLOAD_DIR, CACHE_DIR}) {
        std::error_code ec;
        fs::create_directories(dir, ec);
    }
    // The entries are initialised only after the folders are empty, so their state follows the
    // disk. The categories come last, because "Installed" is built from IsPlayable.
    for (auto& co : chapterOptions)
        co->Init();
    initSoundsetCategories();
}

void ChapterManager::RefreshAllSoundsets() {
    // Built-in soundsets come with the program: nothing of theirs to fetch again.
    std::vector<ChapterOptionsPtr> downloaded;
    // Collected before ClearAllData, which initialises the entries again and may change
    // isDownloaded.
    for (auto& co : chapterOptions)
        if (co->isDownloaded && !co->IsBundled) downloaded.push_back(co);
    ClearAllData();
    for (auto& co : downloaded)
        co->CommenceDownload();
}

void ChapterManager::Reset() {
    for (auto& co : chapterOptions) {
        if (co->IsDownloading()) co->CancelDownload();
        if (co->chapter) co->chapter->Halt();
    }
    chapterOptions.clear();
    campaignNames.clear();
    chapterOptionsByCampaign.clear();
    currentCampaignName.clear();
    currentCampaignSoundsets.reset();
    currentSoundsetIndex = 0;
    currentResponse = nullptr;
    hasLoaded = false;
    isRefreshing = false;
    forceRefresh = false;
    xmlHash.clear();
    numChapterUpdates = 0;
    customSettingsRestored = false;
    _activatedChapter.reset();
    finishingInstalls.clear();
    currentSource = CatalogueSource::BuiltIn;
    refreshNetworkError.clear();
    resetRefreshState();
    library::ResetCustomSettingsState();
}
