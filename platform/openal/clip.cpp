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
#include "platform/openal/pcm.h"

namespace platform {

namespace openal {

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
    for (std::int64_t f = 0; f < frames; ++f) {
        const float* src = in + f * inChannels;
        if (outChannels == 1) {
            float sum = 0;
            for (int c = 0; c < inChannels; ++c)
                sum += src[c];
            out[f] = convert(sum / static_cast<float>(inChannels));
        } else {
            out[2 * f] = convert(src[0]);
            out[2 * f + 1] = convert(src[inChannels > 1 ? 1 : 0]);
        }
    }
}

}  // namespace

void convertFrames(const float* in, int inChannels, int outChannels, std::int64_t frames,
                   std::int16_t* out) {
    // A lambda, not the function's address: the conversion inlines and the loop vectorises.
    mapFrames(in, inChannels, outChannels, frames, out, [](float v) { return toPcm16(v); });
}

void mixFrames(const float* in, int inChannels, int outChannels, std::int64_t frames, float* out) {
    mapFrames(in, inChannels, outChannels, frames, out, [](float v) { return v; });
}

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
constexpr MapBits kMapRead = 0x1, kMapPersistent = 0x4;

struct BufferMapping {
    StorageFn storage = nullptr;
    MapFn map = nullptr;
    UnmapFn unmap = nullptr;
};

// The library's, looked up once (with a context current).
const BufferMapping& bufferMapping() {
    static const BufferMapping mapping = [] {
        BufferMapping m;
        if (!alIsExtensionPresent("AL_SOFT_map_buffer") &&
            !alIsExtensionPresent("AL_SOFTX_map_buffer"))
            return m;
        m.storage = reinterpret_cast<StorageFn>(alGetProcAddress("alBufferStorageSOFT"));
        m.map = reinterpret_cast<MapFn>(alGetProcAddress("alMapBufferSOFT"));
        m.unmap = reinterpret_cast<UnmapFn>(alGetProcAddress("alUnmapBufferSOFT"));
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
    first = {};
    first.stride = channels;
    first.frames = frames;
    alGetError();
    if (m.storage && bytes > 0) {
        // Persistently mapped for reading: the mixer's copy can be read while it plays.
        m.storage(buffer, format, pcm, bytes, rate, kMapRead | kMapPersistent);
        if (alGetError() == AL_NO_ERROR) {
            first.mapped = static_cast<const std::int16_t*>(
                m.map(buffer, 0, bytes, kMapRead | kMapPersistent));
            if (alGetError() != AL_NO_ERROR) first.mapped = nullptr;
            if (first.mapped) return AL_NO_ERROR;
        }
    }
    // Loaded as plain data, and the first channel copied.
    alBufferData(buffer, format, pcm, bytes, rate);
    if (ALenum err = alGetError(); err != AL_NO_ERROR) return err;
    first.stride = 1;
    first.own.resize(static_cast<std::size_t>(frames));
    for (std::int64_t f = 0; f < frames; ++f)
        first.own[static_cast<std::size_t>(f)] = pcm[f * channels];
    return AL_NO_ERROR;
}

void unmapBuffer(unsigned buffer, FirstChannel& first) {
    if (first.mapped) {
        bufferMapping().unmap(buffer);
        first.mapped = nullptr;
    }
}

}  // namespace openal

namespace {

constexpr std::int64_t kDecodeChunkFrames = 16384;

// Decodes the whole of `decoder` into interleaved 16-bit PCM of `channels`.
// Returns false with `error` set when nothing decodes; a decode that stops
// early keeps what it got and logs it.
bool decodeAll(AudioDecoder& decoder, int channels, const std::string& name,
               std::vector<std::int16_t>& pcm, std::string& error) {
    const PcmInfo& info = decoder.Info();
    // 16-bit sources played with their own channels are copied as they are;
    // everything else is read as floats and converted.
    const bool direct = decoder.IsPcm16() && info.channels == channels;
    std::vector<float> chunk(direct ? 0
                                    : static_cast<std::size_t>(kDecodeChunkFrames * info.channels));
    pcm.reserve(static_cast<std::size_t>(std::max<std::int64_t>(info.frames, 0) * channels));
    std::int64_t total = 0;
    for (;;) {
        // Up to the length the header gives (no regrowth), then a chunk at a time.
        std::int64_t want = info.frames > total ? std::min(info.frames - total, kDecodeChunkFrames)
                                                : kDecodeChunkFrames;
        pcm.resize(static_cast<std::size_t>((total + want) * channels));
        std::int16_t* target = pcm.data() + total * channels;
        std::int64_t got =
            direct ? decoder.ReadPcm16(target, want) : decoder.Read(chunk.data(), want);
        if (got <= 0) break;
        if (!direct) openal::convertFrames(chunk.data(), info.channels, channels, got, target);
        total += got;
    }
    pcm.resize(static_cast<std::size_t>(total * channels));
    if (total == 0) {
        error = "could not decode " + name + ": " +
                (decoder.Error().empty() ? "no audio data" : decoder.Error());
        return false;
    }
    if (!decoder.Error().empty())
        Log("Audio: " + name + ": decoding stopped early: " + decoder.Error());
    return true;
}

}  // namespace

AudioClip::Impl::~Impl() {
    if (buffer) {
        core->makeCurrent();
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
    return impl_->sampleRate > 0 ? static_cast<double>(impl_->frames) / impl_->sampleRate : 0.0;
}
bool AudioClip::IsStreamed() const {
    return impl_->streamed;
}
bool AudioClip::IsSpatial() const {
    return impl_->spatial;
}

ClipResult AudioDevice::CreateClip(AudioBytes bytes, const ClipOptions& options) {
    ClipResult result;
    auto decoder = AudioDecoder::Open(bytes, options.format, options.name, &result.error);
    if (!decoder) return result;
    auto impl = std::make_unique<AudioClip::Impl>();
    impl->core = core;
    impl->name = options.name;
    impl->format = decoder->Format();
    impl->channels = openal::playedChannels(decoder->Info().channels, options.spatial);
    impl->sampleRate = decoder->Info().sampleRate;
    impl->frames = decoder->Info().frames;
    impl->spatial = options.spatial;
    impl->streamed = options.stream;
    if (options.stream) {
        // Decode one block now so that a file whose audio data is broken fails here.
        std::vector<float> probe(static_cast<std::size_t>(1024 * decoder->Info().channels));
        if (decoder->Read(probe.data(), 1024) <= 0) {
            result.error = "could not decode " + options.name + ": " +
                           (decoder->Error().empty() ? "no audio data" : decoder->Error());
            return result;
        }
        impl->bytes = std::move(bytes);
        result.clip = std::make_shared<AudioClip>(std::move(impl));
        return result;
    }
    std::vector<std::int16_t> pcm;
    if (!decodeAll(*decoder, impl->channels, options.name, pcm, result.error)) return result;
    impl->frames = static_cast<std::int64_t>(pcm.size()) / impl->channels;
    core->makeCurrent();
    alGetError();
    alGenBuffers(1, &impl->buffer);
    if (ALenum err = alGetError(); err != AL_NO_ERROR) {
        result.error = "could not load " + options.name + ": " + alGetString(err);
        return result;
    }
    if (ALenum err = openal::loadBuffer(impl->buffer, pcm.data(), impl->channels, impl->frames,
                                        impl->sampleRate, impl->channel0);
        err != AL_NO_ERROR) {
        result.error = "could not load " + options.name + ": " + alGetString(err);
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

}  // namespace platform
