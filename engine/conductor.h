#pragma once
// The program-wide director: starts and stops moods (stopping the other
// soundsets when a mood starts), stops, halts or skips everything at once,
// drives the per-tick update of every loaded soundset and eases the audible
// main volume towards the one the user set. Main thread only.

#include <functional>
#include <memory>
#include <vector>

class Chapter;
class Mood;
class OneshotElement;

class Conductor {
public:
    static constexpr float EASINGMULTIPLIER = 8;

    // The soundsets whose documents are loaded, in catalogue order (set by
    // the catalogue; unset: none), and the dynamic soundset of the
    // soundset-creator mode (unset or null: none).
    static std::function<std::vector<Chapter*>()> loadedChapters;
    static std::function<Chapter*()> dynamicChapter;
    static std::vector<Chapter*> LoadedChapters();
    static Chapter* DynamicChapter();

    // The process's conductor, made at start-up (null before).
    static Conductor* Instance();
    static void Create();
    static void Destroy();

    std::shared_ptr<Mood> currentMood;
    double currentMoodStartTime = 0;  // frame time, seconds

    // Reports the current mood stopped, stops the other soundsets, then
    // starts `mood` (none: only the first step) and reports it.
    virtual void PlayMood(std::shared_ptr<Mood> mood);
    // A snapshot of what plays now, as a mood of `chapter`, played.
    virtual void StartAdHocMood(Chapter* chapter);
    virtual void StopMood();
    // Reports the current mood stopped; with `mood`, stops every loaded
    // soundset other than the mood's own.
    virtual void StopOtherChapters(const Mood* mood);
    virtual void HaltSounds();
    // Each engine tick: soundsets, the stored main volume, the volume ease.
    virtual void Update();
    virtual void Stop();
    virtual void skipAudio(float numSecs);
    virtual void OnMainVolumeChange();
    virtual void OnOneshotVolumeChange();
    // The next audible main volume: a smoothstep towards the main volume over
    // the last frame, landing exactly on it once both round to one hundredth.
    virtual float MainVolumeChanging();
    virtual std::vector<std::shared_ptr<OneshotElement>> GlobalOneshots() const;
    virtual ~Conductor() = default;

private:
    void sendMoodEvent(const char* name, const Mood& mood, bool withPlayTime) const;
};
