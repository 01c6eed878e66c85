// The built-in sounds are what their names say, measured on the decoded
// files: rain made of drops, fire that crackles, impacts with a bright attack,
// a brook that splashes, an owl whose hoots rise and fall, thunder from afar
// without its highs, a wooden door that thuds instead of ringing, a stone
// door that moves in shoves, takes and recipes that differ, and looping beds
// at full level up to their edges so that a hand-over from one take to the
// next does not dip.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <limits>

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
    double atLeast = -std::numeric_limits<double>::infinity();
    double atMost = std::numeric_limits<double>::infinity();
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

// Energy above 3 kHz against the whole, dB.
double above3kDb(const Decoded& d) {
    auto x = mono(d);
    return toDb(power(filtered(x, 3000, d.sampleRate, true))) - toDb(power(x));
}

// The pitch of a nearly pure call, period by period (upward zero crossings of
// the 150-900 Hz band, interpolated), over its louder periods: how far its
// contour moves, semitones between the 5th and the 95th percentile.
double pitchSpanSemitones(const Decoded& d) {
    auto y = filtered(filtered(mono(d), 150, d.sampleRate, true), 900, d.sampleRate, false);
    std::vector<double> crossings, amps;
    double peakSince = 0, loudest = 0;
    for (size_t i = 1; i < y.size(); ++i) {
        peakSince = std::max(peakSince, std::abs(y[i]));
        if (y[i - 1] < 0 && y[i] >= 0) {
            crossings.push_back(static_cast<double>(i - 1) + -y[i - 1] / (y[i] - y[i - 1]));
            amps.push_back(peakSince);
            loudest = std::max(loudest, peakSince);
            peakSince = 0;
        }
    }
    std::vector<double> hz;
    for (size_t i = 1; i < crossings.size(); ++i)
        if (amps[i] > 0.1 * loudest) hz.push_back(d.sampleRate / (crossings[i] - crossings[i - 1]));
    if (hz.size() < 20) return 0;
    std::sort(hz.begin(), hz.end());
    return 12 * std::log2(hz[hz.size() * 95 / 100] / hz[hz.size() * 5 / 100]);
}

// In-place radix-2 FFT; the size is a power of two.
void fft(std::vector<std::complex<double>>& a) {
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        std::complex<double> w = std::polar(1.0, -2 * M_PI / static_cast<double>(len));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> wk = 1;
            for (size_t k = 0; k < len / 2; ++k, wk *= w) {
                auto u = a[i + k], v = a[i + k + len / 2] * wk;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
        }
    }
}

// How much a tone stands out of the tail of an impact (0.2 to 0.7 s): the
// largest spectral line between 500 Hz and 8 kHz over the median of its
// neighbourhood, dB. Struck metal rings 25 dB and more; wood and a room's
// diffuse tail stay near the 10 dB of noise.
double tailToneDb(const Decoded& d) {
    auto x = mono(d);
    const size_t from = static_cast<size_t>(0.2 * d.sampleRate);
    const size_t to = std::min(x.size(), static_cast<size_t>(0.7 * d.sampleRate));
    if (to <= from) return 0;
    size_t n = 1;
    while (n < to - from)
        n <<= 1;
    std::vector<std::complex<double>> a(n, 0.0);
    for (size_t i = from; i < to; ++i) {
        double w = 0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(i - from) / (to - from));
        a[i - from] = x[i] * w;
    }
    fft(a);
    std::vector<double> p(n / 2);
    for (size_t i = 0; i < p.size(); ++i)
        p[i] = std::norm(a[i]);
    const double binHz = static_cast<double>(d.sampleRate) / static_cast<double>(n);
    double best = 0;
    const size_t half = 30;
    for (size_t i = static_cast<size_t>(500 / binHz); i < static_cast<size_t>(8000 / binHz); ++i) {
        std::vector<double> around(p.begin() + static_cast<long>(i - half),
                                   p.begin() + static_cast<long>(i + half + 1));
        std::nth_element(around.begin(), around.begin() + static_cast<long>(half), around.end());
        best = std::max(best, p[i] / std::max(around[half], 1e-30));
    }
    return 10 * std::log10(best);
}

// Standard deviation of the 50 ms level over 0.1 to 2.5 s, dB: steady noise
// stays within a dB or two; a slab that sticks and gives swings far more.
double grindingSwingDb(const Decoded& d) {
    auto x = mono(d);
    const auto win = static_cast<size_t>(0.05 * d.sampleRate);
    std::vector<double> levels;
    for (size_t at = static_cast<size_t>(0.1 * d.sampleRate);
         at + win <= std::min(x.size(), static_cast<size_t>(2.5 * d.sampleRate)); at += win)
        levels.push_back(toDb(power(x, at, at + win)));
    double mean = 0, sq = 0;
    for (double l : levels)
        mean += l / static_cast<double>(levels.size());
    for (double l : levels)
        sq += (l - mean) * (l - mean) / static_cast<double>(levels.size());
    return std::sqrt(sq);
}

TEST(BuiltinSounds, SoundLikeTheirNames) {
    const std::vector<Sound> sounds = {
        {"stormy-tavern", "Rain on the shutters", "crest factor of drops (dB)", crestDb, 18},
        {"stormy-tavern", "Hearth fire", "crackle above 2 kHz vs roar (dB)", highOverLowDb, -10},
        {"deep-dungeon", "Torch", "crackle above 2 kHz vs roar (dB)", highOverLowDb, -10},
        {"night-forest", "Branch crack", "energy above 160 Hz (%)", aboveLowBandPercent, 50},
        {"deep-dungeon", "Falling rocks", "energy above 160 Hz (%)", aboveLowBandPercent, 50},
        {"stormy-tavern", "Thunderclap", "crack above 2 kHz vs rumble (dB)", highOverLowDb, -30},
        {"stormy-tavern", "Distant thunder", "highs left above 2 kHz vs rumble (dB)", highOverLowDb,
         -std::numeric_limits<double>::infinity(), -40},
        {"night-forest", "Forest brook", "splash above 3 kHz (dB of the whole)", above3kDb, -25},
        {"night-forest", "Owl", "pitch contour of the hoots (semitones)", pitchSpanSemitones, 2.0},
        {"stormy-tavern", "Door slam", "a tone ringing in the tail (dB)", tailToneDb,
         -std::numeric_limits<double>::infinity(), 18},
        {"stormy-tavern", "Door slam", "energy above 160 Hz (%)", aboveLowBandPercent, 25},
        {"deep-dungeon", "Stone door", "level swing while it grinds (dB)", grindingSwingDb, 4},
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
                double value = want.measure(d);
                EXPECT_GE(value, want.atLeast) << sample->Title;
                EXPECT_LE(value, want.atMost) << sample->Title;
                ++found;
            }
        }
        EXPECT_GT(found, 0) << "no such sample";
    }
}

// Level of each octave band from 125 Hz to 16 kHz against the whole, dB.
std::vector<double> octaveProfile(const Decoded& d) {
    auto x = mono(d);
    double whole = power(x);
    std::vector<double> bands;
    for (double lo = 125; lo < 16000; lo *= 2)
        bands.push_back(
            toDb(power(filtered(filtered(x, lo, d.sampleRate, true), 2 * lo, d.sampleRate, false)) /
                 whole));
    return bands;
}

// The spread of the 0.5 s level (95th minus 10th percentile), dB: gusts and
// bursts widen it, a steady shower keeps it narrow.
double levelRangeDb(const Decoded& d) {
    auto x = mono(d);
    const auto win = static_cast<size_t>(0.5 * d.sampleRate);
    std::vector<double> levels;
    for (size_t at = 0; at + win <= x.size(); at += win / 4)
        levels.push_back(toDb(power(x, at, at + win)));
    std::sort(levels.begin(), levels.end());
    return levels.empty() ? 0 : levels[levels.size() * 95 / 100] - levels[levels.size() / 10];
}

double largestBandGap(const std::vector<double>& a, const std::vector<double>& b) {
    double gap = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        gap = std::max(gap, std::abs(a[i] - b[i]));
    return gap;
}

std::vector<Decoded> decodedSamples(const std::string& soundset, const std::string& titleStart) {
    std::vector<Decoded> out;
    for (const BuiltinSoundset& s : LoadSoundsets()) {
        if (s.slug != soundset || !s.chapter) continue;
        for (auto& sample : s.chapter->Samples) {
            if (sample->Title.rfind(titleStart, 0) != 0) continue;
            auto file = platform::FindResource(sample->AudioDirectory() + sample->Uuid);
            if (file) out.push_back(DecodeAudio(*file));
        }
    }
    return out;
}

// Takes of one bed that are one recipe with another seed are heard as the
// same loop; a torch and a hearth are different fires.
TEST(BuiltinSounds, TakesAndFiresAreNotOneRecipe) {
    auto rain = decodedSamples("stormy-tavern", "Rain on the shutters");
    ASSERT_EQ(rain.size(), 3u);
    for (size_t i = 0; i < rain.size(); ++i) {
        for (size_t j = i + 1; j < rain.size(); ++j) {
            SCOPED_TRACE("rain takes " + std::to_string(i + 1) + " and " + std::to_string(j + 1));
            double bands = largestBandGap(octaveProfile(rain[i]), octaveProfile(rain[j]));
            double range = std::abs(levelRangeDb(rain[i]) - levelRangeDb(rain[j]));
            EXPECT_TRUE(bands >= 1.5 || range >= 1.5)
                << "octave bands within " << bands << " dB, level ranges within " << range << " dB";
        }
    }
    auto torches = decodedSamples("deep-dungeon", "Torch");
    auto hearths = decodedSamples("stormy-tavern", "Hearth fire");
    ASSERT_FALSE(torches.empty());
    ASSERT_FALSE(hearths.empty());
    for (const Decoded& t : torches)
        for (const Decoded& h : hearths)
            EXPECT_GE(largestBandGap(octaveProfile(t), octaveProfile(h)), 4.0)
                << "a torch and a hearth with one spectrum";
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
