/*
 * Keeps one list of chapters for the screen, filled from one of two sources. In folder mode the
 * constructor reads the soundsets, Start puts them in place of the conductor's loaded ones, and
 * the destructor puts the earlier source back. In catalogue mode the list is rebuilt on each
 * Update and the conductor's source is left alone. Playback goes through the conductor, which is
 * asked for at each call and may be null.
 */
#include "screens/builtin_soundsets.h"

#include <algorithm>
#include <map>

#include "engine/chapter.h"
#include "engine/conductor.h"
#include "engine/mood.h"
#include "engine/sample_memory_manager.h"
#include "library/chapter_manager.h"
#include "platform/files.h"
#include "platform/log.h"

namespace screens {

namespace {
bool holdsDocument(const fs::path& folder) {
    std::error_code ec;
    return fs::is_regular_file(folder / "chapter.xml", ec) ||
           fs::is_regular_file(folder / "chapter", ec);
}
}  // namespace

// The map returns the folders in order of name. Errors are taken as codes, so a root without
// "Chapters" is skipped rather than throwing.
std::vector<fs::path> FindBuiltinSoundsetFolders() {
    std::map<std::string, fs::path> byName;
    for (const fs::path& root : platform::ResourceRoots()) {
        std::error_code ec;
        for (auto it = fs::directory_iterator(root / "Chapters", ec);
             !ec && it != fs::directory_iterator(); it.increment(ec)) {
            std::string name = it->path().filename().string();
            // Only a folder with a document claims its name: an empty "Rain" under the first root
            // does not hide a complete "Rain" under the second.
            if (!byName.count(name) && holdsDocument(it->path())) byName[name] = it->path();
        }
    }
    std::vector<fs::path> folders;
    for (auto& [name, path] : byName)
        folders.push_back(path);
    return folders;
}

// Without a shared volume, mainVolume points at this object's own field. The initialisers rely on
// services being declared before mainVolume.
BuiltinSoundsets::BuiltinSoundsets(PlayerServices s)
    : services(std::move(s)), mainVolume(services.mainVolume ? services.mainVolume : &ownVolume),
      fromCatalogue(true) {}

BuiltinSoundsets::BuiltinSoundsets(const std::vector<fs::path>& folders, PlayerServices s)
    : services(std::move(s)), mainVolume(services.mainVolume ? services.mainVolume : &ownVolume) {
    for (const fs::path& folder : folders) {
        engine::FolderSoundset set = engine::LoadSoundsetFolder(folder);
        if (!set.chapter) {
            platform::Log("Built-in soundsets: left out " + set.error);
            continue;
        }
        sets.push_back(std::move(set));
    }
    // Sorting comes before chapters is filled, so sets[i] and chapters[i] are the same soundset,
    // as Start requires. Equal titles keep the order of the folders.
    std::stable_sort(sets.begin(), sets.end(), [](const auto& a, const auto& b) {
        return a.chapter->Title < b.chapter->Title;
    });
    for (auto& set : sets)
        chapters.push_back(set.chapter);
}

BuiltinSoundsets::~BuiltinSoundsets() {
    // The catalogue's soundsets stay the catalogue's.
    if (!started || fromCatalogue) return;
    Conductor* conductor = this->conductor();
    // The conductor shares ownership of its current mood, which could outlast the chapter it
    // points to. A mood from another chapter is left in place.
    if (auto mood = CurrentMood(); conductor && mood) {
        for (auto& c : chapters)
            if (mood->GetChapter() == c.get()) conductor->currentMood.reset();
    }
    for (auto& c : chapters)
        c->Halt();
    // The function Start installed holds raw pointers to these chapters and must not remain once
    // they are freed.
    Conductor::loadedChapters = previousLoaded;
}

void BuiltinSoundsets::Update() {
    if (!fromCatalogue) return;
    chapters.clear();
    for (auto& co : ChapterManager::chapterOptions)
        if (co->chapter) chapters.push_back(co->chapter);
    // Before Start the list follows the catalogue, but no samples are loaded.
    if (!started) return;
    // Preloading is asked once per document; a document the catalogue
    // replaced (a hard reload, an update) is a new one.
    std::erase_if(preloaded, [](const std::weak_ptr<Chapter>& w) { return w.expired(); });
    for (auto& c : chapters) {
        // Comparing through lock() keeps a new document at a freed one's address from passing for
        // the old one.
        bool asked = std::any_of(preloaded.begin(), preloaded.end(),
                                 [&](const std::weak_ptr<Chapter>& w) { return w.lock() == c; });
        if (asked) continue;
        preloaded.push_back(c);
        c->PreloadSamples();
    }
}

void BuiltinSoundsets::Start() {
    if (started) return;
    // Set before Update is called, because Update asks for no preloading while this is false.
    started = true;
    if (fromCatalogue) {
        Update();
        return;
    }
    previousLoaded = Conductor::loadedChapters;
    std::vector<Chapter*> loaded;
    for (auto& c : chapters)
        loaded.push_back(c.get());
    // Captures a copy of the list, which holds because folder mode never changes chapters after
    // construction.
    Conductor::loadedChapters = [loaded] { return loaded; };
    for (size_t i = 0; i < sets.size(); ++i) {
        if (SampleMemoryManager* memory = services.memoryBudget ? services.memoryBudget() : nullptr)
            memory->RegisterChapter(sets[i].entry.get(), chapters[i].get());
        chapters[i]->PreloadSamples();
    }
    platform::Log("Built-in soundsets: " + std::to_string(chapters.size()) + " ready");
}

std::shared_ptr<Mood> BuiltinSoundsets::CurrentMood() const {
    Conductor* conductor = this->conductor();
    return conductor ? conductor->currentMood : nullptr;
}

// Compares identity, not title, so moods with equal titles stay distinct. With nothing playing the
// pointer is null and the result is false.
bool BuiltinSoundsets::IsPlaying(const Mood& mood) const {
    return CurrentMood().get() == &mood;
}

void BuiltinSoundsets::ToggleMood(const std::shared_ptr<Mood>& mood) {
    Conductor* conductor = this->conductor();
    if (!conductor || !mood) return;
    if (IsPlaying(*mood)) {
        conductor->Stop();
        return;
    }
    conductor->PlayMood(mood);
}

void BuiltinSoundsets::StopAll() {
    if (Conductor* conductor = this->conductor()) conductor->Stop();
}

void BuiltinSoundsets::SetMainVolume(float volume) {
    volume = std::clamp(volume, 0.0f, 1.0f);
    // The screen may call this on any pass; an unchanged value does not disturb the conductor.
    if (volume == *mainVolume) return;
    *mainVolume = volume;
    // The call passes no value, so the new volume has to be stored first.
    if (Conductor* conductor = this->conductor()) conductor->OnMainVolumeChange();
}

int BuiltinSoundsets::SamplesLoading() const {
    size_t n = 0;
    // A chapter that is not preloading counts as 0 even if its queue still has entries: queues of
    // 5 (preloading) and 3 (not) give 5.
    for (auto& c : chapters)
        n += c->IsPreloading() ? c->samplesToPreload.size() : 0;
    return static_cast<int>(n);
}

}  // namespace screens
