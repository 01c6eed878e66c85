#pragma once
// One voice of an element: a playlist entry's clip playing on an audio output
// at a place around the listener, with its random gain, its fades (an
// equal-power curve over the clip's own samples), its reverb send and the
// fixed-step time at which the element ends it. Main thread only.
//
// The output follows the fades and the volume between engine ticks: the
// voice hands it its fade (keyed by play position) and its volume as a ramp
// over the coming tick, so the level never moves in steps of a tick.
//
// The element owns its voices; the voice refers back to its sample and entry
// without owning them.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio.h"

class Element;
class EventBase;
class PlaylistEntry;
class ReverbPreset;
class SoundSample;

// The voice's place in the scene: a position with a facing direction about
// the up axis (x right, y up, z ahead of the listener).
struct SoundObject {
    std::string name;
    platform::AudioVec3 position;
    platform::AudioVec3 forward{0, 0, 1};

    // Faces `target` (ignoring height).
    void LookAt(platform::AudioVec3 target);
    // Turns by `degrees` about the up axis; positive turns ahead towards the right.
    void TurnBy(float degrees);
    // Moves `metres` along the facing direction.
    void MoveAhead(float metres);
};

// The reverb send of a voice: the shared slot of its preset and its level.
struct ReverbFilter {
    platform::ReverbSlotId slot = 0;
    float reverbLevelMb = 0;
    float decayTime = 0;  // seconds the voice's end is lengthened by
};

class ActiveSound {
public:
    static constexpr float kLoopingLifetimeSecs = 315360000;  // ten years
    static constexpr float kMissingClipLifetimeSecs = 3;
    static constexpr double kTickSecs = 0.1;  // how often the engine updates a voice
    // The shortest fade of a voice cut before its end (to make room, or
    // ended while it still sounds): never from full level in one step.
    static constexpr float kCutFadeSecs = 0.05f;

    ActiveSound();
    ~ActiveSound();
    ActiveSound(const ActiveSound&) = delete;
    ActiveSound& operator=(const ActiveSound&) = delete;

    // ---- Fields, in declaration order ----
    std::unique_ptr<SoundObject> gameObject;  // null once halted
    std::unique_ptr<platform::AudioVoice> audioSource;
    SoundSample* soundSample = nullptr;
    float expectedEnd = 0;  // fixed-step time at which the element ends the voice
    std::unique_ptr<ReverbFilter> reverb;
    float initialVolume = 1;  // the voice's random gain
    float speed = 0;          // metres per second
    PlaylistEntry* playlistItem = nullptr;
    bool halted = false;
    int sampleCount = 1024;
    std::vector<float> samples;  // amplitude measurement buffer
    bool playWhenPossible = false;
    int fadeInSamples = 0, fadeOutSamples = 0, fadeInDelay = 0, totalSamples = 0;
    float currentVolume = 0;
    float lastVolume = -1;
    float lastUpdate = 0;        // frame time of the last move
    Element* element = nullptr;  // the owner, for the real-time report marks

    // ---- Operations, in slot order ----
    // currentVolume = (initialVolume x vol x the eased main volume) squared.
    void setVolume(float vol);
    // Starts the output once its clip is ready (at the next Update).
    void Play() { playWhenPossible = true; }
    // Each engine tick: the output level (a ramp over the tick to the new
    // volume), a pending start, motion.
    void Update();
    void SetNormalExpectedEnd();
    // Stops the output, returns the clip to the sample, ends the voice. Once.
    void Halt();
    // RMS of the first channel's 1024 latest output values; 0 without output or clip.
    float GetAmplitude();
    float GetEffectiveAmplitude();
    // Cross-fade overlaps, both as negative seconds.
    void SetFadeInOutTime(float inSec, float outSec);
    // Fades out over fadeSec after waitSec. Never raises the level: during a
    // fade already under way, the new one goes on from the gain reached, and
    // the fade that ends sooner holds.
    void FadeOut(float waitSec, float fadeSec);

    // Our own helpers.
    // A number no other voice of this process has had, so a voice can be told
    // apart from one created later at the same address once it is freed.
    std::uint64_t Serial() const { return serial; }
    const std::string& Name() const;
    // The equal-power fade gain at play position `p` (audio samples).
    float FadeGain(std::int64_t p) const;
    // The fade as the output follows it.
    platform::VoiceFade Fade() const;
    // Ends the voice as Halt() does, except that its output fades to silence
    // over fadeSecs first (the device keeps it that long); a voice past its
    // clip's end goes at once.
    void Cut(float fadeSecs);
    // Sends the output to `preset`'s slot at the level of the voice's distance
    // from the origin; lengthens nothing (SetNormalExpectedEnd adds the decay).
    void addReverb(const ReverbPreset& preset);
    // Whether the sample this voice refers to still exists.
    bool SampleAlive() const;
    void BindSample(SoundSample* sample);

private:
    std::uint64_t serial;
    void pushFade();  // hands the fade to the output
    // What Halt() and Cut() share, once the output is dealt with.
    void endVoice(bool hadOutput);

    std::weak_ptr<EventBase> sampleRef;
    bool sampleTracked = false;
    std::string haltedName;
};
