#pragma once
// Shared state of the OpenAL adapter. OpenAL handles are kept as plain
// integers and pointers here so that only the .cpp files include OpenAL.

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/audio.h"
#include "platform/openal/clip_decoding.h"
#include "platform/openal/limiter.h"
#include "platform/openal/sample_ring.h"

namespace platform {

namespace openal {
// A voice culled at the voice limit fades out over this long; the mixer keeps
// kCullReserve sources beyond the limit for voices fading so.
inline constexpr double kCullFadeSecs = 0.05;
inline constexpr int kCullReserve = 16;
// The longest piece of mix between two gain steps.
inline constexpr double kGainStepSecs = 0.01;

// OpenAL's format channels constant and the number of channels it renders.
struct RenderLayout {
    int alcChannels;
    int renderChannels;  // what the mixer writes
    int outputChannels;  // what the output gets (Surround drops the LFE channel)
};
RenderLayout layoutFor(SpeakerMode mode);
}  // namespace openal

namespace openal {
// The first channel of 16-bit PCM handed to the mixer, read back for
// LastOutputValues. Where the mixer can map its buffers this reads the
// mixer's own copy (every `stride`th value), and we keep none of our own.
struct FirstChannel {
    const std::int16_t* mapped = nullptr;  // the mixer's interleaved copy, mapped for reading
    int stride = 1;
    std::vector<std::int16_t> own;  // our copy, when the buffer could not be mapped
    std::int64_t frames = 0;
    std::int16_t operator[](std::int64_t frame) const {
        return mapped ? mapped[frame * stride] : own[static_cast<std::size_t>(frame)];
    }
    std::int64_t ownBytes() const {
        return static_cast<std::int64_t>(own.size() * sizeof(std::int16_t));
    }
};
// Loads `frames` frames of 16-bit interleaved `pcm` (`channels` of them) into
// `buffer` at `rate` and points `first` at their first channel. `buffer`
// must not be mapped (see unmapBuffer). Returns OpenAL's error, or 0.
int loadBuffer(unsigned buffer, const std::int16_t* pcm, int channels, std::int64_t frames,
               int rate, FirstChannel& first);
// Lets go of what loadBuffer mapped, before `buffer` is loaded again or deleted.
void unmapBuffer(unsigned buffer, FirstChannel& first);
}  // namespace openal

struct AudioDevice::Core {
    void* device = nullptr;   // ALCdevice*
    void* context = nullptr;  // ALCcontext*
    AudioDeviceOptions options;
    SpeakerMode mode = SpeakerMode::Stereo;
    int sampleRate = 48000;
    openal::RenderLayout layout{};
    float listenerVolume = 1;
    AudioVec3 listenerPosition;
    AudioVec3 listenerForward{0, 0, 1}, listenerUp{0, 1, 0};
    bool hrtf = false;   // binaural rendering is on
    int resampler = -1;  // AL_SOURCE_RESAMPLER_SOFT index every source uses; -1: the default
    unsigned scratchFilter = 0;  // filter object whose settings are copied into sources

    struct Slot {
        unsigned slot = 0, effect = 0;
        ReverbParams params;
    };
    std::map<ReverbSlotId, Slot> slots;
    ReverbSlotId nextSlotId = 1;

    // Every call into OpenAL and every change to what the mixer steps (the
    // voices, their sources, gains, ramps, fades and streams) holds this. The
    // thread that renders only ever tries it: when the main thread has it,
    // that step of the mix keeps the gains it has.
    mutable std::recursive_mutex alMutex;
    // Frames mixed since the device opened; ramps are counted in them.
    std::atomic<std::int64_t> mixedFrames{0};
    // Some voice's gain may move without a call (a ramp, a fade, a fresh
    // start): the rendering thread steps gains only then. Set by every such
    // change, cleared by the rendering thread once nothing moves.
    std::atomic<bool> mayStep{false};
    int stepFrames = 480;  // the longest piece of mix between gain steps (10 ms)

    std::vector<AudioVoice::Impl*> voices;  // live voices, walked by every step of the mix
    // Voices whose owner let them go while they fade out (AudioVoice::Release);
    // once the AudioDevice is gone (`closed`) nothing renders them, and they go at once.
    std::vector<std::unique_ptr<AudioVoice::Impl>> releasing;
    bool closed = false;
    int sourcesInUse = 0;
    int sourcesFadingOut = 0;  // of those, voices culled and still fading
    bool loggedNoSource = false;
    // Voices culled to make room for new ones, since the last log line about it.
    int culledSinceLog = 0;
    double lastCullLogSecs = -1e9;  // steady clock

    std::unique_ptr<AudioOutput> output;  // System output only
    std::string driver = "memory";
    std::string deviceName;  // the system output's device, "" the default

    // Newest samples of the first output channel, for the spectrum. Written by
    // whichever thread renders, read by the main thread, without a lock.
    openal::SampleRing ring;
    std::vector<float> renderScratch;  // render thread only; sized when opened
    // The system output's step mixed past the end of its last buffer: frames
    // from carryAt on, carryFrames of them. Render thread only.
    std::vector<float> carry;
    int carryAt = 0, carryFrames = 0;

    // Faults the system output's render function caught on the audio thread,
    // logged by Update() on the main thread (the audio thread never logs).
    std::atomic<int> renderFaults{0};
    std::atomic<bool> renderFaultNoted{false};  // renderFaultText is ready to log
    char renderFaultText[160] = {};
    openal::Limiter limiter;  // render thread only, except its readings

    std::atomic<std::int64_t> heldPcmBytes{0};

    // Clips decoding in the background and stream top-ups (made at the
    // first of either), and what waits for each clip, by ticket. Main thread.
    std::unique_ptr<openal::ClipDecodeWorkers> decodeWorkers;
    std::map<std::uint64_t, ClipReady> clipsAwaited;
    openal::ClipDecodeWorkers& workers();

    ~Core();
    // Locks alMutex and makes this device's context current on this thread
    // (several devices may exist at once).
    [[nodiscard]] std::unique_lock<std::recursive_mutex> use() const;
    // Mixes `frames` frames of the output layout into `out`. While a gain
    // may move, in pieces that end on the grid of stepFrames, with the
    // moving voices' gains stepped between them; otherwise in long pieces,
    // without taking alMutex. With `carryOver` (the system output) a step
    // that `out` ends inside of is mixed whole and its rest starts the next
    // call, so each gain moves once a step whatever the output's buffer.
    // Any one thread at a time; allocates nothing and never waits on alMutex.
    void renderInto(float* out, int frames, bool carryOver);
    // Under alMutex: sets every stepping voice's gain to where its ramp and
    // fade are after the next `frames` mixed frames (only those whose gain
    // moves get a call), and clears mayStep when none may move.
    void stepGains(int frames);
    // Frees the voices let go of that have faded out, and stops the culled
    // ones that have. Main thread, under alMutex.
    void finishFadeOuts();
    // Main thread: logs what the audio thread caught since the last call.
    void logRenderFaults();
    // Tops up the stream queues of every playing streamed voice. Main thread.
    void pumpStreams();
    // Whether streams are decoded ahead on the workers: where a real output
    // plays the mix in real time. Elsewhere (the memory output) they decode
    // where the mix is rendered, so that renders are exact.
    bool streamsInBackground() const { return output != nullptr; }
    // A whole clip like `like` (its name, channels and rate) of `frames`
    // frames of interleaved 16-bit `pcm`, or null when the mixer has no
    // buffer for it. Main thread.
    static std::shared_ptr<AudioClip> wholeClip(const std::shared_ptr<Core>& core,
                                                const AudioClip::Impl& like,
                                                const std::int16_t* pcm, std::int64_t frames);
    // Whether CreateClipAsync decodes on the workers.
    bool decodesInBackground() const;
    // A whole clip of `impl`'s frames of `pcm`, loaded into a buffer of the mixer.
    static ClipResult loadWhole(const std::shared_ptr<Core>& core,
                                std::unique_ptr<AudioClip::Impl> impl, const std::int16_t* pcm);
    // The clip of a finished decode: the mixer's buffer of a whole clip. Main thread.
    static ClipResult finishClip(const std::shared_ptr<Core>& core, openal::DecodedClip decoded);
    // Runs what waits for each clip the workers finished. Main thread.
    void handOverDecodedClips(const std::shared_ptr<Core>& self);
    // Whether placed voices go through the gentle stereo pan law (see voice.cpp).
    bool gentlePanning() const { return mode == SpeakerMode::Stereo && !hrtf; }
    // Reopens the mixer with another layout or sample rate; sources carry on.
    bool reset(SpeakerMode newMode, int newRate);
    const Slot* findSlot(ReverbSlotId id) const;
    // Makes room for `keep`: the least audible playing voice other than it
    // (and not already going) fades out over kCullFadeSecs and then stops, as
    // if it had ended; with `now` it stops at once, freeing its source. False
    // when no other voice holds a source. Logs at most once a second.
    bool cullQuietest(const AudioVoice::Impl* keep, bool now);
};

struct AudioClip::Impl {
    std::shared_ptr<AudioDevice::Core> core;
    std::string name;
    AudioFormat format = AudioFormat::Unknown;
    int channels = 0, sampleRate = 0;
    std::int64_t frames = 0;
    bool streamed = false, spatial = false;
    unsigned buffer = 0;            // whole clips: the OpenAL buffer
    openal::FirstChannel channel0;  // whole clips: for LastOutputValues
    AudioBytes bytes;               // streamed clips: the encoded file
    // Streamed clips made in the background: their start, decoded ahead for
    // the first voice playing from it (which takes it).
    std::unique_ptr<openal::StreamHead> head;
    // Streamed clips that fit keepDecodedBytes (ClipOptions): decoded once
    // for all their voices into `shared`, which becomes the whole clip
    // `decoded` once it is complete and no voice streams from it.
    std::int64_t keepDecodedBytes = 0;
    std::shared_ptr<openal::SharedPcm> shared;
    int sharedVoices = 0;         // voices streaming from `shared`
    std::int64_t sharedHeld = 0;  // of heldBytes, what `shared` holds decoded
    std::shared_ptr<AudioClip> decoded;
    std::int64_t heldBytes = 0;
    // Counts what `shared` has decoded into HeldPcmBytes. Main thread.
    void noteSharedBytes();
    // Makes `decoded` from `shared` when that is complete and unused. Main thread.
    void finishShared();
    ~Impl();
};

namespace openal {

// The decode-ahead queue of one voice playing a streamed clip.
struct Stream {
    struct Block {
        unsigned buffer = 0;
        std::int64_t clipStart = 0;  // clip frame of its first value
        FirstChannel channel0;
        std::int64_t frames() const { return channel0.frames; }
    };
    // Decodes ahead for this voice; shared with a worker's top-up while one
    // runs. Null where the voice takes its blocks from the clip's SharedPcm.
    std::shared_ptr<StreamFeed> feed;
    std::shared_ptr<SharedPcm> shared;
    std::deque<Block> queued;  // in play order
    // The block before the queue, for LastOutputValues; its buffer is read
    // back until the next block has played.
    Block lastPlayed;
    std::vector<unsigned> spare;  // buffers played and free to load again
    std::int64_t nextFrame = 0;   // clip frame of the next block queued
    std::int64_t heldBytes = 0;
};

}  // namespace openal

struct AudioVoice::Impl {
    std::shared_ptr<AudioDevice::Core> core;
    std::shared_ptr<AudioClip> clip;
    unsigned source = 0;
    bool loop = false, spatial = false, playing = false;
    float volume = 1, pitch = 1;  // volume: the level asked for (a ramp's target)
    // The level's ramp: from `from` at mixed frame `start` to `volume` over `frames`.
    float rampFrom = 1;
    std::int64_t rampStart = 0, rampFrames = 0;
    VoiceFade fade;
    float appliedGain = -1;  // what the source has
    bool fresh = false;      // played, and not mixed yet: its first step keeps its start gain
    // Mixed frame up to which its gain stays where it is (no ramp runs and
    // the fade is flat there), so the mixer need not read its position; 0:
    // work it out at the next step. Reset by every change (wake).
    std::int64_t steadyUntil = 0;
    // Mixed frame before which a whole clip cannot have run out, so nobody
    // need ask the mixer whether it has; 0: ask.
    std::int64_t endNotBefore = 0;
    bool stopWhenSilent = false;  // FadeOutAndStop: stops once the ramp has reached 0
    bool silent = false;          // ...and it has (set where the mix is stepped)
    bool culled = false;          // fading out to make room for another voice
    AudioVec3 position;
    ReverbSlotId slot = 0;
    float sendLevelMb = 0;
    std::int64_t startFrame = 0;  // where Play() starts
    std::unique_ptr<openal::Stream> stream;

    ~Impl();
    bool acquireSource();
    void releaseSource();
    void applyAll();
    void applyPlacement();
    void applyPosition();  // the source's position (placed voices only)
    void applyReverb();
    void refresh();                           // notices a voice that ran to its end (or faded out)
    float audibleGain() const;                // gain times distance attenuation, for culling
    float levelAt(std::int64_t mixed) const;  // the level at mixed frame `mixed`
    // Level times fade `ahead` mixed frames from now, at the position the
    // clip will have reached by then.
    float gainAhead(std::int64_t ahead) const;
    bool stepping() const;  // whether its gain can change without a call
    // Clip frames played over `mixed` mixed frames (0 while not playing).
    std::int64_t clipFramesIn(std::int64_t mixed) const;
    // Mixed frames from `now` during which its gain cannot move, with its clip
    // at frame `at`; 0 while it moves, the largest value when it never will.
    std::int64_t steadyFor(std::int64_t now, std::int64_t at) const;
    // Notes a change that can move its gain, for the next step of the mix.
    void wake();
    // Works out endNotBefore for a whole clip playing on from clip frame `from`.
    void expectEnd(std::int64_t from);
    void applyGain(float gain);
    void finishIfSilent();  // stops a voice whose fade-out has reached silence
    void rampTo(float level, double secs);
    std::int64_t positionFrames() const;
    float valueAt(std::int64_t clipFrame) const;  // first channel, -1..1
    // Streams
    bool prepareStream(std::int64_t fromFrame);
    void fillStream();
    // Hands `frames` frames of the clip's 16-bit `pcm` to the mixer as the
    // stream's next block; false when the mixer has no buffer for it.
    bool queueBlock(const std::int16_t* pcm, int frames);
    // Queues the blocks the feed has ready, up to a full queue.
    void takeReadyBlocks();
    // Asks the feed for more blocks when the queue is short: on a worker,
    // or here and now where streams decode inline.
    void askForBlocks();
    // Queues blocks of the clip's shared decode, decoding more first where
    // streams decode inline; on a worker it keeps decoding ahead.
    void takeSharedBlocks();
    // Whether a stream has handed the mixer its last block.
    bool streamOver();
    // Starts the clip's shared decode, from its head when it has one.
    void startShared();
    // Whether the clip's shared decode has (or can decode here and now) the
    // block at clip frame `fromFrame`.
    bool sharedReaches(std::int64_t fromFrame);
    void countStreamBytes();  // the stream's share of HeldPcmBytes
    void dropStream();
};

}  // namespace platform
