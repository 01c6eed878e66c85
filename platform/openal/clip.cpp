// Clips: whole clips decoded into one OpenAL buffer, streamed clips that keep
// their encoded bytes for the voices to decode as they play.

#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <algorithm>
#include <cmath>

#include "platform/log.h"
#include "platform/openal/al_core.h"
#include "platform/openal/clip_decoding.h"
#include "platform/openal/pcm.h"

namespace platform {

namespace openal {

// Placed clips come down to one channel because OpenAL positions only mono buffers. Others keep
// one or two: a 6-channel file that is not spatial plays as 2, a mono one stays 1.
int playedChannels(int sourceChannels, bool spatial) {
    return spatial ? 1 : std::min(sourceChannels, 2);
}

namespace {

// Maps interleaved `in` frames to `outChannels` (1: the mean of all channels;
// 2: front left and right, a mono source going to both), converting each value.
template <typename T, typename Convert>
void mapFrames(const float* in, int inChannels, int outChannels, std::int64_t frames, T* out,
               Convert convert) {
    if (inChannels == outChannels) {  // the common case: a straight conversion
        for (std::int64_t i = 0; i < frames * inChannels; ++i)
            out[i] = convert(in[i]);
        return;
    }
    // Unequal counts are handled only for 1 or 2 output channels: a 6-channel frame going to 2
    // keeps its channels 0 and 1 and drops the other four.
    for (std::int64_t f = 0; f < frames; ++f) {
        const float* src = in + f * inChannels;
        if (outChannels == 1) {
            float sum = 0;
            for (int c = 0; c < inChannels; ++c)
                sum += src[c];
            // Dividing by the channel count keeps the result inside the range of the inputs, so
            // mixing down cannot clip: 1.0 and 0.5 give 0.75.
            out[f] = convert(sum / static_cast<float>(inChannels));
        } else {
            out[2 * f] = convert(src[0]);
            // A mono source has no src[1]: reading it would take the next frame's value, or run
            // past the end on the last frame.
            out[2 * f + 1] = convert(src[inChannels > 1 ? 1 : 0]);
        }
    }
}

}  // namespace

// `out` must have room for frames * outChannels values; nothing here checks it.
void convertFrames(const float* in, int inChannels, int outChannels, std::int64_t frames,
                   std::int16_t* out) {
    // A lambda, not the function's address: the conversion inlines and the loop vectorises.
    mapFrames(in, inChannels, outChannels, frames, out, [](float v) { return toPcm16(v); });
}

// Same channel mapping as convertFrames, but the values stay floats and are neither rounded nor
// clamped.
void mixFrames(const float* in, int inChannels, int outChannels, std::int64_t frames, float* out) {
    mapFrames(in, inChannels, outChannels, frames, out, [](float v) { return v; });
}

// Every count but 1 is taken as stereo, so channels must already be reduced as playedChannels
// does, or the data would be read with the wrong frame size.
int alFormatFor(int channels) {
    return channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
}

int alFloatFormatFor(int channels) {
    return channels == 1 ? AL_FORMAT_MONO_FLOAT32 : AL_FORMAT_STEREO_FLOAT32;
}

namespace {

// OpenAL Soft's buffer mapping (AL_SOFT_map_buffer, offered as the
// experimental AL_SOFTX_map_buffer by older versions with the same functions
// and bits). Declared here: older headers lack it.
using MapBits = unsigned int;
using StorageFn = void(AL_APIENTRY*)(ALuint buffer, ALenum format, const ALvoid* data, ALsizei size,
                                     ALsizei freq, MapBits flags);
using MapFn = void*(AL_APIENTRY*)(ALuint buffer, ALsizei offset, ALsizei length, MapBits access);
using UnmapFn = void(AL_APIENTRY*)(ALuint buffer);
// Without the persistent bit, OpenAL Soft refuses to play a buffer while it is mapped.
constexpr MapBits kMapRead = 0x1, kMapPersistent = 0x4;

// Either all three pointers are set or all are null, so callers need to test only one of them.
struct BufferMapping {
    StorageFn storage = nullptr;
    MapFn map = nullptr;
    UnmapFn unmap = nullptr;
};

// The library's, looked up once (with a context current).
const BufferMapping& bufferMapping() {
    // The static initialiser runs once per process, and its answer then serves every device,
    // including an answer that mapping is unavailable.
    static const BufferMapping mapping = [] {
        BufferMapping m;
        if (!alIsExtensionPresent("AL_SOFT_map_buffer") &&
            !alIsExtensionPresent("AL_SOFTX_map_buffer"))
            return m;
        m.storage = reinterpret_cast<StorageFn>(alGetProcAddress("alBufferStorageSOFT"));
        m.map = reinterpret_cast<MapFn>(alGetProcAddress("alMapBufferSOFT"));
        m.unmap = reinterpret_cast<UnmapFn>(alGetProcAddress("alUnmapBufferSOFT"));
        // A partly found set is thrown away whole, which sends loadBuffer down its plain path.
        if (!m.storage || !m.map || !m.unmap) m = {};
        return m;
    }();
    return mapping;
}

}  // namespace

int loadBuffer(unsigned buffer, const std::int16_t* pcm, int channels, std::int64_t frames,
               int rate, FirstChannel& first) {
    const auto bytes = static_cast<ALsizei>(frames * channels * sizeof(std::int16_t));
    const ALenum format = alFormatFor(channels);
    const BufferMapping& m = bufferMapping();
    // Overwrites the old mapping pointer without unmapping, which is why unmapBuffer has to come
    // before a reload.
    first = {};
    first.stride = channels;
    first.frames = frames;
    // Clears any error left by an earlier call, so the checks below see only errors from this
    // load.
    alGetError();
    // An empty range cannot be mapped, so zero frames go through alBufferData instead.
    if (m.storage && bytes > 0) {
        // Persistently mapped for reading: the mixer's copy can be read while it plays.
        m.storage(buffer, format, pcm, bytes, rate, kMapRead | kMapPersistent);
        if (alGetError() == AL_NO_ERROR) {
            first.mapped = static_cast<const std::int16_t*>(
                m.map(buffer, 0, bytes, kMapRead | kMapPersistent));
            // A failed map is not fatal: the code falls through and loads the same samples again
            // as plain data, replacing the storage made above.
            if (alGetError() != AL_NO_ERROR) first.mapped = nullptr;
            if (first.mapped) return AL_NO_ERROR;
        }
    }
    // Loaded as plain data, and the first channel copied.
    alBufferData(buffer, format, pcm, bytes, rate);
    // On this path `first` has its frame count but no samples, so a caller that gets an error must
    // not index it.
    if (ALenum err = alGetError(); err != AL_NO_ERROR) return err;
    // `own` holds just the first channel, so its step is 1. For stereo, frame 3 is mapped[6] in
    // the mixer's copy but own[3] here.
    first.stride = 1;
    first.own.resize(static_cast<std::size_t>(frames));
    for (std::int64_t f = 0; f < frames; ++f)
        first.own[static_cast<std::size_t>(f)] = pcm[f * channels];
    return AL_NO_ERROR;
}

// Does nothing for a buffer that was never mapped, and clearing the pointer makes a second call
// harmless. The device's context must be current.
void unmapBuffer(unsigned buffer, FirstChannel& first) {
    if (first.mapped) {
        bufferMapping().unmap(buffer);
        first.mapped = nullptr;
    }
}

}  // namespace openal

// Adds only the growth since the last call, so it can be called at any time without counting
// twice. In stereo, going from 1000 to 1500 decoded frames moves the count from 4000 to 6000
// bytes, adding 2000.
void AudioClip::Impl::noteSharedBytes() {
    if (!shared) return;
    bool finished = false;
    const std::int64_t held =
        shared->Progress(finished) * channels * static_cast<std::int64_t>(sizeof(std::int16_t));
    heldBytes += held - sharedHeld;
    core->heldPcmBytes += held - sharedHeld;
    sharedHeld = held;
}

// Works in two steps that may happen in different calls: first `decoded` is made from the finished
// samples, then `shared` is dropped once no voice streams from it. Until then both copies are held
// and counted.
void AudioClip::Impl::finishShared() {
    if (!shared) return;
    if (!decoded) {
        bool finished = false;
        std::int64_t done = shared->Progress(finished);
        if (!finished) {
            // A worker finishes it (a later call makes the clip); where
            // streams decode inline, the rest is decoded now.
            if (core->streamsInBackground()) return;
            while (shared->DecodeSome(shared->total)) {
            }
            done = shared->Progress(finished);
        }
        // The new clip is as long as what was really decoded, which may differ from `frames`. With
        // nothing decoded, or no buffer to be had, `decoded` stays null.
        if (done > 0) decoded = AudioDevice::Core::wholeClip(core, *this, shared->pcm.get(), done);
    }
    // Voices still streaming from it keep it until they end.
    if (sharedVoices > 0) return;
    shared.reset();
    // Takes off exactly what noteSharedBytes had added, so the destructor does not subtract it
    // again. The whole clip counts its own bytes in loadWhole.
    heldBytes -= sharedHeld;
    core->heldPcmBytes -= sharedHeld;
    sharedHeld = 0;
}

AudioClip::Impl::~Impl() {
    // The shared decode is reference counted and can outlive this clip in other hands; the flag
    // tells them that the clip is gone.
    if (shared) shared->cancelled = true;
    // 0 means no buffer was made, as for streamed clips or a failed alGenBuffers, and then OpenAL
    // is not touched.
    if (buffer) {
        auto lock = core->use();
        // Must precede the delete: OpenAL refuses to delete a mapped buffer.
        openal::unmapBuffer(buffer, channel0);
        alDeleteBuffers(1, &buffer);
    }
    core->heldPcmBytes -= heldBytes;
}

AudioClip::AudioClip(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
AudioClip::~AudioClip() = default;
const std::string& AudioClip::Name() const {
    return impl_->name;
}
int AudioClip::Channels() const {
    return impl_->channels;
}
int AudioClip::SampleRate() const {
    return impl_->sampleRate;
}
std::int64_t AudioClip::LengthSamples() const {
    return impl_->frames;
}
double AudioClip::LengthSecs() const {
    // Converts before dividing to keep the fraction: 72000 frames at 48000 Hz give 1.5. An unset
    // rate gives 0 instead of a division by zero.
    return impl_->sampleRate > 0 ? static_cast<double>(impl_->frames) / impl_->sampleRate : 0.0;
}
bool AudioClip::IsStreamed() const {
    return impl_->streamed;
}
bool AudioClip::IsSpatial() const {
    return impl_->spatial;
}
// More than a getter, despite the const: it may decode the rest of the clip and load a buffer
// before returning. Null means there is no whole clip yet.
std::shared_ptr<AudioClip> AudioClip::Decoded() const {
    impl_->finishShared();
    return impl_->decoded;
}
std::int64_t AudioClip::HeldBytes() const {
    return impl_->heldBytes;
}

openal::ClipDecodeWorkers& AudioDevice::Core::workers() {
    // Two workers: a mood's layers decode side by side, and a core or more
    // stays free for the frame loop and the mixer.
    if (!decodeWorkers) decodeWorkers = std::make_unique<openal::ClipDecodeWorkers>(2);
    return *decodeWorkers;
}

std::shared_ptr<AudioClip> AudioDevice::Core::wholeClip(const std::shared_ptr<Core>& core,
                                                        const AudioClip::Impl& like,
                                                        const std::int16_t* pcm,
                                                        std::int64_t frames) {
    auto impl = std::make_unique<AudioClip::Impl>();
    impl->core = core;
    impl->name = like.name;
    impl->format = like.format;
    impl->channels = like.channels;
    impl->sampleRate = like.sampleRate;
    // The length comes from the caller, not from `like`; `streamed` keeps its default of false,
    // since the result plays from one buffer.
    impl->frames = frames;
    impl->spatial = like.spatial;
    ClipResult made = loadWhole(core, std::move(impl), pcm);
    if (!made.error.empty()) Log("Audio: " + made.error);
    return made.clip;
}

ClipResult AudioDevice::Core::loadWhole(const std::shared_ptr<Core>& core,
                                        std::unique_ptr<AudioClip::Impl> impl,
                                        const std::int16_t* pcm) {
    ClipResult result;
    // Held for the whole load, so the context stays current and no other thread's OpenAL call
    // disturbs the error checks.
    auto lock = core->use();
    alGetError();
    alGenBuffers(1, &impl->buffer);
    if (ALenum err = alGetError(); err != AL_NO_ERROR) {
        result.error = "could not load " + impl->name + ": " + alGetString(err);
        return result;
    }
    if (ALenum err = openal::loadBuffer(impl->buffer, pcm, impl->channels, impl->frames,
                                        impl->sampleRate, impl->channel0);
        err != AL_NO_ERROR) {
        result.error = "could not load " + impl->name + ": " + alGetString(err);
        return result;  // the clip's destructor deletes the buffer
    }
    // The mixer has its copy; ours goes once the clip is made.
    impl->heldBytes = static_cast<std::int64_t>(impl->frames * impl->channels *
                                                static_cast<std::int64_t>(sizeof(std::int16_t))) +
                      impl->channel0.ownBytes();
    core->heldPcmBytes += impl->heldBytes;
    result.clip = std::make_shared<AudioClip>(std::move(impl));
    return result;
}

ClipResult AudioDevice::Core::finishClip(const std::shared_ptr<Core>& core,
                                         openal::DecodedClip decoded) {
    ClipResult result;
    if (!decoded.error.empty()) {
        result.error = std::move(decoded.error);
        return result;
    }
    auto impl = std::make_unique<AudioClip::Impl>();
    impl->core = core;
    impl->name = std::move(decoded.name);
    impl->format = decoded.format;
    impl->channels = decoded.channels;
    impl->sampleRate = decoded.sampleRate;
    impl->frames = decoded.frames;
    impl->spatial = decoded.spatial;
    impl->streamed = decoded.streamed;
    impl->keepDecodedBytes = decoded.keepDecodedBytes;
    if (decoded.streamed) {
        impl->bytes = std::move(decoded.bytes);
        impl->head = std::move(decoded.head);
        // Only the samples decoded ahead count as held PCM; the encoded bytes do not.
        if (impl->head) {
            impl->heldBytes = impl->head->bytes();
            core->heldPcmBytes += impl->heldBytes;
        }
        result.clip = std::make_shared<AudioClip>(std::move(impl));
        return result;
    }
    return loadWhole(core, std::move(impl), decoded.pcm.data());
}

ClipResult AudioDevice::CreateClip(AudioBytes bytes, const ClipOptions& options) {
    // Stands in for a cancel flag and is never set, so this decode runs to its end on the calling
    // thread.
    static const std::atomic<bool> never{false};
    return Core::finishClip(core, openal::DecodeClip(std::move(bytes), options, core->sampleRate,
                                                     openal::StreamStart::Probe, never));
}

bool AudioDevice::Core::decodesInBackground() const {
    switch (options.clipDecoding) {
    case ClipDecoding::Inline:
        return false;
    case ClipDecoding::Background:
        return true;
    case ClipDecoding::Auto:
        break;
    }
    // Reached only for Auto: a system output decodes on the workers, other outputs decode in the
    // call itself.
    return options.output == OutputKind::System;
}

bool AudioDevice::DecodesInBackground() const {
    return core->decodesInBackground();
}

void AudioDevice::CreateClipAsync(AudioBytes bytes, const ClipOptions& options, ClipReady done) {
    // Wraps the bytes as a reader that reports no error, so both overloads share one path.
    CreateClipAsync([bytes = std::move(bytes)](std::string&) { return bytes; }, options,
                    std::move(done));
}

void AudioDevice::CreateClipAsync(ClipBytesReader read, const ClipOptions& options,
                                  ClipReady done) {
    // Here `done` runs before CreateClipAsync returns, while on the workers it runs later from
    // handOverDecodedClips. Callers must cope with both orders.
    if (!core->decodesInBackground()) {
        static const std::atomic<bool> never{false};
        ClipResult result =
            Core::finishClip(core, openal::DecodeClip(read, options, core->sampleRate,
                                                      openal::StreamStart::Probe, never));
        if (done) done(std::move(result));
        return;
    }
    std::uint64_t ticket = core->workers().Submit(std::move(read), options, core->sampleRate);
    // Adding the entry after Submit loses nothing even if the worker is quick: finished clips are
    // collected on this same thread, later.
    core->clipsAwaited.emplace(ticket, std::move(done));
}

int AudioDevice::PendingClips() const {
    return static_cast<int>(core->clipsAwaited.size());
}

void AudioDevice::Core::handOverDecodedClips(const std::shared_ptr<Core>& self) {
    // Asks the pointer and not workers(), which would start the threads just to find nothing
    // finished.
    if (!decodeWorkers) return;
    for (auto& [ticket, decoded] : decodeWorkers->TakeFinished()) {
        auto it = clipsAwaited.find(ticket);
        if (it == clipsAwaited.end()) continue;
        // Moved out and erased before the call, so `done` may add entries to clipsAwaited, and
        // PendingClips no longer counts this clip when it runs.
        ClipReady done = std::move(it->second);
        clipsAwaited.erase(it);
        // The OpenAL part of making a clip happens here on the main thread; the workers deliver
        // only decoded data or an error, and either one reaches `done`.
        ClipResult result = finishClip(self, std::move(decoded));
        // `done` may ask for more clips or start voices: nothing here is being walked.
        if (done) done(std::move(result));
    }
}

}  // namespace platform
