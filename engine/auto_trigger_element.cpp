#include "engine/auto_trigger_element.h"

#include <algorithm>
#include <numeric>

#include "engine/active_sound.h"
#include "engine/chapter.h"
#include "engine/engine_settings.h"
#include "engine/sound_sample.h"
#include "platform/log.h"
#include "platform/scene.h"

namespace {
constexpr float kSkipFadeSecs = 5;
constexpr float kUnknownLengthSecs = 3;
constexpr float kMinDelaySecs = 1;

float fixedNow() {
    platform::Scene* scene = platform::Scene::Current();
    return scene ? static_cast<float>(scene->FixedTime()) : 0.0f;
}

std::string chapterTitle(const Chapter* c) {
    return c ? c->Title : std::string();
}
}  // namespace

void AutoTriggerElement::Init(Chapter* c) {
    Element::Init(c);
    if (RandomisePlaylist == PlaylistOrder::shuffle &&
        (shuffledOrder.empty() || shuffledOrder.size() != Playlist.size()))
        shufflePlaylist();
    if (RandomisePlaylist == PlaylistOrder::none) RandomisePlaylist = PlaylistOrder::inorder;
}

float AutoTriggerElement::drawRange(float min, float max) {
    return generateRandomRange(this, min, max);
}

int AutoTriggerElement::drawIntRange(int min, int max) {
    return generateRandomIntRange(this, min, max);
}

// A nonzero MinStartDelay selects a draw between both limits; with only MaxStartDelay set, the
// draw starts at 0. The fixed StartDelay counts only when both are 0.
float AutoTriggerElement::startDelay() {
    if (MinStartDelay != 0) return drawRange(MinStartDelay, MaxStartDelay);
    if (MaxStartDelay != 0) return drawRange(0, MaxStartDelay);
    return StartDelay;
}

void AutoTriggerElement::resumeOrSchedule(float delaySecs) {
    // Both conditions are needed: voices can still be fading after a playlist ended and cleared
    // its schedule, and then there is nothing to resume. When resuming, `delaySecs` is ignored and
    // the old nextPlayTime stands, even if it has passed meanwhile.
    if (hasActiveSounds() && nextPlayTime != 0) {
        FadeTo(1, AUTO_VOLUME_CHANGE_DURATION);
        return;
    }
    SetAutoVolume(1);
    nextPlayTime = fixedNow() + delaySecs;
}

void AutoTriggerElement::Stop() {
    bool wasActive = isActive;
    Element::Stop();
    if (wasActive && isCrossFade() && nextPlayTime != 0)
        handOverUntil = stoppedTime + AUTO_VOLUME_CHANGE_DURATION;
}

void AutoTriggerElement::Halt() {
    handOverUntil = 0;
    Element::Halt();
}

void AutoTriggerElement::Play(float waitTime, bool sendMixpanelEvent) {
    if (isActive || Playlist.empty()) return;
    handOverUntil = 0;
    // A voice still waiting for its clip was dropped by the stop; its entry
    // no longer holds the schedule up.
    waitingToPlayNextSample = false;
    if (waitTime >= 0) {
        resumeOrSchedule(waitTime);
        Element::Play(waitTime, sendMixpanelEvent);
        return;
    }
    float delay = startDelay();
    if (!hasActiveSounds()) enterFromSilence();
    Element::Play(waitTime, sendMixpanelEvent);
    resumeOrSchedule(delay);
}

void AutoTriggerElement::enterFromSilence() {
    // Only under a mood's ramp that starts now (moods and the controller's
    // moods set the volume, then play the element with its own delay).
    if (!moodRamp() || manualVolumeChangeTime != fixedNow()) return;
    if (isCrossFade()) {
        // Its first entry fades in by itself, as long as the layers it
        // replaces take to fade out: the volume is there at once.
        manualVolumeCurrent = manualVolumeTarget;
        manualVolumeChangeAmount = 0;
        return;
    }
    // Fades in from silence as the layers the mood stops fade out.
    manualVolumeCurrent = 0;
    manualVolumeChangeAmount = manualVolumeTarget;
}

void AutoTriggerElement::SkipToNextPlaylistItem() {
    platform::Log("Skip to next playlist item in element: " + Title + " (" + chapterTitle(chapter) +
                  ")");
    float now = fixedNow();
    for (auto& voice : activeSounds) {
        // The voice has to outlast both its fade and its reverb tail: with a decay of 2 s it ends
        // 7 s from now.
        voice->expectedEnd = now + kSkipFadeSecs + (voice->reverb ? voice->reverb->decayTime : 0);
        voice->FadeOut(0, kSkipFadeSecs);
    }
    SetAutoVolume(1);
    nextPlayTime = now;
}

int AutoTriggerElement::HaltStaleSounds() {
    int halted = Element::HaltStaleSounds();
    if (halted > 0) nextPlayTime = fixedNow();
    return halted;
}

void AutoTriggerElement::Skip(float numSecs) {
    Element::Skip(numSecs);
    if (!isActive) return;
    // Moving both times keeps the span between them, so WaitPercent advances correctly. With last
    // 100, next 130 and now 110, skipping 10 s takes it from 0.33 to 0.67.
    lastPlayTime -= numSecs;
    nextPlayTime -= numSecs;
}

bool AutoTriggerElement::everyEntryFailed() const {
    // The test for an empty playlist is needed because all_of is true for an empty range.
    return !Playlist.empty() && std::all_of(Playlist.begin(), Playlist.end(),
                                            [](auto& entry) { return entryFailed(entry.get()); });
}

void AutoTriggerElement::Update() {
    Element::Update();
    float now = fixedNow();
    const bool handingOver = !isActive && now < handOverUntil && hasActiveSounds();
    if (!isActive && !handingOver) handOverUntil = 0;
    if ((!isActive && !handingOver) || nextPlayTime > now || waitingToPlayNextSample) return;
    // Nothing left that could play: wait until a sample changes.
    if (everyEntryFailed()) return;
    lastPlayTime = now;
    waitingToPlayNextSample = true;
    // The voice may become ready after the element was released.
    std::weak_ptr<EventBase> self = weak_from_this();
    bool owned = !self.expired();
    playNextSample([this, self, owned](PlaylistEntry* entry) {
        if (owned && self.expired()) return;
        waitingToPlayNextSample = false;
        float ready = fixedNow();
        // A failed entry counts as ended: the next one starts at the next tick.
        if (entryFailed(entry)) {
            nextPlayTime = ready;
            return;
        }
        // The next trigger counts from the scheduled time when the voice
        // started at its trigger, else from when it really started: a slow
        // load is followed by the normal wait, not a burst of catch-up triggers.
        if (ready > lastPlayTime) {
            nextPlayTime = ready;
            lastPlayTime = ready;
        }
        nextPlayTime += getDelay(entry);
    });
}

float AutoTriggerElement::crossFadeSecs(const PlaylistEntry* entry) const {
    if (!isCrossFade()) return 0;
    // At most half the entry, so that no more than two voices overlap.
    return std::min(-MinTriggerWait, entryLengthSecs(entry) / 2);
}

void AutoTriggerElement::keepNewestVoices(size_t count) {
    std::vector<ActiveSound*> sounding;
    for (auto& voice : activeSounds)
        if (!voice->halted) sounding.push_back(voice.get());
    // Faded, never cut dead: what is left of its own fade-out when that is
    // longer, so a voice already going keeps going down as it was.
    for (size_t i = 0; i + count < sounding.size(); ++i) {
        ActiveSound& v = *sounding[i];
        float left = 0;
        if (v.audioSource && v.audioSource->Clip() && v.totalSamples > 0) {
            auto position = v.audioSource->PlayPositionSamples();
            if (position > v.totalSamples - v.fadeOutSamples)
                left = static_cast<float>(v.totalSamples - position) /
                       static_cast<float>(v.audioSource->Clip()->SampleRate());
        }
        v.Cut(std::max(ActiveSound::kCutFadeSecs, left));
    }
}

void AutoTriggerElement::prepareVoice(ActiveSound& voice) {
    // A take started under the stop's fade-out ends with it.
    if (!isActive && handOverUntil > 0)
        voice.expectedEnd = std::min(voice.expectedEnd, handOverUntil);
    if (!isCrossFade()) return;
    // The clip's real length is known now, before the voice first sounds.
    float overlap = crossFadeSecs(voice.playlistItem);
    voice.SetFadeInOutTime(-overlap, -overlap);
}

void AutoTriggerElement::PlayEntry(PlaylistEntry* entry,
                                   std::function<void(PlaylistEntry*)> callback) {
    if (isActive) SetAutoVolume(1);  // a take handed over under a stop keeps its fade
    bool crossFade = isCrossFade();
    auto voice = makeSound(entry, true, [this, entry, callback, crossFade](ActiveSound* v) {
        if (crossFade && v) keepNewestVoices(2);
        if (callback) callback(entry);
    });
    // An entry without a sample makes no voice; it counts as played so the
    // element carries on with its playlist instead of waiting forever.
    if (!voice && callback) callback(entry);
}

float AutoTriggerElement::TimeToWait() {
    if (isActive) return nextPlayTime - fixedNow();
    return GetSampleTimeRemaining();
}

float AutoTriggerElement::WaitPercent() {
    float span = nextPlayTime - lastPlayTime;
    // A span of zero or less counts as fully waited and would otherwise spoil the division.
    if (span <= 0) return 1;
    return std::clamp(1 - TimeToWait() / span, 0.0f, 1.0f);
}

PlaylistEntry* AutoTriggerElement::nextSample() {
    int n = static_cast<int>(Playlist.size());
    if (n == 0) return nullptr;
    // Random order neither uses nor advances playlistPosition, so it has no end and RepeatPlaylist
    // does not matter.
    if (RandomisePlaylist == PlaylistOrder::random) return Playlist[drawIntRange(0, n)].get();
    if (playlistPosition >= n || playlistPosition < 0) {
        // Reset before the repeat check, so that an element started again after its playlist ended
        // begins at the first entry.
        playlistPosition = 0;
        if (!RepeatPlaylist) {
            nextPlayTime = 0;
            return nullptr;
        }
    }
    int index = playlistPosition;
    if (RandomisePlaylist == PlaylistOrder::shuffle) {
        // Each pass gets a new order. A changed playlist length also forces one, or the index
        // below could point outside the playlist.
        if (playlistPosition == 0 || shuffledOrder.size() != Playlist.size()) shufflePlaylist();
        index = shuffledOrder[playlistPosition];
    }
    ++playlistPosition;
    return Playlist[index].get();
}

void AutoTriggerElement::playNextSample(std::function<void(PlaylistEntry*)> callback) {
    PlaylistEntry* entry = nextSample();
    if (!entry) {
        Stop();
        // The callback does not run when the playlist has ended, so the flag set by Update is
        // cleared here.
        waitingToPlayNextSample = false;
        return;
    }
    if (engine::Settings().IS_SOUNDSET_CREATOR) entry->addWaitToRTI = addWaitToRTI = true;
    // Its failure is already logged; trying again would fail the same way.
    if (entryFailed(entry)) {
        if (callback) callback(entry);
        return;
    }
    PlayEntry(entry, std::move(callback));
}

float AutoTriggerElement::entryLengthSecs(const PlaylistEntry* entry) {
    double length = entry && entry->Sample ? entry->Sample->LengthSecs() : 0;
    return length > 0 ? static_cast<float>(length) : kUnknownLengthSecs;
}

bool AutoTriggerElement::entryFailed(const PlaylistEntry* entry) {
    return entry && entry->Sample && entry->Sample->HasFailed();
}

float AutoTriggerElement::getDelay(PlaylistEntry* entry) {
    float length = entryLengthSecs(entry);
    // With both waits at -4, a 20 s entry gives 16 s, while a 6 s entry gives 3 s because its
    // overlap is cut to half its length.
    if (isCrossFade()) return std::max(length - crossFadeSecs(entry), kMinDelaySecs);
    // With overlap allowed, the wait counts from trigger to trigger and the entry's length plays
    // no part.
    if (AllowPlaylistOverlap)
        return drawRange(std::max(MinTriggerWait, kMinDelaySecs),
                         std::max(MaxTriggerWait, kMinDelaySecs));
    // Unequal waits may be negative: a 10 s entry with waits from -3 to 2 gives 7 to 12 s.
    return std::max(length + drawRange(MinTriggerWait, MaxTriggerWait), kMinDelaySecs);
}

void AutoTriggerElement::SetPlaylistPosition(int pos) {
    playlistPosition = pos >= 0 && static_cast<size_t>(pos) < Playlist.size() ? pos : 0;
}

PlaylistEntry* AutoTriggerElement::GetActivePlaylistEntry() const {
    if (!isActive || playlistPosition < 0 ||
        static_cast<size_t>(playlistPosition) >= Playlist.size())
        return nullptr;
    size_t index = static_cast<size_t>(playlistPosition);
    if (RandomisePlaylist == PlaylistOrder::shuffle) {
        // The order may date from a playlist of another length, so both the position and the index
        // found there are checked.
        if (index >= shuffledOrder.size()) return nullptr;
        int shuffled = shuffledOrder[index];
        if (shuffled < 0 || static_cast<size_t>(shuffled) >= Playlist.size()) return nullptr;
        index = static_cast<size_t>(shuffled);
    }
    return Playlist[index].get();
}

void AutoTriggerElement::shufflePlaylist() {
    int n = static_cast<int>(Playlist.size());
    oldShuffledOrder = shuffledOrder;
    shuffledOrder.resize(static_cast<size_t>(n));
    // Starting from 0 to n-1 and only swapping keeps each playlist index in the order exactly
    // once.
    std::iota(shuffledOrder.begin(), shuffledOrder.end(), 0);
    for (int i = n; i >= 2; --i) {
        int j;
        // A draw can return its upper limit. In the first round that is n, one past the end, so it
        // is drawn again.
        do {
            j = static_cast<int>(drawRange(0, static_cast<float>(i)));
        } while (j >= n);
        std::swap(shuffledOrder[static_cast<size_t>(i - 1)], shuffledOrder[static_cast<size_t>(j)]);
    }
    // No entry twice in a row across the boundary of two passes.
    if (n >= 2 && static_cast<int>(oldShuffledOrder.size()) >= n &&
        shuffledOrder.front() == oldShuffledOrder[static_cast<size_t>(n - 1)])
        std::swap(shuffledOrder.front(), shuffledOrder.back());
}
