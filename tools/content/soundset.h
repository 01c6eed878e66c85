#pragma once
// The generator's own description of a built-in soundset, and the builder that
// writes its audio, icons and document into the output folder as it goes.

#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "tools/content/canvas.h"
#include "tools/content/synth.h"

namespace content {

enum class ElementKind { Music, Sfx, Oneshot };
enum class Order { None, InOrder, Random, Shuffle };  // written by member name

struct SampleDef {
    std::string uuid, title;
    bool is3d = false;
    int durationMs = 0;
};

struct EntryDef {
    std::string uuid, sampleUuid;
    double minGain = 0.8, maxGain = 1.0;
};

struct ElementDef {
    ElementKind kind = ElementKind::Sfx;
    std::string title, slug, reverbPreset, iconName;  // iconName: one-shots only
    double initialGain = 0.7;
    double minAngle = 0, maxAngle = 0, minDistance = 0, maxDistance = 0, speedMps = 0;
    bool bypassPosition = false;
    Order order = Order::InOrder;
    bool repeat = true, overlap = false, isGlobal = false;
    double startDelay = 0, minStartDelay = 0, maxStartDelay = 0;
    double minWait = 0, maxWait = 0;  // equal negative values ask for a cross-fade
    std::vector<EntryDef> playlist;

    // Chainable settings, so soundset definitions read as one line per idea.
    ElementDef& around(double minDeg, double maxDeg, double minM, double maxM);
    ElementDef& waits(double minSecs, double maxSecs);
    ElementDef& crossfade(double secs) { return waits(-secs, -secs); }
    ElementDef& delay(double minSecs, double maxSecs);
    ElementDef& play(Order o, bool repeatPlaylist = true);
    ElementDef& moving(double mps) {
        speedMps = mps;
        return *this;
    }
    ElementDef& withReverb(std::string name) {
        reverbPreset = std::move(name);
        return *this;
    }
    ElementDef& overlapping() {
        overlap = true;
        return *this;
    }
};

struct ParamDef {
    std::string elementSlug;
    double volume = 0.7;
    bool plays = true;
};

struct MoodDef {
    std::string title;
    std::vector<ParamDef> params;
};

// I3DL2 reverb parameters; defaults as a document reader assumes them.
struct ReverbDef {
    std::string name;
    double dryLevel = 0, room = -1000, roomHf = -1000, roomLf = 0, hfReference = 5000;
    double decayTime = 5, decayHfRatio = 0.83, reflectionsLevel = -10000, reflectionsDelay = 0;
    double reverbDelay = 0.025, diffusion = 100, density = 100;
    double nearReverbLevel = -500, farReverbLevel = 2000, nearReverbDistance = 1,
           farReverbDistance = 10;
};

struct SoundsetDef {
    std::string title, slug, credits, categorySlug, categoryTitle;
    std::vector<std::string> tags;
    std::vector<SampleDef> samples;
    std::deque<ElementDef> elements;  // a deque keeps references valid while adding
    std::deque<MoodDef> moods;
    ReverbDef defaultReverb;
    std::vector<ReverbDef> reverbs;
};

// Colours of a soundset's one-shot buttons.
struct IconTheme {
    unsigned base, light, accent;
};

// Draws a glyph in a square of `size` pixels with `ink`; `paper` is the
// button colour under it, for cut-outs.
using GlyphPainter = std::function<void(Canvas&, float size, Color ink, Color paper)>;

class SoundsetBuilder {
public:
    // `chaptersDir` is the output's "Chapters" folder.
    SoundsetBuilder(std::filesystem::path chaptersDir, std::string title, std::string slug);

    SoundsetDef& def() { return def_; }
    // Queues the synthesis of a sample on the shared job pool (`make` runs on
    // a worker and must use nothing but its own captures) and returns the new
    // sample's uuid; the audio file is written when the job runs. Mono 3D
    // samples are spatialised by the player; stereo ones never are.
    std::string sample(const std::string& title, std::function<Signal()> make, bool is3d);
    ElementDef& music(const std::string& title, const std::string& slug);
    ElementDef& sfx(const std::string& title, const std::string& slug);
    // A one-shot with its button images (normal, hover, active; 64 and 128 px).
    ElementDef& oneshot(const std::string& title, const std::string& slug, const IconTheme& theme,
                        const GlyphPainter& glyph);
    // Adds one playlist entry per sample uuid to `e`.
    void entries(ElementDef& e, const std::vector<std::string>& sampleUuids, double minGain,
                 double maxGain);
    MoodDef& mood(const std::string& title);
    // Waits for the sample jobs, then writes the document "chapter.xml".
    // Returns "" or the reason.
    std::string finish();

    // Errors met while writing files; empty when all went well.
    const std::vector<std::string>& errors() const { return errors_; }

private:
    ElementDef& element(ElementKind kind, const std::string& title, const std::string& slug);
    struct Written {
        int durationMs = 0;
        std::string error;  // empty when the file was written
    };
    std::filesystem::path dir_;
    SoundsetDef def_;
    std::vector<std::future<Written>> pending_;  // one per sample, in def_.samples order
    std::vector<std::string> errors_;
};

}  // namespace content
