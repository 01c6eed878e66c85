// Creatures: pitched calls with their own contours, vibrato and breath.
#include <algorithm>
#include <cmath>

#include "tools/content/sounds.h"

namespace content {

namespace {

double seconds(int frame) {
    return static_cast<double>(frame) / kSampleRate;
}

// Piecewise-linear contour through (time, value) points, held at both ends.
double contour(const std::vector<std::pair<double, double>>& pts, double t) {
    if (t <= pts.front().first) return pts.front().second;
    for (size_t i = 1; i < pts.size(); ++i) {
        if (t <= pts[i].first) {
            double u = (t - pts[i - 1].first) / (pts[i].first - pts[i - 1].first);
            return pts[i - 1].second + (pts[i].second - pts[i - 1].second) * u;
        }
    }
    return pts.back().second;
}

}  // namespace

Signal crickets(double secs, std::uint64_t seed) {
    Rng rng(seed);
    Signal s(1, secs);
    // Two insects with their own pitch and rhythm; each chirp is a few pulses.
    for (int insect = 0; insect < 2; ++insect) {
        double carrier = rng.range(4300, 4900);
        double amp = insect == 0 ? 0.8 : 0.45;
        int pulses = rng.intRange(3, 5);
        double t = rng.range(0.05, 0.3);
        Osc osc(rng.uniform());
        while (t < secs - 0.3) {
            for (int p = 0; p < pulses; ++p) {
                int from = toFrames(t + p * 0.03);
                for (int k = 0; k < toFrames(0.018) && from + k < s.frames(); ++k) {
                    double u = seconds(k) / 0.018;
                    double env = std::pow(std::sin(kPi * u), 2);
                    s.at(from + k, 0) += osc.sine(carrier) * static_cast<float>(amp * env);
                }
            }
            t += rng.range(0.45, 0.7);
        }
    }
    finish(s, 0.05, 0.1, -2.5);
    return s;
}

Signal owl(std::uint64_t seed) {
    Rng rng(seed);
    Signal s(1, 3.2);
    // A tawny owl's "hooo ... hu, hu-hoooo": nearly pure, hollow tones. Each
    // hoot swoops up a few semitones into its note, arches and sags at its
    // end; the last one quavers, wavering in pitch and level.
    const double f0 = rng.range(360, 420);
    struct Hoot {
        double start, len, level, swoop, sag;
        bool quaver;
    };
    const Hoot hoots[] = {{0.05, 0.55, 1.0, 0.76, 0.86, false},
                          {1.0, 0.2, 0.7, 0.84, 0.9, false},
                          {1.32, 0.22, 0.75, 0.84, 0.88, false},
                          {1.66, 1.1, 0.95, 0.74, 0.76, true}};
    PinkNoise breath(seed + 1);
    for (const Hoot& h : hoots) {
        Osc osc(rng.uniform()), quaver(rng.uniform());
        SmoothRandom rate(rng.next(), 0.15), wobble(rng.next(), 0.05);
        // The throat's resonance round the note gives the "oo" its hollowness.
        Biquad throat = Biquad::bandpass(f0 * 1.1, 1.5), air = Biquad::bandpass(f0 * 2, 1.4);
        int from = toFrames(h.start);
        double peakAt = h.len * rng.range(0.25, 0.4);
        for (int k = 0; k < toFrames(h.len) && from + k < s.frames(); ++k) {
            double t = seconds(k), u = t / h.len;
            // Up from `swoop` of the note in the first 60-90 ms, a slight arch
            // to its top, then down to `sag` of the note at the end.
            double rise = h.swoop + (1 - h.swoop) * (1 - std::exp(-t / 0.03));
            double arch = 1 + 0.035 * std::exp(-std::pow((t - peakAt) / (0.35 * h.len), 2));
            double fall = 1 - (1 - h.sag) * std::pow(std::max(0.0, (u - 0.55) / 0.45), 2);
            double hz = f0 * rise * arch * fall * (1 + 0.006 * (wobble.value(t) - 0.5));
            double env = swell(t, 0.04, h.len * 0.4, h.len);
            if (h.quaver) {
                double q =
                    quaver.sine(7.5 + 3 * rate.value(t)) * std::clamp((t - 0.2) / 0.2, 0.0, 1.0);
                hz *= 1 + 0.03 * q;
                env *= 0.8 + 0.2 * q;
            }
            float tone = osc.sine(hz);
            float voiced = 0.8f * tone + 0.6f * throat.process(tone);
            // A little breath, in the band of the hoot, leads it and lingers.
            double breathEnv = swell(t, 0.02, h.len * 0.6, h.len) * (0.3 + 0.7 * (1 - env));
            float b = air.process(breath.next()) * static_cast<float>(0.25 * breathEnv);
            s.at(from + k, 0) +=
                (voiced * static_cast<float>(env) + b) * static_cast<float>(h.level);
        }
    }
    lowpassAll(s, 2500);
    addReverb(s, 0.6, 0.5, 0.3);
    finish(s, 0.01, 0.3, -2.5);
    return s;
}

Signal wolfHowl(std::uint64_t seed) {
    Rng rng(seed);
    double secs = 5.6;
    Signal s(1, secs);
    double k = rng.range(0.95, 1.05);
    const double start = 0.45;  // after the breath in
    // The howl glides up from a low, rough start, holds with a waver that
    // never settles into a beat, breaks once and slides down as the breath
    // runs out.
    std::vector<std::pair<double, double>> pitch = {{0.0, 300 * k}, {0.6, 520 * k}, {1.1, 580 * k},
                                                    {2.4, 560 * k}, {3.4, 470 * k}, {4.3, 300 * k}};
    const double breakAt = rng.range(1.6, 2.6);
    Osc saw, pulse, vib;
    PinkNoise breath(seed + 1);
    WhiteNoise rasp(seed + 2);
    SmoothRandom jitter(seed + 3, 0.03), shimmer(seed + 4, 0.05), vowel(seed + 5, 0.8);
    SmoothRandom vibRate(seed + 6, 0.45), vibDepth(seed + 7, 0.6), tension(seed + 8, 0.3);
    Biquad f1, f2, f3, noiseF1, noiseF2, inhaleBand = Biquad::bandpass(1400, 1.2);
    Biquad roughLp = Biquad::lowpass(900);
    for (int f = 0; f < s.frames(); ++f) {
        double tt = seconds(f), t = tt - start;
        // The breath in before the call: a rising, airy draw.
        if (t < 0) {
            double in = swell(tt, 0.25, 0.12, start);
            s.at(f, 0) = inhaleBand.process(breath.next()) * static_cast<float>(0.35 * in);
            continue;
        }
        if (f % 32 == 0) {
            // "oo" opening towards "ow" and back: the jaw and lips of the call.
            double open =
                std::sin(kPi * std::clamp(t / 4.3, 0.0, 1.0)) * (0.7 + 0.3 * vowel.value(t));
            double a = 350 + 350 * open, b = 850 + 300 * open;
            f1.setBandpass(a, 4);
            f2.setBandpass(b, 5);
            f3.setBandpass(2600, 6);
            noiseF1.setBandpass(a * 1.1, 2);
            noiseF2.setBandpass(b * 1.2, 3);
        }
        // Vibrato whose rate (3.5 to 6.5 Hz) and depth wander all the time.
        double depth = (0.004 + 0.018 * vibDepth.value(t)) * std::clamp((t - 0.9) / 0.8, 0.0, 1.0);
        double wobble = vib.sine(3.5 + 3.0 * vibRate.value(t));
        // The voice breaks upwards for a moment, as a howl does.
        double brk = 1 + 0.09 * std::exp(-std::pow((t - breakAt) / 0.07, 2));
        double hz =
            contour(pitch, t) * brk * (1 + depth * wobble + 0.014 * (jitter.value(t) - 0.5));
        // A source whose brightness follows the strain in the throat, so the
        // harmonics do not stand as an even comb.
        double tense = tension.value(t);
        float src = (static_cast<float>(0.6 + 0.3 * tense) * saw.saw(hz) +
                     static_cast<float>(0.4 - 0.3 * tense) * (pulse.triangle(hz))) *
                    static_cast<float>(0.8 + 0.4 * shimmer.value(t));
        float voiced = 1.2f * f1.process(src) + 0.8f * f2.process(src) + 0.15f * f3.process(src);
        // Breath noise through the same throat, strong at the start and as
        // the air runs out, and a breathy exhale after the voice stops.
        double breathy =
            0.35 + 0.65 * std::exp(-t / 0.4) + 0.9 * std::clamp((t - 3.4) / 1.0, 0.0, 1.0);
        float bn = breath.next();
        float noise =
            (noiseF1.process(bn) + 0.6f * noiseF2.process(bn)) * static_cast<float>(0.9 * breathy);
        // A growl in the throat as the howl starts.
        float growl = roughLp.process(rasp.next()) * static_cast<float>(0.6 * std::exp(-t / 0.35));
        double voiceEnv = swell(t, 0.25, 1.1, 4.6);
        double exhale = t > 4.2 ? swell(t - 4.2, 0.2, 0.5, 0.8) : 0.0;
        s.at(f, 0) = (voiced + growl * src) * static_cast<float>(voiceEnv) +
                     noise * static_cast<float>(std::max(voiceEnv, 0.7 * exhale));
    }
    lowpassAll(s, 5000);
    addReverb(s, 0.8, 0.4, 0.4);
    finish(s, 0.02, 0.5, -2.5);
    return s;
}

Signal wings(std::uint64_t seed) {
    Rng rng(seed);
    Signal s(1, 1.8);
    double t = 0.01, rate = rng.range(10, 12);
    while (t < 1.4) {
        double env = swell(t, 0.1, 0.6, 1.4);
        auto beat = noiseBurst(0.08, rng.range(600, 800), 0.8, 0.025, rng.next());
        auto a = static_cast<float>(env * rng.range(0.7, 1.0));
        mixMono(s, beat, toFrames(t), a, a);
        t += 1.0 / rate;
        rate *= 0.97;  // the bird settles into slower beats as it climbs away
    }
    finish(s, 0.005, 0.3, -3.0);
    return s;
}

Signal rats(std::uint64_t seed) {
    Rng rng(seed);
    Signal s(1, 2.6);
    int squeaks = rng.intRange(3, 6);
    for (int q = 0; q < squeaks; ++q) {
        double start = rng.range(0.05, 2.1), len = rng.range(0.09, 0.16);
        double base = rng.range(3500, 4200);
        Osc osc, vib;
        int from = toFrames(start);
        for (int k = 0; k < toFrames(len) && from + k < s.frames(); ++k) {
            double t = seconds(k), u = t / len;
            double hz = base * (1 + 0.5 * std::sin(kPi * u)) * (1 + 0.03 * vib.sine(40));
            s.at(from + k, 0) += osc.sine(hz) * static_cast<float>(0.5 * swell(t, 0.02, 0.05, len));
        }
    }
    // Tiny claws on stone while they scurry.
    double t = 0.02;
    while ((t += rng.range(0.02, 0.07)) < 2.2) {
        auto tick = noiseBurst(0.01, 5000, 2, 0.002, rng.next());
        auto a = static_cast<float>(rng.range(0.1, 0.25));
        mixMono(s, tick, toFrames(t), a, a);
    }
    finish(s, 0.01, 0.2, -2.5);
    return s;
}

Signal roar(std::uint64_t seed) {
    Rng rng(seed);
    double secs = 3.8;
    Signal s(1, secs);
    std::vector<std::pair<double, double>> pitch = {{0.0, 65}, {0.8, 95}, {2.0, 85}, {3.3, 60}};
    Osc a, b, sub, growl;
    WhiteNoise rasp(seed + 1);
    Biquad f1 = Biquad::bandpass(400, 1.5), f2 = Biquad::bandpass(900, 2),
           f3 = Biquad::bandpass(2200, 3), raspBand = Biquad::bandpass(1500, 0.8),
           body = Biquad::lowpass(700);
    SmoothRandom jitter(seed + 2, 0.04);
    for (int f = 0; f < s.frames(); ++f) {
        double t = seconds(f);
        double hz = contour(pitch, t) * (1 + 0.02 * (jitter.value(t) - 0.5));
        float src = 0.5f * (a.saw(hz * 0.993) + b.saw(hz * 1.007));
        float am = static_cast<float>(0.7 + 0.3 * growl.sine(28 + 6 * jitter.value(t)));
        float voiced = body.process(src) + 1.4f * f1.process(src) + 1.3f * f2.process(src) +
                       1.0f * f3.process(src) + 0.25f * sub.sine(hz * 0.5);
        // The rasp of air forced through the throat, loudest where the roar is.
        float noise = 0.9f * raspBand.process(rasp.next()) * am;
        double env = swell(t, 0.25, 1.5, 3.6) * (0.8 + 0.2 * std::exp(-std::pow(t - 0.8, 2) * 4));
        s.at(f, 0) = (voiced * am + noise) * static_cast<float>(env);
    }
    lowpassAll(s, 4500);
    addReverb(s, 0.85, 0.3, 0.4);
    finish(s, 0.02, 0.4, -2.0);
    return s;
}

Signal rustle(std::uint64_t seed) {
    Rng rng(seed);
    double secs = 1.6;
    Signal s(1, secs);
    for (int i = 0; i < 140; ++i) {
        double t = rng.range(0.02, 1.3);
        double env = swell(t, 0.2, 0.5, 1.3);
        auto b = noiseBurst(0.05, rng.range(2000, 6000), 1.0, rng.range(0.008, 0.03), rng.next());
        auto a = static_cast<float>(env * rng.range(0.1, 0.4));
        mixMono(s, b, toFrames(t), a, a);
    }
    auto thump = noiseBurst(0.2, 180, 1.0, 0.04, rng.next());
    mixMono(s, thump, toFrames(0.4), 0.6f, 0.6f);
    lowpassAll(s, 6500);
    finish(s, 0.01, 0.2, -2.5);
    return s;
}

}  // namespace content
