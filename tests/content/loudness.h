#pragma once
// Loudness as a meter shows it (EBU R128): K-weighted at the audio's own
// rate (the head's high shelf and the ear's low cut), power summed over the
// channels, in LUFS.

#include <vector>

namespace content_test {

// Interleaved float audio with its layout.
struct Pcm {
    const std::vector<float>& data;
    int channels, rate;
};

// Mean K-weighted power of every `windowSecs` window every `hopSecs`.
std::vector<double> WindowPowers(const Pcm& pcm, double windowSecs, double hopSecs);
// Momentary loudness: 400 ms windows every 100 ms.
std::vector<double> MomentaryLufs(const Pcm& pcm);
// Integrated loudness with the absolute (-70 LUFS) and relative (-10 LU) gates.
double IntegratedLufs(const Pcm& pcm);
double PowerToLufs(double power);

}  // namespace content_test
