#include "platform/sdl/audio_output.h"

#include <SDL2/SDL.h>

#include <string>

#include "platform/log.h"

namespace platform::sdl {

namespace {

// Outputs open on the dummy driver that SDL_AudioInit started when the
// system's driver could not open: the driver ends with the last of them, and
// while it runs SDL_InitSubSystem must not start (it would end the driver).
int dummyOutputs = 0;

// The name SDL lists for a driver's only device; opening it is opening the default.
constexpr const char* kSdlDefaultDeviceName = "System audio output device";

class SdlAudioOutput final : public AudioOutput {
public:
    SdlAudioOutput(const AudioOutputRequest& r) : request(r) {}
    ~SdlAudioOutput() override {
        if (deviceId) SDL_CloseAudioDevice(deviceId);  // waits for a running callback
        if (viaSubsystem)
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
        else if (viaDummy && --dummyOutputs == 0)
            SDL_AudioQuit();
    }
    bool open();
    void Start() override { SDL_PauseAudioDevice(deviceId, 0); }
    int SampleRate() const override { return have.freq; }
    std::string Driver() const override {
        const char* driver = SDL_GetCurrentAudioDriver();
        return driver ? driver : "unknown";
    }
    bool Lost() const override { return SDL_GetAudioDeviceStatus(deviceId) == SDL_AUDIO_STOPPED; }

private:
    static void SDLCALL callback(void* user, Uint8* stream, int len) noexcept;
    SDL_AudioDeviceID openDevice();
    bool openDummy();

    AudioOutputRequest request;
    SDL_AudioSpec have{};
    SDL_AudioDeviceID deviceId = 0;
    bool viaSubsystem = false;  // SDL_InitSubSystem succeeded
    bool viaDummy = false;      // on the dummy driver SDL_AudioInit started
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
    // Without the frequency change SDL converts to the device's rate itself.
    int changes = SDL_AUDIO_ALLOW_SAMPLES_CHANGE;
    if (!request.exactRate) changes |= SDL_AUDIO_ALLOW_FREQUENCY_CHANGE;
    const char* name = request.deviceName.empty() ? nullptr : request.deviceName.c_str();
    return SDL_OpenAudioDevice(name, 0, &want, &have, changes);
}

bool SdlAudioOutput::openDummy() {
    viaDummy = dummyOutputs > 0 || SDL_AudioInit("dummy") == 0;
    if (!viaDummy) return false;
    ++dummyOutputs;
    return (deviceId = openDevice()) != 0;
}

bool SdlAudioOutput::open() {
    if (dummyOutputs > 0) return openDummy();
    viaSubsystem = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    if (viaSubsystem) deviceId = openDevice();
    if (deviceId != 0) return true;
    if (!request.deviceName.empty()) {
        Log("Audio: could not open the output device \"" + request.deviceName +
            "\": " + SDL_GetError());
        return false;
    }
    Log(std::string("Audio: could not open the audio output (") + SDL_GetError() +
        "); using SDL's dummy driver");
    if (viaSubsystem) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    viaSubsystem = false;
    if (openDummy()) return true;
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

AudioOutputDevices ListAudioOutputDevices() {
    // An open output keeps the driver running; otherwise it starts for the question.
    bool started = false;
    if (!SDL_GetCurrentAudioDriver()) {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return {};
        started = true;
    }
    AudioOutputDevices devices;
    char* defaultName = nullptr;
    SDL_AudioSpec spec;
    if (SDL_GetDefaultAudioInfo(&defaultName, &spec, 0) == 0 && defaultName) {
        devices.defaultName = defaultName;
        SDL_free(defaultName);
    }
    int n = SDL_GetNumAudioDevices(0);
    for (int i = 0; i < n; ++i) {
        const char* name = SDL_GetAudioDeviceName(i, 0);
        if (name && *name && std::string(name) != kSdlDefaultDeviceName)
            devices.names.emplace_back(name);
    }
    if (started) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return devices;
}

}  // namespace platform::sdl
