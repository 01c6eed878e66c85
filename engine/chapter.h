#pragma once
// A soundset: the object graph read from its document (elements with their
// playlists, moods, samples, reverb presets) and the wiring that lets the
// playback engine work on it. Main thread only.
//
// A Chapter owns its lists (shared ownership); elements, entries, samples and
// moods hold non-owning back references to it, which it clears when it is
// destroyed. The operations are listed in their slot order; the mood, dynamic
// and real-time ones are filled in with the conductor, the soundset-creator
// mode and the real-time reports (see chapter_moods.cpp, chapter_dynamic.cpp,
// chapter_rti.cpp).

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/category.h"
#include "engine/event_base.h"
#include "engine/mood.h"
#include "engine/music_element.h"
#include "engine/oneshot_element.h"
#include "engine/reverb_preset.h"
#include "engine/sfx_element.h"
#include "engine/sound_sample.h"
#include "engine/tag.h"
#include "platform/hashtable.h"
#include "platform/json.h"
#include "platform/xml.h"

class ChapterEntry;

class Chapter : public EventBase {
public:
    Chapter() = default;
    ~Chapter() override;

    // ---- Document fields ----
    std::string FormatVersion;
    std::shared_ptr<::Category> Category;
    std::string Credits;
    platform::DateTime Created;
    std::string CreatorUrl;
    std::vector<std::shared_ptr<MusicElement>> MusicElements;
    std::vector<std::shared_ptr<SFXElement>> SfxElements;
    std::vector<std::shared_ptr<OneshotElement>> OneshotElements;
    std::string IconImageFile;
    float InitialGain = 0;                         // soundset gain, multiplied into every voice
    std::string Licensor;                          // replaced by the catalogue entry's at Init
    std::vector<std::shared_ptr<Mood>> Moods;      // in display order
    std::shared_ptr<::ReverbPreset> ReverbPreset;  // default reverb of positioned 3D samples
    std::vector<std::shared_ptr<::ReverbPreset>> ReverbPresets;  // presets elements name
    std::vector<std::shared_ptr<SoundSample>> Samples;
    std::string Slug;
    std::string Status;  // replaced by the catalogue entry's at Init
    std::vector<std::shared_ptr<Tag>> Tags;
    std::string Title;
    platform::DateTime Updated;
    platform::DateTime DownloadUpdated;  // compared with the catalogue entry's date
    std::string Uuid;
    std::string Version;

    // ---- Run-time state (never written) ----
    bool isBundled = false;                  // the soundset ships with the program
    ChapterEntry* chapterOptions = nullptr;  // its catalogue entry, not owned
    std::vector<std::string> MoodNames;
    bool UpdateAvailable = false;
    std::optional<std::map<std::string, float>> last_amps, last_durations;
    std::map<std::string, float> lastRTI;
    bool isPreloading = false;
    std::map<std::string, SoundSample*> samplesToPreload;  // by Uuid

    // ---- Operations ----
    // Music, then sound-effect, then one-shot elements, each in list order.
    virtual std::vector<std::shared_ptr<Element>> Elements() const;
    virtual std::vector<std::shared_ptr<Element>> NonOneshotElements() const;
    // Wires the graph: takes Licensor, Status and the shipped flag from `co`
    // (null for the dynamic soundset), initialises elements, moods and
    // samples, subscribes to their events and checks for an update. Running
    // it again adds no second subscription.
    virtual void Init(ChapterEntry* co);
    virtual bool IsPreloading() const { return isPreloading; }
    // UpdateAvailable: not for a shipped soundset; with a catalogue entry,
    // when GET_FROM_WEB is set or the two DownloadUpdated dates differ by
    // more than 120 s (rounded to whole seconds, halves to even).
    virtual void SetUpdateAvailable();
    // Each engine tick: the entry's work, the elements', the moods'.
    virtual void Update();
    // Look-ups are exact and return the first match, or null.
    virtual Element* getElement(const std::string& slug) const;
    virtual Mood* getMood(const std::string& title) const;
    virtual SoundSample* getSample(const std::string& file) const;
    // Commands over all elements, music first, then sound effects, then one-shots.
    virtual void Stop();
    virtual void Halt();
    virtual void Skip(float numSecs);
    virtual void OnMainVolumeChange();
    virtual void OnOneshotVolumeChange();  // one-shots only
    // The one-shots that are not global.
    virtual std::vector<std::shared_ptr<OneshotElement>> ChapterOneshots() const;
    virtual bool isPlaying() const;
    virtual bool isNonOneshotPlaying() const;
    // Custom moods and ordering (chapter_moods.cpp). Every change is saved at
    // once through this hook, which the custom settings store sets (unset:
    // logged and not saved).
    static std::function<void(Chapter& chapter)> saveCustomSettings;
    virtual void AddCustomMood(std::shared_ptr<Mood> mood);
    virtual void RestoreCustomMoods(const std::vector<std::shared_ptr<Mood>>& moods);
    virtual void ReorderMoods(int index, bool up);
    virtual std::vector<std::string> GetMoodOrdering() const;
    virtual void SetMoodOrdering(const std::vector<std::string>& ordering);
    virtual void DeleteMoodAtIndex(int index);
    virtual void UpdateCustomMood(Mood* mood);
    virtual std::vector<std::shared_ptr<Mood>> NativeMoods() const;
    virtual std::vector<std::shared_ptr<Mood>> CustomMoods() const;
    virtual Mood* GetMoodByName(const std::string& name) const;
    virtual ::ReverbPreset* GetReverbPresetByName(const std::string& name) const;
    // The soundset-creator mode's objects from controller JSON (chapter_dynamic.cpp).
    virtual std::shared_ptr<SoundSample> CreateOrUpdateSample(const std::string& sample_uuid,
                                                              const platform::JsonNode& params);
    virtual std::shared_ptr<OneshotElement> PlayManualSample(const platform::JsonNode& params);
    virtual std::shared_ptr<Element> CreateOrUpdateElement(const platform::JsonNode& params);
    virtual SoundSample* GetSoundSampleByUuid(const std::string& uuid) const;
    // First element (only one-shots when `oneshotOnly`) with an entry whose
    // resolved sample has that Uuid; unresolved entries are skipped.
    virtual Element* GetElementBySoundSampleUuid(const std::string& uuid, bool oneshotOnly) const;
    virtual Element* GetElementBySoundSampleUuid(const std::string& uuid) const {
        return GetElementBySoundSampleUuid(uuid, false);
    }
    virtual PlaylistEntry* GetPlaylistEntryByUuid(const std::string& uuid) const;
    // Building: append, initialise for this soundset and subscribe as Init does.
    virtual void AddSample(std::shared_ptr<SoundSample> s);
    virtual void AddSfxElement(std::shared_ptr<SFXElement> e);
    virtual void AddOneshotElement(std::shared_ptr<OneshotElement> e);
    virtual void AddMusicElement(std::shared_ptr<MusicElement> e);
    // Dispatches by kind (sound effect, one-shot, music); ignores anything else.
    virtual void AddElement(std::shared_ptr<Element> e);
    // Removing takes the element out of its list, halts it, ends the
    // soundset's subscriptions to it and clears its back references.
    virtual void RemoveSfxElement(const Element* e);
    virtual void RemoveOneshotElement(const Element* e);
    virtual void RemoveMusicElement(const Element* e);
    virtual void RemoveElement(const Element* e);
    virtual void AddMood(std::shared_ptr<Mood> m);
    // Event relays; the sender is the sample or element.
    virtual void OnSamplePreloaded(EventBase* sender, const EventParams* params);
    virtual void OnSampleStarted(EventBase* sender, const EventParams* params);
    // A streaming sample offers its decoded audio: relayed as "sample_decoded".
    virtual void OnSampleDecoded(EventBase* sender, const EventParams* params);
    virtual void OnSampleStopped(EventBase* sender, const EventParams* params);
    virtual void OnElementStarted(EventBase* sender, const EventParams* params);
    virtual void OnElementStopped(EventBase* sender, const EventParams* params);
    virtual void OnElementVolumeChanged(EventBase* sender, const EventParams* params);
    // Real-time information (chapter_rti.cpp). A report is a table from key
    // (sample or entry uuid, element slug) to a table of the fields "amp",
    // "wait", "vol" and "wait_reset" that changed since the last report.
    using RTITable = std::vector<std::pair<std::string, platform::Hashtable>>;
    // The values of `info` rounded to two decimals (halves to even) that
    // differ from the last reported ones (first time: that are not 0).
    virtual std::map<std::string, float> GetUpdatedRTI(const std::map<std::string, float>& info,
                                                       const std::string& key_prefix);
    virtual platform::Hashtable GetRTI();
    // Appends the current amplitudes of sounding samples, entries and elements.
    virtual void UpdateAmplitudes();
    // Stores each value of `in_dict` under the field `key` of its row in `out_dict`.
    static void CombineRTI(const std::map<std::string, float>& in_dict, RTITable& out_dict,
                           const std::string& key);
    // The mean of `amps`, 0 for none.
    static float GetAverageAmplitude(const std::vector<float>& amps);
    // Asks every sample to preload; those whose load started are awaited.
    virtual void PreloadSamples();
    virtual int GetPreloadedSampleCount() const;
    virtual std::int64_t GetSampleMemoryUsage() const;  // bytes of loaded sample data

private:
    // Emits `event` with `sender` under `key`.
    void relay(const std::string& event, const char* key, EventBase* sender);
    void subscribeElement(Element& e);
    void subscribeSample(SoundSample& s);
    template <class List, class E> void addElementTo(List& list, const std::shared_ptr<E>& e);
    template <class List> void removeFrom(List& list, const Element* e);
    void detachElement(Element& e);
};
