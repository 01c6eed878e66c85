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

namespace {

// Times of events at `rate(t)` per second (at most `maxRate`) over [from, to):
// a Poisson process thinned to the rate of each moment.
template <typename Rate>
std::vector<double> eventTimes(double from, double to, double maxRate, Rng& rng, Rate rate) {
    std::vector<double> times;
    double t = from;
    for (;;) {
        t += -std::log(1.0 - rng.uniform()) / maxRate;
        if (t >= to) break;
        if (rng.uniform() * maxRate < rate(t)) times.push_back(t);
    }
    return times;
}

// A raised-cosine bump of height 1 over [at, at + rise + fall].
double bump(double t, double at, double rise, double fall) {
    double u = t - at;
    if (u <= 0 || u >= rise + fall) return 0;
    double x = u < rise ? u / rise : 1 - (u - rise) / fall;
    return 0.5 - 0.5 * std::cos(kPi * x);
}

struct RainTake {
    double drops;   // small drops per second at the steady level
    double knocks;  // large drops on wood per second
    double wash;    // level of the distant hiss of rain
    int gusts;      // gusts of wind that drive the rain against the shutters
    bool eaves;     // water running off the eaves onto the sill
};

}  // namespace

Signal rainTexture(double secs, int take, std::uint64_t seed) {
    // Three takes of one shower: a steady downpour drumming on the
    // shutters, a heavier one with gusts lashing them, and a lighter one with
    // water dripping off the eaves.
    static const RainTake takes[] = {
        {240, 18, 0.11, 0, false}, {320, 12, 0.14, 2, false}, {170, 6, 0.1, 0, true}};
    const RainTake& k = takes[std::clamp(take, 0, 2)];
    Rng rng(seed);
    Signal s(2, secs);
    std::vector<double> gustAt;
    for (int g = 0; g < k.gusts; ++g)
        gustAt.push_back(rng.range(5.0, secs - 9.0));
    auto gust = [&](double t) {
        double v = 0;
        for (double at : gustAt)
            v = std::max(v, bump(t, at, 1.4, 2.6));
        return v;
    };
    SmoothRandom drift(seed + 1, 2.5);
    auto intensity = [&](double t) { return (0.85 + 0.3 * drift.value(t)) * (1 + 1.3 * gust(t)); };
    // The hiss of rain further off: soft at the top, as air and distance leave it.
    for (int ch = 0; ch < 2; ++ch) {
        PinkNoise bed(seed + 10 + static_cast<unsigned>(ch));
        Biquad hp = Biquad::highpass(400), lp = Biquad::lowpass(3500);
        OnePole top(7000);
        for (int f = 0; f < s.frames(); ++f) {
            double level = k.wash * (0.6 + 0.4 * intensity(seconds(f)));
            s.at(f, ch) =
                top.process(lp.process(hp.process(bed.next()))) * static_cast<float>(level);
        }
    }
    // The wind of a gust, moving across the shutters.
    if (!gustAt.empty()) {
        WhiteNoise air(seed + 20);
        Biquad band;
        SmoothRandom sweep(seed + 21, 0.9);
        for (int f = 0; f < s.frames(); ++f) {
            double t = seconds(f), g = gust(t);
            if (f % 32 == 0) band.setBandpass(280 + 420 * sweep.value(t), 1.6);
            if (g <= 0) {
                band.process(0);
                continue;
            }
            float v = band.process(air.next()) * static_cast<float>(0.5 * g);
            float pl, pr;
            panGains(0.8 * (2 * sweep.value(t) - 1), pl, pr);
            s.at(f, 0) += v * pl;
            s.at(f, 1) += v * pr;
        }
    }
    // Separate drops: a sharp tick each, most faint, a few many times louder.
    for (double t : eventTimes(0, secs, k.drops * 3.5, rng,
                               [&](double u) { return k.drops * intensity(u); })) {
        auto b = noiseBurst(0.012, rng.range(1800, 6000), 1.2, rng.range(0.0005, 0.0016),
                            rng.next(), 0.0002);
        float gl, gr;
        panGains(rng.range(-1, 1), gl, gr);
        auto a = static_cast<float>(0.05 * std::exp(rng.range(0, 2.2)));
        mixMono(s, b, toFrames(t), a * gl, a * gr);
    }
    // Big drops knock on the shutters and the sill: a click and a short body.
    for (double t : eventTimes(0, secs, k.knocks * 3.5, rng,
                               [&](double u) { return k.knocks * intensity(u); })) {
        auto b = click(0.0012, 1500, rng.next());
        auto body =
            noiseBurst(0.05, rng.range(700, 1500), 3.5, rng.range(0.005, 0.01), rng.next(), 0.0003);
        b.resize(std::max(b.size(), body.size()), 0.0f);
        for (size_t i = 0; i < b.size(); ++i)
            b[i] += 0.7f * body[i];
        float gl, gr;
        panGains(rng.range(-0.9, 0.9), gl, gr);
        auto a = static_cast<float>(0.1 * std::exp(rng.range(0, 1.2)));
        mixMono(s, b, toFrames(t), a * gl, a * gr);
    }
    // Water running off the eaves falls on the sill in big, uneven drips,
    // each a plip with a rising ring where it lands in the puddle.
    if (k.eaves) {
        const double spots[] = {-0.5, 0.35};
        for (double pan : spots) {
            double t = rng.range(0.1, 0.6), gap = rng.range(0.45, 0.8);
            while (t < secs - 0.3) {
                std::vector<float> plip(static_cast<size_t>(toFrames(0.15)), 0.0f);
                Osc osc;
                double f0 = rng.range(900, 1500), amp = rng.range(0.06, 0.11);
                for (size_t i = 0; i < plip.size(); ++i) {
                    double u = static_cast<double>(i) / kSampleRate;
                    double hz = f0 * (1 + 0.8 * (1 - std::exp(-u / 0.012)));
                    plip[i] = osc.sine(hz) * static_cast<float>(amp * percussive(u, 0.025, 0.0005));
                }
                auto splash = noiseBurst(0.02, 3500, 1.0, 0.003, rng.next(), 0.0002);
                for (size_t i = 0; i < splash.size(); ++i)
                    plip[i] += 0.5f * static_cast<float>(amp) * splash[i];
                float gl, gr;
                panGains(pan, gl, gr);
                mixMono(s, plip, toFrames(t), gl, gr);
                t += gap * rng.range(0.7, 1.35);
            }
        }
    }
    lowpassAll(s, 13000);
    evenEdges(s, 5.0, 3.0);
    finishLoop(s, -24.0);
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
    // Bubbles: a small resonance, ringing a few dozen cycles, whose pitch
    // rises quickly as the bubble closes at the surface. They come in
    // gurgles, where the flow is rough; the small ones ring high.
    SmoothRandom gurgle(seed + 3, 0.35);
    double t = 0;
    while ((t += rng.range(0.002, 0.012)) < secs) {
        double g = gurgle.value(t);
        if (!rng.chance(0.6 + 0.4 * g * g)) continue;
        double f0 = 350 * std::exp(rng.range(0, 2.3));  // 350 Hz to 3.5 kHz, more low ones
        double tau = rng.range(8, 30) / f0;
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
    // Splash: droplets thrown up where the water breaks over stones, and the
    // fine spray between them, all above 3 kHz, busiest in the gurgles.
    t = 0;
    while ((t += rng.range(0.004, 0.03)) < secs) {
        double g = gurgle.value(t);
        auto drop = noiseBurst(0.015, rng.range(3200, 8000), 1.5, rng.range(0.0008, 0.003),
                               rng.next(), 0.0002);
        auto a = static_cast<float>(0.04 * (0.4 + g) * std::exp(rng.range(0, 1.5)));
        mixMono(s, drop, toFrames(t), a, a);
    }
    {
        WhiteNoise spray(seed + 4);
        Biquad hp1 = Biquad::highpass(3000), hp2 = Biquad::highpass(3000);
        Biquad lp = Biquad::lowpass(9000);
        SmoothRandom sparkle(seed + 5, 0.04);
        for (int f = 0; f < s.frames(); ++f) {
            double u = seconds(f), sp = sparkle.value(u);
            double level = 0.03 * (0.3 + 0.7 * sp * sp) * (0.5 + gurgle.value(u));
            s.at(f, 0) +=
                lp.process(hp2.process(hp1.process(spray.next()))) * static_cast<float>(level);
        }
    }
    // The gurgles come and go; the ends must not fall on a lull.
    evenEdges(s, 6.5, 3.0);
    finishLoop(s, -24.0);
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
        Biquad hp = Biquad::highpass(close ? 900 : 150), lp = Biquad::lowpass(close ? 9000 : 700);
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
    if (!close) {
        // Miles of air soak up everything above the low mids: what reaches
        // the window is a dull boom and a roll, with no crack left.
        lowpassAll(s, 1000);
        lowpassAll(s, 1400);
    }
    finish(s, 0.002, 2.0, -2.5);
    limitCrest(s, 9.0);
    return s;
}

namespace {

// Sap and gas bursting out of burning wood: a sharp broadband snap with a
// short body, `size` 0..1 from a tick to a loud pop.
void addCrackle(Signal& s, double at, double size, Rng& rng) {
    auto snap = click(rng.range(0.0003, 0.0008) + 0.001 * size, rng.range(1200, 2500), rng.next());
    auto body =
        noiseBurst(0.02, rng.range(1500, 4500), 1.2, rng.range(0.001, 0.003), rng.next(), 0.0002);
    auto a = static_cast<float>(0.12 + 0.45 * size * size);
    mixMono(s, snap, toFrames(at), a, a);
    mixMono(s, body, toFrames(at), 0.5f * a, 0.5f * a);
}

}  // namespace

Signal hearth(double secs, std::uint64_t seed) {
    Rng rng(seed);
    Signal s(1, secs);
    // A big log fire breathes low: a deep roar that swells and sinks a
    // little, with the licking of the flames over it.
    BrownNoise roarNoise(seed + 1);
    PinkNoise lickNoise(seed + 2);
    WhiteNoise hissNoise(seed + 3);
    Biquad lp = Biquad::lowpass(420), lick = Biquad::bandpass(900, 0.9);
    Biquad hp = Biquad::highpass(2500), hissTop = Biquad::lowpass(8000);
    SmoothRandom flicker(seed + 4, 0.3), lickFlicker(seed + 5, 0.11), hissFlicker(seed + 6, 0.08);
    for (int f = 0; f < s.frames(); ++f) {
        double t = seconds(f);
        double level = 0.14 * (0.8 + 0.2 * flicker.value(t));
        double licks = 0.05 * (0.5 + 0.5 * lickFlicker.value(t));
        double hiss = 0.025 * (0.4 + 0.6 * hissFlicker.value(t));
        s.at(f, 0) = lp.process(roarNoise.next()) * static_cast<float>(level) +
                     lick.process(lickNoise.next()) * static_cast<float>(licks) +
                     hissTop.process(hp.process(hissNoise.next())) * static_cast<float>(hiss);
    }
    // Crackles of every size, singly or in quick clusters.
    double t = 0;
    while ((t += rng.range(0.02, 0.32)) < secs) {
        int pops = rng.chance(0.3) ? rng.intRange(2, 7) : 1;
        double at = t;
        for (int p = 0; p < pops; ++p, at += rng.range(0.006, 0.04))
            addCrackle(s, at, std::pow(rng.uniform(), 2.5), rng);
    }
    // Sap boiling out of a log end: a thin whistling hiss for a few seconds.
    {
        double at = rng.range(6.0, secs - 9.0), len = rng.range(1.5, 3.0);
        WhiteNoise sap(seed + 7);
        Biquad whistle = Biquad::bandpass(rng.range(3200, 4800), 9);
        SmoothRandom wobble(seed + 8, 0.06);
        for (int f = toFrames(at); f < toFrames(at + len) && f < s.frames(); ++f) {
            double u = seconds(f) - at;
            double w = wobble.value(u);
            s.at(f, 0) += whistle.process(sap.next()) *
                          static_cast<float>(0.25 * swell(u, 0.4, 0.6, len) * (0.4 + 0.6 * w));
        }
    }
    // Once a take, a burnt-through log settles: a dull wooden knock, a
    // shower of crackles and embers tinkling down. Both happen in the middle
    // of the take: its ends are cross-faded into the next one.
    {
        double at = rng.range(6.5, secs - 8.0);
        auto knock = noiseBurst(0.25, rng.range(160, 260), 1.4, 0.05, rng.next(), 0.001);
        mixMono(s, knock, toFrames(at), 0.9f, 0.9f);
        for (int i = 0; i < 18; ++i)
            addCrackle(s, at + 0.03 + 0.7 * std::pow(rng.uniform(), 1.5), 0.5 * rng.uniform(), rng);
        for (int i = 0; i < 14; ++i) {
            auto ember = click(rng.range(0.0002, 0.0005), 4000, rng.next());
            float a = static_cast<float>(rng.range(0.03, 0.08));
            mixMono(s, ember, toFrames(at + 0.2 + rng.range(0, 1.2)), a, a);
        }
    }
    lowpassAll(s, 12000);
    // The flicker swells slowly; the ends must not fall on a low or a flare.
    // The roar carries the power and the snaps come and go, so the ends are
    // evened by plain power: the roar is what a hand-over must keep.
    evenEdges(s, 6.25, 3.0, 1.0);
    finishLoop(s, -24.0);
    return s;
}

Signal torch(double secs, std::uint64_t seed) {
    Rng rng(seed);
    Signal s(1, secs);
    // A torch on a wall: no deep roar, but a flame that flutters in the
    // draught, flapping a dozen times a second, and now and then a gust
    // that makes it whoosh.
    PinkNoise flameNoise(seed + 1);
    WhiteNoise whooshNoise(seed + 2), hissNoise(seed + 3);
    Biquad flame = Biquad::bandpass(380, 0.8), low = Biquad::highpass(120);
    Biquad whooshBand = Biquad::bandpass(900, 0.6), hissBand = Biquad::bandpass(3500, 1.2);
    OnePole flutterLp(14);
    WhiteNoise flutterSrc(seed + 4);
    std::vector<double> gusts;
    for (double t = rng.range(0.5, 2.5); t < secs - 1.5; t += rng.range(1.8, 4.5))
        gusts.push_back(t);
    for (int f = 0; f < s.frames(); ++f) {
        double t = seconds(f);
        double flutter = 0.45 + 2.2 * std::abs(flutterLp.process(flutterSrc.next()));
        double whoosh = 0;
        for (double at : gusts) {
            double u = t - at;
            if (u > 0 && u < 1.2) whoosh = std::max(whoosh, swell(u, 0.25, 0.8, 1.2));
        }
        s.at(f, 0) =
            low.process(flame.process(flameNoise.next())) * static_cast<float>(0.3 * flutter) +
            whooshBand.process(whooshNoise.next()) * static_cast<float>(0.12 * whoosh * flutter) +
            hissBand.process(hissNoise.next()) * 0.02f;
    }
    // Pitch-soaked rags sputter: quick runs of tiny spits, and a snap now and then.
    double t = 0;
    while ((t += rng.range(0.6, 2.6)) < secs) {
        int spits = rng.intRange(3, 11);
        double at = t;
        for (int p = 0; p < spits; ++p, at += rng.range(0.015, 0.05)) {
            auto spit = click(rng.range(0.0002, 0.0006), 2500, rng.next());
            auto a = static_cast<float>(rng.range(0.06, 0.18));
            mixMono(s, spit, toFrames(at), a, a);
        }
        if (rng.chance(0.35)) addCrackle(s, t + rng.range(0, 0.3), rng.range(0.2, 0.6), rng);
    }
    lowpassAll(s, 11000);
    evenEdges(s, 5.0, 3.0);
    finishLoop(s, -24.0);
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
