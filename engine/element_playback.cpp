// An element's playback: starting and stopping with fades, ending voices,
// making a voice for a playlist entry and placing it around the listener.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/active_sound.h"
#include "engine/audio_output.h"
#include "engine/chapter.h"
#include "engine/element.h"
#include "engine/engine_settings.h"
#include "platform/log.h"

namespace {
float nowSecs() {
    return static_cast<float>(engine::FixedNow());
}

std::string chapterTitle(const Element& e) {
    return e.chapter ? e.chapter->Title : "";
}

std::string number(float v) {
    std::string s = std::to_string(v);
    s.erase(s.find_last_not_of('0') + 1);
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
}

float degreesToRadians(float d) {
    return d * std::numbers::pi_v<float> / 180;
}
float radiansToDegrees(float r) {
    return r * 180 / std::numbers::pi_v<float>;
}
}  // namespace

// Both arguments are ignored and no voice is made here; the call marks the element active and
// announces it.
void Element::Play(float, bool) {
    if (isActive) return;
    platform::Log("Play Element: " + Title + " (" + chapterTitle(*this) + ")");
    engine::Settings().isStopped = false;
    isActive = true;
    stoppedTime = 0;
    // Voices still fading from a Stop had their ends pulled in, so each sets its end anew.
    for (auto& voice : activeSounds)
        voice->SetNormalExpectedEnd();
    if (engine::Settings().IS_SOUNDSET_CREATOR) addWaitToRTI = true;
    Emit("started");
}

void Element::SkipToNextPlaylistItem() {}

// Voices still waiting for their clip are dropped: they never sound.
static void dropPending(Element& e) {
    // The clip callback in makeSound checks this flag, hands the clip back and never adds the
    // voice to activeSounds.
    for (auto& weak : e.pendingSounds)
        if (auto voice = weak.lock()) voice->halted = true;
    e.pendingSounds.clear();
}

void Element::Stop() {
    // A second call must not restart the fade or move stoppedTime.
    if (!isActive) return;
    platform::Log("Stop Element: " + Title + " (" + chapterTitle(*this) + ")");
    isActive = false;
    FadeTo(0);
    stoppedTime = nowSecs();
    dropPending(*this);
    // The minimum keeps an earlier natural end. With a 5 s fade begun at 100, a voice due at 102
    // still ends at 102, one due at 130 ends at 105.
    for (auto& voice : activeSounds)
        voice->expectedEnd =
            std::min(voice->expectedEnd, stoppedTime + AUTO_VOLUME_CHANGE_DURATION);
    if (engine::Settings().IS_SOUNDSET_CREATOR) {
        for (auto& entry : Playlist) {
            entry->addWaitToRTI = true;
            if (entry->Sample) entry->Sample->addWaitToRTI = true;
        }
        addWaitToRTI = true;
    }
    // With voices left, CleanUp emits this once the last has gone.
    if (activeSounds.empty()) Emit("stopped");
}

// Ends everything at once, without the fade of Stop, and emits "stopped" even when the element was
// already inactive.
void Element::Halt() {
    isActive = false;
    float now = nowSecs();
    dropPending(*this);
    // The member list is emptied before any voice is halted, so code reached from Halt finds no
    // voices here, while the local list keeps them alive through the loop.
    auto voices = std::move(activeSounds);
    activeSounds.clear();
    for (auto& voice : voices) {
        voice->expectedEnd = now;
        voice->Halt();
    }
    Emit("stopped");
}

int Element::HaltStaleSounds() {
    platform::Log("Element::HaltStaleSounds");
    int halted = 0;
    for (auto& voice : activeSounds) {
        // Entries are matched by address alone, so a playlistItem whose entry was removed is never
        // dereferenced.
        bool current = std::any_of(Playlist.begin(), Playlist.end(),
                                   [&](auto& e) { return e.get() == voice->playlistItem; });
        if (current || voice->halted) continue;
        platform::Log("Element::HaltStaleSounds: " +
                      (voice->soundSample && voice->SampleAlive() ? voice->soundSample->Title
                                                                  : std::string()) +
                      " no longer exists - halting");
        voice->Cut(ActiveSound::kCutFadeSecs);
        ++halted;
    }
    return halted;
}

// End time and play position move in opposite directions to stay in step: skipping 5 s turns an
// end of 50 into 45 and a position of 10 into 15.
void Element::Skip(float numSecs) {
    for (auto& voice : activeSounds) {
        voice->expectedEnd -= numSecs;
        if (voice->audioSource)
            voice->audioSource->SetPlayPositionSecs(voice->audioSource->PlayPositionSecs() +
                                                    numSecs);
    }
}

void Element::Update() {
    // Volumes ramp first so that the voices update with this tick's levels, and ended voices are
    // erased before they would be updated.
    rampVolumes();
    CleanUp();
    for (auto& voice : activeSounds)
        voice->Update();
}

void Element::CleanUp() {
    float now = nowSecs();
    // Remembered so that "stopped" goes out only on the tick that removes the last voice, not on
    // every tick of an idle element.
    bool hadVoices = !activeSounds.empty();
    // In place, keeping the order: a tick allocates nothing. A voice still
    // sounding at its end (an entry stopped without a fade) fades out briefly.
    std::erase_if(activeSounds, [now](const std::shared_ptr<ActiveSound>& voice) {
        if (voice->expectedEnd > now && !voice->halted) return false;
        voice->Cut(ActiveSound::kCutFadeSecs);
        return true;
    });
    if (!isActive && hadVoices && activeSounds.empty()) Emit("stopped");
}

// Leaves isActive alone, so on an inactive element CleanUp emits "stopped" when the last voice
// ends.
void Element::PlayEntry(PlaylistEntry* entry, std::function<void(PlaylistEntry*)>) {
    makeSound(entry, true, nullptr);
    Emit("started");
}

void Element::StopEntry(PlaylistEntry* entry) {
    float end = nowSecs() + AUTO_VOLUME_CHANGE_DURATION;
    for (auto& voice : activeSounds)
        if (voice->playlistItem == entry) voice->expectedEnd = end;
}

float Element::GetSampleTimeRemaining(PlaylistEntry* entry) {
    // Starting from 0 keeps ends already past from giving a negative result. A null entry covers
    // every voice: ends at 12 and 15 seen at 10 give 5.
    float now = nowSecs(), remaining = 0;
    for (auto& voice : activeSounds)
        if (!entry || voice->playlistItem == entry)
            remaining = std::max(remaining, voice->expectedEnd - now);
    return remaining;
}

// Scales the loudest voice by the highest level met so far, which each call may raise. The fifth
// root lifts quiet sounds: 0.1 against a peak of 0.4 gives about 0.76.
float Element::GetAmplitude() {
    float loudest = 0;
    for (auto& voice : activeSounds)
        if (!voice->halted) loudest = std::max(loudest, voice->GetEffectiveAmplitude());
    maxAmplitude = std::max(maxAmplitude, loudest);
    return maxAmplitude > 0 ? std::pow(loudest / maxAmplitude, 0.2f) : 0;
}

void Element::makeSoundObject(ActiveSound& voice) {
    voice.gameObject = std::make_unique<SoundObject>();
    // The object still exists for makeSound to name, but keeps its default position.
    if (BypassPosition) return;
    float theta = generateRandomRange(this, MinAngle, MaxAngle);
    float d = generateRandomRange(this, MinDistance, MaxDistance);
    platform::AudioVec3 listener = engine::ListenerPosition();
    float t = degreesToRadians(theta);
    SoundObject& object = *voice.gameObject;
    // Angle 0 lies along +z and 90 along +x, at the listener's height: 90 degrees at 4 m is x + 4.
    object.position = {listener.x + d * std::sin(t), listener.y, listener.z + d * std::cos(t)};
    platform::Log("Element::makeSound: distance=" + number(d) + ", angle=" + number(theta) +
                  ", position=(" + number(object.position.x) + ", " + number(object.position.y) +
                  ", " + number(object.position.z) + "), speed=" + number(Speed));
    if (Speed == 0) return;
    object.LookAt(listener);
    // Rounding the draw makes a coin toss between a turn to either side.
    float side = std::nearbyint(generateRandomRange(this, 0, 1)) == 0 ? -1.0f : 1.0f;
    // The smallest turn that keeps the path 0.5 m from the listener.
    float closest = d < 0.5f ? 45.0f : std::min(45.0f, radiansToDegrees(std::asin(0.5f / d)));
    // At 1 m, asin(0.5) gives 30, so the turn falls between 30 and 45 degrees. Below 0.5 m the
    // asin argument would exceed 1 and yield NaN, hence the fixed 45.
    float turn = generateRandomRange(this, closest, 45);
    object.TurnBy(side * turn);
}
