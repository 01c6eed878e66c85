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
    // A quiet wash of distant rain under the drops ...
    for (int ch = 0; ch < 2; ++ch) {
        PinkNoise bed(seed + 10 + static_cast<unsigned>(ch));
        Biquad hp = Biquad::highpass(700), lp = Biquad::lowpass(8000);
        for (int f = 0; f < s.frames(); ++f) {
            double level = 0.22 * (0.75 + 0.25 * swellMod.value(seconds(f)));
            s.at(f, ch) = lp.process(hp.process(bed.next())) * static_cast<float>(level);
        }
    }
    // ... then the drops themselves, each a sharp tick: most are faint, a few
    // (those on the shutters and the sill) are many times louder.
    scatter(s, static_cast<int>(secs * 420), secs, rng, [](Rng& r) {
        auto b =
            noiseBurst(0.015, r.range(2500, 8000), 1.5, r.range(0.0006, 0.002), r.next(), 0.0002);
        auto a = static_cast<float>(0.05 * std::exp(r.range(0, 2.0)));
        for (float& v : b)
            v *= a;
        return b;
    });
    scatter(s, static_cast<int>(secs * 14), secs, rng, [](Rng& r) {
        auto b = click(0.0015, 1500, r.next());
        auto body = noiseBurst(0.05, r.range(900, 1800), 4, 0.01, r.next(), 0.0003);
        b.resize(std::max(b.size(), body.size()), 0.0f);
        auto a = static_cast<float>(0.12 * std::exp(r.range(0, 1.1)));
        for (size_t i = 0; i < b.size(); ++i)
            b[i] = a * (b[i] + 0.6f * body[i]);
        return b;
    });
    finishLoop(s, -22.0);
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
            double level = 0.4 + 0.35 * g * g;
            s.at(f, ch) = band.process(leaves.next()) * static_cast<float>(level) +
                          lp.process(low.next()) * static_cast<float>(0.25 * (0.5 + g));
        }
    }
    lowpassAll(s, 8000);
    finishLoop(s, -22.0);
    return s;
}

Signal brook(double secs, std::uint64_t seed) {
    Rng rng(seed);
    Signal s(1, secs);
    PinkNoise bed(seed + 1);
    Biquad band = Biquad::bandpass(700, 0.6), soft = Biquad::lowpass(3500);
    SmoothRandom flow(seed + 2, 0.9);
    for (int f = 0; f < s.frames(); ++f)
        s.at(f, 0) = soft.process(band.process(bed.next())) *
                     static_cast<float>(0.1 * (0.85 + 0.15 * flow.value(seconds(f))));
    // Bubbles: a small resonance whose pitch rises quickly as the bubble
    // closes at the surface. They come in gurgles, where the flow is rough.
    SmoothRandom gurgle(seed + 3, 0.35);
    double t = 0;
    while ((t += rng.range(0.002, 0.016)) < secs) {
        double g = gurgle.value(t);
        if (!rng.chance(0.6 + 0.4 * g * g)) continue;
        double f0 = 350 * std::exp(rng.range(0, 1.6));  // 350 Hz to 1.7 kHz, more low ones
        double tau = 6.0 / std::sqrt(f0) * rng.range(0.5, 1.0);
        double rise = rng.range(2, 6);
        double amp = 0.05 * std::exp(rng.range(0, 2.0));
        Osc osc;
        int from = toFrames(t);
        for (int k = 0; k < toFrames(tau * 5) && from + k < s.frames(); ++k) {
            double u = seconds(k);
            s.at(from + k, 0) += osc.sine(f0 * (1 + rise * u / tau * 0.05)) *
                                 static_cast<float>(amp * percussive(u, tau, 0.0008));
        }
    }
    // The gurgles come and go; the ends must not fall on a lull.
    evenEdges(s, 6.5, 3.0);
    finishLoop(s, -21.0);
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
    finish(s, 0.3, 0.5, -2.5);
    return s;
}

Signal thunder(bool close, std::uint64_t seed) {
    Rng rng(seed);
    double secs = close ? 8.0 : 10.0;
    Signal s(1, secs);
    const double onset = close ? 0.02 : 0.1;
    // The crack: a tearing burst of broadband noise. Far away only its low
    // half survives the air, so the strike is dulled but still sudden.
    {
        WhiteNoise white(seed + 2);
        Biquad hp = Biquad::highpass(close ? 900 : 250), lp = Biquad::lowpass(close ? 9000 : 1800);
        SmoothRandom rough(seed + 3, 0.012);
        double tau = close ? 0.09 : 0.25;
        for (int f = 0; f < toFrames(close ? 1.4 : 2.0); ++f) {
            double t = seconds(f) - onset;
            double r = rough.value(t + 1);
            double env = percussive(t, tau, 0.0005) * (0.35 + 0.65 * r * r);
            s.at(f, 0) += lp.process(hp.process(white.next())) *
                          static_cast<float>((close ? 1.6 : 0.9) * env);
        }
    }
    // The roll: echoes of the strike off clouds and hills, several rumbles
    // that swell and die, each shaken by its own slow tremble.
    BrownNoise rumbleNoise(seed + 1);
    Biquad lp = Biquad::lowpass(close ? 500 : 260), lp2 = Biquad::lowpass(close ? 500 : 260);
    struct Roll {
        double onsetSecs, amp, rise, tau;
    };
    std::vector<Roll> rolls;
    int count = rng.intRange(5, 9);
    for (int i = 0; i < count; ++i) {
        double at = rng.range(0.05, secs * 0.45);
        rolls.push_back({at, rng.range(0.4, 1.0) * std::exp(-at / 4), rng.range(0.1, 0.4),
                         rng.range(0.6, 1.8)});
    }
    SmoothRandom tremble(seed + 4, 0.11);
    for (int f = 0; f < s.frames(); ++f) {
        double t = seconds(f) - onset, env = 0;
        for (const Roll& r : rolls) {
            double u = t - r.onsetSecs;
            if (u > 0) env += r.amp * (1 - std::exp(-u / r.rise)) * std::exp(-u / r.tau);
        }
        double shake = tremble.value(t + 2);
        env *= 0.5 + 0.8 * shake * shake;
        s.at(f, 0) += lp2.process(lp.process(rumbleNoise.next())) * static_cast<float>(2.5 * env);
    }
    finish(s, 0.002, 2.0, -2.5);
    limitCrest(s, 9.0);
    return s;
}

Signal fire(double secs, double crackleRate, std::uint64_t seed) {
    Rng rng(seed);
    Signal s(1, secs);
    BrownNoise roarNoise(seed + 1);
    WhiteNoise hissNoise(seed + 2);
    Biquad lp = Biquad::lowpass(500), hp = Biquad::highpass(2500), hissTop = Biquad::lowpass(9000);
    SmoothRandom flicker(seed + 3, 0.25), hissFlicker(seed + 4, 0.08);
    for (int f = 0; f < s.frames(); ++f) {
        double t = seconds(f);
        double level = 0.24 * (0.6 + 0.4 * flicker.value(t));
        double hiss = 0.07 * (0.4 + 0.6 * hissFlicker.value(t));
        s.at(f, 0) = lp.process(roarNoise.next()) * static_cast<float>(level) +
                     hissTop.process(hp.process(hissNoise.next())) * static_cast<float>(hiss);
    }
    // Crackles: sap and gas bursting out of the wood, a sharp broadband snap
    // each, singly or in quick clusters; now and then a loud pop.
    double t = 0;
    while ((t += rng.range(0.1, 1.9) / crackleRate) < secs) {
        int pops = rng.chance(0.3) ? rng.intRange(2, 7) : 1;
        double at = t;
        for (int p = 0; p < pops; ++p, at += rng.range(0.006, 0.04)) {
            auto snap = click(rng.range(0.0004, 0.0015), rng.range(1200, 2500), rng.next());
            auto body = noiseBurst(0.02, rng.range(1500, 4500), 1.2, rng.range(0.001, 0.003),
                                   rng.next(), 0.0002);
            float a = static_cast<float>(0.2 * std::exp(rng.range(0, 1.0)));
            mixMono(s, snap, toFrames(at), a, a);
            mixMono(s, body, toFrames(at), 0.5f * a, 0.5f * a);
        }
    }
    lowpassAll(s, 12000);
    // The flicker swells slowly; the ends must not fall on a low or a flare.
    evenEdges(s, 6.25, 3.0);
    finishLoop(s, -21.0);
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
    finish(s, 0.002, 0.2, -2.5);
    return s;
}

Signal rumble(double secs, std::uint64_t seed) {
    Signal s(1, secs);
    BrownNoise noise(seed);
    Biquad lp1 = Biquad::lowpass(90), lp2 = Biquad::lowpass(250);
    SmoothRandom level(seed + 1, 2.0);
    for (int f = 0; f < s.frames(); ++f) {
        float x = noise.next();
        double g = 0.75 + 0.25 * level.value(seconds(f));
        s.at(f, 0) = (lp1.process(x) + 0.3f * lp2.process(x)) * static_cast<float>(g);
    }
    finishLoop(s, -17.0);
    return s;
}

}  // namespace content
