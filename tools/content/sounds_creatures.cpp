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
    finish(s, 0.05, 0.1, -6.0);
    return s;
}

Signal owl(std::uint64_t seed) {
    Rng rng(seed);
    Signal s(1, 2.8);
    double f0 = rng.range(350, 400);
    const double starts[] = {0.02, 0.92, 1.27, 1.62};
    const double lens[] = {0.45, 0.22, 0.22, 0.65};
    PinkNoise breath(seed + 1);
    Biquad breathBand = Biquad::bandpass(f0 * 2, 2);
    for (int h = 0; h < 4; ++h) {
        Osc osc, second;
        int from = toFrames(starts[h]);
        for (int k = 0; k < toFrames(lens[h]); ++k) {
            double t = seconds(k);
            double env = swell(t, 0.06, 0.12, lens[h]);
            double hz = f0 * (1 + 0.03 * std::sin(kPi * t / lens[h]));
            float v = osc.sine(hz) + 0.12f * second.sine(hz * 2) +
                      0.15f * breathBand.process(breath.next());
            s.at(from + k, 0) += v * static_cast<float>(env);
        }
    }
    addReverb(s, 0.6, 0.5, 0.3);
    finish(s, 0.01, 0.3, -4.0);
    return s;
}

Signal wolfHowl(std::uint64_t seed) {
    Rng rng(seed);
    double secs = 4.5;
    Signal s(1, secs);
    double k = rng.range(0.95, 1.05);
    std::vector<std::pair<double, double>> pitch = {
        {0.0, 380 * k}, {0.8, 560 * k}, {2.2, 540 * k}, {3.2, 450 * k}, {3.9, 320 * k}};
    Osc saw, sine, vib;
    PinkNoise breath(seed + 1);
    Biquad lp = Biquad::lowpass(1800), formant = Biquad::bandpass(800, 2);
    for (int f = 0; f < s.frames(); ++f) {
        double t = seconds(f);
        double vibDepth = 0.015 * std::clamp((t - 0.8) / 0.6, 0.0, 1.0);
        double hz = contour(pitch, t) * (1 + vibDepth * vib.sine(5.5));
        float src = saw.saw(hz);
        float v = 0.5f * lp.process(src) + 0.8f * formant.process(src) + 0.6f * sine.sine(hz) +
                  0.02f * breath.next();
        s.at(f, 0) = v * static_cast<float>(swell(t, 0.3, 1.0, 4.0));
    }
    lowpassAll(s, 3500);
    addReverb(s, 0.75, 0.4, 0.35);
    finish(s, 0.05, 0.5, -3.0);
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
    finish(s, 0.01, 0.2, -5.0);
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
        float voiced = body.process(src) + 1.4f * f1.process(src) + 1.0f * f2.process(src) +
                       0.6f * f3.process(src) + 0.5f * sub.sine(hz * 0.5);
        float noise = 0.4f * raspBand.process(rasp.next());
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
    finish(s, 0.01, 0.2, -6.0);
    return s;
}

}  // namespace content
