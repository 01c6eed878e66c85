// Music loops: detuned pads, plucked arpeggios, drones and a formant choir.
#include <algorithm>
#include <cmath>
#include <vector>

#include "tools/content/sounds.h"

namespace content {

void finish(Signal& s, double fadeInSecs, double fadeOutSecs, double peakDb) {
    removeDc(s);
    trimTail(s, -70.0, 0.05);
    fadeEnds(s, fadeInSecs, fadeOutSecs);
    normalisePeak(s, peakDb);
}

void finishMusic(Signal& s, double fadeInSecs, double fadeOutSecs, double rmsDb) {
    removeDc(s);
    // Equal loudness on both sides: random pans of a few voices can lean a
    // piece. Measured above the lowest bass, which the ear weighs little.
    if (s.channels == 2) {
        double sq[2] = {0, 0};
        Biquad hp[2] = {Biquad::highpass(40), Biquad::highpass(40)};
        for (int f = 0; f < s.frames(); ++f)
            for (int ch = 0; ch < 2; ++ch) {
                double v = hp[ch].process(s.at(f, ch));
                sq[ch] += v * v;
            }
        if (sq[0] > 0 && sq[1] > 0) {
            double mid = std::sqrt(sq[0] * sq[1]);
            for (int f = 0; f < s.frames(); ++f)
                for (int ch = 0; ch < 2; ++ch)
                    s.at(f, ch) *= static_cast<float>(std::sqrt(mid / sq[ch]));
        }
    }
    fadeEnds(s, fadeInSecs, fadeOutSecs);
    normaliseLoudness(s, rmsDb, -1.5);
}

void finishLoop(Signal& s, double rmsDb) {
    removeDc(s);
    fadeEnds(s, 0.1, 0.1);
    normaliseLoudness(s, rmsDb, -2.0);
}

void evenEdges(Signal& s, double edgeSecs, double maxLiftDb) {
    const int frames = s.frames(), edge = toFrames(edgeSecs);
    const int hop = toFrames(0.05), half = toFrames(0.25), ease = toFrames(0.5);
    if (frames < 2 * edge + toFrames(1.0) || hop <= 0) return;
    // Mean square of every frame over all channels, summed for window means.
    std::vector<double> sums(static_cast<size_t>(frames) + 1, 0.0);
    for (int f = 0; f < frames; ++f) {
        double e = 0;
        for (int ch = 0; ch < s.channels; ++ch)
            e += static_cast<double>(s.at(f, ch)) * s.at(f, ch);
        sums[static_cast<size_t>(f) + 1] = sums[static_cast<size_t>(f)] + e;
    }
    auto meanSquare = [&](int from, int to) {
        from = std::clamp(from, 0, frames);
        to = std::clamp(to, 0, frames);
        return to > from
                   ? (sums[static_cast<size_t>(to)] - sums[static_cast<size_t>(from)]) / (to - from)
                   : 0.0;
    };
    const double body = meanSquare(edge, frames - edge);
    if (body <= 0) return;
    const double maxLift = std::pow(10.0, maxLiftDb / 20);
    // Gain at every hop from the 0.5 s level around it, eased over half a
    // second into the untouched middle and interpolated between hops.
    auto gainAt = [&](int f) {
        double ms = meanSquare(f - half, f + half);
        double g = ms > 0 ? std::clamp(std::sqrt(body / ms), 1.0 / maxLift, maxLift) : maxLift;
        int fromEdge = std::min(f, frames - 1 - f);
        double w = std::clamp(static_cast<double>(edge - fromEdge) / ease, 0.0, 1.0);
        return 1.0 + (g - 1.0) * w;
    };
    std::vector<double> gains;
    for (int f = 0; f < frames + hop; f += hop)
        gains.push_back(gainAt(std::min(f, frames - 1)));
    for (int f = 0; f < frames; ++f) {
        if (f >= edge && f < frames - edge) continue;
        size_t i = static_cast<size_t>(f / hop);
        double u = static_cast<double>(f % hop) / hop;
        double g = gains[i] + (gains[std::min(i + 1, gains.size() - 1)] - gains[i]) * u;
        for (int ch = 0; ch < s.channels; ++ch)
            s.at(f, ch) = static_cast<float>(s.at(f, ch) * g);
    }
}

namespace {

// RMS over all channels of the loudest `windowSecs` of `s`.
double loudestRms(const Signal& s, double windowSecs) {
    const size_t w = static_cast<size_t>(toFrames(windowSecs)) * static_cast<size_t>(s.channels);
    std::vector<double> sums(s.data.size() + 1, 0.0);
    for (size_t i = 0; i < s.data.size(); ++i)
        sums[i + 1] = sums[i] + static_cast<double>(s.data[i]) * s.data[i];
    if (s.data.size() <= w) return std::sqrt(sums.back() / std::max<size_t>(s.data.size(), 1));
    double best = 0;
    for (size_t i = 0; i + w <= s.data.size(); i += w / 8)
        best = std::max(best, sums[i + w] - sums[i]);
    return std::sqrt(best / static_cast<double>(w));
}

}  // namespace

void limitCrest(Signal& s, double crestDb) {
    for (int pass = 0; pass < 16; ++pass) {
        double crest = 20 * std::log10(peakOf(s) / std::max(loudestRms(s, 0.4), 1e-9));
        if (crest <= crestDb + 0.25) break;
        limit(s, 20 * std::log10(peakOf(s)) - (crest - crestDb), 0.002, 0.015);
    }
    // Limited sounds are dense; the encoder's overshoot needs the extra room.
    normalisePeak(s, -3.5);
}

namespace {

// Soft saturation with `drive`, scaled back to the peak it had.
void saturate(Signal& s, double drive) {
    const double peak = std::max(peakOf(s), 1e-9);
    const double scale = 1.0 / std::tanh(drive);
    for (float& v : s.data)
        v = static_cast<float>(peak * scale * std::tanh(drive * v / peak));
}

}  // namespace

Signal finishOneshot(Signal s, double fadeOutSecs, double crestDb, double drive) {
    finish(s, 0.002, fadeOutSecs, -1.0);
    // Filtering after the limiter would bring its peaks back: the top octave
    // (which makes the encoder overshoot) and the infrasonic rumble (which
    // takes headroom no one hears) go first.
    lowpassAll(s, 15000);
    for (int ch = 0; ch < s.channels; ++ch) {
        Biquad a = Biquad::highpass(35), b = Biquad::highpass(35);
        for (int f = 0; f < s.frames(); ++f)
            s.at(f, ch) = b.process(a.process(s.at(f, ch)));
    }
    // The sharpest peaks of a dense sound (a roar's rasp, a slab's grit) set
    // its level under the peak limit, and a limiter that never clips cannot
    // lower them: rounding them adds only the grit such a sound already has.
    // Any filter after the rounding would shift the phases of the low body
    // and bring the peaks back, so the offset goes before it.
    if (drive > 0) {
        removeDc(s);
        saturate(s, drive);
    }
    limitCrest(s, crestDb);
    // Limiting or rounding a lopsided wave leaves an offset.
    if (drive <= 0) {
        removeDc(s);
    } else {
        for (int ch = 0; ch < s.channels; ++ch) {
            double sum = 0;
            for (int f = 0; f < s.frames(); ++f)
                sum += s.at(f, ch);
            const auto mean = static_cast<float>(sum / std::max(s.frames(), 1));
            for (int f = 0; f < s.frames(); ++f)
                s.at(f, ch) -= mean;
        }
        // Rounding lifts the quiet ends as much as the body: fade them again.
        fadeEnds(s, 0.01, 0.05);
    }
    // Dense, limited sounds make the encoder overshoot by a dB or more; flat
    // tops of rounded ones by a little more.
    normalisePeak(s, drive > 0 ? -3.0 : -2.6);
    return toStereo(s);
}

namespace {

// Time window of chord `i` when `count` chords share `secs`: neighbours overlap
// by `overlapSecs` so that their envelopes cross-fade.
struct Window {
    double start, end;
};

// The first chord starts before the piece and the last one ends after it, so
// that the piece is at full level from its first to its last frame: the
// player's cross-fade into the next take shapes the hand-over, not the piece.
constexpr double kBeyondEdgeSecs = 3.5;

Window chordWindow(size_t i, size_t count, double secs, double overlapSecs) {
    double len = secs / static_cast<double>(count);
    double start = static_cast<double>(i) * len - overlapSecs;
    double end = static_cast<double>(i + 1) * len + overlapSecs;
    if (i == 0) start -= kBeyondEdgeSecs;
    if (i + 1 == count) end += kBeyondEdgeSecs;
    return {start, end};
}

// The frames of `w` inside a piece of `frames` frames.
int firstFrame(Window w) {
    return std::max(0, toFrames(std::max(0.0, w.start)));
}
int endFrame(Window w, size_t frames) {
    return std::min(static_cast<int>(frames), toFrames(std::max(0.0, w.end)));
}

double cents(double c) {
    return std::pow(2.0, c / 1200.0);
}

// One sustained note as a few detuned saws spread across the stereo field,
// added into the left and right sums.
void addSawStack(std::vector<float>& left, std::vector<float>& right, int note, Window w,
                 double gain, double vibratoDepth, Rng& rng) {
    static const double detune[] = {-9.0, 0.0, 8.0};
    static const double pans[] = {-0.7, 0.0, 0.7};
    double hz = midiToHz(note);
    int from = firstFrame(w), to = endFrame(w, left.size());
    double vibRate = rng.range(4.6, 5.6);
    for (int k = 0; k < 3; ++k) {
        Osc osc(rng.uniform());
        Osc vib(rng.uniform());
        float gl, gr;
        panGains(pans[k] * rng.range(0.6, 1.0), gl, gr);
        for (int f = from; f < to; ++f) {
            double t = static_cast<double>(f) / kSampleRate - w.start;
            double env = adsr(t, 2.5, 0.0, 1.0, 3.0, w.end - w.start);
            double bend = 1.0 + vibratoDepth * vib.sine(vibRate);
            float v = osc.saw(hz * cents(detune[k]) * bend) * static_cast<float>(env * gain);
            left[static_cast<size_t>(f)] += v * gl;
            right[static_cast<size_t>(f)] += v * gr;
        }
    }
}

// Each chord as saw stacks in its own window, cross-fading into the next.
void addChords(std::vector<float>& left, std::vector<float>& right,
               const std::vector<Chord>& chords, double secs, double overlapSecs, double gain,
               double vibratoDepth, Rng& rng) {
    for (size_t i = 0; i < chords.size(); ++i) {
        Window w = chordWindow(i, chords.size(), secs, overlapSecs);
        for (int note : chords[i])
            addSawStack(left, right, note, w, gain, vibratoDepth, rng);
    }
}

Signal fromChannels(const std::vector<float>& left, const std::vector<float>& right) {
    Signal s;
    s.channels = 2;
    s.data.resize(left.size() * 2);
    for (size_t i = 0; i < left.size(); ++i) {
        s.data[2 * i] = left[i];
        s.data[2 * i + 1] = right[i];
    }
    return s;
}

// A lowpass whose cutoff wanders between `lowHz` and `highHz`, per channel.
void wanderingLowpass(Signal& s, double lowHz, double highHz, double periodSecs,
                      std::uint64_t seed) {
    SmoothRandom sweep(seed, periodSecs);
    std::vector<Biquad> filters(static_cast<size_t>(s.channels));
    for (int f = 0; f < s.frames(); ++f) {
        if (f % 64 == 0) {
            double cutoff = lowHz + (highHz - lowHz) * sweep.value(f / double(kSampleRate));
            for (auto& b : filters)
                b.setLowpass(cutoff, 0.9);
        }
        for (int ch = 0; ch < s.channels; ++ch)
            s.at(f, ch) = filters[static_cast<size_t>(ch)].process(s.at(f, ch));
    }
}

}  // namespace

Signal padMusic(const std::vector<Chord>& chords, double secs, double brightness,
                std::uint64_t seed) {
    Rng rng(seed);
    size_t n = static_cast<size_t>(toFrames(secs));
    std::vector<float> left(n, 0.0f), right(n, 0.0f);
    addChords(left, right, chords, secs, 1.5, 0.07, 0.0008, rng);
    for (size_t i = 0; i < chords.size(); ++i) {
        Window w = chordWindow(i, chords.size(), secs, 1.5);
        // A soft sine an octave under the root gives the chord a floor.
        Osc sub;
        double hz = midiToHz(chords[i].front() - 12);
        for (int f = firstFrame(w); f < endFrame(w, left.size()); ++f) {
            double t = static_cast<double>(f) / kSampleRate - w.start;
            float v =
                sub.sine(hz) * static_cast<float>(0.12 * adsr(t, 2.5, 0, 1, 3, w.end - w.start));
            left[static_cast<size_t>(f)] += v;
            right[static_cast<size_t>(f)] += v;
        }
    }
    Signal s = fromChannels(left, right);
    wanderingLowpass(s, 350 + 500 * brightness, 900 + 2200 * brightness, 5.0, seed + 1);
    addReverb(s, 0.8, 0.4, 0.35);
    finishMusic(s, 0.05, 0.05);
    return s;
}

Signal pluckedMusic(const std::vector<Chord>& chords, double beatsPerMinute,
                    const std::vector<int>& pattern, std::uint64_t seed) {
    Rng rng(seed);
    double step = 30.0 / beatsPerMinute;  // eighth notes
    // Four seconds of ring-out: a cross-fade into the next piece overlaps only
    // the last chord dying away.
    double secs = static_cast<double>(chords.size() * pattern.size()) * step + 4.0;
    Signal s(2, secs);
    for (size_t c = 0; c < chords.size(); ++c) {
        const Chord& chord = chords[c];
        for (size_t k = 0; k < pattern.size(); ++k) {
            if (pattern[k] < 0) continue;
            auto idx = static_cast<size_t>(pattern[k]);
            int note = chord[idx % chord.size()] + 12 * static_cast<int>(idx / chord.size());
            double t = (static_cast<double>(c * pattern.size() + k)) * step + rng.range(0, 0.012);
            auto tone = pluck(midiToHz(note), 2.6, 0.45, 2.2, rng.next());
            float gl, gr;
            panGains(rng.range(-0.5, 0.5), gl, gr);
            float vel = static_cast<float>(rng.range(0.55, 0.8));
            mixMono(s, tone, toFrames(t), gl * vel, gr * vel);
            if (k == 0 || k == pattern.size() / 2) {
                auto bass = pluck(midiToHz(chord.front() - 12), 3.0, 0.2, 2.8, rng.next());
                mixMono(s, bass, toFrames(t), 0.8f, 0.8f);
            }
        }
    }
    // A quiet pad under the strings holds the harmony between plucks.
    Signal pad = padMusic(chords, secs, 0.1, seed + 7);
    for (size_t i = 0; i < s.data.size(); ++i)
        s.data[i] += 0.4f * pad.data[i];
    addReverb(s, 0.55, 0.5, 0.25);
    normalisePeak(s, 0.0);
    compress(s, -20.0, 4.0, 0.0, 0.15);
    // The ring-out and the first bars carry the hand-over between pieces.
    evenEdges(s, 6.0, 3.0);
    finishMusic(s, 0.05, 0.5);
    return s;
}

Signal droneMusic(int rootNote, double secs, std::uint64_t seed) {
    Rng rng(seed);
    size_t n = static_cast<size_t>(toFrames(secs));
    std::vector<float> left(n, 0.0f), right(n, 0.0f);
    Window whole{-kBeyondEdgeSecs, secs + kBeyondEdgeSecs};
    addSawStack(left, right, rootNote, whole, 0.16, 0.0, rng);
    addSawStack(left, right, rootNote + 7, whole, 0.07, 0.0, rng);
    Signal s = fromChannels(left, right);
    wanderingLowpass(s, 190, 440, 6.0, seed + 1);
    // Sub sine, a faint high shimmer and breathing air on top of the filtered saws.
    Osc sub, hi1(0.3), hi2(0.6), trem(0.1);
    PinkNoise air(seed + 2);
    Biquad airBand = Biquad::bandpass(320, 1.2);
    SmoothRandom breath(seed + 3, 4.0);
    double subHz = midiToHz(rootNote - 12), h1 = midiToHz(rootNote + 24),
           h2 = midiToHz(rootNote + 31);
    for (int f = 0; f < s.frames(); ++f) {
        double t = static_cast<double>(f) / kSampleRate;
        float base = sub.sine(subHz) * 0.22f;
        float shimmer = (hi1.sine(h1) + hi2.sine(h2 * 1.002)) * 0.012f *
                        static_cast<float>(0.5 + 0.5 * trem.sine(0.13));
        float a = airBand.process(air.next()) * static_cast<float>(0.5 * breath.value(t));
        s.at(f, 0) += base + shimmer + a;
        s.at(f, 1) += base + shimmer * 0.8f + a * 0.9f;
    }
    addReverb(s, 0.92, 0.3, 0.5);
    finishMusic(s, 0.05, 0.05, -17.0);
    return s;
}

Signal choirMusic(const std::vector<Chord>& chords, double secs, std::uint64_t seed) {
    Rng rng(seed);
    size_t n = static_cast<size_t>(toFrames(secs));
    std::vector<float> left(n, 0.0f), right(n, 0.0f);
    addChords(left, right, chords, secs, 2.0, 0.1, 0.003, rng);
    Signal raw = fromChannels(left, right);
    // Three formant bands morph slowly between the vowels "ah" and "oo".
    static const double ah[] = {730, 1090, 2440}, oo[] = {300, 870, 2240};
    static const double bandGain[] = {1.0, 0.5, 0.25};
    SmoothRandom vowel(seed + 5, 7.0);
    Signal s(2, secs);
    for (int ch = 0; ch < 2; ++ch) {
        Biquad bands[3];
        for (int f = 0; f < raw.frames(); ++f) {
            if (f % 64 == 0) {
                double m = vowel.value(f / double(kSampleRate));
                for (int b = 0; b < 3; ++b)
                    bands[b].setBandpass(ah[b] + (oo[b] - ah[b]) * m, 6.0);
            }
            float acc = 0;
            for (int b = 0; b < 3; ++b)
                acc += bands[b].process(raw.at(f, ch)) * static_cast<float>(bandGain[b]);
            s.at(f, ch) = acc;
        }
    }
    addReverb(s, 0.9, 0.35, 0.45);
    finishMusic(s, 0.05, 0.05, -19.0);
    return s;
}

}  // namespace content
