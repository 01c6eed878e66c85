// Real-time information of the dynamic soundset: amplitudes sampled at a
// fixed period and, at report time, a table of only the values that changed
// since the previous report (amplitudes, waits, element volumes, and the
// waits that began anew).

#include <algorithm>
#include <cmath>

#include "engine/active_sound.h"
#include "engine/chapter.h"

namespace {
// Title that marks the one-shots playing a single sample. The element loops below skip elements
// with this exact title, so their sound is reported only under the sample's Uuid.
const char kDynamicElementTitle[] = "(dynamic element)";

// A prefix test: rfind with position 0 can match only at the start, so "element7" passes and "my
// element" does not.
bool reportsItself(const Element& e) {
    return e.Slug.rfind("element", 0) == 0;
}

bool isSounding(const ActiveSound* v) {
    return v && !v->halted && v->audioSource && v->audioSource->IsPlaying();
}

bool isDynamicElementVoice(const ActiveSound* v) {
    return v->playlistItem && v->playlistItem->element &&
           v->playlistItem->element->Title == kDynamicElementTitle;
}

// The voice a sample is measured by: the first sounding voice of a
// single-sample one-shot, else its last sounding voice.
const ActiveSound* measuredVoice(const SoundSample& s) {
    // With voices A (ordinary), B (dynamic) and C (ordinary) all sounding, B is returned at once;
    // without B the result is C. Null means nothing sounds.
    const ActiveSound* last = nullptr;
    for (const ActiveSound* v : s.activeSounds) {
        if (!isSounding(v)) continue;
        if (isDynamicElementVoice(v)) return v;
        last = v;
    }
    return last;
}

// A voice without an entry, or an entry without an element, gives 0, which GetRTI treats as no
// wait to report.
float entryTimeRemaining(PlaylistEntry* entry) {
    return entry && entry->element ? entry->element->GetSampleTimeRemaining(entry) : 0;
}

// The average of `amps`, which is emptied.
float takeAverage(std::vector<float>& amps) {
    // Emptying the list makes each average cover only the amplitudes gathered since the previous
    // report.
    float a = Chapter::GetAverageAmplitude(amps);
    amps.clear();
    return a;
}

// The flag is consumed here, so a wait that began anew appears among the resets in one report
// only.
void reportWait(std::map<std::string, float>& waits, std::map<std::string, float>& resets,
                const std::string& key, float wait, bool& addWaitToRTI) {
    waits[key] = wait;
    if (!addWaitToRTI) return;
    resets[key] = wait;
    addWaitToRTI = false;
}

// Keys that were not 0 last time and are missing now fall to 0, once.
void reportFallToZero(std::map<std::string, float>& now,
                      const std::optional<std::map<std::string, float>>& last) {
    // If the last report held 0.4 for a key now missing, it becomes 0; that 0 is stored as the
    // last value, so the next report leaves the key out.
    if (!last) return;
    for (auto& [key, value] : *last)
        if (value != 0 && !now.count(key)) now[key] = 0;
}
}  // namespace

float Chapter::GetAverageAmplitude(const std::vector<float>& amps) {
    if (amps.empty()) return 0;
    double sum = 0;
    for (float a : amps)
        sum += a;
    return static_cast<float>(sum / static_cast<double>(amps.size()));
}

void Chapter::CombineRTI(const std::map<std::string, float>& in_dict, RTITable& out_dict,
                         const std::string& key) {
    for (const auto& entry : in_dict) {
        const std::string& k = entry.first;
        float v = entry.second;
        auto it = std::find_if(out_dict.begin(), out_dict.end(),
                               [&k](const auto& row) { return row.first == k; });
        // insert may reallocate the rows, so the iterator it returns is the one used afterwards.
        if (it == out_dict.end()) it = out_dict.insert(out_dict.end(), {k, platform::Hashtable{}});
        it->second.Set(key, v);
    }
}

std::map<std::string, float> Chapter::GetUpdatedRTI(const std::map<std::string, float>& info,
                                                    const std::string& key_prefix) {
    std::map<std::string, float> changed;
    for (auto& [key, value] : info) {
        // Two decimals; nearbyint rounds halves to even in the default rounding mode.
        float v = static_cast<float>(std::nearbyint(static_cast<double>(value) * 100.0) / 100.0);
        // All kinds of value share lastRTI; the prefix keeps the "amp" and "wait" of one key
        // apart.
        std::string memoryKey = key_prefix + "_" + key;
        auto it = lastRTI.find(memoryKey);
        if (it != lastRTI.end()) {
            // Comparing rounded values hides small movement: 0.126 is reported as 0.13, and a
            // following 0.128 also rounds to 0.13 and is skipped.
            if (it->second == v) continue;
            it->second = v;
            changed[key] = v;
            continue;
        }
        lastRTI[memoryKey] = v;
        if (v != 0) changed[key] = v;
    }
    return changed;
}

void Chapter::UpdateAmplitudes() {
    for (auto& s : Samples) {
        const ActiveSound* v = measuredVoice(*s);
        if (!v) continue;
        s->amplitudes.push_back(s->GetEffectiveAmplitude(v->audioSource->Clip().get()));
    }
    for (auto& e : Elements()) {
        if (e->Title == kDynamicElementTitle) continue;
        // An entry without a sample adds 0, so silent ticks lower its average.
        for (auto& entry : e->Playlist)
            if (!entry->Uuid.empty())
                entry->amplitudes.push_back(
                    entry->Sample ? entry->Sample->GetEffectiveAmplitude(entry.get()) : 0);
        if (reportsItself(*e)) e->amplitudes.push_back(e->GetAmplitude());
    }
}

platform::Hashtable Chapter::GetRTI() {
    std::map<std::string, float> amps, vols, waits, resets;
    for (auto& s : Samples) {
        const ActiveSound* v = measuredVoice(*s);
        if (!v) continue;
        amps[s->Uuid] = takeAverage(s->amplitudes);
        float t = entryTimeRemaining(v->playlistItem);
        // With no time remaining the flag stays set, and the reset goes out with the first
        // positive wait.
        if (t > 0) reportWait(waits, resets, s->Uuid, t, s->addWaitToRTI);
    }
    for (auto& e : Elements()) {
        if (e->Title == kDynamicElementTitle) continue;
        for (auto& entry : e->Playlist) {
            if (entry->Uuid.empty()) continue;
            float a = takeAverage(entry->amplitudes);
            // A sample and an entry may share a Uuid; a silent entry must not overwrite the
            // amplitude already measured under that key.
            if (a > 0 || !amps.count(entry->Uuid)) amps[entry->Uuid] = a;
            float t = entryTimeRemaining(entry.get());
            if (t > 0) reportWait(waits, resets, entry->Uuid, t, entry->addWaitToRTI);
        }
        if (!reportsItself(*e)) continue;
        amps[e->Slug] = takeAverage(e->amplitudes);
        vols[e->Slug] = e->GetManualVolume();
        // Unlike samples and entries, an element reports its wait even when it is 0.
        reportWait(waits, resets, e->Slug, e->TimeToWait(), e->addWaitToRTI);
    }
    // This must precede the two assignments below: it compares with the previous report, and the
    // zeros it adds have to be remembered too.
    reportFallToZero(amps, last_amps);
    reportFallToZero(waits, last_durations);
    last_amps = amps;
    last_durations = waits;

    RTITable rows;
    CombineRTI(GetUpdatedRTI(amps, "amp"), rows, "amp");
    CombineRTI(GetUpdatedRTI(waits, "wait"), rows, "wait");
    CombineRTI(GetUpdatedRTI(vols, "vol"), rows, "vol");
    // Resets bypass GetUpdatedRTI, so a wait restarting at the same length is still reported,
    // unrounded.
    CombineRTI(resets, rows, "wait_reset");
    platform::Hashtable report;
    for (auto& [key, fields] : rows)
        report.Set(key, fields);
    return report;
}
