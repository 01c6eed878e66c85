#pragma once
// Small synthesis building blocks for the built-in content: a seeded random
// generator, noise colours, oscillators, envelopes, filters, a stereo reverb
// and whole-buffer helpers. Everything is deterministic for a given seed.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace content {

constexpr int kSampleRate = 44100;
constexpr double kPi = 3.14159265358979323846;

// xorshift128+ with our own float mapping, so output never depends on the
// standard library's distributions.
class Rng {
public:
    explicit Rng(std::uint64_t seed);
    std::uint64_t next();
    double uniform();                       // [0, 1)
    double range(double lo, double hi);     // [lo, hi)
    int intRange(int lo, int hiExclusive);  // [lo, hi)
    bool chance(double p) { return uniform() < p; }

private:
    std::uint64_t s0_, s1_;
};

// Interleaved float audio at kSampleRate.
struct Signal {
    int channels = 1;
    std::vector<float> data;

    Signal() = default;
    Signal(int ch, double secs);
    int frames() const { return channels ? static_cast<int>(data.size()) / channels : 0; }
    double seconds() const { return static_cast<double>(frames()) / kSampleRate; }
    float& at(int frame, int ch) { return data[static_cast<size_t>(frame) * channels + ch]; }
    float at(int frame, int ch) const { return data[static_cast<size_t>(frame) * channels + ch]; }
};

inline int toFrames(double secs) {
    return static_cast<int>(secs * kSampleRate + 0.5);
}
double midiToHz(double note);
double dbToGain(double db);

// Noise sources, one value per call in about [-1, 1].
class WhiteNoise {
public:
    explicit WhiteNoise(std::uint64_t seed) : rng_(seed) {}
    float next() { return static_cast<float>(rng_.uniform() * 2.0 - 1.0); }

private:
    Rng rng_;
};

class PinkNoise {  // -3 dB per octave (Kellet's economy filter)
public:
    explicit PinkNoise(std::uint64_t seed) : white_(seed) {}
    float next();

private:
    WhiteNoise white_;
    float b0_ = 0, b1_ = 0, b2_ = 0;
};

class BrownNoise {  // -6 dB per octave, a leaky integrator of white noise
public:
    explicit BrownNoise(std::uint64_t seed) : white_(seed) {}
    float next();

private:
    WhiteNoise white_;
    float y_ = 0;
};

// Phase-accumulating oscillator; `hz` may change every sample.
class Osc {
public:
    explicit Osc(double phase01 = 0) : phase_(phase01) {}
    float sine(double hz);
    float saw(double hz);       // band-limited (PolyBLEP)
    float triangle(double hz);  // naive; fine for low notes and LFOs

private:
    double advance(double hz);
    double phase_;
};

// Envelopes: pure functions of time in seconds.
// Attack-decay-sustain with a release that starts at `lengthSecs` - `release`.
double adsr(double t, double attack, double decay, double sustain, double release,
            double lengthSecs);
// Raised-cosine rise over [0, rise], hold, raised-cosine fall over the last `fall`.
double swell(double t, double rise, double fall, double lengthSecs);
// A raised-cosine attack over `attack` seconds (5 ms: soft, no click; a few
// tenths of a millisecond: a sharp, bright hit) and exponential decay with
// time constant `tau`.
double percussive(double t, double tau, double attack = 0.005);
// Smooth interpolation of one random value per `periodSecs` (slow modulation).
class SmoothRandom {
public:
    SmoothRandom(std::uint64_t seed, double periodSecs);
    double value(double t);  // in [0, 1]

private:
    Rng rng_;
    double period_;
    std::vector<double> points_;
};

// Biquad sections (RBJ cookbook forms), direct form I.
class Biquad {
public:
    // Normalised coefficients (a0 = 1) as they are.
    static Biquad raw(double b0, double b1, double b2, double a1, double a2);
    static Biquad lowpass(double hz, double q = 0.7071);
    static Biquad highpass(double hz, double q = 0.7071);
    static Biquad bandpass(double hz, double q);  // 0 dB peak gain
    void setLowpass(double hz, double q = 0.7071);
    void setBandpass(double hz, double q);
    float process(float x);

private:
    void set(double b0, double b1, double b2, double a0, double a1, double a2);
    double b0_ = 1, b1_ = 0, b2_ = 0, a1_ = 0, a2_ = 0;
    double x1_ = 0, x2_ = 0, y1_ = 0, y2_ = 0;
};

class OnePole {  // lowpass; `process` returns the low band, x - low is the high band
public:
    explicit OnePole(double hz) { setCutoff(hz); }
    void setCutoff(double hz);
    float process(float x);

private:
    double a_ = 0, y_ = 0;
};

// Karplus-Strong plucked string: a delay line with a damped averaging loop.
// Returns `secs` of mono audio of one pluck.
std::vector<float> pluck(double hz, double secs, double brightness, double decaySecs,
                         std::uint64_t seed);

// A short burst of white noise through a bandpass at `hz`, decaying with
// time constant `tau`: drops, crackles, clicks and rustles.
std::vector<float> noiseBurst(double secs, double hz, double q, double tau, std::uint64_t seed,
                              double attack = 0.005);
// A sharp broadband click (white noise above `fromHz`, 0.1 ms attack): the
// bright first instant of an impact, a snap or a drop.
std::vector<float> click(double tau, double fromHz, std::uint64_t seed);

// One partial of a struck object: frequency ratio to the base, amplitude and decay.
struct Mode {
    double ratio, amp, tau;
};
// Sum of exponentially decaying sines: bells, metal, glass.
std::vector<float> modalHit(double baseHz, const std::vector<Mode>& modes, double secs,
                            std::uint64_t seed);

// A compact stereo reverb (parallel damped combs into series allpasses, as in
// the classic Schroeder-Moorer design) to give music and textures a room.
// `roomSize` 0..1 sets the comb feedback, `damping` 0..1 the high-frequency loss.
void addReverb(Signal& s, double roomSize, double damping, double wet);

// Buffer helpers.
void mixMono(Signal& dst, const std::vector<float>& mono, int startFrame, float gainL, float gainR);
// Equal-power pan: -1 left, 0 centre, 1 right.
void panGains(double pan, float& left, float& right);
void fadeEnds(Signal& s, double inSecs, double outSecs);  // raised cosine to exact zero
// Two cascaded lowpass sections over every channel (-24 dB per octave): softens
// the top of noise-based sounds.
void lowpassAll(Signal& s, double hz);
// Drops the tail after the last value above `thresholdDb` below the peak,
// keeping `keepSecs` more; one-shots then end when they fall silent.
void trimTail(Signal& s, double thresholdDb, double keepSecs);
void normalisePeak(Signal& s, double peakDb);
// Downward compressor on the loudest channel's envelope: levels above
// `thresholdDb` rise only 1/`ratio` as fast; an attack of 0 follows peaks at
// once. Tames plucked transients.
void compress(Signal& s, double thresholdDb, double ratio, double attackSecs, double releaseSecs);
// Scales `s` to an RMS level of `rmsDb`, but never past a peak of `maxPeakDb`.
void normaliseLoudness(Signal& s, double rmsDb, double maxPeakDb);
// Look-ahead peak limiter: the gain falls ahead of every peak so that no
// value passes `ceilingDb`, and recovers with `releaseSecs`.
void limit(Signal& s, double ceilingDb, double lookaheadSecs, double releaseSecs);
// Mono to two identical channels (a centred, unpositioned sound).
Signal toStereo(const Signal& mono);
double rmsOf(const Signal& s);
void removeDc(Signal& s);
double peakOf(const Signal& s);

// Loudness as a meter shows it: K-weighted (the head's high shelf and the
// ear's low cut), power summed over the channels, LUFS.
// The K-weighted power of every frame, summed over the channels.
std::vector<double> kWeightedPower(const Signal& s);
// The loudest 400 ms window, every 100 ms.
double maxMomentaryLufs(const Signal& s);
// Integrated over 400 ms blocks with the absolute (-70 LUFS) and relative
// (-10 LU) gates.
double integratedLufs(const Signal& s);
// Scales `s` to an integrated loudness of `lufs`; peaks that would pass
// `maxPeakDb` are limited instead of lowering the whole, so that takes of a
// bed levelled to one loudness match within a few hundredths of a LU.
void normaliseLufs(Signal& s, double lufs, double maxPeakDb);

}  // namespace content
