// The built-in sounds are what their names say, measured on the decoded
// files: rain made of drops, fire that crackles, impacts with a bright attack,
// and looping beds at full level up to their edges so that a hand-over from
// one take to the next does not dip.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "engine/auto_trigger_element.h"
#include "engine/sound_sample.h"
#include "platform/files.h"
#include "tests/content/content_fixture.h"

namespace content_test {
namespace {

double toDb(double v) {
    return 10.0 * std::log10(std::max(v, 1e-20));  // of a power
}

// The first channel of a decoded file.
std::vector<double> mono(const Decoded& d) {
    std::vector<double> x(static_cast<size_t>(d.frames));
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = d.data[i * static_cast<size_t>(d.channels)];
    return x;
}

double power(const std::vector<double>& x, size_t from = 0, size_t to = SIZE_MAX) {
    to = std::min(to, x.size());
    double sum = 0;
    for (size_t i = from; i < to; ++i)
        sum += x[i] * x[i];
    return to > from ? sum / static_cast<double>(to - from) : 0;
}

// Two cascaded second-order sections (-24 dB per octave), low- or high-pass.
std::vector<double> filtered(const std::vector<double>& x, double hz, int rate, bool high) {
    double w = 2 * M_PI * hz / rate, c = std::cos(w), alpha = std::sin(w) / (2 * M_SQRT1_2);
    double b0 = high ? (1 + c) / 2 : (1 - c) / 2, b1 = high ? -(1 + c) : 1 - c, b2 = b0;
    double a0 = 1 + alpha, a1 = -2 * c, a2 = 1 - alpha;
    std::vector<double> y = x;
    for (int pass = 0; pass < 2; ++pass) {
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (double& v : y) {
            double in = v;
            v = (b0 * in + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2) / a0;
            x2 = x1, x1 = in, y2 = y1, y1 = v;
        }
    }
    return y;
}

struct Sound {
    std::string soundset, sample;  // the sample's title or the start of it
    const char* property;
    std::function<double(const Decoded&)> measure;
    double atLeast;
};

double crestDb(const Decoded& d) {
    double peak = 0;
    for (float v : d.data)
        peak = std::max(peak, static_cast<double>(std::abs(v)));
    double sq = 0;
    for (float v : d.data)
        sq += static_cast<double>(v) * v;
    return toDb(peak * peak) - toDb(sq / static_cast<double>(d.data.size()));
}

// Energy above 2 kHz against the energy under 500 Hz, dB.
double highOverLowDb(const Decoded& d) {
    auto x = mono(d);
    return toDb(power(filtered(x, 2000, d.sampleRate, true))) -
           toDb(power(filtered(x, 500, d.sampleRate, false)));
}

// Share of the energy above 160 Hz, percent.
double aboveLowBandPercent(const Decoded& d) {
    auto x = mono(d);
    return 100.0 * power(filtered(x, 160, d.sampleRate, true)) / power(x);
}

TEST(BuiltinSounds, SoundLikeTheirNames) {
    const std::vector<Sound> sounds = {
        {"stormy-tavern", "Rain on the shutters", "crest factor of drops (dB)", crestDb, 18},
        {"stormy-tavern", "Hearth fire", "crackle above 2 kHz vs roar (dB)", highOverLowDb, -10},
        {"deep-dungeon", "Torch", "crackle above 2 kHz vs roar (dB)", highOverLowDb, -10},
        {"stormy-tavern", "Door slam", "energy above 160 Hz (%)", aboveLowBandPercent, 50},
        {"night-forest", "Branch crack", "energy above 160 Hz (%)", aboveLowBandPercent, 50},
        {"deep-dungeon", "Falling rocks", "energy above 160 Hz (%)", aboveLowBandPercent, 50},
        {"stormy-tavern", "Thunderclap", "crack above 2 kHz vs rumble (dB)", highOverLowDb, -30},
    };
    for (const Sound& want : sounds) {
        SCOPED_TRACE(want.soundset + ": " + want.sample + ": " + want.property);
        int found = 0;
        for (const BuiltinSoundset& s : LoadSoundsets()) {
            if (s.slug != want.soundset || !s.chapter) continue;
            for (auto& sample : s.chapter->Samples) {
                if (sample->Title.rfind(want.sample, 0) != 0) continue;
                auto file = platform::FindResource(sample->AudioDirectory() + sample->Uuid);
                ASSERT_TRUE(file.has_value());
                Decoded d = DecodeAudio(*file);
                ASSERT_TRUE(d.ok) << d.error;
                EXPECT_GE(want.measure(d), want.atLeast) << sample->Title;
                ++found;
            }
        }
        EXPECT_GT(found, 0) << "no such sample";
    }
}

// A bed hands over to its next take by cross-fading; a take that fades in or
// out on its own as well makes the level dip at every hand-over.
TEST(BuiltinSounds, LoopingBedsKeepTheirLevelToTheirEdges) {
    for (const BuiltinSoundset& s : LoadSoundsets()) {
        ASSERT_NE(s.chapter, nullptr) << s.error;
        for (auto& element : s.chapter->Elements()) {
            auto* looping = dynamic_cast<AutoTriggerElement*>(element.get());
            if (!looping || !(looping->MinTriggerWait < 0 &&
                              looping->MinTriggerWait == looping->MaxTriggerWait))
                continue;
            int takes = 0;
            for (auto& entry : element->Playlist) {
                ASSERT_NE(entry->Sample, nullptr);
                SCOPED_TRACE(s.slug + ": " + entry->Sample->Title);
                auto file =
                    platform::FindResource(entry->Sample->AudioDirectory() + entry->Sample->Uuid);
                ASSERT_TRUE(file.has_value());
                Decoded d = DecodeAudio(*file);
                ASSERT_TRUE(d.ok) << d.error;
                auto x = mono(d);
                size_t half = static_cast<size_t>(d.sampleRate / 2);
                double whole = toDb(power(x));
                EXPECT_GT(toDb(power(x, 0, half)), whole - 6) << "fades in on its own";
                EXPECT_GT(toDb(power(x, x.size() - half)), whole - 6) << "fades out on its own";
                takes += 1;
            }
            // One short take repeating is heard as a loop.
            double secs = 0;
            for (auto& entry : element->Playlist)
                secs += entry->Sample->Duration / 1000.0;
            EXPECT_TRUE(takes >= 2 || secs >= 30) << s.slug << ": " << element->Slug;
        }
    }
}

}  // namespace
}  // namespace content_test
