// Hand-overs measured on the rendered mix of steady pink-noise beds: an entry
// that cross-fades into the next copy of itself, and a change between two
// moods that share some layers, keep the level without a hole.

#include <cmath>
#include <cstdint>

#include "engine/mood.h"
#include "engine/sfx_element.h"
#include "tests/engine/audio_rig.h"

namespace enginetest {
namespace {

// Pink noise (Paul Kellet's filter over seeded white noise) at about -20 dBFS RMS.
std::vector<std::uint8_t> pinkNoiseFile(double secs, int rate, std::uint32_t seed) {
    auto frames = static_cast<std::size_t>(secs * rate);
    std::vector<float> pcm(frames);
    std::uint32_t state = seed;
    double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
    for (auto& v : pcm) {
        state ^= state << 13, state ^= state >> 17, state ^= state << 5;
        double white = static_cast<double>(state) / 4294967296.0 * 2 - 1;
        b0 = 0.99886 * b0 + white * 0.0555179;
        b1 = 0.99332 * b1 + white * 0.0750759;
        b2 = 0.96900 * b2 + white * 0.1538520;
        b3 = 0.86650 * b3 + white * 0.3104856;
        b4 = 0.55000 * b4 + white * 0.5329522;
        b5 = -0.7616 * b5 - white * 0.0168980;
        v = static_cast<float>((b0 + b1 + b2 + b3 + b4 + b5 + b6 + white * 0.5362) * 0.04);
        b6 = white * 0.115926;
    }
    auto encoded = platform::EncodeAudio(pcm, 1, rate, platform::AudioFormat::Wave);
    EXPECT_EQ(encoded.error, "");
    return encoded.bytes;
}

// Level of both channels in dB over [from, to) seconds.
double levelDb(const std::vector<float>& mix, double from, double to) {
    double l = rms(mix, 0, from, to), r = rms(mix, 1, from, to);
    return dB(std::sqrt((l * l + r * r) / 2) + 1e-12);
}

class Handover : public AudioRig {
protected:
    // A cross-faded bed of its own pink noise (10 s entries), in the soundset.
    std::shared_ptr<SFXElement> Bed(const std::string& slug, float crossFadeSecs,
                                    std::uint32_t seed) {
        auto sample = AddSample(slug, pinkNoiseFile(10, 44100, seed), "wav", false, 10000);
        EXPECT_TRUE(Preload(*sample));
        auto e = std::make_shared<SFXElement>();
        e->Slug = e->Title = slug;
        e->InitialGain = 1;
        auto pe = std::make_shared<PlaylistEntry>();
        pe->SampleFile = sample->Uuid;
        pe->Uuid = slug + ":entry";
        pe->MinGain = pe->MaxGain = 1;
        e->Playlist.push_back(pe);
        e->RepeatPlaylist = true;
        e->MinTriggerWait = e->MaxTriggerWait = -crossFadeSecs;
        chapter->AddSfxElement(e);
        elements.push_back(e);
        return e;
    }

    // A mood playing `playing` at their volumes and stopping every other bed.
    std::shared_ptr<Mood> MoodOf(const std::string& title,
                                 const std::vector<std::pair<std::string, float>>& playing) {
        auto mood = std::make_shared<Mood>();
        mood->Title = title;
        for (auto& e : elements) {
            auto p = std::make_shared<ElementParameter>();
            p->ElementSlug = e->Slug;
            p->Volume = 1;
            for (auto& [slug, volume] : playing)
                if (slug == e->Slug) p->Volume = volume, p->Plays = true;
            mood->ElementParameters.push_back(p);
        }
        chapter->AddMood(mood);
        mood->Init(chapter.get());
        return mood;
    }
};

TEST_F(Handover, CrossFadedBedKeepsItsLevelThroughEachHandover) {
    // Ten seconds: long enough for the entry's own fade rules, short enough not to stream.
    constexpr double kEntrySecs = 10, kFadeSecs = 2;
    auto bed = AddSample("pink", pinkNoiseFile(kEntrySecs, 44100, 99), "wav", false,
                         static_cast<int>(kEntrySecs * 1000));
    ASSERT_TRUE(Preload(*bed));
    auto e = std::make_shared<SFXElement>();
    e->Slug = e->Title = "bed";
    e->InitialGain = 1;
    auto pe = std::make_shared<PlaylistEntry>();
    pe->SampleFile = bed->Uuid;
    pe->Uuid = "bed:pink";
    pe->MinGain = pe->MaxGain = 1;
    e->Playlist.push_back(pe);
    e->RepeatPlaylist = true;
    e->MinTriggerWait = e->MaxTriggerWait = -static_cast<float>(kFadeSecs);
    e->Init(chapter.get());
    elements.push_back(e);

    Run(1.0);  // a schedule at time 0 would read as "none"
    double start = -1;
    auto played = Run(2 * (kEntrySecs - kFadeSecs) + 3, [&](double t) {
        if (t == 0) e->Play(0, false);
        if (start < 0 && !e->activeSounds.empty()) start = t;
    });
    ASSERT_GE(start, 0) << "the bed never made a voice";

    // The first voice sounds from the tick after its trigger; hand-overs follow
    // every entry length minus the overlap.
    const double first = start + kTickSecs;
    // It fades in from silence: its first 100 ms (from the tick that made the
    // voice) far under the bed's level.
    const double made = start - kTickSecs;
    const double bedLevel = levelDb(played, made + 4, made + 7);
    EXPECT_LT(levelDb(played, made, made + 0.1), bedLevel - 10)
        << "the bed's first 100 ms at " << levelDb(played, made, made + 0.1) - bedLevel
        << " dB of its level";
    for (int n = 1; n <= 2; ++n) {
        SCOPED_TRACE("hand-over " + std::to_string(n));
        double fadeStart = first + n * (kEntrySecs - kFadeSecs);
        double before = levelDb(played, fadeStart - 2.0, fadeStart - 0.25);
        double lowest = 1e9, highest = -1e9;
        for (double t = fadeStart - 0.25; t + 0.5 <= fadeStart + kFadeSecs + 0.25; t += 0.05) {
            double level = levelDb(played, t, t + 0.5);
            lowest = std::min(lowest, level);
            highest = std::max(highest, level);
        }
        EXPECT_GT(before, -40) << "the bed is silent before the hand-over";
        EXPECT_GE(lowest, before - 1.5);
        EXPECT_LE(highest, before + 1.5);
        // The next take comes in at its fade gain: the 100 ms after the
        // hand-over sound as the 100 ms before it.
        const double handOver = made + n * (kEntrySecs - kFadeSecs);
        EXPECT_NEAR(levelDb(played, handOver, handOver + 0.1),
                    levelDb(played, handOver - 0.1, handOver), 2.0);
    }
}

TEST_F(Handover, MoodChangeLeavesNoHoleBetweenTheOldAndTheNewLayers) {
    // Two moods sharing a drone and a torch, the drone and the torch turned
    // down, two layers stopping and three starting.
    std::uint32_t seed = 1;
    for (auto [slug, fade] : std::initializer_list<std::pair<const char*, float>>{{"drone", 5},
                                                                                  {"drips", 2},
                                                                                  {"wind", 2},
                                                                                  {"torch", 2},
                                                                                  {"choir", 5},
                                                                                  {"rumble", 3},
                                                                                  {"chains", 2}})
        Bed(slug, fade, seed++);
    auto exploring =
        MoodOf("Exploring", {{"drone", 0.8f}, {"drips", 0.85f}, {"torch", 0.7f}, {"wind", 0.6f}});
    auto lair = MoodOf(
        "Lair",
        {{"choir", 0.6f}, {"drone", 0.5f}, {"rumble", 0.75f}, {"chains", 0.6f}, {"torch", 0.5f}});
    Run(1.0);
    constexpr double kChangeAt = 14;
    auto mix = Run(kChangeAt + 14, [&](double t) {
        if (t == 0) exploring->Start();
        if (std::abs(t - kChangeAt) < 1e-6) lair->Start();
    });
    double before = levelDb(mix, kChangeAt - 3, kChangeAt);
    double after = levelDb(mix, kChangeAt + 10, kChangeAt + 13);
    double lowest = 1e9, at = 0;
    for (double t = kChangeAt; t + 0.5 <= kChangeAt + 10; t += 0.1) {
        double level = levelDb(mix, t, t + 0.5);
        if (level < lowest) lowest = level, at = t - kChangeAt;
    }
    SCOPED_TRACE("before " + std::to_string(before) + " dB, after " + std::to_string(after) +
                 " dB, lowest " + std::to_string(lowest) + " dB at +" + std::to_string(at) + " s");
    EXPECT_GE(lowest, std::min(before, after) - 3);
}

// Loudness in 400 ms windows every 100 ms (mean square of both channels), dB.
std::vector<double> momentaryDb(const std::vector<float>& mix) {
    std::vector<double> out;
    for (double t = 0; t + 0.4 <= static_cast<double>(mix.size()) / 2 / kRate; t += 0.1)
        out.push_back(levelDb(mix, t, t + 0.4));
    return out;
}

// Mood changes between moods of one level, over steady beds: the 400 ms
// loudness neither dips under nor swells over the two moods' levels while
// the layers the new mood leaves fade out, those it brings fade in and
// those both share move to their new volume.
TEST_F(Handover, AChangeBetweenMoodsOfOneLevelNeitherDipsNorSwells) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, float>> from, to;
    };
    // Cross-faded beds (4 s), and one that plays its takes back to back.
    const Case cases[] = {
        {"every layer replaced", {{"a", 0.8f}, {"b", 0.8f}}, {{"c", 0.8f}, {"d", 0.8f}}},
        {"a shared layer up, another down", {{"a", 0.9f}, {"b", 0.5f}}, {{"a", 0.5f}, {"b", 0.9f}}},
        {"a shared layer kept, one swapped",
         {{"a", 0.8f}, {"b", 0.8f}},
         {{"a", 0.8f}, {"c", 0.8f}}},
        {"a bed without cross-fade brought in", {{"a", 0.8f}}, {{"plain", 0.8f}}},
        {"a bed without cross-fade taken out", {{"plain", 0.8f}}, {{"a", 0.8f}}},
    };
    std::uint32_t seed = 1;
    for (const char* slug : {"a", "b", "c", "d"})
        Bed(slug, 4, seed++);
    Bed("plain", 0, seed++);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto from = MoodOf(std::string(c.name) + " from", c.from);
        auto to = MoodOf(std::string(c.name) + " to", c.to);
        constexpr double kChangeAt = 12, kSettle = 8;
        auto mix = Run(kChangeAt + kSettle + 4, [&](double t) {
            if (t == 0) from->Start();
            if (std::abs(t - kChangeAt) < 1e-6) to->Start();
        });
        auto m = momentaryDb(mix);
        auto meanDb = [&](double a, double b) {
            double p = 0;
            int n = 0;
            for (auto i = static_cast<std::size_t>(a * 10); i < static_cast<std::size_t>(b * 10);
                 ++i, ++n)
                p += std::pow(10, m[i] / 10);
            return 10 * std::log10(p / n);
        };
        double before = meanDb(kChangeAt - 5, kChangeAt - 0.4);
        double after = meanDb(kChangeAt + kSettle, kChangeAt + kSettle + 3);
        double lowest = 1e9, highest = -1e9;
        for (auto i = static_cast<std::size_t>(kChangeAt * 10);
             i < static_cast<std::size_t>((kChangeAt + kSettle) * 10); ++i)
            lowest = std::min(lowest, m[i]), highest = std::max(highest, m[i]);
        double hole = std::min(before, after) - lowest, swell = highest - std::max(before, after);
        SCOPED_TRACE("before " + std::to_string(before) + " dB, after " + std::to_string(after) +
                     " dB: hole " + std::to_string(hole) + " dB, swell " + std::to_string(swell) +
                     " dB");
        EXPECT_NEAR(before, after, 1.5) << "the moods are of one level";
        EXPECT_LT(hole, 1.5);
        EXPECT_LT(swell, 1.5);
        for (auto& e : elements)
            e->Halt();
        Run(1.0);
    }
}

}  // namespace
}  // namespace enginetest
