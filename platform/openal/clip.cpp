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
    pcm.shrink_to_fit();  // a mono clip keeps this vector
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
    if (impl->channels > 1) {
        impl->channel0.resize(static_cast<std::size_t>(impl->frames));
        for (std::int64_t f = 0; f < impl->frames; ++f)
            impl->channel0[f] = pcm[f * impl->channels];
    }
    core->makeCurrent();
    alGetError();
    alGenBuffers(1, &impl->buffer);
    alBufferData(impl->buffer, openal::alFormatFor(impl->channels), pcm.data(),
                 static_cast<ALsizei>(pcm.size() * sizeof(std::int16_t)), impl->sampleRate);
    if (ALenum err = alGetError(); err != AL_NO_ERROR) {
        result.error = "could not load " + options.name + ": " + alGetString(err);
        return result;  // the clip's destructor deletes the buffer
    }
    // The mixer copied the buffer; a mono clip's own samples are its first channel.
    if (impl->channels == 1) impl->channel0 = std::move(pcm);
    impl->heldBytes = static_cast<std::int64_t>(
        (impl->frames * impl->channels + static_cast<std::int64_t>(impl->channel0.size())) *
        sizeof(std::int16_t));
    core->heldPcmBytes += impl->heldBytes;
    result.clip = std::make_shared<AudioClip>(std::move(impl));
    return result;
}

}  // namespace platform
