#pragma once
// One playable layer of a soundset (music, sound effect or one-shot): its
// document fields, its playlist and the run-time state of its playback.
// Main thread only.
//
// The operations are listed in their slot order. Those of playback (volume
// ramps, voices, placement, random draws) are filled in by the playback
// engine; until then they do nothing, as documented below.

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
    std::vector<std::shared_ptr<ActiveSound>> activeSounds;  // its voices, owned
    Chapter* chapter = nullptr;                              // back reference
    std::vector<int> shuffledOrder, oldShuffledOrder;
    float maxAmplitude = 0;
    std::string MixpanelChapterLicensor, MixpanelChapterStatus, MixpanelChapterTitle;

    // ---- Operations ----
    // Binds every playlist entry to `chapter`, this element and the sample its
    // SampleFile names (null when there is none), and the element to the
    // soundset. A playing element then halts the voices of entries that are
    // gone; an idle one resets its manual volume and slider to InitialGain.
    virtual void Init(Chapter* chapter);
    // Playback: no-ops until the playback engine fills them.
    virtual void Play(float waitTime, bool sendMixpanelEvent);
    virtual void SkipToNextPlaylistItem();
    virtual bool hasActiveSounds() const { return !activeSounds.empty(); }
    virtual void FadeTo(float target, float duration);
    virtual void FadeTo(float target) { FadeTo(target, AUTO_VOLUME_CHANGE_DURATION); }
    virtual float GetAutoVolume() const { return autoVolumeCurrent; }
    // Jumps the automatic volume to `v` (no ramp).
    virtual void SetAutoVolume(float v);
    virtual void Stop();
    virtual void Halt();
    virtual int HaltStaleSounds();  // returns how many voices it halted
    virtual void Skip(float numSecs);
    virtual float GetManualVolume() const { return manualVolumeCurrent; }
    virtual void setUIControlTarget(float target, float rampTime);
    virtual float getUIControlTarget() const { return UIControlValueTarget; }
    virtual void updateSampleVolumes();
    virtual void rampVolumes();
    virtual void Update();
    virtual void CleanUp();
    virtual void PlayEntry(PlaylistEntry* entry, std::function<void(PlaylistEntry*)> callback);
    virtual void PlayEntry(PlaylistEntry* entry) { PlayEntry(entry, nullptr); }
    virtual void StopEntry(PlaylistEntry* entry);
    // The new voice, or null when the entry has no sample.
    virtual std::shared_ptr<ActiveSound> makeSound(PlaylistEntry* entry, bool play,
                                                   std::function<void(ActiveSound*)> callback);
    virtual float TimeToWait() { return 0; }
    virtual float WaitPercent() { return 1; }
    virtual float GetSampleTimeRemaining(PlaylistEntry* entry);
    virtual float GetSampleTimeRemaining() { return GetSampleTimeRemaining(nullptr); }
    virtual float GetAmplitude();
    virtual Chapter* GetChapter() const { return chapter; }
    // First entry of the playlist with that Uuid, or null.
    virtual PlaylistEntry* GetPlaylistEntryByUuid(const std::string& uuid) const;
};
