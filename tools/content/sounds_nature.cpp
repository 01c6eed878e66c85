// Weather, water, fire and earth: noise beds shaped by filters and slow
// modulation, with scattered short events on top.
#include <algorithm>
#include <cmath>

#include "tools/content/sounds.h"

namespace content {

namespace {

double seconds(int frame) {
    return static_cast<double>(frame) / kSampleRate;
}

// Scatters `count` events over [0, spanSecs) of `s`, each made by `make`.
template <typename Make> void scatter(Signal& s, int count, double spanSecs, Rng& rng, Make make) {
    for (int i = 0; i < count; ++i) {
        double t = rng.range(0, spanSecs);
        float gl, gr;
        panGains(rng.range(-1, 1), gl, gr);
        auto ev = make(rng);
        mixMono(s, ev, toFrames(t), gl, gr);
    }
}

}  // namespace

Signal rainTexture(double secs, std::uint64_t seed) {
    Rng rng(seed);
    Signal s(2, secs);
    SmoothRandom swellMod(seed + 1, 3.0);
    for (int ch = 0; ch < 2; ++ch) {
        PinkNoise bed(seed + 10 + static_cast<unsigned>(ch));
        Biquad hp = Biquad::highpass(500), lp = Biquad::lowpass(7000);
        for (int f = 0; f < s.frames(); ++f) {
            double level = 0.35 * (0.75 + 0.25 * swellMod.value(seconds(f)));
            s.at(f, ch) = lp.process(hp.process(bed.next())) * static_cast<float>(level);
        }
    }
    // Fine drops everywhere, and heavier ones hitting the sill nearby.
    scatter(s, static_cast<int>(secs * 250), secs, rng, [](Rng& r) {
        auto b = noiseBurst(0.02, r.range(2500, 7000), 3, 0.003, r.next());
        float a = static_cast<float>(r.range(0.05, 0.25));
        for (float& v : b)
            v *= a;
        return b;
    });
    scatter(s, static_cast<int>(secs * 12), secs, rng, [](Rng& r) {
        auto b = noiseBurst(0.06, r.range(900, 1800), 4, 0.012, r.next());
        for (float& v : b)
            v *= 0.3f;
        return b;
    });
    finish(s, 0.8, 0.8, -8.0);
    return s;
}

Signal leavesTexture(double secs, std::uint64_t seed) {
    Rng rng(seed);
    Signal s(2, secs);
    SmoothRandom gust(seed + 1, 2.5);
    for (int ch = 0; ch < 2; ++ch) {
        PinkNoise leaves(seed + 20 + static_cast<unsigned>(ch));
        BrownNoise low(seed + 30 + static_cast<unsigned>(ch));
        SmoothRandom tone(seed + 40 + static_cast<unsigned>(ch), 1.7);
        Biquad band, lp = Biquad::lowpass(300);
        for (int f = 0; f < s.frames(); ++f) {
            double t = seconds(f);
            if (f % 32 == 0) band.setBandpass(1500 + 2500 * tone.value(t), 0.7);
            double g = gust.value(t);
            double level = 0.15 + 0.6 * g * g;
            s.at(f, ch) = band.process(leaves.next()) * static_cast<float>(level) +
                          lp.process(low.next()) * static_cast<float>(0.25 * (0.5 + g));
        }
    }
    lowpassAll(s, 8000);
    finish(s, 1.0, 1.0, -8.0);
    return s;
}

Signal brook(double secs, std::uint64_t seed) {
    Rng rng(seed);
    Signal s(1, secs);
    PinkNoise bed(seed + 1);
    Biquad band = Biquad::bandpass(800, 0.5), soft = Biquad::lowpass(4000);
    for (int f = 0; f < s.frames(); ++f)
        s.at(f, 0) = soft.process(band.process(bed.next())) * 0.3f;
    // Bubbles: a resonance whose pitch rises as the bubble closes.
    for (int i = 0; i < static_cast<int>(secs * 60); ++i) {
        double start = rng.range(0, secs), f0 = rng.range(500, 1600);
        double tau = rng.range(0.012, 0.03), amp = rng.range(0.1, 0.4);
        Osc osc;
        int from = toFrames(start);
        for (int k = 0; k < toFrames(tau * 6) && from + k < s.frames(); ++k) {
            double t = seconds(k);
            s.at(from + k, 0) +=
                osc.sine(f0 * (1 + 8 * t)) * static_cast<float>(amp * percussive(t, tau));
        }
    }
    finish(s, 1.0, 1.0, -6.0);
    return s;
}

Signal windGust(double secs, double centreHz, std::uint64_t seed) {
    Signal s(1, secs);
    WhiteNoise noise(seed);
    SmoothRandom sweep(seed + 1, 1.3), flutter(seed + 2, 0.7);
    Biquad body, whistle;
    for (int f = 0; f < s.frames(); ++f) {
        double t = seconds(f);
        if (f % 32 == 0) {
            double c = centreHz * (0.6 + 0.8 * sweep.value(t));
            body.setBandpass(c, 3);
            whistle.setBandpass(c * 2.1, 8);
        }
        float x = noise.next();
        double env = swell(t, secs * 0.35, secs * 0.45, secs) * (0.7 + 0.3 * flutter.value(t));
        s.at(f, 0) = (body.process(x) + 0.3f * whistle.process(x)) * static_cast<float>(env);
    }
    lowpassAll(s, centreHz * 4);
    finish(s, 0.3, 0.5, -6.0);
    return s;
}

Signal thunder(bool close, std::uint64_t seed) {
    Rng rng(seed);
    double secs = close ? 7.0 : 8.0;
    Signal s(1, secs);
    BrownNoise rumbleNoise(seed + 1);
    Biquad lp = Biquad::lowpass(close ? 420 : 180);
    // Several rolls of the rumble, each with its own onset and decay.
    struct Roll {
        double onsetSecs, amp, tau;
    };
    std::vector<Roll> rolls;
    int count = rng.intRange(3, 6);
    for (int i = 0; i < count; ++i)
        rolls.push_back({rng.range(0.0, 2.5), rng.range(0.4, 1.0), rng.range(0.6, 1.5)});
    double onset = close ? 0.05 : 0.3;
    for (int f = 0; f < s.frames(); ++f) {
        double t = seconds(f), env = 0;
        for (const Roll& r : rolls)
            env += r.amp * percussive(t - onset - r.onsetSecs, r.tau);
        s.at(f, 0) = lp.process(rumbleNoise.next()) * static_cast<float>(env);
    }
    if (close) {
        // The crack and the tearing that follow a strike nearby.
        WhiteNoise white(seed + 2);
        Biquad hp = Biquad::highpass(1500), tear = Biquad::bandpass(600, 1.0);
        SmoothRandom rough(seed + 3, 0.015);
        for (int f = 0; f < toFrames(1.2); ++f) {
            double t = seconds(f) - onset;
            float w = white.next();
            float crack = hp.process(w) * static_cast<float>(0.9 * percussive(t, 0.08));
            float tearing =
                tear.process(w) * static_cast<float>(1.5 * rough.value(t + 1) * percussive(t, 0.3));
            s.at(f, 0) += crack + tearing;
        }
    }
    finish(s, 0.01, 1.5, close ? -2.0 : -4.0);
    return s;
}

Signal fire(double secs, double crackleRate, std::uint64_t seed) {
    Rng rng(seed);
    Signal s(1, secs);
    BrownNoise roarNoise(seed + 1);
    WhiteNoise hissNoise(seed + 2);
    Biquad lp = Biquad::lowpass(600), hp = Biquad::highpass(3000);
    SmoothRandom flicker(seed + 3, 0.25);
    for (int f = 0; f < s.frames(); ++f) {
        double level = 0.5 * (0.6 + 0.4 * flicker.value(seconds(f)));
        s.at(f, 0) = lp.process(roarNoise.next()) * static_cast<float>(level) +
                     hp.process(hissNoise.next()) * 0.012f;
    }
    // Crackles come singly or as quick clusters of pops.
    double t = 0;
    while ((t += rng.range(0.2, 1.8) / crackleRate) < secs) {
        int pops = rng.chance(0.25) ? rng.intRange(2, 5) : 1;
        double at = t;
        for (int p = 0; p < pops; ++p, at += rng.range(0.01, 0.05)) {
            auto b =
                noiseBurst(0.03, rng.range(1500, 5000), 1.5, rng.range(0.001, 0.004), rng.next());
            float a = static_cast<float>(rng.range(0.3, 1.2));
            mixMono(s, b, toFrames(at), a, a);
        }
    }
    lowpassAll(s, 7000);
    finish(s, 0.5, 0.5, -6.0);
    return s;
}

Signal drip(std::uint64_t seed) {
    Rng rng(seed);
    Signal s(1, 1.2);
    auto addDrop = [&](double at, double amp) {
        double f0 = rng.range(900, 1800);
        Osc osc;
        int from = toFrames(at);
        for (int k = 0; from + k < s.frames() && k < toFrames(0.4); ++k) {
            double t = seconds(k);
            double hz = f0 * (1 + 1.2 * (1 - std::exp(-t / 0.015)));
            s.at(from + k, 0) += osc.sine(hz) * static_cast<float>(amp * percussive(t, 0.05));
        }
        auto splash = noiseBurst(0.01, 4000, 1.0, 0.002, rng.next());
        mixMono(s, splash, from, 0.1f * static_cast<float>(amp), 0.1f * static_cast<float>(amp));
    };
    addDrop(0.01, 1.0);
    if (rng.chance(0.5)) addDrop(rng.range(0.2, 0.5), 0.35);
    finish(s, 0.002, 0.2, -4.0);
    return s;
}

Signal rumble(double secs, std::uint64_t seed) {
    Signal s(1, secs);
    BrownNoise noise(seed);
    Biquad lp1 = Biquad::lowpass(90), lp2 = Biquad::lowpass(250);
    SmoothRandom level(seed + 1, 2.0);
    for (int f = 0; f < s.frames(); ++f) {
        float x = noise.next();
        double g = 0.5 + 0.5 * level.value(seconds(f));
        s.at(f, 0) = (lp1.process(x) + 0.3f * lp2.process(x)) * static_cast<float>(g);
    }
    finish(s, 1.5, 1.5, -6.0);
    return s;
}

}  // namespace content
