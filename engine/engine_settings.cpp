/*
 * Creates the shared settings on first use and asks the preferences for the one-shot volume on
 * each call.
 */
#include "engine/engine_settings.h"

#include "platform/prefs.h"

namespace engine {

EngineSettings& Settings() {
    static EngineSettings settings;
    return settings;
}

float OneshotVolume() {
    return platform::Prefs::GetFloat(kOneshotVolumeKey, 0.5f);
}

}  // namespace engine
