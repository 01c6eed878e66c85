/*
 * Builds sounds from seeded random numbers, oscillators and filters, then shapes and levels them.
 * Generators return mono float vectors, which mixMono adds into a Signal of interleaved frames;
 * the effects and level functions then change that Signal in place. The Rng, oscillators, noise
 * sources and filters carry state from sample to sample, so they must be called once per frame in
 * time order, with a separate filter for each channel. Loudness code goes from K-weighted power
 * through block averages to LUFS, and normaliseLufs alternates that measurement with the limiter.
 */
#include "tools/content/synth.h"

#include <algorithm>
#include <cmath>

namespace content {

// The lambda holds seed by reference, so the second call mixes a different value. Mixing is
// one-to-one, so the two words cannot both be zero, a state in which next() would return zero for
// ever.
Rng::Rng(std::uint64_t seed) {
    // splitmix64 spreads any seed (including 0) over both state words.
    auto mix = [&seed]() {
        std::uint64_t z = (seed += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    };
    s0_ = mix();
    s1_ = mix();
}

// A xorshift step with an added output. Unsigned overflow wraps by definition, so a seed gives the
// same sequence on every platform.
std::uint64_t Rng::next() {
    std::uint64_t x = s0_;
    const std::uint64_t y = s1_;
    s0_ = y;
    x ^= x << 23;
    s1_ = x ^ y ^ (x >> 17) ^ (y >> 26);
    return s1_ + y;
}

// Keeps the top 53 bits, as many as a double holds exactly, and scales by 2 to the power -53. The
// result can be 0 but never 1.
double Rng::uniform() {
    return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0);
}
double Rng::range(double lo, double hi) {
    return lo + (hi - lo) * uniform();
}
// Truncation keeps hiExclusive out for non-negative bounds: with 3 and 7, a draw of 0.99 gives 3 +
// int(3.96) = 6.
int Rng::intRange(int lo, int hiExclusive) {
    return lo + static_cast<int>(uniform() * (hiExclusive - lo));
}

Signal::Signal(int ch, double secs)
    : channels(ch), data(static_cast<size_t>(toFrames(secs)) * ch, 0.0f) {}

// Equal temperament around note 69 = 440 Hz. Note 81 gives 880 Hz, and fractional notes are valid
// for detuning.
double midiToHz(double note) {
    return 440.0 * std::pow(2.0, (note - 69.0) / 12.0);
}
// Amplitude decibels, not power: -20 dB gives 0.1 and -6 dB about 0.5.
double dbToGain(double db) {
    return std::pow(10.0, db / 20.0);
}

// Three leaky integrators with slow, medium and fast decay are summed with some direct white
// noise. Together they approximate a fall of 3 dB per octave, which one such filter cannot do.
float PinkNoise::next() {
    float w = white_.next();
    b0_ = 0.99765f * b0_ + w * 0.0990460f;
    b1_ = 0.96300f * b1_ + w * 0.2965164f;
    b2_ = 0.57000f * b2_ + w * 1.0526913f;
    return (b0_ + b1_ + b2_ + w * 0.1848f) * 0.25f;
}

// The division by 1.02 leaks a little of the sum each step, so the random walk cannot drift away.
// With white input within ±1, y_ also stays within ±1 before the final gain.
float BrownNoise::next() {
    y_ = (y_ + 0.02f * white_.next()) / 1.02f;
    return y_ * 3.5f;
}

// Returns the phase before stepping, so the first sample uses the starting phase. Subtracting the
// floor keeps the phase in 0 to 1, which saw() relies on to find the wrap.
double Osc::advance(double hz) {
    double p = phase_;
    phase_ += hz / kSampleRate;
    phase_ -= std::floor(phase_);
    return p;
}

float Osc::sine(double hz) {
    return static_cast<float>(std::sin(2.0 * kPi * advance(hz)));
}

float Osc::saw(double hz) {
    double dt = hz / kSampleRate;
    double p = advance(hz);
    double v = 2.0 * p - 1.0;
    // PolyBLEP correction around the wrap removes most aliasing.
    if (p < dt) {
        // At p = 0 the raw value -1 becomes 0, and just before the wrap +1 also becomes 0, so the
        // two sides of the jump meet.
        double x = p / dt;
        v -= x + x - x * x - 1.0;
    } else if (p > 1.0 - dt) {
        double x = (p - 1.0) / dt;
        v -= x * x + x + x + 1.0;
    }
    return static_cast<float>(v);
}

float Osc::triangle(double hz) {
    double p = advance(hz);
    // Phase 0 gives the peak +1 and phase 0.5 the trough -1, so a cycle starts at the top rather
    // than at zero.
    return static_cast<float>(4.0 * std::abs(p - 0.5) - 1.0);
}

static double raisedCosine(double x) {  // 0 at x <= 0, 1 at x >= 1
    x = std::clamp(x, 0.0, 1.0);
    return 0.5 - 0.5 * std::cos(kPi * x);
}

// Release multiplies whatever level the earlier stages reached, so a note shorter than its attack
// still fades to silence. With a length of 2 s and a release of 0.5 s, the fade starts at 1.5 s
// and halves the level at 1.75 s. Zero-length stages are never entered, so they never divide by
// zero.
double adsr(double t, double attack, double decay, double sustain, double release,
            double lengthSecs) {
    if (t < 0 || t >= lengthSecs) return 0;
    double level;
    if (t < attack)
        level = raisedCosine(t / attack);
    else if (t < attack + decay)
        level = 1.0 - (1.0 - sustain) * raisedCosine((t - attack) / decay);
    else
        level = sustain;
    double relStart = lengthSecs - release;
    if (t > relStart) level *= 1.0 - raisedCosine((t - relStart) / release);
    return level;
}

// Rise and fall are multiplied, so they may overlap in a short sound, which then stays below full
// level. A zero rise or fall means a hard edge.
double swell(double t, double rise, double fall, double lengthSecs) {
    if (t < 0 || t >= lengthSecs) return 0;
    double up = rise > 0 ? raisedCosine(t / rise) : 1.0;
    double down = fall > 0 ? raisedCosine((lengthSecs - t) / fall) : 1.0;
    return up * down;
}

// The decay already runs during the attack, so the peak stays a little under 1. After the attack,
// the level at t = tau is about 0.37.
double percussive(double t, double tau, double attack) {
    if (t < 0) return 0;
    return raisedCosine(t / attack) * std::exp(-t / tau);
}

SmoothRandom::SmoothRandom(std::uint64_t seed, double periodSecs)
    : rng_(seed), period_(periodSecs) {}

// Points are drawn in index order and kept, so the value at a given t depends only on the seed and
// period, not on the order of calls. Negative times read as 0.
double SmoothRandom::value(double t) {
    double pos = std::max(0.0, t / period_);
    auto i = static_cast<size_t>(pos);
    while (points_.size() < i + 2)
        points_.push_back(rng_.uniform());
    double f = pos - static_cast<double>(i);
    // Smoothstep has zero slope at both ends, so the curve passes through each point without a
    // corner.
    double s = f * f * (3 - 2 * f);
    return points_[i] + (points_[i + 1] - points_[i]) * s;
}

// Dividing by a0 lets process() assume it is 1. The sample history is left alone, so a filter can
// be retuned while it runs without restarting from silence.
void Biquad::set(double b0, double b1, double b2, double a0, double a1, double a2) {
    b0_ = b0 / a0;
    b1_ = b1 / a0;
    b2_ = b2 / a0;
    a1_ = a1 / a0;
    a2_ = a2 / a0;
}

void Biquad::setLowpass(double hz, double q) {
    // The clamp keeps the corner above zero and below half the sample rate, where the formulas
    // would break down.
    double w = 2 * kPi * std::clamp(hz, 10.0, kSampleRate * 0.45) / kSampleRate;
    double c = std::cos(w), alpha = std::sin(w) / (2 * q);
    set((1 - c) / 2, 1 - c, (1 - c) / 2, 1 + alpha, -2 * c, 1 - alpha);
}

// This form has a gain of 1 at the centre frequency whatever q is, so a narrower band does not get
// a louder peak.
void Biquad::setBandpass(double hz, double q) {
    double w = 2 * kPi * std::clamp(hz, 10.0, kSampleRate * 0.45) / kSampleRate;
    double c = std::cos(w), alpha = std::sin(w) / (2 * q);
    set(alpha, 0, -alpha, 1 + alpha, -2 * c, 1 - alpha);
}

// For coefficients already divided by a0; the 1.0 passed here leaves them unchanged.
Biquad Biquad::raw(double b0, double b1, double b2, double a1, double a2) {
    Biquad b;
    b.set(b0, b1, b2, 1.0, a1, a2);
    return b;
}

Biquad Biquad::lowpass(double hz, double q) {
    Biquad b;
    b.setLowpass(hz, q);
    return b;
}

Biquad Biquad::highpass(double hz, double q) {
    Biquad b;
    double w = 2 * kPi * std::clamp(hz, 10.0, kSampleRate * 0.45) / kSampleRate;
    double c = std::cos(w), alpha = std::sin(w) / (2 * q);
    b.set((1 + c) / 2, -(1 + c), (1 + c) / 2, 1 + alpha, -2 * c, 1 - alpha);
    return b;
}

Biquad Biquad::bandpass(double hz, double q) {
    Biquad b;
    b.setBandpass(hz, q);
    return b;
}

// The history is in double, because rounding errors feed back through y1_ and y2_ and matter most
// at low cutoffs. Older samples must be shifted before the newest are stored.
float Biquad::process(float xf) {
    double x = xf;
    double y = b0_ * x + b1_ * x1_ + b2_ * x2_ - a1_ * y1_ - a2_ * y2_;
    x2_ = x1_;
    x1_ = x;
    y2_ = y1_;
    y1_ = y;
    return static_cast<float>(y);
}

// The share of the remaining distance that process() covers per sample, derived from an
// exponential decay at the cutoff.
void OnePole::setCutoff(double hz) {
    a_ = 1.0 - std::exp(-2.0 * kPi * hz / kSampleRate);
}

float OnePole::process(float x) {
    y_ += a_ * (x - y_);
    return static_cast<float>(y_);
}

// A plucked string: one period of filtered noise goes round a delay line, losing treble and level
// on each trip.
std::vector<float> pluck(double hz, double secs, double brightness, double decaySecs,
                         std::uint64_t seed) {
    std::vector<float> out(static_cast<size_t>(toFrames(secs)), 0.0f);
    const double period = kSampleRate / hz;
    // Loop gain per period that makes the string ring for about `decaySecs` (-60 dB).
    const double loss = std::pow(0.001, period / (decaySecs * kSampleRate));
    // The two-tap loop filter delays by (1 - s) samples; the read delay makes
    // up the rest of the period, read with linear interpolation to stay in tune.
    const double s = 0.5 + 0.4 * std::clamp(brightness, 0.0, 1.0);
    // With brightness 0.5, s is 0.7 and the filter delays by 0.3 samples, so a period of 100.5
    // needs a read delay of 100.2.
    const double readDelay = period - (1 - s);
    // The spare slots hold both interpolation neighbours: a delay of 100.2 reads as far back as n
    // - 101, inside a ring of 104.
    const size_t ring = static_cast<size_t>(period) + 4;
    std::vector<double> line(ring, 0.0);
    Rng rng(seed);
    OnePole excite(500 + 8000 * brightness);
    const auto excitationLen = static_cast<size_t>(std::ceil(period));
    // A 2 ms onset and a gentle lowpass on the output keep the pick soft.
    const double onsetFrames = 0.002 * kSampleRate;
    OnePole warmth(2500 + 6000 * brightness);
    double prevRead = 0;
    for (size_t n = 0; n < out.size(); ++n) {
        double in = 0;
        if (n < excitationLen) {
            double ramp = std::min(1.0, static_cast<double>(n) / onsetFrames);
            in = excite.process(static_cast<float>(rng.uniform() * 2 - 1)) * ramp;
        }
        double read = 0;
        double pos = static_cast<double>(n) - readDelay;
        // Until one read delay has passed nothing has come round the loop, so only the excitation
        // sounds.
        if (pos >= 0) {
            auto i = static_cast<size_t>(pos);
            double f = pos - static_cast<double>(i);
            double a = line[i % ring], b = line[(i + 1) % ring];
            read = a + (b - a) * f;
        }
        double v = in + loss * (s * read + (1 - s) * prevRead);
        prevRead = read;
        line[n % ring] = v;
        out[n] = warmth.process(static_cast<float>(v));
    }
    return out;
}

// The envelope is applied after the filter, so it also shapes the ringing that a high q causes.
std::vector<float> noiseBurst(double secs, double hz, double q, double tau, std::uint64_t seed,
                              double attack) {
    std::vector<float> out(static_cast<size_t>(toFrames(secs)), 0.0f);
    WhiteNoise noise(seed);
    Biquad band = Biquad::bandpass(hz, q);
    for (size_t i = 0; i < out.size(); ++i) {
        double t = static_cast<double>(i) / kSampleRate;
        out[i] = band.process(noise.next()) * static_cast<float>(percussive(t, tau, attack));
    }
    return out;
}

std::vector<float> click(double tau, double fromHz, std::uint64_t seed) {
    // Seven time constants bring the decay down to about -61 dB, so cutting it there is hard to
    // hear.
    std::vector<float> out(static_cast<size_t>(toFrames(tau * 7)), 0.0f);
    WhiteNoise noise(seed);
    Biquad hp1 = Biquad::highpass(fromHz), hp2 = Biquad::highpass(fromHz);
    for (size_t i = 0; i < out.size(); ++i) {
        double t = static_cast<double>(i) / kSampleRate;
        out[i] =
            hp2.process(hp1.process(noise.next())) * static_cast<float>(percussive(t, tau, 0.0001));
    }
    return out;
}

// Sums one decaying sine per mode. The small detune and random start phase vary with the seed, so
// repeated hits need not sound identical.
std::vector<float> modalHit(double baseHz, const std::vector<Mode>& modes, double secs,
                            std::uint64_t seed) {
    std::vector<float> out(static_cast<size_t>(toFrames(secs)), 0.0f);
    Rng rng(seed);
    for (const Mode& m : modes) {
        double hz = baseHz * m.ratio * rng.range(0.995, 1.005);
        // Modes this close to half the sample rate are dropped rather than aliased. A dropped mode
        // has used one random draw instead of two, which shifts the draws of later modes.
        if (hz > kSampleRate * 0.45) continue;
        Osc osc(rng.uniform());
        for (size_t i = 0; i < out.size(); ++i) {
            double t = static_cast<double>(i) / kSampleRate;
            out[i] += osc.sine(hz) * static_cast<float>(m.amp * percussive(t, m.tau));
        }
    }
    return out;
}

namespace {

// A feedback delay with a one-pole lowpass in its loop, so higher damp makes treble die sooner.
// The old sample is read before its slot is overwritten, giving a delay of exactly n samples.
class Comb {
public:
    explicit Comb(size_t n) : buf_(n, 0.0f) {}
    float process(float x, float feedback, float damp) {
        float y = buf_[pos_];
        store_ = y * (1 - damp) + store_ * damp;
        buf_[pos_] = x + store_ * feedback;
        pos_ = (pos_ + 1) % buf_.size();
        return y;
    }

private:
    std::vector<float> buf_;
    size_t pos_ = 0;
    float store_ = 0;
};

// Thickens the echoes from the combs by feeding back half of the delayed signal.
class Allpass {
public:
    explicit Allpass(size_t n) : buf_(n, 0.0f) {}
    float process(float x) {
        float b = buf_[pos_];
        buf_[pos_] = x + b * 0.5f;
        pos_ = (pos_ + 1) % buf_.size();
        return b - x;
    }

private:
    std::vector<float> buf_;
    size_t pos_ = 0;
};

}  // namespace

// Adds the wet signal on top of the dry one without lengthening it, so a tail needs silence
// already present at the end.
void addReverb(Signal& s, double roomSize, double damping, double wet) {
    static const size_t combLens[] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
    static const size_t allpassLens[] = {556, 441, 341, 225};
    const size_t spread = 23;  // right channel tunings differ slightly for width
    // Room sizes 0 to 1 map to 0.7 to 0.98. Feedback must stay below 1 or the tail would never die
    // away.
    auto feedback = static_cast<float>(roomSize * 0.28 + 0.7);
    auto damp = static_cast<float>(damping * 0.4);
    std::vector<Comb> combs[2];
    std::vector<Allpass> allpasses[2];
    for (int ch = 0; ch < 2; ++ch) {
        for (size_t n : combLens)
            combs[ch].emplace_back(n + ch * spread);
        for (size_t n : allpassLens)
            allpasses[ch].emplace_back(n + ch * spread);
    }
    int outCh = s.channels;
    for (int f = 0; f < s.frames(); ++f) {
        float in = 0;
        for (int ch = 0; ch < outCh; ++ch)
            in += s.at(f, ch);
        in *= 0.015f / static_cast<float>(outCh);
        // Both sides get the same input, taken before any wet signal is added to this frame.
        // Channels past the second feed the reverb but receive none of it.
        for (int ch = 0; ch < std::min(outCh, 2); ++ch) {
            float acc = 0;
            for (auto& c : combs[ch])
                acc += c.process(in, feedback, damp);
            for (auto& a : allpasses[ch])
                acc = a.process(acc);
            s.at(f, ch) += static_cast<float>(wet) * acc;
        }
    }
}

// Never extends dst: samples before frame 0 or past its end are dropped. With startFrame -10,
// mono[10] lands on frame 0.
void mixMono(Signal& dst, const std::vector<float>& mono, int startFrame, float gainL,
             float gainR) {
    for (size_t i = 0; i < mono.size(); ++i) {
        long f = startFrame + static_cast<long>(i);
        if (f < 0) continue;
        if (f >= dst.frames()) break;
        if (dst.channels == 1) {
            dst.at(static_cast<int>(f), 0) += mono[i] * 0.5f * (gainL + gainR);
        } else {
            dst.at(static_cast<int>(f), 0) += mono[i] * gainL;
            dst.at(static_cast<int>(f), 1) += mono[i] * gainR;
        }
    }
}

// Constant-power panning scaled so that the centre gives 1 on both sides. Hard left gives about
// 1.41 and 0, so the squares still add up to 2.
void panGains(double pan, float& left, float& right) {
    double a = (std::clamp(pan, -1.0, 1.0) + 1) * kPi / 4;
    left = static_cast<float>(std::cos(a) * std::sqrt(2.0));
    right = static_cast<float>(std::sin(a) * std::sqrt(2.0));
}

// The first and last frames reach exactly zero when their fades are non-empty. Fades longer than
// the signal are cut to its length, and where they overlap they multiply.
void fadeEnds(Signal& s, double inSecs, double outSecs) {
    int n = s.frames();
    int fin = std::min(n, toFrames(inSecs));
    int fout = std::min(n, toFrames(outSecs));
    for (int f = 0; f < n; ++f) {
        double g = 1.0;
        if (f < fin) g *= raisedCosine(static_cast<double>(f) / fin);
        if (f >= n - fout) g *= raisedCosine(static_cast<double>(n - 1 - f) / fout);
        for (int ch = 0; ch < s.channels; ++ch)
            s.at(f, ch) *= static_cast<float>(g);
    }
}

void lowpassAll(Signal& s, double hz) {
    for (int ch = 0; ch < s.channels; ++ch) {
        // Two filters in series double the slope. They are created per channel so that no history
        // leaks from one channel to the next.
        Biquad a = Biquad::lowpass(hz), b = Biquad::lowpass(hz);
        for (int f = 0; f < s.frames(); ++f)
            s.at(f, ch) = b.process(a.process(s.at(f, ch)));
    }
}

// The threshold is relative to the signal's own peak: at -60 dB a peak of 0.5 gives a limit of
// 0.0005. A silent signal keeps one frame plus keepSecs, or its full length if shorter.
void trimTail(Signal& s, double thresholdDb, double keepSecs) {
    double limit = peakOf(s) * dbToGain(thresholdDb);
    int last = 0;
    for (int f = 0; f < s.frames(); ++f)
        for (int ch = 0; ch < s.channels; ++ch)
            if (std::abs(s.at(f, ch)) > limit) last = f;
    int keep = std::min(s.frames(), last + 1 + toFrames(keepSecs));
    s.data.resize(static_cast<size_t>(keep) * s.channels);
}

double peakOf(const Signal& s) {
    double p = 0;
    for (float v : s.data)
        p = std::max(p, static_cast<double>(std::abs(v)));
    return p;
}

void normalisePeak(Signal& s, double peakDb) {
    double p = peakOf(s);
    if (p <= 0) return;
    auto g = static_cast<float>(dbToGain(peakDb) / p);
    for (float& v : s.data)
        v *= g;
}

double rmsOf(const Signal& s) {
    double sum = 0;
    for (float v : s.data)
        sum += static_cast<double>(v) * v;
    return s.data.empty() ? 0 : std::sqrt(sum / static_cast<double>(s.data.size()));
}

// The smaller gain wins, so the peak limit takes priority over loudness. An RMS of 0.05 aiming for
// 0.1 asks for 2, but a peak of 0.8 under a 0 dB limit allows only 1.25.
void normaliseLoudness(Signal& s, double rmsDb, double maxPeakDb) {
    double rms = rmsOf(s), peak = peakOf(s);
    if (rms <= 0 || peak <= 0) return;
    auto g = static_cast<float>(std::min(dbToGain(rmsDb) / rms, dbToGain(maxPeakDb) / peak));
    for (float& v : s.data)
        v *= g;
}

// One gain is shared by all channels, so limiting does not shift the stereo image. Neither pass
// raises it above what a frame needs, so peaks end at or below the ceiling, apart from rounding.
void limit(Signal& s, double ceilingDb, double lookaheadSecs, double releaseSecs) {
    const int n = s.frames(), ahead = std::max(1, toFrames(lookaheadSecs));
    const double ceiling = dbToGain(ceilingDb);
    // The gain each frame needs on its own, then the lowest over the look-ahead
    // window (a running minimum), then a raised-cosine fall into it.
    std::vector<double> need(static_cast<size_t>(n), 1.0);
    for (int f = 0; f < n; ++f) {
        double level = 0;
        for (int ch = 0; ch < s.channels; ++ch)
            level = std::max(level, static_cast<double>(std::abs(s.at(f, ch))));
        if (level > ceiling) need[static_cast<size_t>(f)] = ceiling / level;
    }
    std::vector<double> gain(static_cast<size_t>(n), 1.0);
    const double rel = std::exp(-1.0 / (releaseSecs * kSampleRate));
    double g = 1.0;
    for (int f = n - 1; f >= 0; --f) {  // backwards: a peak pulls the gain down before it
        double target = need[static_cast<size_t>(f)];
        // Going back in time, the gain recovers exponentially towards 1. For a peak needing 0.5,
        // it is about 0.82 `ahead` frames earlier.
        g = std::min(target, g + (1.0 - g) * (1.0 - std::exp(-1.0 / ahead)));
        gain[static_cast<size_t>(f)] = g;
    }
    g = 1.0;
    for (int f = 0; f < n; ++f) {  // forwards: release slowly after it
        double target = gain[static_cast<size_t>(f)];
        // Drops at once, since the backward pass already shaped the approach, and approaches a
        // higher target only from below.
        g = target < g ? target : target + (g - target) * rel;
        for (int ch = 0; ch < s.channels; ++ch)
            s.at(f, ch) *= static_cast<float>(g);
    }
}

Signal toStereo(const Signal& mono) {
    if (mono.channels != 1) return mono;
    Signal s;
    s.channels = 2;
    s.data.resize(mono.data.size() * 2);
    for (size_t i = 0; i < mono.data.size(); ++i)
        s.data[2 * i] = s.data[2 * i + 1] = mono.data[i];
    return s;
}

// The envelope follows the loudest channel and keeps running below the threshold. At ratio 4, a
// level 12 dB over gets 9 dB of reduction and ends 3 dB over; no make-up gain is added.
void compress(Signal& s, double thresholdDb, double ratio, double attackSecs, double releaseSecs) {
    double att = attackSecs > 0 ? std::exp(-1.0 / (attackSecs * kSampleRate)) : 0.0;
    double rel = std::exp(-1.0 / (releaseSecs * kSampleRate));
    double threshold = dbToGain(thresholdDb), env = 0;
    for (int f = 0; f < s.frames(); ++f) {
        double level = 0;
        for (int ch = 0; ch < s.channels; ++ch)
            level = std::max(level, static_cast<double>(std::abs(s.at(f, ch))));
        double k = level > env ? att : rel;
        env = k * env + (1 - k) * level;
        if (env <= threshold) continue;
        auto g = static_cast<float>(std::pow(env / threshold, 1.0 / ratio - 1.0));
        for (int ch = 0; ch < s.channels; ++ch)
            s.at(f, ch) *= g;
    }
}

void removeDc(Signal& s) {
    // A 20 Hz high-pass keeps rumble but removes offsets from noise integrators.
    for (int ch = 0; ch < s.channels; ++ch) {
        Biquad hp = Biquad::highpass(20.0);
        for (int f = 0; f < s.frames(); ++f)
            s.at(f, ch) = hp.process(s.at(f, ch));
    }
}

// The two sections of the K filter at kSampleRate (pre-filter shelf, then
// the revised low-frequency B high-pass), from their analogue prototypes.
std::vector<double> kWeightedPower(const Signal& s) {
    const double shelfHz = 1681.974450955533, shelfDb = 3.999843853973347;
    const double shelfQ = 0.7071752369554196, cutHz = 38.13547087602444;
    const double cutQ = 0.5003270373238773;
    // The tangent compensates for the frequency warping of the bilinear transform, so the corner
    // lands on the intended frequency.
    double k = std::tan(kPi * shelfHz / kSampleRate);
    double vh = std::pow(10.0, shelfDb / 20), vb = std::pow(vh, 0.4996667741545416);
    double a0 = 1 + k / shelfQ + k * k;
    Biquad shelfProto = Biquad::raw((vh + vb * k / shelfQ + k * k) / a0, 2 * (k * k - vh) / a0,
                                    (vh - vb * k / shelfQ + k * k) / a0, 2 * (k * k - 1) / a0,
                                    (1 - k / shelfQ + k * k) / a0);
    k = std::tan(kPi * cutHz / kSampleRate);
    a0 = 1 + k / cutQ + k * k;
    Biquad cutProto = Biquad::raw(1, -2, 1, 2 * (k * k - 1) / a0, (1 - k / cutQ + k * k) / a0);
    std::vector<double> power(static_cast<size_t>(s.frames()), 0.0);
    for (int ch = 0; ch < s.channels; ++ch) {
        // Copying the unused prototypes gives each channel filters with empty history. The channel
        // powers are then added, not averaged.
        Biquad shelf = shelfProto, cut = cutProto;
        for (int f = 0; f < s.frames(); ++f) {
            double y = cut.process(shelf.process(s.at(f, ch)));
            power[static_cast<size_t>(f)] += y * y;
        }
    }
    return power;
}

namespace {

// Mean K-weighted power of every 400 ms block, every 100 ms.
std::vector<double> blockPowers(const Signal& s) {
    std::vector<double> p = kWeightedPower(s);
    const size_t block = static_cast<size_t>(toFrames(0.4)),
                 hop = static_cast<size_t>(toFrames(0.1));
    // Running sums let each overlapping block be found with one subtraction instead of adding its
    // samples again.
    std::vector<double> sums(p.size() + 1, 0.0);
    for (size_t i = 0; i < p.size(); ++i)
        sums[i + 1] = sums[i] + p[i];
    std::vector<double> blocks;
    for (size_t at = 0; at + block <= p.size(); at += hop)
        blocks.push_back((sums[at + block] - sums[at]) / static_cast<double>(block));
    // A clip shorter than one block is measured as if padded with silence: 200 ms of steady sound
    // reads about 3 dB lower than a full block.
    if (blocks.empty() && !p.empty()) blocks.push_back(sums.back() / static_cast<double>(block));
    return blocks;
}

double toLufs(double power) {
    // The floor avoids the logarithm of zero and makes silence read about -200.7, which
    // normaliseLufs recognises.
    return -0.691 + 10 * std::log10(std::max(power, 1e-20));
}

}  // namespace

double maxMomentaryLufs(const Signal& s) {
    std::vector<double> blocks = blockPowers(s);
    double best = 0;
    for (double b : blocks)
        best = std::max(best, b);
    return toLufs(best);
}

double integratedLufs(const Signal& s) {
    std::vector<double> blocks = blockPowers(s);
    auto gatedMean = [&](double gate) {
        double sum = 0;
        int n = 0;
        for (double b : blocks)
            if (toLufs(b) > gate) sum += b, ++n;
        return n ? sum / n : 0.0;
    };
    return toLufs(gatedMean(toLufs(gatedMean(-70)) - 10));
}

void normaliseLufs(Signal& s, double lufs, double maxPeakDb) {
    // Each pass measures again, because gain and limiting both change which blocks pass the gates.
    // Going from -23 to -18 LUFS takes a gain of about 1.78. Four passes bound the work, so
    // heavily limited sounds may end below the target.
    for (int pass = 0; pass < 4; ++pass) {
        double now = integratedLufs(s);
        if (now < -150) return;  // silence
        auto g = static_cast<float>(dbToGain(lufs - now));
        for (float& v : s.data)
            v *= g;
        if (20 * std::log10(std::max(peakOf(s), 1e-12)) <= maxPeakDb) return;
        // Limiting lowers the loudness a little; the next pass makes it up.
        limit(s, maxPeakDb - 0.2, 0.002, 0.03);
    }
    // Only ever lowers the level, so the peak limit holds even if the loudness target was missed.
    double peak = peakOf(s);
    if (peak > dbToGain(maxPeakDb)) normalisePeak(s, maxPeakDb);
}

}  // namespace content
