#pragma once
// One entry of an element's playlist: which sample it plays and the range of
// the random gain of each voice.

#include <optional>
#include <string>
#include <vector>

class Chapter;
class Element;
class SoundSample;

class PlaylistEntry {
public:
    virtual ~PlaylistEntry() = default;

    // ---- Document fields ----
    float MaxGain = 0;
    float MinGain = 0;
    std::string SampleFile;  // the Uuid of the sample played
    std::string Uuid;
    std::optional<int> RandomSeed;  // seed of this entry's random draws

    // ---- Run-time state (never written) ----
    // The sample SampleFile names, bound by the element's Init; null when the
    // soundset has no such sample. Not owned.
    SoundSample* Sample = nullptr;
    Chapter* chapter = nullptr;  // back references, not owned
    Element* element = nullptr;
    bool addWaitToRTI = false;
    std::vector<float> amplitudes;
};
