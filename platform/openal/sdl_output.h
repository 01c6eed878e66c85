#pragma once
// The system output: an SDL audio device whose callback renders the mixer.

#include <memory>

#include "platform/openal/al_core.h"

namespace platform::openal {

class SdlOutput {
public:
    // Opens SDL's audio output for the mixer's layout and starts it. When the
    // chosen driver cannot open a device, logs the reason and uses SDL's dummy
    // driver; null only when even that fails. May reset the mixer to the
    // sample rate the device runs at. Sets core.driver.
    static std::unique_ptr<SdlOutput> Open(AudioDevice::Core& core);
    ~SdlOutput();  // stops the callback before returning
    SdlOutput(const SdlOutput&) = delete;
    SdlOutput& operator=(const SdlOutput&) = delete;

private:
    SdlOutput() = default;
    unsigned deviceId = 0;
    bool viaSubsystem = false;  // SDL_InitSubSystem succeeded (else SDL_AudioInit("dummy"))
};

}  // namespace platform::openal
