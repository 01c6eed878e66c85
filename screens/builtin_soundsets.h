#pragma once
// The soundsets the first screen shows and plays through the conductor:
// those of the catalogue (whose last fallback is the set that ships with the
// program), or the soundsets read from given folders. Main thread only.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/soundset_folder.h"
#include "screens/player_services.h"

class Chapter;
class Mood;

namespace screens {

namespace fs = std::filesystem;

// Folders under each resource root's "Chapters/" that hold a soundset
// document; a folder name found under an earlier root hides later ones.
std::vector<fs::path> FindBuiltinSoundsetFolders();

class BuiltinSoundsets {
public:
    // The catalogue's soundsets whose documents have loaded, in catalogue
    // order, followed as the catalogue changes (see Update). The catalogue
    // owns them and tells the conductor about them.
    explicit BuiltinSoundsets(PlayerServices services);
    // Reads the folders (an unreadable one is logged and left out), ordered
    // by title. Nothing reaches the conductor until Start().
    BuiltinSoundsets(const std::vector<fs::path>& folders, PlayerServices services);
    // Halts the soundsets and takes them back from the conductor.
    ~BuiltinSoundsets();
    BuiltinSoundsets(const BuiltinSoundsets&) = delete;
    BuiltinSoundsets& operator=(const BuiltinSoundsets&) = delete;

    // Once: makes the soundsets the conductor's loaded ones, registers them
    // with the memory budget and starts loading their samples.
    void Start();
    bool Started() const { return started; }
    // Follows the catalogue (nothing for folders): its loaded documents
    // become the list, and each new one starts loading its samples.
    void Update();
    bool FromCatalogue() const { return fromCatalogue; }

    const std::vector<std::shared_ptr<Chapter>>& Chapters() const { return chapters; }
    // The conductor's current mood (null when none, or no conductor).
    std::shared_ptr<Mood> CurrentMood() const;
    bool IsPlaying(const Mood& mood) const;
    // Plays the mood, or stops everything when it is the one playing.
    void ToggleMood(const std::shared_ptr<Mood>& mood);
    // Stops every soundset with its fade-out.
    void StopAll();
    // Sets the main volume (0..1); the conductor eases the audible one to it.
    void SetMainVolume(float volume);
    float MainVolume() const { return *mainVolume; }
    // Samples whose preloading has started and not finished yet.
    int SamplesLoading() const;

private:
    Conductor* conductor() const { return services.conductor ? services.conductor() : nullptr; }

    PlayerServices services;
    float ownVolume = 1.0f;
    float* mainVolume;
    std::vector<engine::FolderSoundset> sets;
    std::vector<std::shared_ptr<Chapter>> chapters;
    std::function<std::vector<Chapter*>()> previousLoaded;
    std::vector<std::weak_ptr<Chapter>> preloaded;  // catalogue documents already preloading
    bool fromCatalogue = false;
    bool started = false;
};

}  // namespace screens
