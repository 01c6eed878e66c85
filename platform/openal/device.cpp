// The mixer: an OpenAL Soft loopback device rendered into memory or by the
// SDL output, its listener, speaker layout, reverb slots and spectrum.

#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/efx.h>
#include <kiss_fftr.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <exception>
#include <string>
#include <utility>

#include "platform/log.h"
#include "platform/openal/al_core.h"
#include "platform/openal/reverb_mapping.h"

namespace platform {

namespace {

constexpr std::size_t kMaxBins = 8192;
static_assert(2 * kMaxBins <= openal::SampleRing::kMaxRead, "the ring holds the largest spectrum");
// The memory output tops up streams between chunks of this many gain steps
// (a whole number of them, so that each gain moves once a step).
constexpr int kRenderChunkSteps = 4;
constexpr int kScratchFrames = 4096;

ALCdevice* alcDev(const AudioDevice::Core& c) {
    return static_cast<ALCdevice*>(c.device);
}

ALCint hrtfRequest(const AudioDeviceOptions& o) {
    switch (o.hrtf) {
    case HrtfMode::On:
        return ALC_TRUE;
    case HrtfMode::Off:
        return ALC_FALSE;
    case HrtfMode::Auto:
        break;
    }
    // Offline renders sound the same on every machine; a real output lets
    // OpenAL turn HRTF on where it knows the listener wears headphones.
    return o.output == OutputKind::Memory ? ALC_FALSE : ALC_DONT_CARE_SOFT;
}

// Asks what the device really does, which can differ from the request, above all when Auto leaves
// the choice to OpenAL.
bool hrtfEnabled(ALCdevice* device) {
    ALCint on = ALC_FALSE;
    alcGetIntegerv(device, ALC_HRTF_SOFT, 1, &on);
    return on == ALC_TRUE;
}

std::vector<ALCint> contextAttributes(const AudioDevice::Core& c, SpeakerMode mode, int rate) {
    return {ALC_FORMAT_CHANNELS_SOFT, openal::layoutFor(mode).alcChannels, ALC_FORMAT_TYPE_SOFT,
            ALC_FLOAT_SOFT, ALC_FREQUENCY, rate, ALC_MONO_SOURCES,
            c.options.maxVoices + openal::kCullReserve, ALC_STEREO_SOURCES, 0,
            ALC_MAX_AUXILIARY_SENDS, 1, ALC_HRTF_SOFT, hrtfRequest(c.options),
            // Our own limiter (limiter.h) keeps the mix inside full scale and
            // reports what it does; the library's would do it unseen.
            ALC_OUTPUT_LIMITER_SOFT, ALC_FALSE, 0};
}

// Changes the effect object alone; the caller must attach it to its slot afterwards for the new
// settings to be heard.
void setEaxReverb(ALuint effect, const ReverbParams& params) {
    openal::EaxReverb r = openal::toEaxReverb(params);
    const std::pair<ALenum, float> values[] = {
        {AL_EAXREVERB_DENSITY, r.density},
        {AL_EAXREVERB_DIFFUSION, r.diffusion},
        {AL_EAXREVERB_GAIN, r.gain},
        {AL_EAXREVERB_GAINHF, r.gainHf},
        {AL_EAXREVERB_GAINLF, r.gainLf},
        {AL_EAXREVERB_DECAY_TIME, r.decayTimeSecs},
        {AL_EAXREVERB_DECAY_HFRATIO, r.decayHfRatio},
        {AL_EAXREVERB_REFLECTIONS_GAIN, r.reflectionsGain},
        {AL_EAXREVERB_REFLECTIONS_DELAY, r.reflectionsDelaySecs},
        {AL_EAXREVERB_LATE_REVERB_GAIN, r.lateReverbGain},
        {AL_EAXREVERB_LATE_REVERB_DELAY, r.lateReverbDelaySecs},
        {AL_EAXREVERB_HFREFERENCE, r.hfReferenceHz},
    };
    for (auto [param, value] : values)
        alEffectf(effect, param, value);
}

// The resampler every source uses. Content is mostly 44.1 kHz on a 48 kHz
// mix, and the mixer's default (linear interpolation) leaves images of a
// 6 kHz tone only 32 dB down; the band-limited sinc resamplers keep them
// below -70 dBc. The longest one is preferred; -1 keeps the default when
// the library offers no sinc resampler.
int chooseResampler() {
    if (!alIsExtensionPresent("AL_SOFT_source_resampler")) return -1;
    const ALint count = alGetInteger(AL_NUM_RESAMPLERS_SOFT);
    std::vector<std::string> names;
    for (ALint i = 0; i < count; ++i) {
        const ALchar* name = alGetStringiSOFT(AL_RESAMPLER_NAME_SOFT, i);
        // A missing name still takes a place, so that positions in `names` stay equal to OpenAL's
        // resampler indices.
        names.push_back(name ? name : "");
    }
    // The outer loop runs over the preferences, so the 23rd order resampler wins wherever it
    // stands in the library's list.
    for (const char* want : {"23rd order Sinc", "11th order Sinc"})
        for (std::size_t i = 0; i < names.size(); ++i)
            if (names[i] == want) return static_cast<int>(i);
    return -1;
}

// Returns component i of the converted vector: (1, 2, 3) becomes 1, 2, -3 for i = 0, 1, 2.
ALfloat alVec(float x, float y, float z, int i) {
    // Our frame has z ahead; OpenAL's has -z ahead.
    return i == 0 ? x : i == 1 ? y : -z;
}

}  // namespace

namespace openal {

// Gives OpenAL's channel layout, the channels it renders and the channels handed out. The last two
// differ only for Surround, which renders 6 and passes on 5; renderInto drops the extra one.
RenderLayout layoutFor(SpeakerMode mode) {
    switch (mode) {
    case SpeakerMode::Mono:
        return {ALC_MONO_SOFT, 1, 1};
    case SpeakerMode::Stereo:
        return {ALC_STEREO_SOFT, 2, 2};
    case SpeakerMode::Quad:
        return {ALC_QUAD_SOFT, 4, 4};
    case SpeakerMode::Surround:
        return {ALC_5POINT1_SOFT, 6, 5};
    case SpeakerMode::Mode5point1:
        return {ALC_5POINT1_SOFT, 6, 6};
    case SpeakerMode::Mode7point1:
        return {ALC_7POINT1_SOFT, 8, 8};
    }
    // Reached only by a value outside the enum, which is treated as stereo.
    return {ALC_STEREO_SOFT, 2, 2};
}

}  // namespace openal

int SpeakerModeChannels(SpeakerMode mode) {
    return openal::layoutFor(mode).outputChannels;
}

AudioDevice::Core::~Core() {
    auto lock = use();
    for (auto& [id, s] : slots) {
        alDeleteAuxiliaryEffectSlots(1, &s.slot);
        alDeleteEffects(1, &s.effect);
    }
    if (scratchFilter) alDeleteFilters(1, &scratchFilter);
    if (alcGetThreadContext() == context) alcSetThreadContext(nullptr);
    if (alcGetCurrentContext() == context) alcMakeContextCurrent(nullptr);
    if (context) alcDestroyContext(static_cast<ALCcontext*>(context));
    if (device) alcCloseDevice(alcDev(*this));
}

std::unique_lock<std::recursive_mutex> AudioDevice::Core::use() const {
    std::unique_lock<std::recursive_mutex> lock(alMutex);
    // A context of this thread's own: calls need not take the library's
    // process-wide lock to find the global one.
    if (context && alcGetThreadContext() != context)
        alcSetThreadContext(static_cast<ALCcontext*>(context));
    return lock;
}

void AudioDevice::Core::renderInto(float* out, int frames, bool carryOver) {
    const int rc = layout.renderChannels, oc = layout.outputChannels;
    if (carryOver && carryFrames > 0) {
        // The rest of the step the last call rendered past its end.
        const int take = std::min(frames, carryFrames);
        std::copy_n(carry.data() + carryAt * oc, take * oc, out);
        carryAt += take, carryFrames -= take;
        out += take * oc;
        frames -= take;
    }
    while (frames > 0) {
        int n = std::min(frames, kScratchFrames), piece = n;
        if (mayStep.load(std::memory_order_acquire)) {
            // Pieces end on the grid of gain steps, so that a caller asking
            // for whole steps moves each gain once a step. The system output
            // renders a step its buffer ends inside of whole and keeps the rest.
            const auto into =
                static_cast<int>(mixedFrames.load(std::memory_order_relaxed) % stepFrames);
            n = std::min(n, stepFrames - into);
            piece = carryOver ? stepFrames - into : n;
            // The main thread may be in the middle of a change: this piece then
            // keeps the gains of the last one.
            std::unique_lock<std::recursive_mutex> lock(alMutex, std::try_to_lock);
            if (lock.owns_lock()) {
                if (alcGetThreadContext() != context)
                    alcSetThreadContext(static_cast<ALCcontext*>(context));
                stepGains(piece);
            }
        }
        float* dst = piece > n ? carry.data() : out;
        float* mixed = rc == oc ? dst : renderScratch.data();
        alcRenderSamplesSOFT(alcDev(*this), mixed, piece);
        mixedFrames.fetch_add(piece, std::memory_order_release);
        if (rc != oc) {
            // Surround: 5.1 without the low-frequency channel (index 3).
            for (int f = 0; f < piece; ++f) {
                const float* src = mixed + f * rc;
                float* to = dst + f * oc;
                to[0] = src[0], to[1] = src[1], to[2] = src[2], to[3] = src[4], to[4] = src[5];
            }
        }
        limiter.Process(dst, piece, oc);
        ring.Write(dst, static_cast<std::size_t>(piece), static_cast<std::size_t>(oc));
        if (piece > n) {
            std::copy_n(dst, n * oc, out);
            carryAt = n, carryFrames = piece - n;
        }
        out += n * oc;
        frames -= n;
    }
}

void AudioDevice::Core::logRenderFaults() {
    // Reads and clears the count in one step, so a fault that comes in meanwhile is kept for the
    // next call.
    int faults = renderFaults.exchange(0, std::memory_order_relaxed);
    if (faults == 0) return;
    std::string what = "unknown fault";
    // The acquire pairs with the release in renderForOutput, so the text is complete when read.
    // Clearing the flag after the copy hands the buffer back to the audio thread. The text
    // describes one fault, even when the count is higher.
    if (renderFaultNoted.load(std::memory_order_acquire)) {
        what = renderFaultText;
        renderFaultNoted.store(false, std::memory_order_release);
    }
    Log("Audio: the audio thread caught " + std::to_string(faults) +
        " fault(s) while mixing and played silence instead: " + what);
}

bool AudioDevice::Core::reset(SpeakerMode newMode, int newRate) {
    auto attrs = contextAttributes(*this, newMode, newRate);
    if (!alcResetDeviceSOFT(alcDev(*this), attrs.data())) {
        Log("Audio: could not reset the mixer for " + std::to_string(SpeakerModeChannels(newMode)) +
            " channels at " + std::to_string(newRate) +
            " Hz: " + alcGetString(alcDev(*this), alcGetError(alcDev(*this))));
        return false;
    }
    mode = newMode;
    sampleRate = newRate;
    carryFrames = carryAt = 0;  // a step of the old layout
    stepFrames = std::max(1, static_cast<int>(newRate * openal::kGainStepSecs));
    limiter.SetSampleRate(newRate);
    layout = openal::layoutFor(newMode);
    hrtf = hrtfEnabled(alcDev(*this));
    return true;
}

const AudioDevice::Core::Slot* AudioDevice::Core::findSlot(ReverbSlotId id) const {
    auto it = slots.find(id);
    return it == slots.end() ? nullptr : &it->second;
}

namespace {
AudioDevice* currentDevice = nullptr;  // main thread
AudioOutputFactory systemOutputFactory = nullptr;

// The system output's render function: the output's thread mixes through it.
// Whatever throws below plays as silence and is counted for the main thread.
void renderForOutput(void* user, float* out, int frames) noexcept {
    auto* core = static_cast<AudioDevice::Core*>(user);
    try {
        core->renderInto(out, frames, true);
        return;
    } catch (const std::exception& e) {
        if (!core->renderFaultNoted.load(std::memory_order_acquire)) {
            const char* text = e.what();
            std::size_t i = 0;
            for (; text[i] && i + 1 < sizeof core->renderFaultText; ++i)
                core->renderFaultText[i] = text[i];
            core->renderFaultText[i] = '\0';
            core->renderFaultNoted.store(true, std::memory_order_release);
        }
    } catch (...) {
    }
    core->renderFaults.fetch_add(1, std::memory_order_relaxed);
    std::fill_n(out, static_cast<std::size_t>(frames) * core->layout.outputChannels, 0.0f);
}

std::string deviceText(const std::string& name) {
    return name.empty() ? std::string("the default output device") : "the device \"" + name + "\"";
}

// Opens the system output on the device `name` for the mixer's layout and
// rate (another rate only when `exactRate` is refused), paused. Null when
// there is no system output or that device cannot open.
std::unique_ptr<AudioOutput> openOutput(AudioDevice::Core& core, const std::string& name,
                                        bool exactRate) {
    if (!systemOutputFactory) return nullptr;
    AudioOutputRequest request{
        core.sampleRate, core.layout.outputChannels, renderForOutput, &core, name, exactRate};
    auto output = systemOutputFactory(request);
    if (!output && exactRate) {
        request.exactRate = false;
        output = systemOutputFactory(request);
    }
    return output;
}

// Makes `output` the core's system output on `name`: the mixer follows the
// rate it runs at, then it starts. No other output may be running.
void startOutput(AudioDevice::Core& core, std::unique_ptr<AudioOutput> output,
                 const std::string& name) {
    if (output->SampleRate() != core.sampleRate) core.reset(core.mode, output->SampleRate());
    core.driver = output->Driver();
    core.deviceName = name;
    output->Start();
    core.output = std::move(output);
}

// Opens and starts the system output on `name`, else on the default device.
// Logs what it could not open; the core then has no output.
void openSystemOutput(AudioDevice::Core& core, const std::string& name, bool exactRate) {
    auto output = openOutput(core, name, exactRate);
    if (!output && !name.empty() && systemOutputFactory) {
        Log("Audio: could not open " + deviceText(name) + "; playing through the default one");
        output = openOutput(core, "", exactRate);
        if (output) return startOutput(core, std::move(output), "");
    }
    if (!output) {
        Log("Audio: no system output; the mix is only rendered on request");
        return;
    }
    startOutput(core, std::move(output), name);
}

AudioOutputDeviceLister deviceLister = nullptr;
}  // namespace

// Takes effect the next time an output is opened; one already running is left alone.
void SetSystemAudioOutput(AudioOutputFactory factory) {
    systemOutputFactory = factory;
}

void SetSystemAudioOutputDevices(AudioOutputDeviceLister lister) {
    deviceLister = lister;
}

AudioOutputDevices SystemAudioOutputDevices() {
    return deviceLister ? deviceLister() : AudioOutputDevices{};
}

// The device made last is the one Current returns.
AudioDevice::AudioDevice(std::shared_ptr<Core> c) : core(std::move(c)) {
    currentDevice = this;
}

AudioDevice::~AudioDevice() {
    if (currentDevice == this) currentDevice = nullptr;
    core->output.reset();  // the audio thread ends before the mixer can go
    {
        // Voices let go of go quiet with the device (they refer to its core).
        auto lock = core->use();
        core->closed = true;
        auto releasing = std::move(core->releasing);
        core->releasing.clear();
        releasing.clear();
    }
    // Decodes still under way end unheard; clips made earlier may outlive us.
    core->decodeWorkers.reset();
    core->clipsAwaited.clear();
}

AudioDevice* AudioDevice::Current() {
    return currentDevice;
}

std::unique_ptr<AudioDevice> AudioDevice::Open(const AudioDeviceOptions& options,
                                               std::string* error) {
    auto core = std::make_shared<Core>();
    core->options = options;
    core->mode = options.speakerMode;
    core->sampleRate = options.sampleRate;
    core->layout = openal::layoutFor(options.speakerMode);
    core->limiter.SetSampleRate(options.sampleRate);
    core->stepFrames = std::max(1, static_cast<int>(options.sampleRate * openal::kGainStepSecs));
    core->renderScratch.assign(static_cast<std::size_t>(kScratchFrames) * 8, 0.0f);
    core->carry.assign(static_cast<std::size_t>(kScratchFrames) * 8, 0.0f);
    auto fail = [&](const std::string& why) -> std::unique_ptr<AudioDevice> {
        if (error) *error = "could not open the audio mixer: " + why;
        Log("Audio: could not open the audio mixer: " + why);
        return nullptr;
    };
    core->device = alcLoopbackOpenDeviceSOFT(nullptr);
    if (!core->device) return fail("no OpenAL loopback device");
    auto attrs = contextAttributes(*core, core->mode, core->sampleRate);
    if (!alcIsRenderFormatSupportedSOFT(alcDev(*core), core->sampleRate, core->layout.alcChannels,
                                        ALC_FLOAT_SOFT))
        return fail("render format not supported");
    core->context = alcCreateContext(alcDev(*core), attrs.data());
    if (!core->context) return fail(alcGetString(alcDev(*core), alcGetError(alcDev(*core))));
    auto lock = core->use();
    core->hrtf = hrtfEnabled(alcDev(*core));
    if (core->hrtf) Log("Audio: rendering binaurally (HRTF)");
    alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
    core->resampler = chooseResampler();
    alGenFilters(1, &core->scratchFilter);
    alFilteri(core->scratchFilter, AL_FILTER_TYPE, AL_FILTER_LOWPASS);
    if (options.output == OutputKind::System) openSystemOutput(*core, options.outputDevice, false);
    return std::unique_ptr<AudioDevice>(new AudioDevice(std::move(core)));
}

ReverbSlotId AudioDevice::CreateReverbSlot(const ReverbParams& params) {
    auto lock = core->use();
    alGetError();
    Core::Slot s;
    s.params = params;
    alGenAuxiliaryEffectSlots(1, &s.slot);
    if (alGetError() != AL_NO_ERROR) {
        Log("Audio: no free reverb slot (" + std::to_string(core->slots.size()) + " in use)");
        return 0;
    }
    alGenEffects(1, &s.effect);
    alEffecti(s.effect, AL_EFFECT_TYPE, AL_EFFECT_EAXREVERB);
    setEaxReverb(s.effect, params);
    alAuxiliaryEffectSloti(s.slot, AL_EFFECTSLOT_AUXILIARY_SEND_AUTO, AL_FALSE);
    alAuxiliaryEffectSloti(s.slot, AL_EFFECTSLOT_EFFECT, static_cast<ALint>(s.effect));
    if (alGetError() != AL_NO_ERROR) {
        Log("Audio: could not set up a reverb slot");
        alDeleteAuxiliaryEffectSlots(1, &s.slot);
        alDeleteEffects(1, &s.effect);
        return 0;
    }
    ReverbSlotId id = core->nextSlotId++;
    core->slots[id] = s;
    return id;
}

void AudioDevice::UpdateReverbSlot(ReverbSlotId id, const ReverbParams& params) {
    auto it = core->slots.find(id);
    if (it == core->slots.end()) return;
    auto lock = core->use();
    it->second.params = params;
    setEaxReverb(it->second.effect, params);
    // A slot copies its effect's settings when the effect is attached.
    alAuxiliaryEffectSloti(it->second.slot, AL_EFFECTSLOT_EFFECT,
                           static_cast<ALint>(it->second.effect));
    for (AudioVoice::Impl* v : core->voices)
        if (v->slot == id) v->applyReverb();
}

void AudioDevice::DeleteReverbSlot(ReverbSlotId id) {
    auto it = core->slots.find(id);
    if (it == core->slots.end()) return;
    auto lock = core->use();
    for (AudioVoice::Impl* v : core->voices) {
        if (v->slot != id) continue;
        v->slot = 0;
        v->applyReverb();
    }
    alDeleteAuxiliaryEffectSlots(1, &it->second.slot);
    alDeleteEffects(1, &it->second.effect);
    core->slots.erase(it);
}

void AudioDevice::SetListenerPosition(AudioVec3 p) {
    auto lock = core->use();
    core->listenerPosition = p;
    alListener3f(AL_POSITION, alVec(p.x, p.y, p.z, 0), alVec(p.x, p.y, p.z, 1),
                 alVec(p.x, p.y, p.z, 2));
    if (core->gentlePanning())
        for (AudioVoice::Impl* v : core->voices)
            v->applyPosition();
}

void AudioDevice::SetListenerOrientation(AudioVec3 f, AudioVec3 u) {
    auto lock = core->use();
    ALfloat values[6];
    for (int i = 0; i < 3; ++i) {
        values[i] = alVec(f.x, f.y, f.z, i);
        values[3 + i] = alVec(u.x, u.y, u.z, i);
    }
    alListenerfv(AL_ORIENTATION, values);
    core->listenerForward = f;
    core->listenerUp = u;
    if (core->gentlePanning())
        for (AudioVoice::Impl* v : core->voices)
            v->applyPosition();
}

void AudioDevice::SetListenerVolume(float gain) {
    auto lock = core->use();
    core->listenerVolume = std::clamp(gain, 0.0f, 1.0f);
    alListenerf(AL_GAIN, core->listenerVolume);
}

float AudioDevice::ListenerVolume() const {
    return core->listenerVolume;
}

bool AudioDevice::SetSpeakerMode(SpeakerMode mode) {
    if (mode == core->mode) return true;
    auto lock = core->use();
    bool reopen = core->output != nullptr;
    core->output.reset();
    bool ok = core->reset(mode, core->sampleRate);
    if (reopen) openSystemOutput(*core, core->deviceName, true);
    for (AudioVoice::Impl* v : core->voices)
        v->applyPlacement();
    Log("Audio: speaker mode set to " + std::to_string(SpeakerModeChannels(core->mode)) +
        " channels");
    return ok;
}

SpeakerMode AudioDevice::GetSpeakerMode() const {
    return core->mode;
}
bool AudioDevice::HrtfActive() const {
    return core->hrtf;
}
float AudioDevice::LimiterGainReductionDb() const {
    return core->limiter.GainReductionDb();
}
float AudioDevice::TakePeakLimiterGainReductionDb() {
    return core->limiter.TakePeakGainReductionDb();
}
int AudioDevice::Channels() const {
    return core->layout.outputChannels;
}
int AudioDevice::SampleRate() const {
    return core->sampleRate;
}
OutputKind AudioDevice::Output() const {
    return core->options.output;
}
std::string AudioDevice::OutputDriver() const {
    return core->driver;
}
std::string AudioDevice::OutputDeviceName() const {
    return core->deviceName;
}
bool AudioDevice::OutputLost() const {
    return core->output && core->output->Lost();
}

bool AudioDevice::SetOutputDevice(const std::string& name) {
    if (core->options.output != OutputKind::System) return false;
    // The new device opens (paused) while the old one plays on, so a device
    // that cannot open costs no gap...
    auto next = openOutput(*core, name, true);
    auto lock = core->use();
    if (!next && core->output) {
        // ... except where the driver opens one device at a time (SDL's
        // dummy driver): the old one makes room, and comes back on failure.
        std::string was = core->deviceName;
        core->output.reset();
        next = openOutput(*core, name, true);
        if (!next) openSystemOutput(*core, was, true);
    }
    if (!next) {
        Log("Audio: could not open " + deviceText(name) + "; the output stays where it was");
        return false;
    }
    core->output.reset();
    startOutput(*core, std::move(next), name);
    Log("Audio: playing through " + deviceText(name) + " (" + core->driver + " at " +
        std::to_string(core->sampleRate) + " Hz)");
    return true;
}

void AudioDevice::Update() {
    core->logRenderFaults();
    core->pumpStreams();
    {
        auto lock = core->use();
        core->finishFadeOuts();
    }
    // Each clip takes the lock for its buffer; what waits for it runs without.
    core->handOverDecodedClips(core);
}

void AudioDevice::Render(std::span<float> out) {
    assert(!core->output && "Render() is for the memory output");
    if (core->output) return;
    auto lock = core->use();
    const int channels = core->layout.outputChannels;
    std::size_t done = 0;
    while (done < out.size()) {
        core->pumpStreams();
        core->finishFadeOuts();
        int frames = static_cast<int>(
            std::min<std::size_t>((out.size() - done) / channels,
                                  static_cast<std::size_t>(kRenderChunkSteps * core->stepFrames)));
        if (frames == 0) break;
        core->renderInto(out.data() + done, frames, false);
        done += static_cast<std::size_t>(frames) * channels;
    }
}

std::vector<float> AudioDevice::Render(int frames) {
    // `frames` must not be negative, as the cast would make it a huge size. The buffer starts as
    // zeros.
    std::vector<float> out(static_cast<std::size_t>(frames) * core->layout.outputChannels);
    Render(out);
    return out;
}

// Fills n bins from the newest 2n samples of the mix. At 48 kHz, 1024 bins use 2048 samples and
// lie about 23.4 Hz apart.
void AudioDevice::Spectrum(std::span<float> bins) {
    const std::size_t n = bins.size();
    assert(n > 0 && (n & (n - 1)) == 0 && n <= kMaxBins && "bins: a power of two <= 8192");
    // A power of two shares no bit with the number below it: 1024 & 1023 is 0, while 1000 & 999 is
    // 992. Other sizes leave `bins` unchanged.
    if (n == 0 || (n & (n - 1)) != 0 || n > kMaxBins) return;
    const std::size_t size = 2 * n;
    std::vector<kiss_fft_scalar> input(size);
    core->ring.ReadNewest(input);
    kiss_fftr_cfg cfg = kiss_fftr_alloc(static_cast<int>(size), 0, nullptr, nullptr);
    // A real transform of 2n samples gives n + 1 values; the last, at half the sample rate, is not
    // passed on.
    std::vector<kiss_fft_cpx> output(n + 1);
    kiss_fftr(cfg, input.data(), output.data());
    kiss_fftr_free(cfg);
    // The transform is not normalised: a full-scale sine centred on a bin has magnitude n there,
    // so dividing by n makes it 1.0.
    for (std::size_t k = 0; k < n; ++k)
        bins[k] = std::hypot(output[k].r, output[k].i) / static_cast<float>(n);
}

std::int64_t AudioDevice::HeldPcmBytes() const {
    return core->heldPcmBytes.load();
}

}  // namespace platform
