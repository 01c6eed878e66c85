// What a soundset document may not set: file locations (only the
// soundset-creator mode's samples have them), sample names that are not
// plain file names, and numbers the engine cannot play (not finite, or far
// outside anything meaningful). Each is refused or clamped with a warning.

#include <cmath>

#include "engine/chapter_xml.h"
#include "platform/log.h"

namespace engine {
namespace {

// Waits and delays beyond a day mean nothing to a session.
constexpr float kMaxWaitSecs = 86400;
// Gains above this would only clip; 4 leaves 12 dB of headroom.
constexpr float kMaxGain = 4;
constexpr float kMaxDistanceM = 10000;
constexpr float kMaxAngleDeg = 3600;
constexpr float kMaxSpeed = 1000;  // metres per second

std::string inQuotes(const std::string& s) {
    return "\"" + s + "\"";
}

class Checker {
public:
    std::vector<std::string> warnings;

    const char* source = "soundset document: ";

    void warn(std::string text) {
        platform::Log(source + text);
        warnings.push_back(std::move(text));
    }

    // Keeps `v` finite and within [lo, hi]: a value that is not a number
    // becomes `fallback`, an infinite or too large one the nearest bound.
    // `where()` names the object, and is only called for a warning (documents
    // are read often and are almost always fine).
    template <class Where>
    void clamp(const Where& where, const char* field, float& v, float lo, float hi,
               float fallback) {
        if (v >= lo && v <= hi) return;  // the usual case, and never true for NaN
        float fixed = std::isnan(v) ? fallback : std::fmin(std::fmax(v, lo), hi);
        if (fixed == v) return;
        warn(where() + ": " + field + " " + platform::FormatXsFloat(v) + " out of range, using " +
             platform::FormatXsFloat(fixed));
        v = fixed;
    }

    void element(Element& e) {
        auto where = [&e] { return "element " + inQuotes(e.Slug); };
        clamp(where, "InitialGain", e.InitialGain, 0, kMaxGain, 1);
        clamp(where, "MinAngle", e.MinAngle, -kMaxAngleDeg, kMaxAngleDeg, 0);
        clamp(where, "MaxAngle", e.MaxAngle, -kMaxAngleDeg, kMaxAngleDeg, 0);
        clamp(where, "MinDistance", e.MinDistance, 0, kMaxDistanceM, 0);
        clamp(where, "MaxDistance", e.MaxDistance, 0, kMaxDistanceM, 0);
        clamp(where, "Speed", e.Speed, -kMaxSpeed, kMaxSpeed, 0);
        if (auto* at = dynamic_cast<AutoTriggerElement*>(&e)) {
            clamp(where, "StartDelay", at->StartDelay, 0, kMaxWaitSecs, 0);
            clamp(where, "MinStartDelay", at->MinStartDelay, 0, kMaxWaitSecs, 0);
            clamp(where, "MaxStartDelay", at->MaxStartDelay, 0, kMaxWaitSecs, 0);
            clamp(where, "MinTriggerWait", at->MinTriggerWait, -kMaxWaitSecs, kMaxWaitSecs, 0);
            clamp(where, "MaxTriggerWait", at->MaxTriggerWait, -kMaxWaitSecs, kMaxWaitSecs, 0);
        }
        for (auto& entry : e.Playlist) {
            auto at = [&] { return where() + " entry " + inQuotes(entry->Uuid); };
            clamp(at, "MinGain", entry->MinGain, 0, kMaxGain, 1);
            clamp(at, "MaxGain", entry->MaxGain, 0, kMaxGain, 1);
        }
    }

    // False when the sample must be refused.
    bool sample(SoundSample& s) {
        auto where = [&s] { return "sample " + inQuotes(s.Uuid); };
        if (!s.Uuid.empty() && !IsPlainFileName(s.Uuid)) {
            warn(where() + " refused: its Uuid is not a plain file name");
            return false;
        }
        if (!s.Extension.empty() && !IsPlainFileName(s.Extension)) {
            warn(where() + " refused: its Extension " + inQuotes(s.Extension) +
                 " is not a plain file name");
            return false;
        }
        for (auto [field, value] :
             {std::pair<const char*, std::string*>{"FilePathOverride", &s.FilePathOverride},
              {"URL", &s.URL},
              {"VersionString", &s.VersionString}}) {
            if (value->empty()) continue;
            warn(where() + ": " + field + " ignored (only the soundset creator's samples set it)");
            value->clear();
        }
        if (s.Duration < 0) {
            warn(where() + ": Duration " + std::to_string(s.Duration) + " ms, using 0 (unknown)");
            s.Duration = 0;
        }
        return true;
    }
};

}  // namespace

bool IsPlainFileName(std::string_view name) {
    if (name.empty() || name == "." || name.find("..") != std::string_view::npos) return false;
    return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

std::vector<std::string> CheckElementNumbers(Element& e) {
    Checker check;
    check.source = "element settings: ";
    check.element(e);
    return check.warnings;
}

std::vector<std::string> CheckChapterDocument(Chapter& chapter) {
    Checker check;
    check.clamp([] { return std::string("soundset"); }, "InitialGain", chapter.InitialGain, 0,
                kMaxGain, 1);
    std::erase_if(chapter.Samples, [&](auto& s) { return !s || !check.sample(*s); });
    for (auto& e : chapter.Elements())
        check.element(*e);
    for (auto& mood : chapter.Moods)
        for (auto& p : mood->ElementParameters)
            check.clamp(
                [&] {
                    return "mood " + inQuotes(mood->Title) + " parameter " +
                           inQuotes(p->ElementSlug);
                },
                "Volume", p->Volume, 0, kMaxGain, 0);
    return check.warnings;
}

}  // namespace engine
