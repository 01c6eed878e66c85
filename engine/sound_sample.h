#pragma once
// One sound sample of a soundset: its document fields, where its audio lives
// and the run-time state of loading and playing it. Main thread only.
//
// Loading goes through the web request queue (sound_sample_loading.cpp);
// clips and measurements are in sound_sample_clips.cpp.

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/category.h"
#include "engine/event_base.h"
#include "engine/tag.h"
#include "platform/audio.h"
#include "platform/xml.h"

class ActiveSound;
class Chapter;
class PlaylistEntry;
namespace platform {
class WebRequest;
}

class SoundSample : public EventBase {
public:
    // ---- Document fields ----
    std::string Attribution;
    std::shared_ptr<::Category> Category;
    platform::DateTime Created;
    int Duration = 0;       // milliseconds, 0 = unknown
    std::string Extension;  // file-name suffix and audio format
    std::string IconFile;
    bool Is3d = false;  // voices are spatialised
    std::string Notes;
    std::vector<std::shared_ptr<Tag>> Tags;
    std::string Title;
    platform::DateTime Updated;
    std::string Uuid;  // identity and file name
    // Set for samples of the dynamic soundset; normally absent from documents.
    std::string FilePathOverride;
    std::string ReverbPresetOverride;
    std::string URL;
    std::string VersionString;

    // ---- Run-time state (never written) ----
    Chapter* chapter = nullptr;  // the owning soundset
    bool stream = false;         // longer than 10 s: decoded while it plays
    // The bytes of the last successful load, or null.
    std::shared_ptr<const std::vector<std::uint8_t>> loadedData;
    std::string wwwVersionString;  // the VersionString of that load
    int currentClip = 0;           // the clip slot in use, 0 or 1
    // Two slots, so that a streaming sample can sound twice at once.
    std::array<std::shared_ptr<platform::AudioClip>, 2> clips;
    std::vector<ActiveSound*> activeSounds;  // voices holding one of its clips
    float maxAmplitude = 0;
    bool addWaitToRTI = false;
    std::vector<float> amplitudes;
    // The sample's decoded audio as a whole clip, kept once no voice holds a
    // clip (for a streaming sample: once its voices decoded all of it) so that
    // it plays again without decoding; held within the memory budget (the
    // memory manager keeps or drops it), else null.
    std::shared_ptr<platform::AudioClip> decodedClip;
    // The real length of the last clip made, seconds; 0 until one is made.
    double clipLengthSecs = 0;
    // Set when this VersionString could not be loaded or decoded, with the
    // reason; a new version (or a successful clip) clears it.
    std::optional<std::string> failedVersion;
    std::string failureReason;

    // ---- Operations ----
    // Binds the sample to `chapter`; with FilePathOverride, Extension becomes
    // its lower-cased suffix; `stream` = Duration > 10000. With `preload`,
    // starts a load when there is no current data.
    virtual void Init(Chapter* chapter, bool preload);
    virtual void Init(Chapter* c) { Init(c, false); }
    virtual Chapter* GetChapter() const { return chapter; }
    virtual bool IsPlaying() const;
    virtual bool IsPreloaded() const { return loadedData != nullptr; }
    // The loaded bytes and the decoded audio kept for reuse.
    virtual std::int64_t GetMemoryUsage() const {
        return (loadedData ? static_cast<std::int64_t>(loadedData->size()) : 0) +
               GetDecodedMemoryUsage();
    }
    // Bytes of decodedClip, 0 without one.
    std::int64_t GetDecodedMemoryUsage() const {
        return decodedClip ? decodedClip->HeldBytes() : 0;
    }
    // The decoded audio a voice just offered (emitted with "decoded"), which
    // the memory manager may keep. Main thread.
    const std::shared_ptr<platform::AudioClip>& OfferedDecodedClip() const { return offered; }
    void KeepOfferedDecodedClip() { decodedClip = offered; }
    // Drops decodedClip (voices playing it keep it until they end); returns its bytes.
    std::int64_t ForgetDecodedClip();
    virtual const std::vector<ActiveSound*>& GetActiveSounds() const { return activeSounds; }
    // Whether the current version could not be loaded or decoded: playing it
    // again would fail the same way until the sample changes.
    bool HasFailed() const { return failedVersion && *failedVersion == VersionString; }
    // Seconds of audio for scheduling: the clip's real length once a clip
    // was made, else Duration, else 0 (unknown).
    double LengthSecs() const {
        return clipLengthSecs > 0 ? clipLengthSecs : std::max(Duration, 0) / 1000.0;
    }
    // Sum of the amplitudes of its sounding voices (those playing `clip` when
    // given), capped at 1.
    virtual float GetAmplitude(const platform::AudioClip* clip);
    virtual float GetAmplitude() { return GetAmplitude(nullptr); }
    // Seconds until its last sounding voice ends (the entry's when given), >= 0.
    virtual float GetTimeRemaining(PlaylistEntry* entry, const platform::AudioClip* clip);
    virtual float GetTimeRemaining(PlaylistEntry* entry) {
        return GetTimeRemaining(entry, nullptr);
    }
    virtual float GetTimeRemaining(const platform::AudioClip* clip) {
        return GetTimeRemaining(nullptr, clip);
    }
    virtual float GetTimeRemaining() { return GetTimeRemaining(nullptr, nullptr); }
    // Normalised effective amplitude, (sum / running maximum) ^ 0.2, 0 before any sound.
    virtual float GetEffectiveAmplitude(PlaylistEntry* entry, const platform::AudioClip* clip);
    virtual float GetEffectiveAmplitude(PlaylistEntry* entry) {
        return GetEffectiveAmplitude(entry, nullptr);
    }
    virtual float GetEffectiveAmplitude(const platform::AudioClip* clip) {
        return GetEffectiveAmplitude(nullptr, clip);
    }
    virtual float GetEffectiveAmplitude() { return GetEffectiveAmplitude(nullptr, nullptr); }
    // Puts a clip made from the loaded data into the current slot, then calls
    // `callback`, also when no clip could be made (the slot stays empty and
    // the sample is marked failed). Where the output plays in real time the
    // clip is decoded in the background and `callback` runs in a later frame.
    virtual void postMakeClip(std::function<void()> callback);
    // Starts loading the file (web request queue) unless nothing needs loading.
    // `initial`: preloading ahead of need (false: a clip is needed now).
    // Returns true when it started a load. The callback runs when the load
    // ends, successful or not, or at once when the data is current.
    virtual bool preload(std::function<void()> callback, bool initial);
    virtual bool preload() { return preload(nullptr, true); }
    // Releases the loaded data and both clips (the memory budget only).
    virtual void unload();
    // Fills the current slot: from the built-in resource for a shipped
    // soundset, else from the loaded data (loading it first when needed).
    // `callback` runs once the attempt is over, whether a clip was made or not.
    virtual void makeClip(std::function<void()> callback);
    // Hands `voice` a clip (making one first when the slot is empty) and
    // counts it among the active voices. A streaming sample that is sounding
    // switches to the other slot first. When no clip can be made the
    // callback gets null and the voice is not counted.
    virtual void getClip(ActiveSound* voice,
                         std::function<void(std::shared_ptr<platform::AudioClip>)> callback);
    // Forgets `voice`; with no voice left both slots are emptied.
    virtual void releaseClip(ActiveSound* voice);

    // The audio file: FilePathOverride when set, else the soundset's folder
    // + "/a/" + Uuid + "." + Extension.
    std::string FilePath() const;
    // The built-in resource folder of a shipped soundset's audio: "Chapters/" + slug + "/a/".
    std::string AudioDirectory() const;
    // The soundset-creator cache file: editorMediaDir + MD5(FilePath() + device
    // id) + "." + Extension; its version side file adds ".hash".
    std::string CachedFilePath() const;

private:
    void markFailed(const std::string& reason);
    // Offers each slot's decoded audio not kept yet, with "decoded".
    void offerDecodedClips();
    // Whether `clip` was made for the device playing now (at its rate).
    static bool fitsOutput(const platform::AudioClip& clip);
    std::shared_ptr<platform::AudioClip> offered;
    // Puts a clip of the bytes `read` returns into `slot` (decoding them in
    // the background where the output plays in real time), then calls
    // `callback`; also when no clip could be made.
    void decodeInto(int slot, platform::AudioDevice::ClipBytesReader read,
                    std::function<void()> callback);
    // What the clips of this sample are made with.
    platform::ClipOptions clipOptions(platform::AudioFormat format) const;
    // decodeInto with the loaded data, or the callback alone without any.
    void decodeLoaded(int slot, std::function<void()> callback);
    // What waits for each slot's clip while it is being decoded.
    std::array<std::vector<std::function<void()>>, 2> clipWaiters;
    void loadFinished(platform::WebRequest& www, const std::string& address, bool fromWeb,
                      const std::string& previousVersion, double startedMs,
                      const std::function<void()>& callback);
};
