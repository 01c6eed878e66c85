#pragma once
// Audio output: one mixing device with voices, a listener, reverb slots and
// clips. The mix is rendered either into memory on request (tests, offline
// renders) or by the system's audio output from its own thread.
//
// Threads: every call here is main-thread only, except that the system output
// renders on its audio thread, which touches nothing but the mixer, the
// voices' gains and the spectrum ring. Voices and clips keep the device's
// mixer alive, so they may outlive the AudioDevice object (they just go quiet
// with it).
//
// Gains move inside the mix: while any gain moves, the mixer renders in
// steps of at most 10 ms and moves each moving voice's gain along its volume
// ramp and its fade between them, on whichever thread renders, so a fade is
// never a staircase of the caller's updates and a memory render sounds as
// the system output does.
//
// Coordinates: x to the listener's right, y up, z ahead (the listener faces +z
// unless turned). Distances are metres; a 3D voice keeps its full direct gain
// up to 3 m and then falls gently (inverse distance at half the physical
// roll-off: about -5 dB at 8 m, -12 dB at 20 m; clamped at 500 m), so a
// distant effect reads as distant without sinking under an unplaced bed.
//
// Placement on stereo speakers follows a gentle pan law: the level difference
// between the channels grows smoothly with the source's angle to the side
// (about 6 dB at 45 degrees, 12 dB at 90) instead of collapsing into one
// speaker beyond 30 degrees. With HRTF (headphones) the real angle is used.

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/clip.h"

namespace platform {

enum class SpeakerMode { Mono, Stereo, Quad, Surround, Mode5point1, Mode7point1 };

// Output channels of a speaker mode: 1, 2, 4, 5, 6, 8. Surround is 5.1
// without its low-frequency channel (front left, front right, centre, rear
// left, rear right).
int SpeakerModeChannels(SpeakerMode mode);

struct AudioVec3 {
    float x = 0, y = 0, z = 0;
};

// An I3DL2 reverb description: levels in millibels, times in seconds,
// frequency in hertz, diffusion and density in per cent. One reverb slot
// renders it, fed by every voice that sends to it.
struct ReverbParams {
    float dryLevelMb = 0;  // direct-path gain of the voices sending to this slot
    float roomMb = -1000;
    float roomHfMb = -1000;
    float roomLfMb = 0;
    float hfReferenceHz = 5000;
    float decayTimeSecs = 5;
    float decayHfRatio = 0.83f;
    float reflectionsLevelMb = -10000;
    float reflectionsDelaySecs = 0;
    float reverbDelaySecs = 0.025f;
    float diffusionPercent = 100;
    float densityPercent = 100;
    // The highest late-reverb level a voice will send with (at most 2000 mB).
    // The slot renders its late reverb at this level; a voice sending at a
    // lower level scales its whole send down by the difference, so its
    // reflections follow its level too (a shared slot cannot keep them apart).
    float maxReverbLevelMb = 2000;
};

// Millibels to a linear gain: 10^(mB / 2000).
float MillibelsToGain(float mb);

// The equal-power fade curve: sin(pi/2 x) for x clamped to [0, 1] (the same
// as sqrt(0.5 - 0.5 cos(pi x))). Pure.
inline float EqualPowerGain(double x) {
    x = x < 0 ? 0 : x > 1 ? 1 : x;
    return static_cast<float>(std::sin(1.5707963267948966 * x));
}

// A voice's fades, keyed by its play position in clip frames, on the
// equal-power curve: silent before `inStart`, rising over the `inFrames`
// after it; falling over the `outFrames` before `outEnd` and silent from
// there (outEnd 0: no fall). Where both apply, the lower one holds.
struct VoiceFade {
    std::int64_t inStart = 0, inFrames = 0;
    std::int64_t outEnd = 0, outFrames = 0;
    bool operator==(const VoiceFade&) const = default;
    // Whether the gain depends on the position at all.
    bool Varies() const { return inStart > 0 || inFrames > 0 || outEnd > 0; }
    // The fade's gain at play position `frame`, 0..1. Pure; any thread.
    float GainAt(std::int64_t frame) const {
        double x = 1;
        if (frame < inStart)
            x = 0;
        else if (frame - inStart < inFrames)
            x = static_cast<double>(frame - inStart) / static_cast<double>(inFrames);
        if (outEnd > 0 && frame > outEnd - outFrames) {
            double out = outFrames > 0
                             ? static_cast<double>(outEnd - frame) / static_cast<double>(outFrames)
                             : 0;
            x = out < x ? out : x;
        }
        return EqualPowerGain(x);
    }
};

// Clips are made at the device's rate (converted once, as they are decoded),
// so the mixer plays them without resampling.
struct ClipOptions {
    AudioFormat format = AudioFormat::Unknown;  // what the bytes are expected to be
    bool spatial = false;  // for 3D voices: mixed down to one channel so it can be placed
    bool stream = false;   // decoded while it plays instead of all at once
    std::string name;      // for logs and error texts
    // Streamed clips: a voice that plays the clip from its start to its end
    // without looping keeps what it decoded when the whole clip takes at most
    // this many bytes, and the clip then offers it (AudioClip::Decoded). 0: never.
    std::int64_t keepDecodedBytes = 0;
};

// Decoded (or streamable) audio that voices play. Immutable and shared.
class AudioClip {
public:
    struct Impl;
    explicit AudioClip(std::unique_ptr<Impl> impl);
    ~AudioClip();
    AudioClip(const AudioClip&) = delete;
    AudioClip& operator=(const AudioClip&) = delete;

    const std::string& Name() const;
    int Channels() const;    // as played (1 for spatial clips)
    int SampleRate() const;  // of the clip, hertz
    std::int64_t LengthSamples() const;
    double LengthSecs() const;
    bool IsStreamed() const;
    bool IsSpatial() const;
    // A streamed clip played through once by a voice that kept its decoded
    // audio (ClipOptions::keepDecodedBytes): that audio as a whole clip,
    // which plays without decoding; else null. Main thread.
    std::shared_ptr<AudioClip> Decoded() const;
    // Bytes of decoded audio the clip holds for the mixer (whole clips: all
    // of it; streamed clips: a start decoded ahead, if any).
    std::int64_t HeldBytes() const;
    Impl& impl() { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

struct ClipResult {
    std::shared_ptr<AudioClip> clip;  // null on failure
    std::string error;                // "could not decode NAME: reason" on failure
};

// Names a reverb slot of a device; 0 is no slot.
using ReverbSlotId = int;

// One playing sound: a clip with volume, pitch, looping, a position (3D) or
// none (unspatialised, centred, no distance attenuation), and a reverb send.
// Settings may be made before or while playing. Main thread only.
class AudioVoice {
public:
    struct Impl;
    explicit AudioVoice(std::unique_ptr<Impl> impl);
    ~AudioVoice();
    AudioVoice(const AudioVoice&) = delete;
    AudioVoice& operator=(const AudioVoice&) = delete;

    // Replaces the clip (stopping the voice). Null removes it.
    void SetClip(std::shared_ptr<AudioClip> clip);
    const std::shared_ptr<AudioClip>& Clip() const;

    void SetLoop(bool loop);
    bool Loop() const;
    // The voice's level, a linear gain 0..1 (values outside are clamped). With
    // `rampSecs` above 0 the level moves there in a straight line over that
    // much mixed audio, from wherever an earlier ramp has got to; otherwise
    // it is there from the next mixed sample.
    void SetVolume(float gain, double rampSecs = 0);
    // The level asked for last (a ramp's target).
    float Volume() const;
    // The fade on top of the level, followed within the mix by the voice's
    // play position. A voice sounds at its fade's gain from its first sample.
    void SetFade(const VoiceFade& fade);
    const VoiceFade& Fade() const;
    // What the voice sounds at now: the level its ramp has reached times the
    // fade at the play position.
    float Gain() const;
    // Fades the level to silence over `fadeSecs` of mixed audio (at least one
    // step), then stops as if the clip had ended. A voice that is not
    // playing stops at once.
    void FadeOutAndStop(double fadeSecs);
    // Lets go of `voice`, fading it out over `fadeSecs` first: the device
    // keeps it playing until it is silent, then frees it. Main thread.
    static void Release(std::unique_ptr<AudioVoice> voice, double fadeSecs);
    // Playback rate factor, 0.5..2 (a higher pitch plays faster).
    void SetPitch(float pitch);
    float Pitch() const;
    // 3D on: placed at Position() around the listener. Off (the default): centred.
    void SetSpatial(bool on);
    bool Spatial() const;
    void SetPosition(AudioVec3 position);
    AudioVec3 Position() const;
    // Sends to `slot` at the voice's reverb level (millibels, see ReverbParams);
    // the slot's dry level sets the voice's direct-path gain. Slot 0 clears it.
    void SetReverbSend(ReverbSlotId slot, float levelMb);
    ReverbSlotId ReverbSlot() const;

    // Starts from the current play position. A voice without a clip, or one the
    // mixer has no room for (logged), stays silent and IsPlaying() is false.
    void Play();
    // Stops at once (silent from the next rendered sample) and rewinds.
    void Stop();
    // Playing: started and neither stopped nor run past the end of a clip that does not loop.
    bool IsPlaying() const;
    // The clip can start at once: there is one (a streamed clip decodes its
    // first second inside Play()).
    bool IsReady() const;

    // Position within the clip, in the clip's sample frames / seconds. Setting
    // it wraps a looping voice; past the end of one that does not loop, the
    // voice stops.
    std::int64_t PlayPositionSamples() const;
    double PlayPositionSecs() const;
    void SetPlayPositionSamples(std::int64_t frame);
    void SetPlayPositionSecs(double secs);

    // The most recent out.size() values of the clip's first channel before the
    // play position, times the voice's Gain() (oldest first; zeros where the
    // clip has not played yet or the voice is stopped).
    void LastOutputValues(std::span<float> out) const;

private:
    std::unique_ptr<Impl> impl_;
};

enum class OutputKind {
    Memory,  // nothing plays; Render() mixes on the caller's thread
    System,  // the system's audio output (see SetSystemAudioOutput)
};

// Mixes `frames` interleaved frames into `out`. An audio output calls it on
// its own thread; it never throws, allocates or waits on the main thread.
using AudioRenderFn = void (*)(void* user, float* out, int frames) noexcept;

struct AudioOutputRequest {
    int sampleRate = 48000;  // wanted; the output may run at another rate
    int channels = 2;        // interleaved channels `render` writes
    AudioRenderFn render = nullptr;
    void* user = nullptr;  // passed to `render`
    // The device to play on, by the name the system lists; "" the system's
    // default. A named device that cannot open gives null (no fallback).
    std::string deviceName = "";
    // Run at `sampleRate` whatever the device's own rate (the output then
    // converts), so that the mix keeps its rate when the device changes.
    bool exactRate = false;
};

// An output the operating system plays, filled by the request's render
// function from the output's own thread. Main thread only.
class AudioOutput {
public:
    virtual ~AudioOutput() = default;  // no render call runs once it returns
    // Starts calling the render function; the output is silent until then.
    virtual void Start() = 0;
    // Hertz the device runs at (the mixer follows it before Start()).
    virtual int SampleRate() const = 0;
    // The driver in use ("pulseaudio", "dummy", "disk", ...).
    virtual std::string Driver() const = 0;
    // Whether the device stopped playing under us (unplugged, its server gone).
    virtual bool Lost() const { return false; }
};

// Opens an output for `request`, or returns null (logged) when none can play.
using AudioOutputFactory = std::unique_ptr<AudioOutput> (*)(const AudioOutputRequest& request);

// Chooses what AudioDevice::Open uses for OutputKind::System (the program sets
// SDL's output at start-up). Without one, a system device renders only on
// request, like the memory output. Main thread, before opening devices.
void SetSystemAudioOutput(AudioOutputFactory factory);

// The output devices the system offers now, by the names an
// AudioOutputRequest takes. `defaultName` is the system's default, where
// the driver tells it ("" otherwise); `names` never holds "".
struct AudioOutputDevices {
    std::string defaultName;
    std::vector<std::string> names;
};
using AudioOutputDeviceLister = AudioOutputDevices (*)();
// Chooses what SystemAudioOutputDevices asks (the program sets SDL's list at
// start-up). Main thread.
void SetSystemAudioOutputDevices(AudioOutputDeviceLister lister);
// The list of the lister set, or none. Main thread; cheap enough to ask once
// a second.
AudioOutputDevices SystemAudioOutputDevices();

// Head-related (binaural) rendering, for headphones.
enum class HrtfMode {
    Auto,  // the system output: as OpenAL decides (its own headphone detection and
           // configuration); the memory output: off, so renders match everywhere
    On,
    Off,
};

// Where a device decodes the clips made with CreateClipAsync.
enum class ClipDecoding {
    Auto,        // the system output: in the background; the memory output (whose
                 // time stands still between renders): inline, so renders are exact
    Inline,      // within CreateClipAsync
    Background,  // on the device's worker threads, handed back by Update()
};

struct AudioDeviceOptions {
    OutputKind output = OutputKind::System;
    SpeakerMode speakerMode = SpeakerMode::Stereo;
    int sampleRate = 48000;
    // Voices that play at once. At the limit a new voice makes room by fading
    // the least audible one out over 50 ms (the mixer keeps a few sources in
    // reserve for such fades). OpenAL Soft's default is 256.
    int maxVoices = 512;
    HrtfMode hrtf = HrtfMode::Auto;
    ClipDecoding clipDecoding = ClipDecoding::Auto;
    // The system output's device ("" the default). One that cannot open is
    // logged and the default plays instead (see OutputDeviceName).
    std::string outputDevice = "";
};

class AudioDevice {
public:
    struct Core;
    // Opens the mixer and its output. Returns null, with `error` set, only when
    // the mixer itself cannot start; an unavailable system output is logged
    // and the mix is then rendered only on request.
    static std::unique_ptr<AudioDevice> Open(const AudioDeviceOptions& options,
                                             std::string* error = nullptr);
    ~AudioDevice();
    AudioDevice(const AudioDevice&) = delete;
    AudioDevice& operator=(const AudioDevice&) = delete;

    // The device the process plays through: the last one opened and not yet
    // destroyed, or null (the engine reaches its output through this).
    static AudioDevice* Current();

    // Decodes `bytes` into a clip (streamed clips keep the bytes and decode as
    // they play). Errors carry the decoder's message; no clip is made then.
    ClipResult CreateClip(AudioBytes bytes, const ClipOptions& options);
    // CreateClip without holding up the frame: where the device decodes in the
    // background, the decoding runs on a worker thread and `done` gets the
    // result on the main thread, in a later Update(); otherwise `done` runs
    // before this returns. Closing the device drops what is still pending,
    // without calling its `done`.
    using ClipReady = std::function<void(ClipResult)>;
    void CreateClipAsync(AudioBytes bytes, const ClipOptions& options, ClipReady done);
    // The same with the bytes read by `read` where the decoding runs (any
    // thread): it returns them, or null with the reason in `error`, which is
    // then the result's error.
    using ClipBytesReader = std::function<AudioBytes(std::string& error)>;
    void CreateClipAsync(ClipBytesReader read, const ClipOptions& options, ClipReady done);
    bool DecodesInBackground() const;
    // Clips asked of CreateClipAsync whose `done` has not run yet.
    int PendingClips() const;
    std::unique_ptr<AudioVoice> CreateVoice();

    // A reverb slot rendering `params`; 0, logged, when the mixer has no free slot.
    ReverbSlotId CreateReverbSlot(const ReverbParams& params);
    void UpdateReverbSlot(ReverbSlotId slot, const ReverbParams& params);
    // Voices still sending to a deleted slot stop sending.
    void DeleteReverbSlot(ReverbSlotId slot);

    void SetListenerPosition(AudioVec3 position);
    // Facing `forward` with `up` up (defaults: +z and +y).
    void SetListenerOrientation(AudioVec3 forward, AudioVec3 up);
    // Gain applied to the whole mix, 0..1.
    void SetListenerVolume(float gain);
    float ListenerVolume() const;

    // Changes the output channel layout. This resets the output (the system
    // output is reopened); voices, clips and slots carry on.
    bool SetSpeakerMode(SpeakerMode mode);
    SpeakerMode GetSpeakerMode() const;
    // Whether the mix is rendered binaurally (HRTF) now.
    bool HrtfActive() const;
    // The master limiter on the output (transparent below -1 dBFS, never
    // reaching full scale): its gain reduction over the last rendered block,
    // and the largest since the previous Take call, in dB (0: untouched).
    float LimiterGainReductionDb() const;
    float TakePeakLimiterGainReductionDb();
    int Channels() const;
    int SampleRate() const;
    OutputKind Output() const;
    // The system output's driver ("pulseaudio", "dummy", "disk", ...), or "memory".
    std::string OutputDriver() const;
    // The device the system output plays on ("" the default, and for the
    // memory output).
    std::string OutputDeviceName() const;
    // Moves the system output to the device `name` ("" the default) at the
    // mixer's rate (another only where the device refuses it); voices carry
    // on. False, logged, when that device cannot open: the output stays where
    // it was. The memory output has no devices: false.
    bool SetOutputDevice(const std::string& name);
    // Whether the system output's device stopped playing under us.
    bool OutputLost() const;

    // Main thread, once a frame: tops up streamed voices, notices voices that
    // ended (the memory output does both itself inside Render()) and hands
    // over the clips decoded in the background.
    void Update();
    // Memory output only: mixes the next out.size() / Channels() frames into
    // `out` (interleaved floats), topping up streams as it goes.
    void Render(std::span<float> out);
    std::vector<float> Render(int frames);

    // Amplitude spectrum of the newest 2 * bins.size() mixed samples of the
    // first channel (rectangular window): a sine of amplitude A centred on a
    // bin reads A there. bins.size() must be a power of two, at most 8192.
    void Spectrum(std::span<float> bins);

    // Decoded PCM held in memory for playback: whole clips, stream buffers and
    // any copies kept for LastOutputValues (none where the mixer's own copy can
    // be read back). Bytes.
    std::int64_t HeldPcmBytes() const;

private:
    explicit AudioDevice(std::shared_ptr<Core> core);
    std::shared_ptr<Core> core;
};

}  // namespace platform
