// Music loops: detuned pads, plucked arpeggios, drones and a formant choir.
#include <algorithm>
#include <cmath>
#include <vector>

#include "tools/content/sounds.h"
#include "tools/content/voice.h"

namespace content {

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
        const double voiceHz = hz * cents(detune[k]);
        double bend = 1.0;
        for (int f = from; f < to; ++f) {
            double t = static_cast<double>(f) / kSampleRate - w.start;
            double env = adsr(t, 2.5, 0.0, 1.0, 3.0, w.end - w.start);
            // A vibrato of a few hertz moves smoothly enough in 16-frame steps.
            if (vibratoDepth > 0 && (f - from) % 16 == 0)
                bend = 1.0 + vibratoDepth * vib.sine(vibRate * 16);
            float v = osc.saw(voiceHz * bend) * static_cast<float>(env * gain);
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
    const double step = 30.0 / beatsPerMinute;  // eighth notes
    const size_t notes = chords.size() * pattern.size();
    // Four seconds of ring-out: a cross-fade into the next piece overlaps only
    // the last chord dying away.
    const double secs = static_cast<double>(notes) * step + 4.0;
    // A player's time: the tempo breathes a few per cent either way over a
    // bar or two, then every pluck lands a little early or late by hand. The
    // piece keeps its length so that its ring-out stays where it was.
    std::vector<double> onsets(notes + 1, 0.0);
    SmoothRandom tempo(seed + 11, 3.5);
    for (size_t i = 0; i < notes; ++i)
        onsets[i + 1] = onsets[i] + step * (1.0 + 0.05 * (2 * tempo.value(i * step) - 1));
    const double stretch = static_cast<double>(notes) * step / onsets[notes];
    Signal s(2, secs);
    for (size_t c = 0; c < chords.size(); ++c) {
        const Chord& chord = chords[c];
        for (size_t k = 0; k < pattern.size(); ++k) {
            if (pattern[k] < 0) continue;
            auto idx = static_cast<size_t>(pattern[k]);
            int note = chord[idx % chord.size()] + 12 * static_cast<int>(idx / chord.size());
            const size_t n = c * pattern.size() + k;
            double slop = 0.011 * (rng.uniform() + rng.uniform() + rng.uniform() - 1.5);
            double t = std::max(0.0, onsets[n] * stretch + 0.02 + slop);
            // Beats are plucked harder than the notes between them, and a
            // harder pluck is brighter and rings longer.
            bool onBeat = k == 0 || k == pattern.size() / 2;
            double vel = std::clamp((onBeat ? 0.85 : 0.62) + rng.range(-0.12, 0.12), 0.35, 1.0);
            auto tone = pluck(midiToHz(note), 2.6, 0.2 + 0.45 * vel + rng.range(-0.05, 0.05),
                              1.8 + 0.8 * vel, rng.next());
            // The nail or plectrum on the string before it sounds.
            auto pick = click(rng.range(0.0006, 0.0018), 1800, rng.next());
            for (size_t i = 0; i < pick.size() && i < tone.size(); ++i)
                tone[i] += static_cast<float>(0.04 * vel) * pick[i];
            float gl, gr;
            panGains(rng.range(-0.5, 0.5), gl, gr);
            auto g = static_cast<float>(0.9 * vel);
            mixMono(s, tone, toFrames(t), gl * g, gr * g);
            // Now and then a grace note from the string above, just before.
            if (!onBeat && rng.chance(0.07)) {
                auto grace = pluck(midiToHz(note + 2), 0.5, 0.4, 0.6, rng.next());
                mixMono(s, grace, toFrames(std::max(0.0, t - 0.07)), 0.35f * gl * g,
                        0.35f * gr * g);
            }
            if (onBeat) {
                // The bass is thumbed a moment before or after the melody.
                double bassAt = std::max(0.0, t + rng.range(-0.025, 0.02));
                auto bass =
                    pluck(midiToHz(chord.front() - 12), 3.0, 0.15 + 0.15 * vel, 2.8, rng.next());
                auto bg = static_cast<float>(0.7 + 0.25 * vel);
                mixMono(s, bass, toFrames(bassAt), bg, bg);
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
        float shimmer = (hi1.sine(h1) + hi2.sine(h2 * 1.002)) * 0.012f *
                        static_cast<float>(0.5 + 0.5 * trem.sine(0.13));
        float a = airBand.process(air.next()) * static_cast<float>(0.5 * breath.value(t));
        s.at(f, 0) += shimmer + a;
        s.at(f, 1) += shimmer * 0.8f + a * 0.9f;
    }
    addReverb(s, 0.92, 0.3, 0.5);
    // The sub goes in dry and in the middle: through the reverb's combs it
    // would come out louder on one side than the other.
    for (int f = 0; f < s.frames(); ++f) {
        float base = sub.sine(subHz) * 0.22f;
        s.at(f, 0) += base;
        s.at(f, 1) += base;
    }
    finishMusic(s, 0.05, 0.05);
    return s;
}

Signal choirMusic(const std::vector<Chord>& chords, double secs, std::uint64_t seed) {
    Rng rng(seed);
    size_t n = static_cast<size_t>(toFrames(secs));
    std::vector<float> left(n, 0.0f), right(n, 0.0f);
    // Two singers on every note of every chord. Each sings long vowels that
    // change every second or two ("ah", "oh", "eh", "oo"), with a vibrato of
    // their own, and breaks off every few seconds to breathe in; no two
    // breathe together, so the chord never stops.
    static const Vowel sung[] = {Vowel::A, Vowel::O, Vowel::E, Vowel::U, Vowel::A, Vowel::Schwa};
    for (size_t c = 0; c < chords.size(); ++c) {
        Window w = chordWindow(c, chords.size(), secs, 2.0);
        const double len = w.end - w.start;
        for (int note : chords[c]) {
            for (int singer = 0; singer < 2; ++singer) {
                double hz = midiToHz(note) * cents(rng.range(-7, 7));
                std::vector<Segment> segs;
                double t = rng.range(0.0, 0.4);
                while (t < len) {
                    double phrase = rng.range(3.5, 6.5), end = std::min(len, t + phrase);
                    bool first = segs.empty();
                    while (t < end) {
                        Segment v;
                        v.start = t;
                        v.secs = std::min(rng.range(1.0, 2.4), end - t);
                        v.f0From = v.f0To = hz;
                        v.vowel = sung[rng.intRange(0, 6)];
                        v.voiced = 1.0;
                        v.breath = 0.03;
                        v.attack = first ? 2.0 : 0.12;
                        v.release = 0.12;
                        first = false;
                        segs.push_back(v);
                        t += v.secs;
                    }
                    segs.back().release = 0.2;
                    // The breath in: an airy draw through an open mouth.
                    Segment in;
                    in.start = t + 0.05;
                    in.secs = rng.range(0.3, 0.5);
                    in.vowel = Vowel::E;
                    in.voiced = 0;
                    in.breath = 0.2;
                    in.attack = 0.15;
                    in.release = 0.1;
                    segs.push_back(in);
                    t = in.start + in.secs + 0.1;
                }
                segs.back().release = std::max(segs.back().release, 2.5);
                VoiceShape shape;
                shape.formantScale = note < 55 ? 1.0 : note < 62 ? 1.1 : 1.18;
                shape.jitter = 0.003;
                shape.vibratoDepth = rng.range(0.004, 0.008);
                shape.vibratoHz = rng.range(4.8, 6.0);
                shape.vibratoDelay = 0.5;
                shape.glideSecs = 0.12;
                auto voice = speak(segs, len, shape, rng.next());
                // The window's own fade: in over the cross-fade, out at its end.
                float gl, gr;
                panGains(rng.range(-0.8, 0.8), gl, gr);
                for (int f = firstFrame(w); f < endFrame(w, n); ++f) {
                    double u = static_cast<double>(f) / kSampleRate - w.start;
                    auto i = static_cast<size_t>(toFrames(u));
                    if (i >= voice.size()) break;
                    float v = voice[i] * static_cast<float>(0.12 * adsr(u, 2.5, 0, 1, 3.0, len));
                    left[static_cast<size_t>(f)] += v * gl;
                    right[static_cast<size_t>(f)] += v * gr;
                }
            }
        }
    }
    Signal s = fromChannels(left, right);
    addReverb(s, 0.9, 0.35, 0.45);
    // Vowels and breaths move the level; the ends must not fall on a dip.
    evenEdges(s, 6.0, 3.0);
    finishMusic(s, 0.05, 0.05);
    return s;
}

}  // namespace content
