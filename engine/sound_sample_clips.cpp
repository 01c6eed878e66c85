// A sample's clips (two slots, made from the loaded data or a built-in
// resource), the voices holding them, and the sample's measurements.

#include <algorithm>
#include <cmath>

#include "engine/active_sound.h"
#include "engine/audio_output.h"
#include "engine/chapter.h"
#include "engine/element.h"
#include "engine/engine_settings.h"
#include "engine/sound_sample.h"
#include "platform/files.h"
#include "platform/log.h"

namespace {
bool sounding(const ActiveSound* voice) {
    if (voice->halted || !voice->audioSource) return false;
    return voice->playWhenPossible || voice->audioSource->IsPlaying();
}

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
    return std::min(sum, 1.0f);
}

float SoundSample::GetTimeRemaining(PlaylistEntry* entry, const platform::AudioClip* clip) {
    if (entry) return entry->element ? entry->element->GetSampleTimeRemaining(entry) : 0;
    auto now = static_cast<float>(engine::FixedNow());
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
    maxAmplitude = std::max(maxAmplitude, sum);
    return maxAmplitude > 0 ? std::pow(sum / maxAmplitude, 0.2f) : 0;
}

void SoundSample::makeClip(std::function<void()> callback) {
    if (!(chapter && chapter->isBundled)) {
        preload([this, callback] { postMakeClip(callback); }, false);
        return;
    }
    auto* device = engine::AudioOutput();
    std::string name = AudioDirectory() + Uuid;
    auto bytes = platform::LoadResourceBytes(name);
    if (!device || !bytes) {
        platform::Log("SoundSample::makeClip: " +
                      std::string(device ? "no built-in audio " + name : "no audio output") +
                      " for " + Title);
        if (device) markFailed("no built-in audio " + name);
        if (callback) callback();
        return;
    }
    auto data = std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes));
    platform::ClipResult made = device->CreateClip(
        data, {platform::AudioFormatForExtension(Extension), Is3d, stream, Title});
    if (!made.clip) {
        platform::Log("SoundSample::makeClip: " + made.error);
        markFailed(made.error);
        if (callback) callback();
        return;
    }
    clips[currentClip] = made.clip;
    clipLengthSecs = made.clip->LengthSecs();
    failedVersion.reset();
    if (callback) callback();
}

void SoundSample::markFailed(const std::string& reason) {
    failedVersion = VersionString;
    failureReason = reason;
}

void SoundSample::postMakeClip(std::function<void()> callback) {
    if (!loadedData) {
        if (!HasFailed()) markFailed("nothing loaded");
        if (callback) callback();
        return;
    }
    platform::AudioFormat format = platform::AudioFormatForExtension(Extension);
    if (engine::Settings().DEBUG)
        platform::Log("postMakeClip: title=" + Title + ", format=" +
                      std::string(platform::AudioFormatName(format)) + ", Is3d=" + flagText(Is3d) +
                      ", duration=" + std::to_string(Duration) + ", stream=" + flagText(stream) +
                      ", path=" + FilePath() + ", currentClip=" + std::to_string(currentClip));
    if (clips[currentClip]) {
        platform::Log("postMakeClip: disposing of existing clip for " + Title);
        clips[currentClip].reset();
    }
    auto* device = engine::AudioOutput();
    if (!device) {
        platform::Log("postMakeClip: no audio output for " + Title);
        if (callback) callback();
        return;
    }
    platform::ClipResult made = device->CreateClip(loadedData, {format, Is3d, stream, Title});
    if (!made.clip) {
        platform::Log("postMakeClip: " + made.error);
        markFailed(made.error);
        if (callback) callback();
        return;
    }
    clips[currentClip] = made.clip;
    clipLengthSecs = made.clip->LengthSecs();
    failedVersion.reset();
    if (callback) callback();
}

void SoundSample::getClip(ActiveSound* voice,
                          std::function<void(std::shared_ptr<platform::AudioClip>)> callback) {
    if (stream && IsPlaying()) currentClip = 1 - currentClip;
    auto handOver = [this, voice, callback] {
        auto clip = clips[currentClip];
        if (!clip) {
            if (callback) callback(nullptr);
            return;
        }
        activeSounds.push_back(voice);
        if (callback) callback(clip);
    };
    if (clips[currentClip])
        handOver();
    else
        makeClip(handOver);
}

void SoundSample::releaseClip(ActiveSound* voice) {
    std::erase(activeSounds, voice);
    if (activeSounds.empty()) clips = {};
}
