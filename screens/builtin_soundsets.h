#pragma once
// The soundsets that ship with the program, read from the resource roots'
// "Chapters/" folders and played through the conductor: what the built-in
// soundsets screen shows and does. Main thread only.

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
    bool started = false;
};

}  // namespace screens
