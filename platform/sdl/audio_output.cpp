/*
 * Plays sound by handing SDL's buffer to the request's render function on SDL's audio thread.
 * OpenAudioOutput() creates the object, open() tries the normal driver and then the dummy one, and
 * the device stays paused until Start(). SDL keeps a raw pointer to the object, so it must stay at
 * one address until its destructor has closed the device. Two flags record which initialisation is
 * in force, so that the matching one is undone.
 */
#include "platform/sdl/audio_output.h"

#include <SDL2/SDL.h>

#include <string>

#include "platform/log.h"

namespace platform::sdl {

namespace {

class SdlAudioOutput final : public AudioOutput {
public:
    SdlAudioOutput(const AudioOutputRequest& r) : request(r) {}
    ~SdlAudioOutput() override {
        if (deviceId) SDL_CloseAudioDevice(deviceId);  // waits for a running callback
        if (viaSubsystem)
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
        else if (viaDummy)
            SDL_AudioQuit();
    }
    bool open();
    void Start() override { SDL_PauseAudioDevice(deviceId, 0); }
    int SampleRate() const override { return have.freq; }
    std::string Driver() const override {
        const char* driver = SDL_GetCurrentAudioDriver();
        return driver ? driver : "unknown";
    }

private:
    static void SDLCALL callback(void* user, Uint8* stream, int len) noexcept;
    SDL_AudioDeviceID openDevice();

    AudioOutputRequest request;
    SDL_AudioSpec have{};
    SDL_AudioDeviceID deviceId = 0;
    bool viaSubsystem = false;  // SDL_InitSubSystem succeeded
    bool viaDummy = false;      // SDL_AudioInit("dummy") succeeded instead
};

// The audio thread's whole job: let the mixer fill SDL's buffer. The render
// function is noexcept and catches what the mixer throws, so nothing unwinds
// into SDL.
void SDLCALL SdlAudioOutput::callback(void* user, Uint8* stream, int len) noexcept {
    auto* self = static_cast<SdlAudioOutput*>(user);
    // `len` is in bytes, and a frame is one float per channel: 8192 bytes in stereo are 8192 / (4
    // * 2) = 1024 frames.
    int frames = len / static_cast<int>(sizeof(float) * self->request.channels);
    self->request.render(self->request.user, reinterpret_cast<float*>(stream), frames);
}

SDL_AudioDeviceID SdlAudioOutput::openDevice() {
    SDL_AudioSpec want{};
    want.freq = request.sampleRate;
    want.format = AUDIO_F32SYS;
    want.channels = static_cast<Uint8>(request.channels);
    want.samples = 1024;  // about 21 ms at 48 kHz: short enough for moving voices
    want.callback = callback;
    want.userdata = this;
    // `have` receives the real rate and buffer size, which may differ from those wanted. Format
    // and channel count are not open to change, so the callback can rely on floats and
    // request.channels.
    return SDL_OpenAudioDevice(nullptr, 0, &want, &have,
                               SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
}

bool SdlAudioOutput::open() {
    viaSubsystem = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    if (viaSubsystem) deviceId = openDevice();
    if (deviceId != 0) return true;
    // The error text is read before the calls below can replace it.
    Log(std::string("Audio: could not open the audio output (") + SDL_GetError() +
        "); using SDL's dummy driver");
    if (viaSubsystem) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    viaSubsystem = false;
    viaDummy = SDL_AudioInit("dummy") == 0;
    // If the device fails here, viaDummy stays set and the destructor still shuts the dummy driver
    // down.
    if (viaDummy && (deviceId = openDevice()) != 0) return true;
    Log(std::string("Audio: SDL's dummy driver failed too: ") + SDL_GetError());
    return false;
}

}  // namespace

std::unique_ptr<AudioOutput> OpenAudioOutput(const AudioOutputRequest& request) {
    auto out = std::make_unique<SdlAudioOutput>(request);
    if (!out->open()) return nullptr;
    LogDebug("Audio: output through SDL's " + out->Driver() + " driver at " +
             std::to_string(out->SampleRate()) + " Hz");
    return out;
}

}  // namespace platform::sdl
