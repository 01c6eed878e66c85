// A sample's clips (two slots, made from the loaded data or a built-in
// resource), the voices holding them, and the sample's measurements.

#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>
#include <utility>

#include "engine/active_sound.h"
#include "engine/audio_output.h"
#include "engine/chapter.h"
#include "engine/element.h"
#include "engine/engine_settings.h"
#include "engine/sample_memory_manager.h"
#include "engine/sound_sample.h"
#include "platform/files.h"
#include "platform/log.h"

namespace {
// A voice that is only waiting to start (playWhenPossible) already counts as sounding, so a second
// request for a streaming sample moves to the other slot before the first is audible. Halted
// voices don't count, even while they are still listed in activeSounds.
bool sounding(const ActiveSound* voice) {
    if (voice->halted || !voice->audioSource) return false;
    return voice->playWhenPossible || voice->audioSource->IsPlaying();
}

// A null `clip` matches whatever the voice holds, which is how the overloads without a clip
// measure the whole sample. Otherwise pointers are compared, so the two slots stay apart although
// both hold the same audio.
bool usesClip(const ActiveSound* voice, const platform::AudioClip* clip) {
    return !clip || (voice->audioSource && voice->audioSource->Clip().get() == clip);
}

const char* flagText(bool b) {
    return b ? "True" : "False";
}
}  // namespace

bool SoundSample::IsPlaying() const {
    return std::any_of(activeSounds.begin(), activeSounds.end(), sounding);
}

float SoundSample::GetAmplitude(const platform::AudioClip* clip) {
    float sum = 0;
    for (auto* voice : activeSounds)
        if (sounding(voice) && usesClip(voice, clip)) sum += voice->GetAmplitude();
    // Two voices at 0.7 and 0.6 add up to 1.3 and are reported as 1.
    return std::min(sum, 1.0f);
}

float SoundSample::GetTimeRemaining(PlaylistEntry* entry, const platform::AudioClip* clip) {
    // With an entry the answer comes from its element and `clip` is ignored; an entry without an
    // element has nothing left to play.
    if (entry) return entry->element ? entry->element->GetSampleTimeRemaining(entry) : 0;
    auto now = static_cast<float>(engine::FixedNow());
    // Starting at 0 keeps the result from going negative: a voice with expectedEnd 12.0 at time
    // 12.5 gives -0.5 and loses to 0.
    float remaining = 0;
    for (auto* voice : activeSounds)
        if (sounding(voice) && usesClip(voice, clip))
            remaining = std::max(remaining, voice->expectedEnd - now);
    return remaining;
}

float SoundSample::GetEffectiveAmplitude(PlaylistEntry* entry, const platform::AudioClip* clip) {
    float sum = 0;
    for (auto* voice : activeSounds)
        if (sounding(voice) && usesClip(voice, clip) && (!entry || voice->playlistItem == entry))
            sum += voice->GetEffectiveAmplitude();
    // The maximum is raised before the division, so the ratio never exceeds 1. It is kept between
    // calls and shared by all filters, so a query for one entry is scaled by the loudest sum any
    // earlier query saw. With a sum of 0.25 and a maximum of 0.5 the result is 0.5 ^ 0.2, about
    // 0.87.
    maxAmplitude = std::max(maxAmplitude, sum);
    return maxAmplitude > 0 ? std::pow(sum / maxAmplitude, 0.2f) : 0;
}

void SoundSample::makeClip(std::function<void()> callback) {
    // The slot is fixed now, because another getClip may switch currentClip before the load or the
    // decoding ends.
    const int slot = currentClip;
    if (!(chapter && chapter->isBundled)) {
        // `initial` must be false here: preload has early returns for initial loads of streaming
        // samples that skip the callback, and the voice would then wait for ever.
        preload([this, slot, callback] { decodeLoaded(slot, callback); }, false);
        return;
    }
    if (!engine::AudioOutput()) {
        platform::Log("SoundSample::makeClip: no audio output for " + Title);
        if (callback) callback();
        return;
    }
    // Read where it is decoded: by its file name first, since the search
    // by stem lists the folder.
    std::string name = AudioDirectory() + Uuid, extension = Extension;
    // The reader may run in the background after the sample is gone, so it captures copies of the
    // strings and not `this`.
    decodeInto(
        slot,
        [name, extension](std::string& error) -> platform::AudioBytes {
            std::optional<std::vector<std::uint8_t>> bytes;
            if (!extension.empty()) bytes = platform::LoadResourceBytes(name + "." + extension);
            if (!bytes) bytes = platform::LoadResourceBytes(name);
            if (bytes) return std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes));
            error = "no built-in audio " + name;
            return nullptr;
        },
        callback);
}

void SoundSample::markFailed(const std::string& reason) {
    // The failure is tied to the version, so HasFailed turns false by itself once VersionString
    // changes.
    failedVersion = VersionString;
    failureReason = reason;
}

void SoundSample::postMakeClip(std::function<void()> callback) {
    decodeLoaded(currentClip, std::move(callback));
}

void SoundSample::decodeLoaded(int slot, std::function<void()> callback) {
    if (!loadedData) {
        // A reason that preload recorded for this version, such as a refused file, is more precise
        // and is kept.
        if (!HasFailed()) markFailed("nothing loaded");
        if (callback) callback();
        return;
    }
    // The reader holds its own reference to the bytes, so unload or a newer load can replace
    // loadedData while they are being decoded.
    decodeInto(
        slot, [data = loadedData](std::string&) { return data; }, std::move(callback));
}

void SoundSample::decodeInto(int slot, platform::AudioDevice::ClipBytesReader read,
                             std::function<void()> callback) {
    auto* device = engine::AudioOutput();
    if (!device) {
        platform::Log("postMakeClip: no audio output for " + Title);
        if (callback) callback();
        return;
    }
    // Voices asking while the slot's clip is being decoded wait for that one.
    auto& waiting = clipWaiters[static_cast<std::size_t>(slot)];
    waiting.push_back(std::move(callback));
    if (waiting.size() > 1) return;
    platform::AudioFormat format = platform::AudioFormatForExtension(Extension);
    if (engine::Settings().DEBUG)
        platform::Log("postMakeClip: title=" + Title + ", format=" +
                      std::string(platform::AudioFormatName(format)) + ", Is3d=" + flagText(Is3d) +
                      ", duration=" + std::to_string(Duration) + ", stream=" + flagText(stream) +
                      ", path=" + FilePath() + ", currentClip=" + std::to_string(slot));
    auto arrived = [this, slot](platform::ClipResult made) {
        auto waiters = std::exchange(clipWaiters[static_cast<std::size_t>(slot)], {});
        if (made.clip) {
            if (clips[static_cast<std::size_t>(slot)])
                platform::Log("postMakeClip: disposing of existing clip for " + Title);
            clips[static_cast<std::size_t>(slot)] = made.clip;
            clipLengthSecs = made.clip->LengthSecs();
            failedVersion.reset();
        } else {
            platform::Log("postMakeClip: " + made.error);
            markFailed(made.error);
        }
        for (auto& waiter : waiters)
            if (waiter) waiter();
    };
    std::weak_ptr<EventBase> alive = weak_from_this();
    if (alive.expired()) {
        // Not owned by a shared_ptr, so nothing could tell a later frame that
        // it is gone: made here and now.
        std::string error;
        platform::AudioBytes bytes;
        try {
            bytes = read(error);
        } catch (const std::exception& e) {
            error = e.what();
        }
        return arrived(bytes ? device->CreateClip(std::move(bytes), clipOptions(format))
                             : platform::ClipResult{nullptr, error});
    }
    // Decoded off the frame where the output plays in real time; the clip
    // arrives in a later frame, and the voices waiting for it start then.
    device->CreateClipAsync(std::move(read), clipOptions(format),
                            [alive, arrived](platform::ClipResult made) {
                                if (!alive.expired()) arrived(std::move(made));
                            });
}

platform::ClipOptions SoundSample::clipOptions(platform::AudioFormat format) const {
    platform::ClipOptions options{format, Is3d, stream, Title};
    // A stream played through keeps its audio when it takes at most a
    // quarter of the budget (about four minutes of 48 kHz stereo with the
    // default one); whether it is kept is the memory manager's to say.
    if (stream) options.keepDecodedBytes = SampleMemoryManager::BudgetBytes() / 4;
    return options;
}

bool SoundSample::fitsOutput(const platform::AudioClip& clip) {
    auto* device = engine::AudioOutput();
    return !device || clip.SampleRate() == device->SampleRate();
}

void SoundSample::offerDecodedClips() {
    for (auto& clip : clips) {
        if (!clip) continue;
        // A streamed clip once its voices decoded all of it; a whole clip as it is.
        std::shared_ptr<platform::AudioClip> whole = clip->IsStreamed() ? clip->Decoded() : clip;
        if (!whole || whole == decodedClip || !fitsOutput(*whole)) continue;
        offered = std::move(whole);
        Emit("decoded");
        offered.reset();
    }
}

std::int64_t SoundSample::ForgetDecodedClip() {
    std::int64_t bytes = GetDecodedMemoryUsage();
    decodedClip.reset();
    return bytes;
}

void SoundSample::getClip(ActiveSound* voice,
                          std::function<void(std::shared_ptr<platform::AudioClip>)> callback) {
    if (stream) offerDecodedClips();
    // Decoded before and kept: it plays again without decoding.
    if (decodedClip && !fitsOutput(*decodedClip)) decodedClip.reset();
    if (decodedClip) {
        activeSounds.push_back(voice);
        if (callback) callback(decodedClip);
        return;
    }
    if (stream && IsPlaying()) currentClip = 1 - currentClip;
    const auto slot = static_cast<std::size_t>(currentClip);
    // A clip made for an output that has since changed its rate is made
    // again at the new one (the voices playing it keep it).
    if (clips[slot] && !fitsOutput(*clips[slot])) clips[slot].reset();
    auto handOver = [this, voice, callback, slot] {
        auto clip = clips[slot];
        if (!clip) {
            if (callback) callback(nullptr);
            return;
        }
        activeSounds.push_back(voice);
        if (callback) callback(clip);
    };
    if (clips[slot])
        handOver();
    else
        makeClip(handOver);
}

void SoundSample::releaseClip(ActiveSound* voice) {
    std::erase(activeSounds, voice);
    if (!activeSounds.empty()) return;
    // What was decoded may be kept for the next voice (the memory manager decides).
    offerDecodedClips();
    clips = {};
}
