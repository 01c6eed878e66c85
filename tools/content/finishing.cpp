// The finishing steps every built-in sound goes through: ends, offsets,
// levels and, for one-shots, the density that lets them carry over a mood.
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

namespace {

// Equal power on both sides: random pans of a few voices can lean a piece.
// The sub-bass under 45 Hz is left as it is: it is the same in both
// channels, and scaling it with the rest would lean it instead, which a
// meter of plain power (and the room's subwoofer) would show.
void balanceChannels(Signal& s) {
    if (s.channels != 2) return;
    std::vector<float> low[2];
    double sq[2] = {0, 0};
    for (int ch = 0; ch < 2; ++ch) {
        Biquad a = Biquad::lowpass(45), b = Biquad::lowpass(45);
        low[ch].resize(static_cast<size_t>(s.frames()));
        for (int f = 0; f < s.frames(); ++f) {
            float l = b.process(a.process(s.at(f, ch)));
            low[ch][static_cast<size_t>(f)] = l;
            double high = s.at(f, ch) - l;
            sq[ch] += high * high;
        }
    }
    if (sq[0] <= 0 || sq[1] <= 0) return;
    const double mid = std::sqrt(sq[0] * sq[1]);
    for (int ch = 0; ch < 2; ++ch) {
        const auto g = static_cast<float>(std::sqrt(mid / sq[ch]));
        for (int f = 0; f < s.frames(); ++f) {
            float l = low[ch][static_cast<size_t>(f)];
            s.at(f, ch) = l + (s.at(f, ch) - l) * g;
        }
    }
}

}  // namespace

void finishMusic(Signal& s, double fadeInSecs, double fadeOutSecs, double lufs) {
    removeDc(s);
    balanceChannels(s);
    fadeEnds(s, fadeInSecs, fadeOutSecs);
    normaliseLufs(s, lufs, -1.5);
}

void finishLoop(Signal& s, double lufs) {
    removeDc(s);
    balanceChannels(s);
    fadeEnds(s, 0.1, 0.1);
    normaliseLufs(s, lufs, -2.0);
}

namespace {

// One pass of `evenEdges`: a first-order correction, as a gain from the
// window round each hop also reaches into its neighbours.
void evenEdgesOnce(Signal& s, int edge, double maxLift, double plainShare) {
    const int frames = s.frames();
    const int hop = toFrames(0.05), half = toFrames(0.25), ease = toFrames(0.5);
    // Power of every frame as a loudness meter weighs it and as plain power,
    // each relative to its mean, mixed for window means: a lull in the
    // voices of a crowd is heard (and measured) even where its low murmur
    // holds up, and a sag of a fire's roar shows in plain power even where
    // its crackle holds up.
    const std::vector<double> weighted = kWeightedPower(s);
    std::vector<double> plain(static_cast<size_t>(frames), 0.0);
    double weightedSum = 0, plainSum = 0;
    for (int f = 0; f < frames; ++f) {
        for (int ch = 0; ch < s.channels; ++ch)
            plain[static_cast<size_t>(f)] += static_cast<double>(s.at(f, ch)) * s.at(f, ch);
        weightedSum += weighted[static_cast<size_t>(f)];
        plainSum += plain[static_cast<size_t>(f)];
    }
    if (weightedSum <= 0 || plainSum <= 0) return;
    std::vector<double> sums(static_cast<size_t>(frames) + 1, 0.0);
    for (int f = 0; f < frames; ++f) {
        auto i = static_cast<size_t>(f);
        sums[i + 1] = sums[i] + (1 - plainShare) * weighted[i] / weightedSum +
                      plainShare * plain[i] / plainSum;
    }
    auto meanSquare = [&](int from, int to) {
        from = std::clamp(from, 0, frames);
        to = std::clamp(to, 0, frames);
        return to > from
                   ? (sums[static_cast<size_t>(to)] - sums[static_cast<size_t>(from)]) / (to - from)
                   : 0.0;
    };
    // The middle's typical level: the median of its 0.5 s windows, so that
    // an event there (a log settling, a laugh) does not lift the ends.
    std::vector<double> middle;
    for (int f = edge + half; f + half <= frames - edge; f += hop)
        middle.push_back(meanSquare(f - half, f + half));
    if (middle.empty()) return;
    std::nth_element(middle.begin(), middle.begin() + static_cast<long>(middle.size() / 2),
                     middle.end());
    const double body = middle[middle.size() / 2];
    if (body <= 0) return;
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

}  // namespace

void evenEdges(Signal& s, double edgeSecs, double maxLiftDb, double plainShare) {
    const int edge = toFrames(edgeSecs);
    if (s.frames() < 2 * edge + toFrames(1.0)) return;
    // Four passes take a lull or a burst to within a few tenths of a dB;
    // the lift over all passes stays within `maxLiftDb`.
    const double perPass = std::pow(10.0, maxLiftDb / 20 / 4);
    for (int pass = 0; pass < 4; ++pass)
        evenEdgesOnce(s, edge, perPass, std::clamp(plainShare, 0.0, 1.0));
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

// Takes out the mean of each channel, an offset that limiting or rounding a
// lopsided wave leaves (a filter after either would bring the peaks back),
// and fades the ends again, which that moved off zero.
void removeMeanAndFade(Signal& s) {
    for (int ch = 0; ch < s.channels; ++ch) {
        double sum = 0;
        for (int f = 0; f < s.frames(); ++f)
            sum += s.at(f, ch);
        const auto mean = static_cast<float>(sum / std::max(s.frames(), 1));
        for (int f = 0; f < s.frames(); ++f)
            s.at(f, ch) -= mean;
    }
    fadeEnds(s, 0.01, 0.05);
}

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
        // Rounding lifts the quiet ends as much as the body: fade them again.
        removeMeanAndFade(s);
    }
    // Dense, limited sounds make the encoder overshoot by a dB or more; flat
    // tops of rounded ones by a little more.
    normalisePeak(s, drive > 0 ? -3.0 : -2.6);
    return toStereo(s);
}

void levelOneshot(Signal& s, double targetLufs) {
    const double peak = peakOf(s);
    if (peak <= 0) return;
    // Limited sounds are dense and flat-topped: the encoder overshoots them
    // by a dB or more, so they keep more room under full scale.
    const double peakDb = std::min(20 * std::log10(peak), -3.2);
    double now = maxMomentaryLufs(s);
    bool limited = false;
    for (int pass = 0; pass < 24 && now < targetLufs - 0.05; ++pass) {
        // Each pass takes the peaks down by half again what is missing (at
        // most 3 dB) and brings the whole back up to the peak it had.
        if (20 * std::log10(peakOf(s) / std::max(loudestRms(s, 0.4), 1e-9)) < 3.0)
            break;  // as dense as it sensibly gets
        limit(s, peakDb - std::min(3.0, 1.5 * (targetLufs - now)), 0.002, 0.015);
        normalisePeak(s, peakDb);
        now = maxMomentaryLufs(s);
        limited = true;
    }
    if (limited) {
        removeMeanAndFade(s);  // limiting a lopsided wave leaves an offset
        normalisePeak(s, peakDb);
        now = maxMomentaryLufs(s);
    }
    if (now > targetLufs) {
        auto g = static_cast<float>(dbToGain(targetLufs - now));
        for (float& v : s.data)
            v *= g;
    }
}

}  // namespace content
