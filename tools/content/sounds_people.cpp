// People: the murmur of a full common room, made of many voices talking at
// once, laughing now and then, with the clink and knock of mugs.
#include <algorithm>
#include <cmath>

#include "tools/content/sounds.h"
#include "tools/content/voice.h"

namespace content {

namespace {

const std::vector<Mode> kGlassClink = {
    {1, 1, 0.12}, {2.32, 0.5, 0.09}, {4.25, 0.3, 0.06}, {6.63, 0.2, 0.04}};

Vowel anyVowel(Rng& rng) {
    static const Vowel spoken[] = {Vowel::A, Vowel::E,     Vowel::I,     Vowel::O,
                                   Vowel::U, Vowel::Schwa, Vowel::Schwa, Vowel::Ae};
    return spoken[rng.intRange(0, 8)];
}

// Phrases of syllables with pauses between them, as one person talks and
// listens in turn: each phrase falls in pitch towards its end, a few
// syllables carry a stress, and some open on a hiss or a stop.
std::vector<Segment> chatter(double secs, double f0, Rng& rng) {
    std::vector<Segment> segs;
    double t = rng.range(-1.0, 2.0);
    while (t < secs) {
        int syllables = rng.intRange(3, 13);
        double high = f0 * rng.range(1.05, 1.22), low = f0 * rng.range(0.8, 0.92);
        double loud = rng.range(0.6, 1.0);
        for (int i = 0; i < syllables && t < secs; ++i) {
            double d = rng.range(0.11, 0.26);
            if (rng.chance(0.35)) {
                Segment hiss;
                hiss.start = t;
                hiss.secs = rng.range(0.035, 0.08);
                hiss.voiced = 0;
                hiss.breath = 0.02;
                hiss.hiss = rng.range(0.06, 0.16) * loud;
                hiss.hissHz = rng.range(3200, 6500);
                hiss.attack = 0.008;
                hiss.release = 0.015;
                segs.push_back(hiss);
                t += hiss.secs * 0.8;
            }
            double u0 = static_cast<double>(i) / syllables, u1 = (i + 1.0) / syllables;
            double stress = rng.chance(0.22) ? rng.range(1.08, 1.2) : 1.0;
            Segment v;
            v.start = t;
            v.secs = d;
            v.f0From = (high + (low - high) * u0) * stress;
            v.f0To = (high + (low - high) * u1) * (stress > 1 ? 1.02 : 1.0);
            v.vowel = anyVowel(rng);
            v.voiced = loud * rng.range(0.7, 1.0) * (stress > 1 ? 1.25 : 1.0);
            v.breath = 0.04;
            v.attack = rng.range(0.012, 0.03);
            v.release = rng.range(0.025, 0.05);
            segs.push_back(v);
            t += d + rng.range(0.0, 0.04);
        }
        t += rng.range(0.3, 1.8);
    }
    return segs;
}

// "Ha-ha-ha": breathy pulses a fifth of a second apart, falling in pitch and
// level, sometimes closed by a wheezing breath in.
std::vector<Segment> laughter(bool woman, Rng& rng) {
    std::vector<Segment> segs;
    int pulses = rng.intRange(4, 10);
    double period = rng.range(0.16, 0.23);
    double f0 = woman ? rng.range(300, 420) : rng.range(170, 250);
    double level = 1.0, t = 0.02;
    for (int p = 0; p < pulses; ++p) {
        double fall = 1.0 - 0.3 * p / pulses;
        Segment h;
        h.start = t;
        h.secs = period * 0.3;
        h.f0From = h.f0To = f0 * fall;
        h.vowel = Vowel::A;
        h.voiced = 0.15 * level;
        h.breath = 0.6 * level;
        h.attack = 0.01;
        h.release = 0.01;
        segs.push_back(h);
        Segment a = h;
        a.start = t + period * 0.25;
        a.secs = period * 0.45;
        a.f0From = f0 * fall * 1.04;
        a.f0To = f0 * fall * 0.96;
        a.vowel = rng.chance(0.7) ? Vowel::A : Vowel::Ae;
        a.voiced = level;
        a.breath = 0.25 * level;
        a.attack = 0.015;
        a.release = 0.04;
        segs.push_back(a);
        t += period * rng.range(0.9, 1.1);
        level *= rng.range(0.82, 0.95);
    }
    if (rng.chance(0.5)) {
        Segment in;
        in.start = t + 0.05;
        in.secs = rng.range(0.25, 0.4);
        in.vowel = Vowel::I;
        in.voiced = 0.08;
        in.f0From = in.f0To = f0 * 1.3;
        in.breath = 0.35 * level;
        in.attack = 0.08;
        in.release = 0.08;
        segs.push_back(in);
    }
    return segs;
}

// Softens a voice by its distance: less level and fewer highs further away.
// The level falls more gently than in the open, as the room's reflections
// carry every voice.
void place(Signal& s, std::vector<float> mono, int startFrame, double distanceM, double pan) {
    OnePole a(14000.0 / (1.0 + distanceM / 2.5)), b(14000.0 / (1.0 + distanceM / 2.5));
    for (float& v : mono)
        v = b.process(a.process(v));
    float gl, gr;
    panGains(pan, gl, gr);
    auto g = static_cast<float>(std::pow(std::min(1.0, 3.0 / distanceM), 0.7));
    mixMono(s, mono, startFrame, gl * g, gr * g);
}

}  // namespace

Signal crowd(double secs, int talkers, std::uint64_t seed) {
    Rng rng(seed);
    Signal s(2, secs);
    for (int k = 0; k < talkers; ++k) {
        bool woman = rng.chance(0.4);
        VoiceShape shape;
        shape.formantScale = woman ? rng.range(1.12, 1.22) : rng.range(0.94, 1.05);
        shape.jitter = 0.015;
        double f0 = woman ? rng.range(175, 245) : rng.range(88, 140);
        std::vector<Segment> segs = chatter(secs, f0, rng);
        place(s, speak(segs, secs, shape, rng.next()), 0, rng.range(3.0, 9.0),
              rng.range(-0.9, 0.9));
    }
    // Laughter breaks out here and there, away from the ends of the take,
    // which the player cross-fades into the next one at an even level.
    int laughs = std::max(1, static_cast<int>(secs / rng.range(6.0, 9.0)));
    for (int i = 0; i < laughs; ++i) {
        bool woman = rng.chance(0.45);
        VoiceShape shape;
        shape.formantScale = woman ? 1.18 : 1.0;
        shape.jitter = 0.02;
        auto segs = laughter(woman, rng);
        place(s, speak(segs, 2.6, shape, rng.next()), toFrames(rng.range(6.5, secs - 9.0)),
              rng.range(3.0, 8.0), rng.range(-0.8, 0.8));
    }
    // Mugs knocked together and set down, somewhere in the room.
    double t = rng.range(0.1, 0.8);
    while (t < secs - 0.5) {
        std::vector<float> hit;
        if (rng.chance(0.55)) {
            hit = modalHit(rng.range(1500, 2700), kGlassClink, 0.5, rng.next());
        } else {
            hit = noiseBurst(0.08, rng.range(180, 320), 2.0, 0.012, rng.next(), 0.0005);
            auto tick = click(0.0008, 2000, rng.next());
            for (size_t i = 0; i < tick.size() && i < hit.size(); ++i)
                hit[i] += 0.3f * tick[i];
        }
        for (float& v : hit)
            v *= static_cast<float>(rng.range(0.15, 0.4));
        place(s, hit, toFrames(t), rng.range(2.0, 8.0), rng.range(-0.9, 0.9));
        t += rng.range(0.3, 1.6);
    }
    addReverb(s, 0.45, 0.65, 0.35);
    evenEdges(s, 6.5, 3.0);
    finishLoop(s, -24.0);
    return s;
}

}  // namespace content
