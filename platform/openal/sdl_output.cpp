/*
 * Opens an SDL audio device whose callback pulls float frames from the mixer core, falling back to
 * SDL's dummy driver. The device starts paused and is released only once the core matches its
 * sample rate. The callback holds a bare pointer to the core, so the core must outlive the
 * SdlOutput.
 */
#include "platform/openal/sdl_output.h"

#include <SDL.h>

#include <string>

#include "platform/log.h"

namespace platform::openal {

namespace {

// The audio thread's whole job: mix into SDL's buffer.
void SDLCALL renderCallback(void* user, Uint8* stream, int len) {
    auto* core = static_cast<AudioDevice::Core*>(user);
    // SDL gives the length in bytes: 8192 bytes of stereo floats are 8192 / (4 * 2) = 1024 frames.
    int frames = len / static_cast<int>(sizeof(float) * core->layout.outputChannels);
    core->renderInto(reinterpret_cast<float*>(stream), frames);
}

SDL_AudioDeviceID openDevice(AudioDevice::Core& core, SDL_AudioSpec& have) {
    SDL_AudioSpec want{};
    want.freq = core.sampleRate;
    want.format = AUDIO_F32SYS;
    want.channels = static_cast<Uint8>(core.layout.outputChannels);
    want.samples = 1024;  // about 21 ms at 48 kHz: short enough for moving voices
    want.callback = renderCallback;
    want.userdata = &core;
    // Format and channel count are not negotiable here, so SDL converts them if needed and
    // renderCallback can rely on floats in the core's layout.
    return SDL_OpenAudioDevice(nullptr, 0, &want, &have,
                               SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
}

}  // namespace

std::unique_ptr<SdlOutput> SdlOutput::Open(AudioDevice::Core& core) {
    std::unique_ptr<SdlOutput> out(new SdlOutput());
    SDL_AudioSpec have{};
    out->viaSubsystem = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    if (out->viaSubsystem) out->deviceId = openDevice(core, have);
    if (out->deviceId == 0) {
        Log(std::string("Audio: could not open the audio output (") + SDL_GetError() +
            "); using SDL's dummy driver");
        if (out->viaSubsystem) SDL_QuitSubSystem(SDL_INIT_AUDIO);
        // From here the destructor must pair with SDL_AudioInit, not SDL_InitSubSystem.
        out->viaSubsystem = false;
        if (SDL_AudioInit("dummy") != 0 || (out->deviceId = openDevice(core, have)) == 0) {
            Log(std::string("Audio: SDL's dummy driver failed too: ") + SDL_GetError());
            SDL_AudioQuit();
            return nullptr;
        }
    }
    // Done while the device is still paused, so no callback renders during the reset.
    if (have.freq != core.sampleRate) core.reset(core.mode, have.freq);
    const char* driver = SDL_GetCurrentAudioDriver();
    core.driver = driver ? driver : "unknown";
    LogDebug("Audio: output through SDL's " + core.driver + " driver at " +
             std::to_string(have.freq) + " Hz");
    SDL_PauseAudioDevice(out->deviceId, 0);
    return out;
}

SdlOutput::~SdlOutput() {
    if (deviceId) SDL_CloseAudioDevice(deviceId);  // waits for a running callback
    if (viaSubsystem)
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    else
        SDL_AudioQuit();
}

}  // namespace platform::openal
