#pragma once
// One playable layer of a soundset (music, sound effect or one-shot): its
// document fields, its playlist and the run-time state of its playback.
// Main thread only.
//
// The operations are listed in their slot order. Playback (volume ramps,
// voices, placement) is in element_playback.cpp; all times are fixed-step
// seconds.
//
// The volume of a voice is manual x automatic x gain (the soundset's
// InitialGain, or overrideChapterInitialGain when it is above -1), times the
// voice's random gain and the eased main volume, squared (ActiveSound).

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/event_base.h"
#include "engine/playlist_entry.h"

class ActiveSound;
class Chapter;

class Element : public EventBase {
public:
    static constexpr float MANUAL_VOLUME_CHANGE_DURATION = 1;  // seconds
    static constexpr float AUTO_VOLUME_CHANGE_DURATION = 5;    // seconds

    // ---- Document fields ----
    bool BypassPosition = false;  // voices are not positioned and get no reverb
    std::string Credits;
    std::string IconFile, IconFileHires;
    std::string IconHoverFile, IconHoverFileHires;
    std::string IconActiveFile, IconActiveFileHires;
    float InitialGain = 0;                   // starting manual volume, 0..1
    float MaxAngle = 0, MinAngle = 0;        // degrees around the listener
    float MaxDistance = 0, MinDistance = 0;  // metres
    std::vector<std::shared_ptr<PlaylistEntry>> Playlist;
    std::string Slug;
    float Speed = 0;  // metres per second; voices move past the listener when not 0
    std::string Title;
    // Name of a preset of the soundset's ReverbPresets; empty: the soundset's ReverbPreset.
    std::string ReverbPreset;
    std::optional<int> RandomSeed;

    // ---- Run-time state (never written) ----
    bool isActive = false;
    bool addWaitToRTI = false;
    std::vector<float> amplitudes;
    float UIControlValue = 0, UIControlValueTarget = 0, UIControlValueChangeAmount = 0;
    float UIControlValueChangeTime = 0, UIControlValueChangeDuration = 0;
    float manualVolumeCurrent = 0, manualVolumeTarget = 0;
    float manualVolumeChangeAmount = 0, manualVolumeChangeTime = 0;
    float autoVolumeCurrent = 1, autoVolumeTarget = 1, autoVolumeChangeAmount = 0;
    float autoVolumeChangeTime = 0, autoVolumeChangeDuration = AUTO_VOLUME_CHANGE_DURATION;
    float overrideChapterInitialGain = -1;  // replaces the soundset's gain when > -1
    float stoppedTime = 0;
    // The eased main volume the voices were last given (see rampVolumes).
    float appliedMainVolume = -1;
    bool manualVolumeMoodRamp = false;  // the manual volume follows setMoodTarget's curve
    std::vector<std::shared_ptr<ActiveSound>> activeSounds;  // its voices, owned
    // Voices made and still waiting for their clip; a stop or halt drops them.
    std::vector<std::weak_ptr<ActiveSound>> pendingSounds;
    Chapter* chapter = nullptr;  // back reference
    std::vector<int> shuffledOrder, oldShuffledOrder;
    float maxAmplitude = 0;
    std::string MixpanelChapterLicensor, MixpanelChapterStatus, MixpanelChapterTitle;

    // ---- Operations ----
    // Binds every playlist entry to `chapter`, this element and the sample its
    // SampleFile names (null when there is none), and the element to the
    // soundset. A playing element then halts the voices of entries that are
    // gone; an idle one resets its manual volume and slider to InitialGain.
    virtual void Init(Chapter* chapter);
    // Starts the element (the arguments serve the auto-trigger kinds); voices
    // still fading after a stop play on to their natural end.
    virtual void Play(float waitTime, bool sendMixpanelEvent);
    virtual void SkipToNextPlaylistItem();
    virtual bool hasActiveSounds() const { return !activeSounds.empty(); }
    // Ramps the automatic volume linearly from its current value.
    virtual void FadeTo(float target, float duration);
    virtual void FadeTo(float target) { FadeTo(target, AUTO_VOLUME_CHANGE_DURATION); }
    virtual float GetAutoVolume() const { return autoVolumeCurrent; }
    // Jumps the automatic volume to `v` (no ramp).
    virtual void SetAutoVolume(float v);
    // Fades out over 5 s; the voices end then at the latest.
    virtual void Stop();
    // Silent at once: every voice ends now.
    virtual void Halt();
    virtual int HaltStaleSounds();  // returns how many voices it halted
    // Every voice ends numSecs earlier and jumps numSecs ahead in its clip.
    virtual void Skip(float numSecs);
    virtual float GetManualVolume() const { return manualVolumeCurrent; }
    // The slider's new value: the slider ramps over rampTime, the manual
    // volume over 1 s, both from the slider's current value.
    virtual void setUIControlTarget(float target, float rampTime);
    virtual float getUIControlTarget() const { return UIControlValueTarget; }
    virtual void updateSampleVolumes();
    virtual void rampVolumes();
    // Each engine tick: ramps, clean-up, then every voice's update.
    virtual void Update();
    // Ends the voices whose expected end has come.
    virtual void CleanUp();
    virtual void PlayEntry(PlaylistEntry* entry, std::function<void(PlaylistEntry*)> callback);
    virtual void PlayEntry(PlaylistEntry* entry) { PlayEntry(entry, nullptr); }
    virtual void StopEntry(PlaylistEntry* entry);
    // The new voice, or null when the entry has no sample. It joins the
    // element (and `callback` gets it) once its clip has arrived; when the
    // sample cannot be loaded or decoded the failure is logged, the voice is
    // never added and `callback` gets null.
    virtual std::shared_ptr<ActiveSound> makeSound(PlaylistEntry* entry, bool play,
                                                   std::function<void(ActiveSound*)> callback);
    // Sets up a voice whose clip has just arrived, before it first sounds
    // (the kinds that cross-fade give it its fades). Nothing here.
    virtual void prepareVoice(ActiveSound&) {}
    // The placement: a new scene object for `voice` around the listener
    // (angle, distance and, for moving voices, a heading past the listener).
    virtual void makeSoundObject(ActiveSound& voice);
    virtual float TimeToWait() { return 0; }
    virtual float WaitPercent() { return 1; }
    virtual float GetSampleTimeRemaining(PlaylistEntry* entry);
    virtual float GetSampleTimeRemaining() { return GetSampleTimeRemaining(nullptr); }
    virtual float GetAmplitude();
    virtual Chapter* GetChapter() const { return chapter; }
    // First entry of the playlist with that Uuid, or null.
    virtual PlaylistEntry* GetPlaylistEntryByUuid(const std::string& uuid) const;
    // Seeded draws (see engine/random_draws.h): uniform in [min, max]; the
    // owner (entry or element, may be null) is reseeded after each draw.
    static float generateRandomRange(PlaylistEntry* owner, float min, float max);
    static float generateRandomRange(Element* owner, float min, float max);
    static int generateRandomIntRange(PlaylistEntry* owner, int min, int max);
    static int generateRandomIntRange(Element* owner, int min, int max);

    // manual x automatic x gain, the automatic part as the voices hear it (a
    // fade to silence follows an equal-power curve).
    float ElementVolume() const;
    // A mood's volume for the element: the slider ramps as with
    // setUIControlTarget, and the manual volume moves as one cross-fade with
    // the layers the mood stops (moodVolumeAt).
    void setMoodTarget(float target, float rampTime);
    // Whether the manual volume follows a mood's change, and where that change
    // is at `now`: the layer's power moves on a raised cosine over the 5 s a
    // stopped layer takes to fade out.
    bool moodRamp() const;
    float moodVolumeAt(float now) const;
};

// The linear ramp: `target` once `duration` has passed since `changeTime`,
// else target - amount + amount x elapsed / duration.
float ease(float target, float amount, float changeTime, float duration, float now);
