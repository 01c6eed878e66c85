#pragma once
// What the player's screens use from the rest of the program, handed to them
// by their owner. Each accessor may be unset or return null (the part is not
// made yet, or not in this program); the screens then leave that feature out.
// Main thread only.

#include <functional>
#include <string>

class Conductor;
class SampleMemoryManager;

namespace screens {

struct PlayerServices {
    std::function<Conductor*()> conductor;
    // The sample memory budget the soundsets are registered with.
    std::function<SampleMemoryManager*()> memoryBudget;
    // The main volume the player asks for (0..1); the conductor eases the
    // audible volume towards it. Null: the screens keep their own.
    float* mainVolume = nullptr;

    // ---- The controller ----
    std::function<void()> stop;  // stops all playback and marks the player stopped
    std::function<bool()> isMobileDevice;
    std::function<bool()> debugMode;
    std::function<bool()> isLoggedIn;
    std::function<bool()> isAppStoreBuild;
    std::function<std::string()> installMode;
    std::function<std::string()> urlRoot;  // the service's root address, ending in "/"
    std::function<std::string()> playerVersion;
    std::function<void(const std::string& url)> openUrl;
    std::function<void(const std::string& text)> copyToClipboard;
    std::function<void()> openSettings;  // the settings dialog
    std::function<std::string()> gpuName;

    // ---- App integration ----
    // The local link server or the link-file watcher runs.
    std::function<bool()> linkServing;
    // The local link of an action ("stop-all").
    std::function<std::string(const std::string& action)> linkFor;
};

}  // namespace screens
