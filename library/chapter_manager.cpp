// The catalogue's state, folders and categories.

#include "library/chapter_manager.h"

#include <filesystem>

#include "engine/chapter.h"
#include "platform/files.h"
#include "platform/log.h"

using platform::Log;

namespace fs = std::filesystem;

std::string ChapterManager::BUNDLED_DATA_DIR = "Chapters/";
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

void ChapterManager::InitDirs() {
    std::string p = platform::PersistentDataPath().string();
    DATA_DIR = p + "/Chapters/";
    DOWNLOAD_DIR = p + "/ManifestTemp/";
    CACHE_DIR = p + "/Cache/";
    for (const std::string& dir : {DATA_DIR, DOWNLOAD_DIR, CACHE_DIR}) {
        std::error_code ec;
        fs::create_directories(dir, ec);
        if (ec) Log("ChapterManager::InitDirs: unable to create " + dir + ": " + ec.message());
    }
}

ChapterOptionsPtr ChapterManager::GetActivatedChapter() {
    return _activatedChapter.lock();
}

ChapterOptionsPtr ChapterManager::GetChapterBySlug(const std::string& slug) {
    for (auto& co : chapterOptions)
        if (co->Slug == slug) return co;
    return nullptr;
}

void ChapterManager::initSoundsetCategories() {}
