// Voices: one OpenAL source each while they play, fed by a whole clip's
// buffer or by a decode-ahead queue of buffers for a streamed clip.

#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/efx.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <string>

#include "platform/log.h"
#include "platform/openal/al_core.h"
#include "platform/openal/pcm.h"
#include "platform/openal/reverb_mapping.h"

namespace platform {

namespace {

using openal::kStreamBlocks;

// The distance model of placed voices (set here for every source, with the
// device's inverse-distance-clamped law): full level up to kReferenceDistanceM,
// then gain = ref / (ref + rolloff * (d - ref)). Soundsets place effects
// 1 to 30 m away while beds play unplaced at full level; the physical law
// (1 m reference, roll-off 1) put effects at 8 to 20 m 18 to 26 dB under the
// bed. With 3 m and half the roll-off an effect at 8 m is 5 dB down and one
// at 20 m 12 dB: an element's distance range still sets how near it sounds,
// and the reverb send (which grows with distance) adds the rest.
constexpr float kReferenceDistanceM = 3;
constexpr float kRolloff = 0.5f;
constexpr float kMaxDistanceM = 500;

// The stereo pan law. OpenAL Soft's stereo panning moves a source fully into
// one speaker by about 50 degrees (23 dB at 45), so layers placed around the
// listener jump from side to side. On stereo speakers without HRTF a placed
// voice is therefore rendered at a third of its angle to the side, which keeps
// the level difference growing smoothly: about 6 dB at 45 degrees and 13 dB at
// 90, and never one speaker alone. Its distance (hence its level) and whether
// it is ahead or behind are kept. With HRTF the real direction is used.
constexpr float kStereoAngleScale = 1.0f / 3;

AudioVec3 cross(AudioVec3 a, AudioVec3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float dot(AudioVec3 a, AudioVec3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
AudioVec3 normalised(AudioVec3 v, AudioVec3 fallback) {
    float len = std::sqrt(dot(v, v));
    return len > 1e-6f ? AudioVec3{v.x / len, v.y / len, v.z / len} : fallback;
}

// `position` relative to the listener (x right, y up, z ahead of the
// listener), its angle to the side scaled by kStereoAngleScale.
AudioVec3 gentleStereoPosition(const AudioDevice::Core& c, AudioVec3 position) {
    AudioVec3 ahead = normalised(c.listenerForward, {0, 0, 1});
    AudioVec3 up = normalised(c.listenerUp, {0, 1, 0});
    AudioVec3 right = normalised(cross(up, ahead), {1, 0, 0});
    AudioVec3 d{position.x - c.listenerPosition.x, position.y - c.listenerPosition.y,
                position.z - c.listenerPosition.z};
    float x = dot(d, right), y = dot(d, up), z = dot(d, ahead);
    float across = std::sqrt(x * x + z * z);
    if (across < 1e-6f) return {x, y, z};
    // Angle to the side in [-90, 90] degrees, whether ahead or behind.
    float side = std::asin(std::clamp(x / across, -1.0f, 1.0f)) * kStereoAngleScale;
    float forwardM = across * std::cos(side);
    return {across * std::sin(side), y, z < 0 ? -forwardM : forwardM};
}

}  // namespace

AudioVoice::Impl::~Impl() {
    releaseSource();
    auto& all = core->voices;
    if (auto it = std::find(all.begin(), all.end(), this); it != all.end()) {
        *it = all.back();
        all.pop_back();
    }
}

float AudioVoice::Impl::levelAt(std::int64_t mixed) const {
    if (rampFrames <= 0 || mixed >= rampStart + rampFrames) return volume;
    if (mixed <= rampStart) return rampFrom;
    double u = static_cast<double>(mixed - rampStart) / static_cast<double>(rampFrames);
    return static_cast<float>(rampFrom + (volume - rampFrom) * u);
}

float AudioVoice::Impl::gainAhead(std::int64_t ahead) const {
    const std::int64_t mixed = core->mixedFrames.load(std::memory_order_acquire) + ahead;
    float level = levelAt(mixed);
    if (!fade.Varies() || level == 0 || !clip) return level;
    return level * fade.GainAt(positionFrames() + clipFramesIn(ahead));
}

std::int64_t AudioVoice::Impl::clipFramesIn(std::int64_t mixed) const {
    if (!playing || mixed <= 0 || core->sampleRate <= 0 || !clip) return 0;
    return static_cast<std::int64_t>(static_cast<double>(mixed) * pitch * clip->SampleRate() /
                                     core->sampleRate);
}

std::int64_t AudioVoice::Impl::steadyFor(std::int64_t now, std::int64_t at) const {
    if (stopWhenSilent || (rampFrames > 0 && now < rampStart + rampFrames)) return 0;
    if (!fade.Varies()) return std::numeric_limits<std::int64_t>::max();
    // The clip frame where the fade next moves: where it rises, or where it falls.
    std::int64_t next = std::numeric_limits<std::int64_t>::max();
    if (at < fade.inStart)
        next = fade.inStart;
    else if (at - fade.inStart < fade.inFrames)
        return 0;
    else if (fade.outEnd > 0 && at < fade.outEnd - fade.outFrames)
        next = fade.outEnd - fade.outFrames;
    else if (fade.outEnd > 0 && at < fade.outEnd)
        return 0;
    // A looping voice starts its fade again where it wraps.
    if (loop && (fade.inStart > 0 || fade.inFrames > 0))
        next = std::min(next, clip->LengthSamples());
    if (next == std::numeric_limits<std::int64_t>::max()) return next;
    const double perMixed = static_cast<double>(pitch) * clip->SampleRate() / core->sampleRate;
    return static_cast<std::int64_t>(static_cast<double>(next - at) / perMixed);
}

void AudioVoice::Impl::wake() {
    steadyUntil = 0;
    core->mayStep.store(true, std::memory_order_release);
}

void AudioVoice::Impl::finishIfSilent() {
    if (!silent || !playing) return;
    playing = false;
    startFrame = 0;
    releaseSource();
}

bool AudioVoice::Impl::stepping() const {
    if (fade.Varies() || stopWhenSilent) return true;
    return rampFrames > 0 &&
           core->mixedFrames.load(std::memory_order_acquire) < rampStart + rampFrames + 1;
}

void AudioVoice::Impl::applyGain(float gain) {
    if (!source || gain == appliedGain) return;
    alSourcef(source, AL_GAIN, gain);
    appliedGain = gain;
}

void AudioVoice::Impl::rampTo(float level, double secs) {
    wake();
    const std::int64_t mixed = core->mixedFrames.load(std::memory_order_acquire);
    rampFrom = levelAt(mixed);
    volume = std::clamp(std::isfinite(level) ? level : 0.0f, 0.0f, 1.0f);
    rampStart = mixed;
    rampFrames = secs > 0
                     ? std::max<std::int64_t>(1, static_cast<std::int64_t>(secs * core->sampleRate))
                     : 0;
}

void AudioDevice::Core::stepGains(int frames) {
    const std::int64_t now = mixedFrames.load(std::memory_order_acquire), end = now + frames;
    bool moving = false;
    for (AudioVoice::Impl* v : voices) {
        if (!v->source || !v->playing) continue;
        if (v->fresh) {
            // Its first piece of mix plays at the gain it started with.
            v->fresh = false;
            moving = true;
            continue;
        }
        if (!v->stepping()) continue;
        moving = true;
        // Flat for the whole piece (no ramp, a fade at full level): nothing to ask.
        if (end <= v->steadyUntil) continue;
        // The source reaches what it is given over the next piece: where the
        // ramp and the fade are at its end.
        const std::int64_t at = v->fade.Varies() && v->clip ? v->positionFrames() : 0;
        const float level = v->levelAt(end);
        v->applyGain(v->fade.Varies() && level != 0
                         ? level * v->fade.GainAt(at + v->clipFramesIn(frames))
                         : level);
        if (v->stopWhenSilent && end >= v->rampStart + v->rampFrames) v->silent = true;
        // A step of margin: the play position read here is that of the piece before.
        const std::int64_t steady = v->steadyFor(now, at);
        v->steadyUntil = steady > stepFrames ? (steady == std::numeric_limits<std::int64_t>::max()
                                                    ? steady
                                                    : now + steady - stepFrames)
                                             : 0;
    }
    // Nothing moves until the main thread changes a voice (which sets it again).
    if (!moving) mayStep.store(false, std::memory_order_release);
}

void AudioDevice::Core::finishFadeOuts() {
    for (AudioVoice::Impl* v : voices)
        v->finishIfSilent();
    // Not while walking `voices`: a voice leaves it as it goes.
    std::erase_if(releasing, [](const std::unique_ptr<AudioVoice::Impl>& v) {
        return !v->playing || !v->source;
    });
}

float AudioVoice::Impl::audibleGain() const {
    if (!spatial) return volume;
    AudioVec3 l = core->listenerPosition;
    float dx = position.x - l.x, dy = position.y - l.y, dz = position.z - l.z;
    float d =
        std::clamp(std::sqrt(dx * dx + dy * dy + dz * dz), kReferenceDistanceM, kMaxDistanceM);
    return volume * kReferenceDistanceM /
           (kReferenceDistanceM + kRolloff * (d - kReferenceDistanceM));
}

bool AudioDevice::Core::cullQuietest(const AudioVoice::Impl* keep, bool now) {
    AudioVoice::Impl* quietest = nullptr;
    float lowest = 0;
    for (AudioVoice::Impl* v : voices) {
        if (v == keep || !v->source || (v->culled && !now)) continue;
        float gain = v->audibleGain();
        if (!quietest || gain < lowest) quietest = v, lowest = gain;
    }
    if (!quietest) return false;
    std::string name = quietest->clip ? quietest->clip->Name() : std::string("a voice");
    if (now || !quietest->playing) {
        if (quietest->culled) --sourcesFadingOut;
        quietest->culled = false;
        quietest->releaseSource();
        quietest->playing = false;
        quietest->startFrame = 0;
    } else {
        // It keeps its source (one of the reserve) until it is silent.
        quietest->culled = true;
        ++sourcesFadingOut;
        quietest->rampTo(0, openal::kCullFadeSecs);
        quietest->stopWhenSilent = true;
    }
    ++culledSinceLog;
    double secs =
        std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    if (secs - lastCullLogSecs >= 1) {
        Log("Audio: " + std::to_string(sourcesInUse + 1) +
            " voices at the mixer's limit; culled the quietest (" + name + ", " +
            std::to_string(culledSinceLog) + " culled since the last report)");
        lastCullLogSecs = secs;
        culledSinceLog = 0;
    }
    return true;
}

bool AudioVoice::Impl::acquireSource() {
    if (source) return true;
    auto lock = core->use();
    // At the limit the least audible voice makes room, fading out on a
    // source of the reserve: a new start does not fail.
    if (core->sourcesInUse - core->sourcesFadingOut >= core->options.maxVoices)
        core->cullQuietest(this, false);
    alGetError();
    ALuint s = 0;
    alGenSources(1, &s);
    // The reserve is used up too: one goes at once.
    if ((alGetError() != AL_NO_ERROR || s == 0) && core->cullQuietest(this, true)) {
        alGetError();
        alGenSources(1, &s);
    }
    if (alGetError() != AL_NO_ERROR || s == 0) {
        if (!core->loggedNoSource)
            Log("Audio: no free voice to play " + (clip ? clip->Name() : std::string("a clip")) +
                " (" + std::to_string(core->sourcesInUse) + " playing)");
        core->loggedNoSource = true;
        return false;
    }
    source = s;
    ++core->sourcesInUse;
    return true;
}

void AudioVoice::Impl::releaseSource() {
    if (!source) return;
    auto lock = core->use();
    alSourceStop(source);
    alSourcei(source, AL_BUFFER, 0);  // also empties a stream's queue
    alDeleteSources(1, &source);
    source = 0;
    --core->sourcesInUse;
    if (culled) --core->sourcesFadingOut;
    culled = false;
    stopWhenSilent = silent = fresh = false;
    appliedGain = -1;
    endNotBefore = 0;
    core->loggedNoSource = false;
    dropStream();
}

void AudioVoice::Impl::applyAll() {
    if (!source) return;
    appliedGain = -1;
    applyGain(gainAhead(0));
    alSourcef(source, AL_PITCH, pitch);
    // A stream loops by decoding from the start again; its queue never loops
    // (Play() sets the source up before the stream exists).
    alSourcei(source, AL_LOOPING, loop && !clip->IsStreamed() ? AL_TRUE : AL_FALSE);
    if (core->resampler >= 0) alSourcei(source, AL_SOURCE_RESAMPLER_SOFT, core->resampler);
    applyPlacement();
    applyReverb();
}

void AudioVoice::Impl::applyPlacement() {
    if (!source) return;
    if (spatial) {
        applyPosition();
        alSourcef(source, AL_ROLLOFF_FACTOR, kRolloff);
        alSourcef(source, AL_REFERENCE_DISTANCE, kReferenceDistanceM);
        alSourcef(source, AL_MAX_DISTANCE, kMaxDistanceM);
        alSourcei(source, AL_SOURCE_SPATIALIZE_SOFT, AL_TRUE);
        alSourcei(source, AL_DIRECT_CHANNELS_SOFT, AL_FALSE);
    } else {
        // Centred on the listener, whatever the listener does.
        alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
        alSource3f(source, AL_POSITION, 0, 0, 0);
        alSourcef(source, AL_ROLLOFF_FACTOR, 0);
        alSourcei(source, AL_SOURCE_SPATIALIZE_SOFT, AL_FALSE);
        // A stereo clip goes straight to the left and right speakers; a mono
        // output has neither, and the mixer would drop both channels.
        bool direct = clip && clip->Channels() == 2 && core->mode != SpeakerMode::Mono;
        alSourcei(source, AL_DIRECT_CHANNELS_SOFT, direct ? AL_TRUE : AL_FALSE);
    }
}

void AudioVoice::Impl::applyPosition() {
    if (!source || !spatial) return;
    if (core->gentlePanning()) {
        AudioVec3 p = gentleStereoPosition(*core, position);
        alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
        // OpenAL's frame has -z ahead.
        alSource3f(source, AL_POSITION, p.x, p.y, -p.z);
        return;
    }
    alSourcei(source, AL_SOURCE_RELATIVE, AL_FALSE);
    alSource3f(source, AL_POSITION, position.x, position.y, -position.z);
}

void AudioVoice::Impl::applyReverb() {
    if (!source) return;
    const AudioDevice::Core::Slot* s = core->findSlot(slot);
    alSourcei(source, AL_AUXILIARY_SEND_FILTER_GAIN_AUTO, AL_FALSE);
    if (!s) {
        alSourcei(source, AL_DIRECT_FILTER, AL_FILTER_NULL);
        alSource3i(source, AL_AUXILIARY_SEND_FILTER, AL_EFFECTSLOT_NULL, 0, AL_FILTER_NULL);
        return;
    }
    // Filter settings are copied into the source, so one scratch filter serves all.
    ALuint f = core->scratchFilter;
    alFilterf(f, AL_LOWPASS_GAINHF, 1);
    alFilterf(f, AL_LOWPASS_GAIN, openal::dryGain(s->params));
    alSourcei(source, AL_DIRECT_FILTER, static_cast<ALint>(f));
    alFilterf(f, AL_LOWPASS_GAIN, openal::sendGain(s->params, sendLevelMb));
    alSource3i(source, AL_AUXILIARY_SEND_FILTER, static_cast<ALint>(s->slot), 0,
               static_cast<ALint>(f));
}

void AudioVoice::Impl::refresh() {
    if (!playing || !source) return;
    auto lock = core->use();
    if (silent) {  // faded out (FadeOutAndStop)
        finishIfSilent();
        return;
    }
    if (stream) return;
    // A whole clip cannot have run out before its end is due.
    if (core->mixedFrames.load(std::memory_order_acquire) < endNotBefore) return;
    ALint state = AL_STOPPED;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    if (state == AL_STOPPED) {
        playing = false;
        startFrame = 0;
        releaseSource();
    }
}

void AudioVoice::Impl::expectEnd(std::int64_t from) {
    endNotBefore = 0;
    if (!playing || stream || !clip || clip->SampleRate() <= 0) return;
    if (loop) {
        endNotBefore = std::numeric_limits<std::int64_t>::max();
        return;
    }
    const double mixedPerClip =
        static_cast<double>(core->sampleRate) / (static_cast<double>(clip->SampleRate()) * pitch);
    // The mixer may be a step or two further on than it has counted.
    const auto due =
        static_cast<std::int64_t>(static_cast<double>(clip->LengthSamples() - from) * mixedPerClip);
    endNotBefore = core->mixedFrames.load(std::memory_order_acquire) + due - 2 * core->stepFrames;
}

std::int64_t AudioVoice::Impl::positionFrames() const {
    if (!playing || !source || !clip) return startFrame;
    auto lock = core->use();
    ALint offset = 0;
    alGetSourcei(source, AL_SAMPLE_OFFSET, &offset);
    if (!stream) return offset;
    std::int64_t frames = clip->LengthSamples();
    std::int64_t timeline = stream->queued.empty() ? stream->lastPlayed.clipStart
                                                   : stream->queued.front().clipStart + offset;
    if (frames <= 0) return timeline;
    return loop ? timeline % frames : std::min(timeline, frames);
}

float AudioVoice::Impl::valueAt(std::int64_t frame) const {
    if (!stream) {
        const auto& values = clip->impl().channel0;
        const std::int64_t n = values.frames;
        if (n == 0) return 0;
        if (loop) frame = ((frame % n) + n) % n;
        if (frame < 0 || frame >= n) return 0;
        return values[frame] / 32768.0f;
    }
    auto holds = [frame](const openal::Stream::Block& b) {
        return frame >= b.clipStart && frame < b.clipStart + b.frames();
    };
    if (holds(stream->lastPlayed))
        return stream->lastPlayed.channel0[frame - stream->lastPlayed.clipStart] / 32768.0f;
    for (const auto& b : stream->queued)
        if (holds(b)) return b.channel0[frame - b.clipStart] / 32768.0f;
    return 0;
}

void AudioVoice::Impl::startShared() {
    auto& c = clip->impl();
    if (c.head) {
        // The clip's start, decoded ahead in the background, begins it.
        std::unique_ptr<openal::StreamHead> head = std::move(c.head);
        c.heldBytes -= head->bytes();
        core->heldPcmBytes -= head->bytes();
        c.shared = std::make_shared<openal::SharedPcm>(std::move(head->reader), c.frames);
        c.shared->Append(head->pcm.data(), head->frames, head->atEnd);
        return;
    }
    std::string error;
    auto decoder = AudioDecoder::Open(c.bytes, c.format, c.name, &error);
    std::unique_ptr<openal::PcmReader> reader;
    if (decoder)
        reader =
            openal::PcmReader::Open(std::move(decoder), c.channels, c.sampleRate, c.name, error);
    if (!reader) {
        Log("Audio: " + error);
        return;
    }
    c.shared = std::make_shared<openal::SharedPcm>(std::move(reader), c.frames);
}

bool AudioVoice::Impl::sharedReaches(std::int64_t fromFrame) {
    openal::SharedPcm& shared = *clip->impl().shared;
    const int blockFrames = openal::StreamBlockFrames(clip->SampleRate());
    bool finished = false;
    std::int64_t decoded = shared.Progress(finished);
    if (decoded > fromFrame || finished) return true;
    {
        std::scoped_lock lock(shared.mutex);
        // A worker is decoding it; a voice far ahead of the decode seeks on its own.
        if (shared.busy || fromFrame - decoded > std::int64_t(kStreamBlocks) * blockFrames)
            return false;
    }
    // Up to its first block here, so that it starts now; the rest follows
    // where streams decode.
    shared.DecodeSome(fromFrame + blockFrames - decoded);
    return shared.Progress(finished) > fromFrame || finished;
}

bool AudioVoice::Impl::prepareStream(std::int64_t fromFrame) {
    dropStream();
    auto& c = clip->impl();
    stream = std::make_unique<openal::Stream>();
    auto lock = core->use();
    // A clip that fits what may be kept decoded is decoded once for all its
    // voices (and then kept); a looping voice decodes its own, to wrap.
    const std::int64_t wholeBytes =
        c.frames * c.channels * static_cast<std::int64_t>(sizeof(std::int16_t));
    if (!loop && c.frames > 0 && wholeBytes <= c.keepDecodedBytes) {
        if (!c.shared) startShared();
        if (c.shared && sharedReaches(fromFrame)) {
            stream->shared = c.shared;
            ++c.sharedVoices;
            stream->nextFrame = stream->lastPlayed.clipStart = std::min(fromFrame, c.frames);
            fillStream();
            return !stream->queued.empty();
        }
    }
    auto feed = std::make_shared<openal::StreamFeed>();
    feed->loop = loop;
    feed->blockFrames = openal::StreamBlockFrames(c.sampleRate);
    stream->feed = feed;
    // The clip's start decoded ahead in the background: the first voice from
    // the start takes it and only hands its blocks to the mixer. (A looping
    // voice of a clip that ended within it decodes afresh, to wrap.)
    if (fromFrame == 0 && c.head && !(loop && c.head->atEnd)) {
        std::unique_ptr<openal::StreamHead> head = std::move(c.head);
        c.heldBytes -= head->bytes();
        core->heldPcmBytes -= head->bytes();
        feed->reader = std::move(head->reader);
        for (std::int64_t at = 0; at < head->frames; at += feed->blockFrames) {
            int frames =
                static_cast<int>(std::min<std::int64_t>(feed->blockFrames, head->frames - at));
            if (!queueBlock(head->pcm.data() + at * c.channels, frames)) break;
        }
        // Blocks the mixer had no buffer for are decoded again later.
        if (stream->nextFrame < head->frames) feed->reader->Seek(stream->nextFrame);
        feed->nextFrame = stream->nextFrame;
        feed->atEnd = head->atEnd && stream->nextFrame == head->frames;
    } else {
        std::string error;
        auto decoder = AudioDecoder::Open(c.bytes, c.format, c.name, &error);
        if (decoder)
            feed->reader = openal::PcmReader::Open(std::move(decoder), c.channels, c.sampleRate,
                                                   c.name, error);
        if (!feed->reader) {
            Log("Audio: " + error);
            stream.reset();
            return false;
        }
        if (fromFrame > 0 && !feed->reader->Seek(fromFrame)) {
            Log("Audio: could not seek in " + c.name + ": " + feed->reader->Error());
            fromFrame = 0;
            feed->reader->Seek(0);
        }
        feed->nextFrame = stream->nextFrame = fromFrame;
        stream->lastPlayed.clipStart = fromFrame;
        // Its first block decodes here, so that it starts now; the rest
        // follows where streams decode.
        feed->want = 1;
        feed->busy = true;
        feed->TopUp();
    }
    fillStream();
    return !stream->queued.empty();
}

void AudioVoice::Impl::dropStream() {
    if (!stream) return;
    auto lock = core->use();
    if (stream->feed) stream->feed->cancelled = true;
    if (stream->shared) --clip->impl().sharedVoices;
    auto release = [this](openal::Stream::Block& b) {
        if (!b.buffer) return;
        openal::unmapBuffer(b.buffer, b.channel0);
        stream->spare.push_back(b.buffer);
    };
    for (auto& b : stream->queued)
        release(b);
    release(stream->lastPlayed);
    alDeleteBuffers(static_cast<ALsizei>(stream->spare.size()), stream->spare.data());
    core->heldPcmBytes -= stream->heldBytes;
    const bool shared = stream->shared != nullptr;
    stream.reset();
    if (shared) clip->impl().finishShared();
}

void AudioVoice::Impl::takeSharedBlocks() {
    openal::SharedPcm& shared = *stream->shared;
    auto& c = clip->impl();
    const int blockFrames = openal::StreamBlockFrames(c.sampleRate);
    while (stream->queued.size() < kStreamBlocks) {
        bool finished = false;
        const std::int64_t decoded = shared.Progress(finished);
        if (stream->nextFrame >= decoded) {
            // Where streams decode inline, this thread decodes what it needs.
            if (finished || core->streamsInBackground()) break;
            shared.DecodeSome(std::int64_t(kStreamBlocks) * blockFrames);
            continue;
        }
        const int frames =
            static_cast<int>(std::min<std::int64_t>(blockFrames, decoded - stream->nextFrame));
        if (!queueBlock(shared.pcm.get() + stream->nextFrame * c.channels, frames)) break;
    }
    if (!core->streamsInBackground()) return;
    {
        std::scoped_lock lock(shared.mutex);
        if (shared.done || shared.busy) return;
        shared.busy = true;
    }
    // Decodes ahead of the voices to the end, a slice at a time.
    struct Decode {
        std::shared_ptr<openal::SharedPcm> pcm;
        openal::ClipDecodeWorkers* workers;
        std::int64_t slice;
        void operator()() const {
            if (pcm->DecodeSome(slice)) workers->Post(*this);
        }
    };
    core->workers().Post(
        Decode{stream->shared, &core->workers(),
               static_cast<std::int64_t>(openal::kSharedDecodeSecs * c.sampleRate)});
}

bool AudioVoice::Impl::streamOver() {
    if (stream->shared) {
        bool finished = false;
        return stream->shared->Progress(finished) <= stream->nextFrame && finished;
    }
    openal::StreamFeed& feed = *stream->feed;
    std::scoped_lock lock(feed.mutex);
    return feed.atEnd && !feed.busy && feed.ready.empty();
}

void AudioVoice::Impl::takeReadyBlocks() {
    openal::StreamFeed& feed = *stream->feed;
    for (;;) {
        openal::StreamFeed::Block block;
        {
            std::scoped_lock lock(feed.mutex);
            if (feed.ready.empty() || stream->queued.size() >= kStreamBlocks) return;
            block = std::move(feed.ready.front());
            feed.ready.pop_front();
        }
        // A block the mixer has no buffer for now goes back to wait.
        if (!queueBlock(block.pcm.data(), block.frames)) {
            std::scoped_lock lock(feed.mutex);
            feed.ready.push_front(std::move(block));
            return;
        }
    }
}

void AudioVoice::Impl::askForBlocks() {
    std::shared_ptr<openal::StreamFeed> feed = stream->feed;
    {
        std::scoped_lock lock(feed->mutex);
        // A full queue, and one block more ready where a worker decodes (it
        // covers the frames until the next top-up).
        const bool background = core->streamsInBackground();
        int want = static_cast<int>(kStreamBlocks - stream->queued.size()) + (background ? 1 : 0);
        if (feed->busy || feed->atEnd || static_cast<int>(feed->ready.size()) >= want) return;
        feed->want = want;
        feed->busy = true;
    }
    if (core->streamsInBackground()) {
        core->workers().Post([feed] { feed->TopUp(); });
        return;
    }
    feed->TopUp();
    takeReadyBlocks();
}

void AudioVoice::Impl::fillStream() {
    auto lock = core->use();
    ALint processed = 0;
    alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
    for (; processed > 0 && !stream->queued.empty(); --processed) {
        ALuint b = 0;
        alSourceUnqueueBuffers(source, 1, &b);
        // The block played before this one is no longer read back.
        openal::Stream::Block& last = stream->lastPlayed;
        if (last.buffer) {
            openal::unmapBuffer(last.buffer, last.channel0);
            stream->spare.push_back(last.buffer);
        }
        last = std::move(stream->queued.front());
        stream->queued.pop_front();
    }
    if (stream->shared) {
        takeSharedBlocks();
        clip->impl().noteSharedBytes();
    } else {
        takeReadyBlocks();
        askForBlocks();
    }
    countStreamBytes();
}

bool AudioVoice::Impl::queueBlock(const std::int16_t* pcm, int frames) {
    auto& c = clip->impl();
    openal::Stream::Block block;
    if (stream->spare.empty()) {
        alGetError();
        alGenBuffers(1, &block.buffer);
        if (alGetError() != AL_NO_ERROR || !block.buffer) return false;
    } else {
        block.buffer = stream->spare.back();
        stream->spare.pop_back();
    }
    block.clipStart = stream->nextFrame;
    stream->nextFrame += frames;
    openal::loadBuffer(block.buffer, pcm, c.channels, frames, c.sampleRate, block.channel0);
    alSourceQueueBuffers(source, 1, &block.buffer);
    stream->queued.push_back(std::move(block));
    return true;
}

void AudioVoice::Impl::countStreamBytes() {
    auto& c = clip->impl();
    const auto frameBytes = static_cast<std::int64_t>(c.channels * sizeof(std::int16_t));
    // The mixer's 16-bit copy of each block held, any first channel of our
    // own, and what the feed holds decoded.
    std::int64_t held = 0;
    auto count = [&](const openal::Stream::Block& b) {
        held += b.frames() * frameBytes + b.channel0.ownBytes();
    };
    for (const auto& b : stream->queued)
        count(b);
    if (stream->lastPlayed.buffer) count(stream->lastPlayed);
    if (stream->feed) {
        openal::StreamFeed& feed = *stream->feed;
        std::scoped_lock lock(feed.mutex);
        for (const auto& b : feed.ready)
            held += b.frames * frameBytes;
    }
    core->heldPcmBytes += held - stream->heldBytes;
    stream->heldBytes = held;
}

void AudioDevice::Core::pumpStreams() {
    // Only the main thread changes the voice list: walked without the lock,
    // which each voice takes for what it does.
    for (AudioVoice::Impl* v : voices) {
        if (!v->playing || !v->source) continue;
        if (!v->stream || v->silent) {
            v->refresh();
            continue;
        }
        v->fillStream();
        auto lock = use();
        ALint state = AL_STOPPED;
        alGetSourcei(v->source, AL_SOURCE_STATE, &state);
        if (state == AL_PLAYING) continue;
        if (v->stream->queued.empty() &&
            v->streamOver()) {  // ran to the end of a clip that does not loop
            v->playing = false;
            v->startFrame = 0;
            v->releaseSource();
        } else if (!v->stream->queued.empty()) {
            Log("Audio: " + v->clip->Name() + ": stream ran dry; restarting");
            alSourcePlay(v->source);
        }
    }
}

AudioVoice::AudioVoice(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {
    auto lock = impl_->core->use();
    impl_->core->voices.push_back(impl_.get());
}
AudioVoice::~AudioVoice() {
    if (!impl_) return;  // released to the device
    auto core = impl_->core;
    auto lock = core->use();
    impl_.reset();
}

std::unique_ptr<AudioVoice> AudioDevice::CreateVoice() {
    auto impl = std::make_unique<AudioVoice::Impl>();
    impl->core = core;
    return std::make_unique<AudioVoice>(std::move(impl));
}

void AudioVoice::SetClip(std::shared_ptr<AudioClip> clip) {
    auto lock = impl_->core->use();
    impl_->releaseSource();
    impl_->playing = false;
    impl_->startFrame = 0;
    impl_->clip = std::move(clip);
}

const std::shared_ptr<AudioClip>& AudioVoice::Clip() const {
    return impl_->clip;
}

void AudioVoice::SetLoop(bool loop) {
    auto lock = impl_->core->use();
    impl_->loop = loop;
    if (impl_->source && !impl_->stream) {
        alSourcei(impl_->source, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
        impl_->expectEnd(impl_->positionFrames());
    }
}
bool AudioVoice::Loop() const {
    return impl_->loop;
}

void AudioVoice::SetVolume(float gain, double rampSecs) {
    auto lock = impl_->core->use();
    impl_->rampTo(gain, rampSecs);
    // A ramp moves within the mix; a jump lands at once.
    if (rampSecs <= 0 && impl_->playing) impl_->applyGain(impl_->gainAhead(0));
}
float AudioVoice::Volume() const {
    return impl_->volume;
}

void AudioVoice::SetFade(const VoiceFade& fade) {
    auto lock = impl_->core->use();
    impl_->fade = fade;
    impl_->wake();
}
const VoiceFade& AudioVoice::Fade() const {
    return impl_->fade;
}

float AudioVoice::Gain() const {
    auto lock = impl_->core->use();
    impl_->refresh();
    return impl_->gainAhead(0);
}

void AudioVoice::FadeOutAndStop(double fadeSecs) {
    auto lock = impl_->core->use();
    impl_->refresh();
    if (!impl_->playing) {
        Stop();
        return;
    }
    impl_->rampTo(0, std::max(fadeSecs, openal::kGainStepSecs));
    impl_->stopWhenSilent = true;
}

void AudioVoice::Release(std::unique_ptr<AudioVoice> voice, double fadeSecs) {
    if (!voice) return;
    auto core = voice->impl_->core;
    auto lock = core->use();
    voice->FadeOutAndStop(fadeSecs);
    if (!voice->impl_->playing || core->closed) return;  // gone with `voice`
    core->releasing.push_back(std::move(voice->impl_));
}

void AudioVoice::SetPitch(float pitch) {
    auto lock = impl_->core->use();
    impl_->pitch = std::clamp(std::isfinite(pitch) ? pitch : 1.0f, 0.5f, 2.0f);
    impl_->wake();
    if (impl_->source) {
        alSourcef(impl_->source, AL_PITCH, impl_->pitch);
        impl_->expectEnd(impl_->positionFrames());
    }
}
float AudioVoice::Pitch() const {
    return impl_->pitch;
}

void AudioVoice::SetSpatial(bool on) {
    auto lock = impl_->core->use();
    impl_->spatial = on;
    impl_->applyPlacement();
}
bool AudioVoice::Spatial() const {
    return impl_->spatial;
}

void AudioVoice::SetPosition(AudioVec3 position) {
    auto lock = impl_->core->use();
    impl_->position = position;
    if (!impl_->source || !impl_->spatial) return;
    impl_->applyPosition();
}
AudioVec3 AudioVoice::Position() const {
    return impl_->position;
}

void AudioVoice::SetReverbSend(ReverbSlotId slot, float levelMb) {
    auto lock = impl_->core->use();
    impl_->slot = impl_->core->findSlot(slot) ? slot : 0;
    impl_->sendLevelMb = levelMb;
    impl_->applyReverb();
}
ReverbSlotId AudioVoice::ReverbSlot() const {
    return impl_->slot;
}

void AudioVoice::Play() {
    Impl& v = *impl_;
    auto lock = v.core->use();
    v.refresh();
    if (v.playing || !v.clip || !v.acquireSource()) return;
    v.applyAll();  // the gain at the start position: the first sample is at its fade
    if (v.clip->IsStreamed()) {
        if (!v.prepareStream(v.startFrame)) {
            v.releaseSource();
            return;
        }
    } else {
        alSourcei(v.source, AL_BUFFER, static_cast<ALint>(v.clip->impl().buffer));
        alSourcei(v.source, AL_SAMPLE_OFFSET, static_cast<ALint>(v.startFrame));
    }
    alSourcePlay(v.source);
    v.playing = true;
    v.fresh = true;
    v.wake();
    v.expectEnd(v.startFrame);
}

void AudioVoice::Stop() {
    auto lock = impl_->core->use();
    impl_->releaseSource();
    impl_->playing = false;
    impl_->startFrame = 0;
}

bool AudioVoice::IsPlaying() const {
    auto lock = impl_->core->use();
    impl_->refresh();
    return impl_->playing;
}

bool AudioVoice::IsReady() const {
    return impl_->clip != nullptr;
}

std::int64_t AudioVoice::PlayPositionSamples() const {
    auto lock = impl_->core->use();
    impl_->refresh();
    return impl_->positionFrames();
}

double AudioVoice::PlayPositionSecs() const {
    if (!impl_->clip || impl_->clip->SampleRate() <= 0) return 0;
    return static_cast<double>(PlayPositionSamples()) / impl_->clip->SampleRate();
}

void AudioVoice::SetPlayPositionSamples(std::int64_t frame) {
    Impl& v = *impl_;
    if (!v.clip) return;
    auto lock = v.core->use();
    const std::int64_t length = std::max<std::int64_t>(v.clip->LengthSamples(), 0);
    frame = std::max<std::int64_t>(frame, 0);
    if (v.loop && length > 0) frame %= length;
    v.refresh();
    v.wake();
    if (frame >= length) {  // past the end of a clip that does not loop: it is over
        Stop();
        return;
    }
    if (!v.playing) {
        v.startFrame = frame;
        return;
    }
    if (!v.stream) {
        alSourcei(v.source, AL_SAMPLE_OFFSET, static_cast<ALint>(frame));
        v.expectEnd(frame);
        return;
    }
    alSourceStop(v.source);
    alSourcei(v.source, AL_BUFFER, 0);
    if (v.prepareStream(frame))
        alSourcePlay(v.source);
    else
        Stop();
}

void AudioVoice::SetPlayPositionSecs(double secs) {
    if (!impl_->clip) return;
    SetPlayPositionSamples(
        static_cast<std::int64_t>(std::max(secs, 0.0) * impl_->clip->SampleRate()));
}

void AudioVoice::LastOutputValues(std::span<float> out) const {
    std::fill(out.begin(), out.end(), 0.0f);
    Impl& v = *impl_;
    auto lock = v.core->use();
    v.refresh();
    if (!v.playing || !v.clip) return;
    std::int64_t end = v.positionFrames();
    if (v.stream && !v.stream->queued.empty()) {
        // Work on the stream's own timeline, which does not wrap at the loop point.
        ALint offset = 0;
        alGetSourcei(v.source, AL_SAMPLE_OFFSET, &offset);
        end = v.stream->queued.front().clipStart + offset;
    }
    const float gain = v.gainAhead(0);
    auto n = static_cast<std::int64_t>(out.size());
    for (std::int64_t i = 0; i < n; ++i)
        out[i] = v.valueAt(end - n + i) * gain;
}

}  // namespace platform
