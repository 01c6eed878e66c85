// Every built-in audio file decodes with libsndfile, matches its document,
// is audible but never clipped, and starts and ends in silence (no clicks).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "engine/sound_sample.h"
#include "platform/files.h"
#include "tests/content/content_fixture.h"

namespace content_test {
namespace {

double toDb(double v) {
    return 20.0 * std::log10(std::max(v, 1e-12));
}

struct Levels {
    double peak = 0, rms = 0, mean = 0, edgeIn = 0, edgeOut = 0;
};

// Levels over all channels; the edges are the loudest value in the first and
// the last `edgeSecs` of the file.
Levels measure(const Decoded& d, double edgeSecs) {
    Levels l;
    double sum = 0, sq = 0;
    for (float v : d.data) {
        l.peak = std::max(l.peak, static_cast<double>(std::abs(v)));
        sum += v;
        sq += static_cast<double>(v) * v;
    }
    l.rms = std::sqrt(sq / static_cast<double>(d.data.size()));
    l.mean = sum / static_cast<double>(d.data.size());
    size_t edge = static_cast<size_t>(edgeSecs * d.sampleRate) * static_cast<size_t>(d.channels);
    edge = std::min(edge, d.data.size());
    for (size_t i = 0; i < edge; ++i) {
        l.edgeIn = std::max(l.edgeIn, static_cast<double>(std::abs(d.data[i])));
        l.edgeOut =
            std::max(l.edgeOut, static_cast<double>(std::abs(d.data[d.data.size() - 1 - i])));
    }
    return l;
}

TEST(BuiltinAudio, EveryFileDecodesAndIsCleanAtItsEnds) {
    ASSERT_FALSE(LoadSoundsets().empty());
    for (const BuiltinSoundset& s : LoadSoundsets()) {
        ASSERT_NE(s.chapter, nullptr) << s.error;
        for (auto& sample : s.chapter->Samples) {
            SCOPED_TRACE(s.slug + ": " + sample->Title);
            auto file = platform::FindResource(sample->AudioDirectory() + sample->Uuid);
            ASSERT_TRUE(file.has_value());
            Decoded d = DecodeAudio(*file);
            ASSERT_TRUE(d.ok) << d.error;
            EXPECT_EQ(d.sampleRate, 44100);
            EXPECT_TRUE(d.channels == 1 || d.channels == 2) << d.channels;
            // Positioned voices need mono clips.
            if (sample->Is3d) {
                EXPECT_EQ(d.channels, 1);
            }
            // The engine times entries by the document's duration.
            double ms = 1000.0 * static_cast<double>(d.frames) / d.sampleRate;
            EXPECT_NEAR(ms, sample->Duration, 30.0);

            Levels l = measure(d, 0.002);
            EXPECT_LT(toDb(l.peak), -1.0) << "clipped or too hot";
            EXPECT_GT(toDb(l.rms), -40.0) << "nearly silent";
            EXPECT_LT(std::abs(l.mean), 0.005) << "DC offset";
            EXPECT_LT(toDb(l.edgeIn), -40.0) << "starts with a click";
            EXPECT_LT(toDb(l.edgeOut), -40.0) << "ends with a click";
        }
    }
}

TEST(BuiltinAudio, MusicIsLongAndLevelledAlike) {
    for (const BuiltinSoundset& s : LoadSoundsets()) {
        ASSERT_NE(s.chapter, nullptr) << s.error;
        for (auto& e : s.chapter->MusicElements) {
            for (auto& entry : e->Playlist) {
                ASSERT_NE(entry->Sample, nullptr);
                SCOPED_TRACE(s.slug + ": " + entry->Sample->Title);
                EXPECT_GE(entry->Sample->Duration, 15000);
                auto file =
                    platform::FindResource(entry->Sample->AudioDirectory() + entry->Sample->Uuid);
                ASSERT_TRUE(file.has_value());
                Decoded d = DecodeAudio(*file);
                ASSERT_TRUE(d.ok) << d.error;
                EXPECT_EQ(d.channels, 2);
                // Pieces within a few dB of each other, so moods switch smoothly.
                EXPECT_NEAR(toDb(measure(d, 0).rms), -21.0, 4.0);
            }
        }
    }
}

}  // namespace
}  // namespace content_test
