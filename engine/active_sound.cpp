#include "engine/active_sound.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>

#include "engine/audio_output.h"
#include "engine/element.h"
#include "engine/engine_settings.h"
#include "engine/reverb_preset.h"
#include "engine/sound_sample.h"
#include "platform/log.h"

void SoundObject::LookAt(platform::AudioVec3 target) {
    float dx = target.x - position.x, dz = target.z - position.z;
    float len = std::sqrt(dx * dx + dz * dz);
    if (len > 0) forward = {dx / len, 0, dz / len};
}

void SoundObject::TurnBy(float degrees) {
    float a = degrees * std::numbers::pi_v<float> / 180;
    float x = forward.x, z = forward.z;
    forward = {x * std::cos(a) + z * std::sin(a), forward.y, -x * std::sin(a) + z * std::cos(a)};
}

void SoundObject::MoveAhead(float metres) {
    position.x += forward.x * metres;
    position.y += forward.y * metres;
    position.z += forward.z * metres;
}

namespace {
// Voices are made on the main thread, but benchmarks and tools may run
// engines side by side on their own threads.
std::atomic<std::uint64_t> nextVoiceSerial{1};
}  // namespace

ActiveSound::ActiveSound()
    : gameObject(std::make_unique<SoundObject>()), samples(1024),
      serial(nextVoiceSerial.fetch_add(1, std::memory_order_relaxed)) {}

ActiveSound::~ActiveSound() {
    // A voice dropped without a halt (its element went away) still gives its
    // clip back, so the sample does not keep a reference to it.
    if (halted) return;
    if (audioSource) audioSource->Stop();
    if (soundSample && SampleAlive()) soundSample->releaseClip(this);
}

void ActiveSound::BindSample(SoundSample* sample) {
    soundSample = sample;
    sampleRef = sample ? sample->weak_from_this() : std::weak_ptr<EventBase>();
    sampleTracked = !sampleRef.expired();
}

bool ActiveSound::SampleAlive() const {
    return sampleTracked ? !sampleRef.expired() : soundSample != nullptr;
}

const std::string& ActiveSound::Name() const {
    return gameObject ? gameObject->name : haltedName;
}

void ActiveSound::setVolume(float vol) {
    float v = initialVolume * vol * engine::Settings().currentVolume;
    currentVolume = v * v;
}

float ActiveSound::FadeGain(std::int64_t p) const {
    double x = 1;
    if (p < fadeInDelay)
        x = 0;
    else if (p - fadeInDelay < fadeInSamples)
        x = static_cast<double>(p - fadeInDelay) / fadeInSamples;
    else if (totalSamples > 0 && p > totalSamples - fadeOutSamples)
        x = fadeOutSamples > 0 ? static_cast<double>(totalSamples - p) / fadeOutSamples : 0;
    x = std::clamp(x, 0.0, 1.0);
    return static_cast<float>(std::sqrt(0.5 - 0.5 * std::cos(std::numbers::pi * x)));
}

void ActiveSound::Update() {
    if (!audioSource) return;
    if (restingUntil > 0) {
        if (engine::FrameNow() < restingUntil && !playWhenPossible && restState() == restingWith)
            return;
        restingUntil = 0;
    }
    const std::int64_t position = audioSource->PlayPositionSamples();
    // The level holds until the next tick: the fade's value half-way through
    // it, so a fade-in sounds from its first tick and steps stay small.
    std::int64_t ahead = 0;
    if (audioSource->Clip())
        ahead = static_cast<std::int64_t>(audioSource->Clip()->SampleRate() * kTickSecs / 2);
    float gain = FadeGain(position + ahead);
    // Set whenever either part changed, so a fade that ends between two ticks
    // still lands on the full level.
    if (gain != lastGain || currentVolume != lastVolume) {
        lastGain = gain;
        lastVolume = currentVolume;
        audioSource->SetVolume(gain * currentVolume);
    }
    if (playWhenPossible && audioSource->Clip() && audioSource->IsReady() &&
        !audioSource->IsPlaying()) {
        audioSource->Play();
        if (soundSample && SampleAlive()) soundSample->Emit("started");
        playWhenPossible = false;
    }
    if (speed != 0 && gameObject && audioSource->IsPlaying()) {
        auto now = static_cast<float>(engine::FrameNow());
        if (lastUpdate != 0) {
            gameObject->MoveAhead((now - lastUpdate) * speed);
            audioSource->SetPosition(gameObject->position);
        }
        lastUpdate = now;
    }
    planRest(position, gain);
}

void ActiveSound::planRest(std::int64_t position, float gain) {
    // Only a plain playing voice rests: no fade under way, no start pending, not
    // moving, not looping (a wrap moves the position back into the fade-in).
    if (gain < 1 || playWhenPossible || speed != 0 || audioSource->Loop() || !audioSource->Clip() ||
        !audioSource->IsPlaying())
        return;
    if (position < fadeInDelay + fadeInSamples) return;
    double restSecs = 3600;  // no fade-out: until something changes
    if (totalSamples > 0) {
        const double rate = audioSource->Clip()->SampleRate() * audioSource->Pitch();
        const double untilFadeOut =
            static_cast<double>(totalSamples - fadeOutSamples - position) / rate;
        // Wake a frame early: the fade-out starts on time whatever the frame rate.
        restSecs = untilFadeOut - 0.1;
    }
    if (restSecs <= 0) return;
    restingUntil = engine::FrameNow() + restSecs;
    restingWith = restState();
}

void ActiveSound::SetNormalExpectedEnd() {
    auto now = static_cast<float>(engine::FixedNow());
    if (audioSource && audioSource->Loop()) {
        expectedEnd = now + kLoopingLifetimeSecs;
    } else if (audioSource && audioSource->Clip()) {
        // The clip's real length; the document's Duration only when the clip has none.
        double clipSecs = audioSource->Clip()->LengthSecs();
        int duration = soundSample && SampleAlive() ? soundSample->Duration : 0;
        float length = static_cast<float>(clipSecs > 0 ? clipSecs : std::max(duration, 0) / 1000.0);
        // A voice already under way (played again during a fade-out) ends
        // where its clip does, not a whole clip length from now.
        if (audioSource->IsPlaying())
            length = std::max(0.0f, length - static_cast<float>(audioSource->PlayPositionSecs()));
        expectedEnd = now + length;
    } else {
        platform::Log("can't find clip for " + Name());
        expectedEnd = now + kMissingClipLifetimeSecs;
    }
    if (reverb) expectedEnd += reverb->decayTime;
    if (engine::Settings().IS_SOUNDSET_CREATOR) {
        if (soundSample && SampleAlive()) soundSample->addWaitToRTI = true;
        if (playlistItem) playlistItem->addWaitToRTI = true;
    }
}

void ActiveSound::Halt() {
    if (halted) return;
    if (audioSource) {
        audioSource->Stop();
        if (soundSample && SampleAlive()) {
            soundSample->Emit("stopped");
            soundSample->releaseClip(this);
        }
        // The decoded audio goes with the clip once no voice holds it.
        audioSource->SetClip(nullptr);
    }
    if (gameObject) haltedName = gameObject->name;
    gameObject.reset();
    halted = true;
}

float ActiveSound::GetAmplitude() {
    if (!audioSource || !audioSource->Clip()) return 0;
    samples.resize(static_cast<size_t>(sampleCount));
    audioSource->LastOutputValues(samples);
    double sum = 0;
    for (float v : samples)
        sum += static_cast<double>(v) * v;
    return static_cast<float>(std::sqrt(sum / static_cast<double>(samples.size())));
}

float ActiveSound::GetEffectiveAmplitude() {
    return audioSource ? GetAmplitude() * audioSource->Volume() : 0;
}

void ActiveSound::SetFadeInOutTime(float inSec, float outSec) {
    if (!audioSource || !audioSource->Clip()) return;
    const auto& clip = *audioSource->Clip();
    double d = clip.LengthSecs();
    if (d <= 0 && soundSample && SampleAlive()) d = soundSample->Duration / 1000.0;
    if (d <= 0) return;
    totalSamples = static_cast<int>(d * clip.SampleRate());
    fadeInSamples = static_cast<int>(-inSec / d * totalSamples);
    fadeOutSamples = static_cast<int>(-outSec / d * totalSamples);
    // The fade-in starts with the voice's own first sample. A voice whose clip
    // is not ready yet already waits for it (Update starts it only once it is
    // ready, and the fade follows the play position), so holding a long
    // entry silent for its first second would only shorten the real overlap
    // by that second and leave a hole in the hand-over.
    fadeInDelay = 0;
}

void ActiveSound::FadeOut(float waitSec, float fadeSec) {
    if (!audioSource || !audioSource->Clip()) return;
    int rate = audioSource->Clip()->SampleRate();
    fadeOutSamples = static_cast<int>(static_cast<double>(rate) * fadeSec);
    totalSamples = static_cast<int>((waitSec + fadeSec) * static_cast<double>(rate)) +
                   static_cast<int>(audioSource->PlayPositionSamples());
}

void ActiveSound::addReverb(const ReverbPreset& preset) {
    if (!audioSource || !gameObject) return;
    const auto& p = gameObject->position;
    float r = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
    auto filter = std::make_unique<ReverbFilter>();
    filter->slot = engine::ReverbSlotFor(preset);
    filter->reverbLevelMb = engine::ReverbLevelAt(preset, r);
    filter->decayTime = preset.DecayTime;
    audioSource->SetReverbSend(filter->slot, filter->reverbLevelMb);
    reverb = std::move(filter);
}
