/*
 * Connects the soundset library and the controller by storing callables on both sides, so that
 * each reaches the other without a direct call. The host table gives the library the controller's
 * settings, version checks and refresh; the controller's hooks give it the library's search engine
 * and catalogue refresh. A refresh requested by the library goes through Quorvane::Refresh to the
 * commenceRefresh hook and from there back into ChapterManager. The settings are read inside the
 * lambdas at each call, so a change made after the wiring is still seen.
 */
#include "app/library_wiring.h"

#include <array>
#include <utility>

#include "app/quorvane.h"
#include "engine/audio_output.h"
#include "engine/chapter.h"
#include "engine/conductor.h"
#include "library/chapter_manager.h"
#include "library/library_host.h"
#include "library/soundset_search_engine.h"
#include "net/quorvane_utils.h"
#include "platform/audio.h"

namespace {

using platform::SpeakerMode;

// The controller's default Quorvane::BuildType.
constexpr const char* kPlayerBuildType = "velmar";

// Used in both directions, so a name from speakerModeName is one that applySpeakerMode finds
// again.
constexpr std::array<std::pair<SpeakerMode, const char*>, 6> kSpeakerModes{{
    {SpeakerMode::Mono, "Mono"},
    {SpeakerMode::Stereo, "Stereo"},
    {SpeakerMode::Quad, "Quad"},
    {SpeakerMode::Surround, "Surround"},
    {SpeakerMode::Mode5point1, "Mode5point1"},
    {SpeakerMode::Mode7point1, "Mode7point1"},
}};

// Falls back to "Stereo" twice: when no audio device is open, and when the device reports a mode
// the table does not list.
std::string speakerModeName() {
    platform::AudioDevice* device = engine::AudioOutput();
    SpeakerMode mode = device ? device->GetSpeakerMode() : SpeakerMode::Stereo;
    for (auto& [m, name] : kSpeakerModes)
        if (m == mode) return name;
    return "Stereo";
}

// A name outside the table leaves the device as it is. Names are unique here, so the loop sets the
// mode at most once.
void applySpeakerMode(const std::string& name) {
    platform::AudioDevice* device = engine::AudioOutput();
    if (!device) return;
    for (auto& [m, n] : kSpeakerModes)
        if (name == n) device->SetSpeakerMode(m);
}

void fillLibraryHost() {
    library::LibraryHost& host = library::Host();
    host.urlRoot = [] { return Quorvane::URL_ROOT; };
    // Without a controller (the library tools) the player's build type, so
    // both share one cached catalogue.
    host.buildType = [] {
        // GetBuildType returns an empty text without an Instance, hence the test before it.
        return Quorvane::Instance ? Quorvane::GetBuildType() : std::string(kPlayerBuildType);
    };
    host.playerVersion = [] { return Quorvane::PLAYER_VERSION; };
    host.playerDataVersion = [] { return Quorvane::PLAYER_DATA_VERSION; };
    host.osType = [] {
        return Quorvane::osType.empty() ? Quorvane::GetOSType() : Quorvane::osType;
    };
    host.basicAuth = [] { return Quorvane::BASIC_AUTH; };
    host.isMobileDevice = [] { return Quorvane::IsMobileDevice(); };
    host.setLatestVersion = [](const std::string& v) { Quorvane::setLatestVersion(v); };
    host.updateAvailable = [] { return Quorvane::updateAvailable; };
    host.checkMinimumVersion = [](const std::string& v) {
        return Quorvane::checkMinimumVersion(v);
    };
    host.refresh = [](bool force) { Quorvane::Refresh(force); };
    host.expectChapterListUpdate = [] { Quorvane::ExpectChapterListUpdate(true); };
    host.speakerMode = speakerModeName;
    host.applySpeakerMode = applySpeakerMode;
}

}  // namespace

void ConnectLibrary() {
    fillLibraryHost();
    QuorvaneHooks& hooks = Quorvane::hooks;
    // The folders are set before the first refresh, which the device check
    // right after this hook starts.
    hooks.createSearchEngine = [] {
        ChapterManager::InitDirs();
        QuorvaneUtils::CacheDir = [] { return ChapterManager::CACHE_DIR; };
        ChapterManager::searchEngine = std::make_shared<SoundsetSearchEngine>();
    };
    hooks.commenceRefresh = [](bool force) { ChapterManager::CommenceRefresh(force); };
    // Until the account subsystem checks the device (and refreshes), the
    // catalogue is fetched signed out at start-up.
    if (!hooks.checkUuid) hooks.checkUuid = [] { Quorvane::Refresh(false); };

    // The pointers are borrowed from chapterOptions, which keeps ownership; options without a
    // loaded chapter are left out.
    Conductor::loadedChapters = [] {
        std::vector<Chapter*> loaded;
        for (auto& co : ChapterManager::chapterOptions)
            if (co->chapter) loaded.push_back(co->chapter.get());
        return loaded;
    };
    Chapter::saveCustomSettings = [](Chapter&) { ChapterManager::SaveCustomSettings(); };
}
