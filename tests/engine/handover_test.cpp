// Hand-overs of a looping bed: an entry that cross-fades into the next copy of
// itself keeps a steady level through the overlap, measured on the rendered
// mix of a steady pink-noise bed.

#include <cmath>
#include <cstdint>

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

class Handover : public AudioRig {};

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
    }
}

}  // namespace
}  // namespace enginetest
