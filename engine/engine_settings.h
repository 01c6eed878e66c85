#pragma once
// The settings and shared state the engine reads, filled by the program at
// start-up (the controller's members of the same names refer to these).
// Main thread only.

#include <functional>
#include <map>
#include <memory>
#include <string>

class ReverbPreset;
class SampleMemoryManager;

namespace engine {

// The preference that holds the one-shot volume.
inline constexpr const char* kOneshotVolumeKey = "oneshotVolume";

struct EngineSettings {
    // The volume the player asks for, and the one the conductor eases towards it.
    float mainVolume = 1.0f;
    float currentVolume = 1.0f;
    bool isStopped = true;
    // The soundset creator's player: samples come from the editor's server.
    bool IS_SOUNDSET_CREATOR = false;
    bool GET_FROM_WEB = false;
    // The sample memory budget, in megabytes.
    float MAX_SAMPLE_MEMORY_USAGE = 200;
    // Where the soundset creator's player keeps the media it fetched.
    std::string editorMediaDir;
    bool DEBUG = false;
    bool DEBUG_LOGS_INCLUDE_RANDOMISATION = false;
    // The memory budget (made at start-up).
    std::shared_ptr<SampleMemoryManager> sampleMemoryManager;
    // The presets the online controller defines for the dynamic soundset, by name.
    std::map<std::string, std::shared_ptr<ReverbPreset>> reverbPresets;
    // The device identifier sent with sample downloads; empty when unset.
    std::function<std::string()> deviceUuid;

    bool ShouldLoadFromWeb() const { return IS_SOUNDSET_CREATOR; }
};

// The one instance.
EngineSettings& Settings();

// The one-shot volume (0..1) from the preferences; 0.5 when never set.
float OneshotVolume();

}  // namespace engine
