/*
 * Turns interleaved samples into loudness by filtering each channel through two second-order
 * sections, squaring the result and adding the channels frame by frame. Running totals of those
 * squares then give the mean power of any window. Momentary and integrated loudness both start
 * from the same 400 ms windows; values are averaged as power and turned into LUFS only for
 * comparing or returning.
 */
#include "tests/content/loudness.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace content_test {

namespace {

// A second-order filter whose coefficients are already divided by a0. It remembers two inputs and
// two outputs, so each channel needs its own, starting from zero.
struct Section {
    double b0, b1, b2, a1, a2;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    double run(double x) {
        double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        // The older value must be moved before the newer one overwrites it.
        x2 = x1, x1 = x, y2 = y1, y1 = y;
        return y;
    }
};

// The two sections of the K filter at `rate`, from their analogue prototypes.
void kFilter(int rate, Section& shelf, Section& cut) {
    const double pi = std::numbers::pi;
    double q = 0.7071752369554196, k = std::tan(pi * 1681.974450955533 / rate);
    double vh = std::pow(10.0, 3.999843853973347 / 20), vb = std::pow(vh, 0.4996667741545416);
    double a0 = 1 + k / q + k * k;
    shelf = {(vh + vb * k / q + k * k) / a0, 2 * (k * k - vh) / a0, (vh - vb * k / q + k * k) / a0,
             2 * (k * k - 1) / a0, (1 - k / q + k * k) / a0};
    q = 0.5003270373238773;
    k = std::tan(pi * 38.13547087602444 / rate);
    a0 = 1 + k / q + k * k;
    // The numerator sums to zero, so a constant offset adds no lasting loudness.
    cut = {1.0, -2.0, 1.0, 2 * (k * k - 1) / a0, (1 - k / q + k * k) / a0};
}

}  // namespace

double PowerToLufs(double power) {
    // The floor keeps the logarithm finite: silence reads about -200.7.
    return -0.691 + 10 * std::log10(std::max(power, 1e-20));
}

std::vector<double> WindowPowers(const Pcm& pcm, double windowSecs, double hopSecs) {
    const auto ch = static_cast<size_t>(pcm.channels);
    const size_t frames = pcm.data.size() / ch;
    std::vector<double> sums(frames + 1, 0.0);
    std::vector<double> squares(frames, 0.0);
    for (size_t c = 0; c < ch; ++c) {
        Section shelf{}, cut{};
        kFilter(pcm.rate, shelf, cut);
        for (size_t i = 0; i < frames; ++i) {
            double y = cut.run(shelf.run(pcm.data[i * ch + c]));
            squares[i] += y * y;
        }
    }
    // Squares 1, 4, 9 give sums 0, 1, 5, 14, so the last two frames hold 14 - 1 = 13.
    for (size_t i = 0; i < frames; ++i)
        sums[i + 1] = sums[i] + squares[i];
    const auto window = static_cast<size_t>(windowSecs * pcm.rate);
    // At least one frame, or the loop below would not advance. Audio shorter than one window
    // yields no values.
    const auto hop = std::max<size_t>(1, static_cast<size_t>(hopSecs * pcm.rate));
    std::vector<double> out;
    for (size_t at = 0; at + window <= frames; at += hop)
        out.push_back((sums[at + window] - sums[at]) / static_cast<double>(window));
    return out;
}

std::vector<double> MomentaryLufs(const Pcm& pcm) {
    std::vector<double> out = WindowPowers(pcm, 0.4, 0.1);
    for (double& p : out)
        p = PowerToLufs(p);
    return out;
}

double IntegratedLufs(const Pcm& pcm) {
    const std::vector<double> blocks = WindowPowers(pcm, 0.4, 0.1);
    auto gatedMean = [&](double gate) {
        double sum = 0;
        int n = 0;
        for (double b : blocks)
            if (PowerToLufs(b) > gate) sum += b, ++n;
        return n ? sum / n : 0.0;
    };
    // Blocks at -20, -50 and -80 first average to about -23 without the last; the gate at -33 then
    // leaves -20.
    return PowerToLufs(gatedMean(PowerToLufs(gatedMean(-70)) - 10));
}

}  // namespace content_test
