// Struck, scraped and falling objects: modal hits, impacts and friction.
#include <algorithm>
#include <cmath>

#include "tools/content/sounds.h"

namespace content {

namespace {

double seconds(int frame) {
    return static_cast<double>(frame) / kSampleRate;
}

// Each row is one partial: its multiple of the base frequency, its strength and its decay time.
// Higher partials are weaker and die sooner, as they do in real struck objects; here the base
// decays over 0.25 s and the partial at 6.63 times its pitch over 0.08 s.
const std::vector<Mode> kGlass = {
    {1, 1, 0.25}, {2.32, 0.5, 0.18}, {4.25, 0.3, 0.12}, {6.63, 0.2, 0.08}};
const std::vector<Mode> kSmallMetal = {{1, 1, 0.05}, {2.76, 0.5, 0.04}, {5.4, 0.3, 0.03}};
const std::vector<Mode> kCoin = {{1, 1, 0.12}, {1.58, 0.6, 0.08}, {2.4, 0.4, 0.05}};
const std::vector<Mode> kWood = {{1, 1, 0.01}, {2.1, 0.4, 0.006}};

// Left and right get the same gain because the sounds here are single-channel. Hits are mixed in,
// so several can share a start time and blend into one impact.
void addHit(Signal& s, const std::vector<float>& hit, double at, double amp) {
    auto a = static_cast<float>(amp);
    mixMono(s, hit, toFrames(at), a, a);
}

// A thump whose pitch drops from `fromHz` to `toHz`: doors, rocks, landings.
std::vector<float> thump(double fromHz, double toHz, double tau, double secs) {
    std::vector<float> out(static_cast<size_t>(toFrames(secs)), 0.0f);
    Osc osc;
    for (size_t i = 0; i < out.size(); ++i) {
        double t = static_cast<double>(i) / kSampleRate;
        // The glide has a fixed 30 ms time constant, independent of tau, which shapes only the
        // loudness. Going from 110 to 60 Hz, the pitch is about 78 Hz after 0.03 s and 62 Hz after
        // 0.1 s.
        double hz = toHz + (fromHz - toHz) * std::exp(-t / 0.03);
        out[i] = osc.sine(hz) * static_cast<float>(percussive(t, tau));
    }
    return out;
}

}  // namespace

Signal clinks(std::uint64_t seed) {
    Rng rng(seed);
    Signal s(1, 2.4);
    int count = rng.intRange(2, 5);
    for (int i = 0; i < count; ++i) {
        // Starts fall between 0.02 and 1.02 s, so even the last 1.2 s ring ends by 2.22 s, inside
        // the 2.4 s buffer.
        double t = 0.02 + rng.range(0, 1.0);
        addHit(s, modalHit(rng.range(1700, 2600), kGlass, 1.2, rng.next()), t, rng.range(0.4, 1));
        addHit(s, noiseBurst(0.05, 400, 1.5, 0.01, rng.next()), t, 0.3);
    }
    finish(s, 0.003, 0.3, -2.5);
    return s;
}

// Decay times are fractions of secs, so a longer bell really rings longer. At 6 s the lowest
// partial decays over 2.7 s and the highest over 0.3 s. secs must exceed 0.6, or the second stroke
// has no length.
Signal bell(double hz, double secs, std::uint64_t seed) {
    Rng rng(seed);
    Signal s(1, secs);
    // Partials of a cast bell: hum, prime, minor third, fifth, nominal and above.
    std::vector<Mode> modes = {{0.5, 0.6, secs * 0.45},   {1.0, 1.0, secs * 0.3},
                               {1.183, 0.5, secs * 0.25}, {1.506, 0.35, secs * 0.2},
                               {2.0, 0.5, secs * 0.15},   {2.662, 0.25, secs * 0.1},
                               {3.011, 0.2, secs * 0.08}, {4.166, 0.12, secs * 0.05}};
    addHit(s, modalHit(hz, modes, secs, rng.next()), 0.01, 1.0);
    // A softer second stroke follows 0.61 s after the first. It is 0.6 s shorter, so both run out
    // at nearly the same moment.
    addHit(s, modalHit(hz, modes, secs - 0.6, rng.next()), 0.62, 0.7);
    addHit(s, noiseBurst(0.02, hz * 3, 2, 0.003, rng.next()), 0.01, 0.3);
    finish(s, 0.002, 0.8, -3.0);
    return s;
}

Signal gong(std::uint64_t seed) {
    Rng rng(seed);
    Signal s(1, 7.0);
    // Inharmonic partials that keep shimmering well after the strike.
    std::vector<Mode> modes = {{1, 1, 3.0},      {1.52, 0.7, 2.6}, {2.17, 0.6, 2.3},
                               {2.8, 0.45, 2.0}, {3.4, 0.4, 1.8},  {4.3, 0.3, 1.6},
                               {5.1, 0.25, 1.4}, {6.7, 0.2, 1.2},  {8.3, 0.14, 1.0},
                               {10.6, 0.1, 0.8}, {13.1, 0.07, 0.6}};
    addHit(s, modalHit(110, modes, 7.0, rng.next()), 0.01, 1.0);
    addHit(s, noiseBurst(0.2, 200, 1, 0.03, rng.next()), 0.01, 0.8);
    // Reverb goes in before finish, so that finish shapes the tail together with the dry strike.
    addReverb(s, 0.8, 0.3, 0.3);
    finish(s, 0.003, 1.5, -3.0);
    return s;
}

Signal chime(std::uint64_t seed) {
    Rng rng(seed);
    Signal s(1, 3.6);
    // MIDI notes of a rising C major pentatonic run, which stays consonant while the rings
    // overlap. The loop below has the count 6 written out, so a change in length must be made
    // there too.
    const int notes[] = {84, 86, 88, 91, 93, 96};
    for (int i = 0; i < 6; ++i)
        addHit(s, modalHit(midiToHz(notes[i]), kGlass, 2.5, rng.next()), 0.02 + 0.12 * i, 0.6);
    addReverb(s, 0.85, 0.2, 0.5);
    finish(s, 0.003, 0.8, -4.0);
    return s;
}

Signal doorSlam(std::uint64_t seed) {
    Rng rng(seed);
    Signal s(1, 2.0);
    // A heavy wooden door: a dull, short crack of the edge on the frame ...
    auto crack = click(0.002, 600, rng.next());
    Biquad soft = Biquad::lowpass(4500), soft2 = Biquad::lowpass(4500);
    for (float& v : crack)
        v = soft2.process(soft.process(v));
    addHit(s, crack, 0.01, 1.2);
    // ... the panel's thud: its low bending modes and a dense cluster of
    // short, damped wood resonances, noise-excited so that none rings as a tone ...
    addHit(s, thump(95, 62, 0.07, 0.5), 0.01, 0.6);
    for (int i = 0; i < 9; ++i) {
        double hz = 160 * std::exp(rng.range(0, 1.9));  // 160 Hz to 1 kHz
        addHit(s, noiseBurst(0.2, hz, rng.range(3, 7), rng.range(0.008, 0.028), rng.next(), 0.0008),
               0.01, rng.range(0.4, 0.9) * (300 / hz + 0.4));
    }
    // ... the door bouncing once in the frame, softer ...
    double bounce = rng.range(0.05, 0.09);
    addHit(s, thump(110, 75, 0.04, 0.3), 0.01 + bounce, 0.3);
    addHit(s, noiseBurst(0.08, rng.range(250, 400), 2.5, 0.012, rng.next(), 0.001), 0.01 + bounce,
           0.4);
    // ... and the latch dropping home: a dull metal clack, not a bell.
    const std::vector<Mode> latch = {{1, 1, 0.008}, {2.3, 0.5, 0.005}, {3.9, 0.25, 0.003}};
    addHit(s, modalHit(rng.range(1300, 1800), latch, 0.1, rng.next()), 0.02 + bounce * 1.6, 0.25);
    // The air pushed out of the room.
    addHit(s, noiseBurst(0.3, 70, 0.8, 0.06, rng.next(), 0.004), 0.01, 0.35);
    // The room answers: a short, warm, diffuse tail off timber walls (a
    // decaying noise, which cannot ring on the tones a small reverb would).
    {
        WhiteNoise air(seed + 1);
        Biquad lp = Biquad::lowpass(2200), lp2 = Biquad::lowpass(2200);
        for (int f = toFrames(0.012); f < s.frames(); ++f) {
            double t = seconds(f) - 0.012;
            s.at(f, 0) += lp2.process(lp.process(air.next())) *
                          static_cast<float>(0.22 * percussive(t, 0.16, 0.02));
        }
    }
    addReverb(s, 0.3, 0.7, 0.2);
    finish(s, 0.002, 0.4, -2.0);
    return s;
}

Signal diceRoll(std::uint64_t seed) {
    Rng rng(seed);
    Signal s(1, 2.0);
    // Each die has its own start, bounce gap and wood pitch, so the two patterns interleave. The
    // first always starts at 0.02 s because its offset is multiplied by zero.
    for (int die = 0; die < 2; ++die) {
        double t = 0.02 + die * rng.range(0.01, 0.04), gap = rng.range(0.12, 0.16), amp = 1.0;
        double woodHz = rng.range(1200, 1800);
        // With these ranges the gap limit ends the loop well before 1.6 s. A starting gap of 0.14
        // s gives ten bounces, the last at about 0.17 of the first one's strength.
        while (gap > 0.012 && t < 1.6) {
            addHit(s, noiseBurst(0.03, rng.range(2200, 3800), 4, 0.006, rng.next()), t, amp * 0.8);
            addHit(s, modalHit(woodHz, kWood, 0.05, rng.next()), t, amp * 0.5);
            // The jitter moves only this landing time and is not fed back into gap, so the bounces
            // still speed up steadily.
            t += gap * rng.range(0.85, 1.15);
            gap *= 0.78;  // bounces come faster and softer as the die settles
            amp *= 0.82;
        }
    }
    finish(s, 0.002, 0.3, -3.0);
    return s;
}

Signal coins(std::uint64_t seed) {
    Rng rng(seed);
    Signal s(1, 2.2);
    int count = rng.intRange(6, 10);
    for (int i = 0; i < count; ++i)
        addHit(s, modalHit(rng.range(3000, 4500), kCoin, 0.6, rng.next()), 0.02 + rng.range(0, 0.4),
               rng.range(0.4, 1.0));
    // One coin spins down on the table.
    double t = 0.6, gap = 0.09, amp = 0.6;
    // One pitch serves the whole spin because every tap comes from the same coin; the scattered
    // coins above each draw their own.
    double hz = rng.range(3200, 3800);
    // The shrinking gap alone ends this loop: from 0.09 s it allows 14 taps, the last at about
    // 1.13 s with amplitude near 0.23.
    while (gap > 0.01) {
        addHit(s, modalHit(hz, kCoin, 0.2, rng.next()), t, amp);
        t += gap;
        gap *= 0.85;
        amp *= 0.93;
    }
    finish(s, 0.003, 0.3, -3.0);
    return s;
}

Signal chairScrape(std::uint64_t seed) {
    Rng rng(seed);
    double secs = 1.6;
    Signal s(1, secs);
    WhiteNoise noise(seed + 1);
    Biquad band, body = Biquad::bandpass(180, 2);
    Osc stick;
    double slipHz = rng.range(35, 60);
    for (int f = 0; f < s.frames(); ++f) {
        double t = seconds(f);
        // The filter is retuned once per 32 frames to save work. The test is true at frame 0, so
        // band is set before its first use.
        if (f % 32 == 0) band.setBandpass(500 + 300 * (t / secs), 6);
        // Stick-slip friction: the legs catch and release many times a second.
        double pulse = std::pow(0.5 + 0.5 * stick.sine(slipHz * (1 + 0.2 * t)), 4);
        // The fourth power narrows each slip to a brief burst: a sine of 0 gives 0.0625, the peak
        // gives 1. Gating the noise ahead of the filters lets them ring on between bursts.
        float x = noise.next() * static_cast<float>(pulse);
        s.at(f, 0) = (band.process(x) * 2.0f + body.process(x)) *
                     static_cast<float>(swell(t, 0.1, 0.3, 1.3));
    }
    lowpassAll(s, 3500);
    finish(s, 0.005, 0.3, -4.0);
    return s;
}

Signal chains(std::uint64_t seed) {
    Rng rng(seed);
    Signal s(1, 3.0);
    int shakes = rng.intRange(2, 4);
    for (int g = 0; g < shakes; ++g) {
        // Links follow this time rather than surround it. The latest can start at 2.35 s, and its
        // 0.4 s ring still fits in the 3 s buffer.
        double centre = rng.range(0.1, 2.0);
        int links = rng.intRange(5, 10);
        for (int i = 0; i < links; ++i)
            addHit(s, modalHit(rng.range(900, 2200), kSmallMetal, 0.4, rng.next()),
                   centre + rng.range(0, 0.35), rng.range(0.3, 1.0));
    }
    finish(s, 0.005, 0.4, -2.5);
    limitCrest(s, 10.0);
    return s;
}

Signal ironGate(std::uint64_t seed) {
    Rng rng(seed);
    Signal s(1, 4.8);
    // Hinge squeal: a rough, wandering tone with a few harmonics.
    Osc o1, o2, o3;
    SmoothRandom wander(seed + 1, 0.08), rough(seed + 2, 0.05);
    double base = rng.range(800, 1000);
    for (int f = 0; f < toFrames(2.2); ++f) {
        double t = seconds(f);
        // A wander value of 0.5 leaves the base pitch unchanged. The harmonics are multiples of
        // this same hz, so they bend with it and the squeal stays one voice.
        double hz = base * (0.85 + 0.3 * wander.value(t));
        float v = o1.sine(hz) + 0.3f * o2.sine(hz * 2) + 0.15f * o3.sine(hz * 3);
        s.at(f, 0) += v * static_cast<float>(0.35 * rough.value(t) * swell(t, 0.15, 0.3, 2.2));
    }
    std::vector<Mode> heavy = {
        {1, 1, 1.5}, {2.41, 0.6, 1.0}, {3.87, 0.4, 0.7}, {5.6, 0.3, 0.5}, {8.1, 0.2, 0.3}};
    // The clang comes 0.2 s after the squeal stops, and its 2.4 s ring fills the buffer exactly.
    addHit(s, modalHit(180, heavy, 2.4, rng.next()), 2.4, 0.9);
    addHit(s, thump(120, 70, 0.1, 0.6), 2.4, 0.8);
    addReverb(s, 0.7, 0.4, 0.3);
    finish(s, 0.01, 0.6, -2.0);
    return s;
}

Signal stoneDoor(std::uint64_t seed) {
    Rng rng(seed);
    Signal s(1, 5.0);
    // A slab dragged over a stone sill moves in shoves: it sticks, gives,
    // grinds for a second or so and stops again. While it moves the
    // stone-on-stone chatter rattles at a rate that follows its speed, grit
    // is crushed under it, and its pitch rises as it speeds up.
    BrownNoise grind(seed);
    PinkNoise grit(seed + 1);
    WhiteNoise chatterSrc(seed + 2);
    Biquad lp = Biquad::lowpass(600), band;
    Osc chatter;
    double t = 0.05;
    const int shoves = rng.intRange(3, 5);
    double end = 0;
    for (int k = 0; k < shoves; ++k) {
        double len = rng.range(0.6, 1.1), speed = rng.range(0.6, 1.0);
        int from = toFrames(t);
        for (int f = 0; f < toFrames(len) && from + f < s.frames(); ++f) {
            double u = seconds(f), x = u / len;
            // Speed over the shove: a jolt to full speed, a slowing end.
            double v = speed * std::sin(kPi * std::pow(x, 0.6));
            if (f % 32 == 0) band.setBandpass(180 + 420 * v, 1.4);
            double rattle = std::pow(0.5 + 0.5 * chatter.sine(14 + 22 * v), 3);
            float x0 = lp.process(grind.next()) + 0.7f * band.process(grit.next());
            float rasp = chatterSrc.next() * 0.25f;
            s.at(from + f, 0) +=
                (x0 * static_cast<float>(0.4 + 0.8 * rattle) + rasp * static_cast<float>(rattle)) *
                static_cast<float>(v * swell(u, 0.04, 0.15, len));
        }
        // Grit crushed under the slab: sharp little cracks while it moves.
        for (int g = rng.intRange(6, 16); g > 0; --g) {
            double at = t + rng.range(0.05, len - 0.05);
            addHit(s, click(rng.range(0.0006, 0.002), 900, rng.next()), at, rng.range(0.1, 0.35));
        }
        end = t + len;
        t = end + rng.range(0.18, 0.45);  // stuck again, then the next shove
    }
    lowpassAll(s, 7000);  // stone dust and grit, not a hiss of air
    // The slab settles: a thud whose low body is felt more than heard, and
    // a trickle of dust and pebbles after it.
    addHit(s, thump(80, 45, 0.2, 0.9), end, 0.7);
    addHit(s, noiseBurst(0.5, 300, 0.7, 0.1, seed + 3), end, 1.0);
    for (int g = 0; g < 10; ++g)
        addHit(s, click(rng.range(0.0005, 0.0015), 1500, rng.next()),
               end + 0.1 + 0.8 * std::pow(rng.uniform(), 1.5), rng.range(0.05, 0.2));
    finish(s, 0.01, 0.5, -2.0);
    return s;
}

Signal fallingRocks(std::uint64_t seed) {
    Rng rng(seed);
    Signal s(1, 3.6);
    // Stone on stone: every landing is a sharp click with a short, bright
    // ring of the stone; the big ones also thud.
    const std::vector<Mode> stone = {{1, 1, 0.02}, {1.9, 0.6, 0.015}, {3.1, 0.4, 0.01}};
    int count = rng.intRange(30, 50);
    for (int i = 0; i < count; ++i) {
        double u = rng.uniform();
        double t = 0.02 + 2.8 * u * u;  // most rocks land early, a few trickle after
        double size = rng.uniform();
        // u also sets the landing time, so late rocks are softer. With size and u both 0.5, the
        // rock lands at 0.72 s with amplitude 0.455.
        double amp = (0.3 + 0.7 * size) * (1.0 - 0.6 * u);
        addHit(s, click(rng.range(0.001, 0.004), 1000, rng.next()), t, amp);
        // Size scales the pitch from 1.3 times for the smallest rock down to 0.7 times for the
        // largest.
        addHit(s, modalHit(rng.range(700, 2600) * (1.3 - 0.6 * size), stone, 0.15, rng.next()), t,
               0.5 * amp);
        if (size > 0.75)
            addHit(s, thump(rng.range(120, 170), rng.range(70, 100), 0.05, 0.3), t, 0.3 * amp);
    }
    addReverb(s, 0.7, 0.4, 0.35);
    finish(s, 0.002, 0.5, -2.0);
    return s;
}

Signal bones(std::uint64_t seed) {
    Rng rng(seed);
    Signal s(1, 2.0);
    int groups = rng.intRange(2, 4);
    for (int g = 0; g < groups; ++g) {
        // Groups choose their starts independently and may overlap; within a group, t steps
        // forward from click to click.
        double t = 0.02 + rng.range(0, 1.2);
        int clicks = rng.intRange(3, 7);
        for (int i = 0; i < clicks; ++i, t += rng.range(0.025, 0.06)) {
            addHit(s, noiseBurst(0.02, rng.range(1200, 2500), 5, 0.004, rng.next()), t, 0.8);
            addHit(s, modalHit(rng.range(700, 1200), kWood, 0.04, rng.next()), t, 0.5);
        }
    }
    finish(s, 0.002, 0.3, -3.0);
    return s;
}

Signal branchCrack(std::uint64_t seed) {
    Rng rng(seed);
    Signal s(1, 2.2);
    // The snap: a very short, very bright crack as the wood gives way.
    addHit(s, click(0.003, 1500, rng.next()), 0.01, 1.5);
    const std::vector<Mode> twig = {{1, 1, 0.025}, {2.3, 0.6, 0.015}, {3.9, 0.4, 0.01}};
    addHit(s, modalHit(rng.range(500, 800), twig, 0.2, rng.next()), 0.01, 0.7);
    // Fibres tear in a quick, bright series, then the branch lands in the leaves.
    double t = 0.03;
    for (int i = 0; i < rng.intRange(10, 18); ++i, t += rng.range(0.004, 0.02))
        addHit(s, click(rng.range(0.0005, 0.002), 2000, rng.next()), t, rng.range(0.2, 0.7));
    addHit(s, thump(160, 100, 0.05, 0.3), 0.75, 0.35);
    // The rustle's samples are mixed like any other hit, which requires rustle to produce a single
    // channel.
    addHit(s, rustle(rng.next()).data, 0.75, 0.25);
    finish(s, 0.002, 0.3, -2.0);
    return s;
}

Signal horn(std::uint64_t seed) {
    Rng rng(seed);
    Signal s(1, 3.8);
    // One tuning factor, within half a percent, covers both notes, so the interval between them
    // stays exact.
    double tuning = rng.range(0.995, 1.005);
    struct Note {
        double start, len;
        int midi;
    };
    const Note notes[] = {{0.02, 0.7, 55}, {0.8, 2.2, 62}};
    for (const Note& n : notes) {
        // Fresh oscillators and filter let each note start from rest, with nothing carried over
        // from the one before.
        Osc osc, vib;
        Biquad lp;
        for (int k = 0; k < toFrames(n.len); ++k) {
            // Time restarts with each note. The pitch begins a semitone flat and is within 0.05
            // semitone by 0.06 s; vibrato grows from 0.5 s to full depth at 1.5 s, so the short
            // first note barely shows it.
            double t = seconds(k);
            double env = adsr(t, 0.06, 0.2, 0.75, 0.35, n.len);
            // The lips slide up into the note; the player's vibrato comes in late.
            double bend = std::pow(2.0, -std::exp(-t / 0.02) / 12) *
                          (1 + 0.006 * std::clamp(t - 0.5, 0.0, 1.0) * vib.sine(5));
            // The cutoff follows the envelope, making louder moments brighter: 2800 Hz at full
            // level, 2175 Hz at 0.75.
            if (k % 32 == 0) lp.setLowpass(300 + 2500 * env, 1.2);
            s.at(toFrames(n.start) + k, 0) +=
                lp.process(osc.saw(midiToHz(n.midi) * tuning * bend)) * static_cast<float>(env);
        }
    }
    addReverb(s, 0.8, 0.4, 0.45);
    finish(s, 0.01, 0.6, -3.0);
    return s;
}

}  // namespace content
