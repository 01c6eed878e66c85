#pragma once
// One sound sample of a soundset: its document fields, where its audio lives
// and the run-time state of loading and playing it. Main thread only.
//
// Loading, clips and measurements are filled in by the sample loader; until
// then preload() starts nothing and the clip operations do nothing.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/category.h"
#include "engine/event_base.h"
#include "engine/tag.h"
#include "platform/xml.h"

class ActiveSound;
class Chapter;
class PlaylistEntry;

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
    std::string wwwVersionString;            // the VersionString of that load
    int currentClip = 0;                     // the clip slot in use, 0 or 1
    std::vector<ActiveSound*> activeSounds;  // voices holding one of its clips
    float maxAmplitude = 0;
    bool addWaitToRTI = false;
    std::vector<float> amplitudes;

    // ---- Operations ----
    // Binds the sample to `chapter`; with FilePathOverride, Extension becomes
    // its lower-cased suffix; `stream` = Duration > 10000. With `preload`,
    // starts a load when there is no current data.
    virtual void Init(Chapter* chapter, bool preload);
    virtual void Init(Chapter* c) { Init(c, false); }
    virtual Chapter* GetChapter() const { return chapter; }
    virtual bool IsPlaying() const;
    virtual bool IsPreloaded() const { return loadedData != nullptr; }
    virtual std::int64_t GetMemoryUsage() const {
        return loadedData ? static_cast<std::int64_t>(loadedData->size()) : 0;
    }
    virtual const std::vector<ActiveSound*>& GetActiveSounds() const { return activeSounds; }
    // True when it started a load; the loader is not built yet, so it never does.
    virtual bool preload(std::function<void()> callback, bool initial);
    virtual bool preload() { return preload(nullptr, true); }
    virtual void unload();

    // The audio file: FilePathOverride when set, else the soundset's folder
    // + "/a/" + Uuid + "." + Extension.
    std::string FilePath() const;
    // The built-in resource folder of a shipped soundset's audio: "Chapters/" + slug + "/a/".
    std::string AudioDirectory() const;
};
