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

platform::VoiceFade ActiveSound::Fade() const {
    return {fadeInDelay, fadeInSamples, totalSamples, fadeOutSamples};
}

float ActiveSound::FadeGain(std::int64_t p) const {
    return Fade().GainAt(p);
}

void ActiveSound::pushFade() {
    if (audioSource) audioSource->SetFade(Fade());
}

void ActiveSound::Update() {
    if (!audioSource) return;
    // The output moves to the new volume over the coming tick, so the steps of
    // a ramp made tick by tick join up; the first level is there at once.
    if (currentVolume != lastVolume) {
        audioSource->SetVolume(currentVolume, lastVolume < 0 ? 0 : kTickSecs);
        lastVolume = currentVolume;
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
        // The decoded audio goes with the clip once no voice holds it.
        audioSource->SetClip(nullptr);
    }
    endVoice(audioSource != nullptr);
}

void ActiveSound::Cut(float fadeSecs) {
    if (halted) return;
    const bool hadOutput = audioSource != nullptr;
    // The output plays on, fading, without us; the clip goes with it.
    if (audioSource) platform::AudioVoice::Release(std::move(audioSource), fadeSecs);
    endVoice(hadOutput);
}

void ActiveSound::endVoice(bool hadOutput) {
    if (hadOutput && soundSample && SampleAlive()) {
        soundSample->Emit("stopped");
        soundSample->releaseClip(this);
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
    return audioSource ? GetAmplitude() * audioSource->Gain() : 0;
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
    pushFade();
}

void ActiveSound::FadeOut(float waitSec, float fadeSec) {
    if (!audioSource || !audioSource->Clip()) return;
    int rate = audioSource->Clip()->SampleRate();
    const auto position = static_cast<int>(audioSource->PlayPositionSamples());
    int out = static_cast<int>(static_cast<double>(rate) * fadeSec);
    int total = static_cast<int>((waitSec + fadeSec) * static_cast<double>(rate)) + position;
    const float reached = FadeGain(position);
    const bool falling = totalSamples > 0 && position > totalSamples - fadeOutSamples;
    if (falling && totalSamples <= total) return;  // the fade under way ends sooner
    if (reached < 1 && waitSec <= 0 && total > position) {
        // Goes on from the gain reached, on the same curve, down to silence at
        // the new end: x = (total - p) / out equals the reached x at p.
        double x = 2 / std::numbers::pi * std::asin(std::clamp(reached, 0.0f, 1.0f));
        out = x > 0 ? static_cast<int>((total - position) / x) : 0;
        if (x <= 0) total = position;
    }
    fadeOutSamples = out;
    totalSamples = total;
    pushFade();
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
