/*
 * Synthesises a voice from a list of timed segments, as a source passed through resonators. Each
 * output frame mixes a filtered saw and noise, shapes that mix with the segment's envelope and
 * sums three formant bandpasses, then adds hiss from a separate band. Pitch, levels and filter
 * settings are refreshed once per 32-frame block, while oscillator and filter state runs on across
 * segments.
 */
#include "tools/content/voice.h"

#include <algorithm>
#include <cmath>

#include "tools/content/synth.h"

namespace content {

void vowelFormants(Vowel v, double (&hz)[3]) {
    static const double table[][3] = {
        {730, 1090, 2440},  // A, "father"
        {530, 1840, 2480},  // E, "bed"
        {270, 2290, 3010},  // I, "see"
        {570, 840, 2410},   // O, "law"
        {300, 870, 2240},   // U, "boot"
        {500, 1500, 2500},  // Schwa, "about"
        {660, 1720, 2410},  // Ae, "cat"
    };
    // Rows are picked by enumerator value, so the table must keep the order of Vowel.
    const auto& row = table[static_cast<int>(v)];
    for (int i = 0; i < 3; ++i)
        hz[i] = row[i];
}

std::vector<float> speak(const std::vector<Segment>& segments, double secs, const VoiceShape& shape,
                         std::uint64_t seed) {
    std::vector<float> out(static_cast<size_t>(toFrames(secs)), 0.0f);
    // No segments gives silence of the full length; the code below relies on a first segment.
    if (segments.empty()) return out;
    Rng rng(seed);
    Osc glottis(rng.uniform()), vib(rng.uniform());
    WhiteNoise noise(seed + 1);
    SmoothRandom wander(seed + 2, 0.09), vibRate(seed + 3, 0.7), vibDepth(seed + 4, 0.9);
    OnePole tilt(3000);  // the glottal pulse's soft top
    Biquad formant[3], hissBand;
    static const double bandwidthHz[3] = {90, 110, 160};
    static const float formantGain[3] = {1.0f, 0.8f, 0.45f};
    double current[3], target[3];
    vowelFormants(segments.front().vowel, current);
    for (double& f : current)
        f *= shape.formantScale;
    const int block = 32;
    // Share of the remaining distance covered per block: at 0.035 s it is 1 - exp(-32 / 1543.5),
    // about 0.02, so roughly 63% of a vowel change is done after glideSecs.
    const double glide =
        1.0 - std::exp(-static_cast<double>(block) / (shape.glideSecs * kSampleRate));
    size_t seg = 0;
    double hz = segments.front().f0From, env0 = 0, env1 = 0;
    float hissLevel = 0, voicedLevel = 0, breathLevel = 0;
    // Pitch, envelope and formants move in blocks of 32 frames (0.7 ms); the
    // envelope is interpolated inside a block.
    auto envAt = [](const Segment& s, double t) {
        double u = t - s.start;
        // The release is added to the length, so the fall begins after secs: 0.2 s with a 0.04 s
        // release fades from 0.2 to 0.24 s.
        return u < 0 ? 0.0 : swell(u, s.attack, s.release, s.secs + s.release);
    };
    for (int f = 0; f < static_cast<int>(out.size()); ++f) {
        if (f % block == 0) {
            const double t = static_cast<double>(f) / kSampleRate;
            // Moves forward only, hence the need for sorted segments; a later start takes over
            // even if the previous release is unfinished.
            while (seg + 1 < segments.size() && t >= segments[seg + 1].start)
                ++seg;
            const Segment& s = segments[seg];
            const double u = t - s.start;
            vowelFormants(s.vowel, target);
            for (int i = 0; i < 3; ++i) {
                current[i] += (target[i] * shape.formantScale - current[i]) * glide;
                // Q is centre over bandwidth: 730 Hz / 90 Hz gives about 8.1.
                formant[i].setBandpass(current[i], current[i] / bandwidthHz[i]);
            }
            hissBand.setBandpass(s.hissHz, 2.5);
            // The envelope shapes the source, not the output, so that a
            // segment cut short by the next one ends in the filters' own ring.
            env0 = envAt(s, t);
            env1 = envAt(s, t + static_cast<double>(block) / kSampleRate);
            hz = s.f0From + (s.f0To - s.f0From) * std::clamp(u / s.secs, 0.0, 1.0);
            hz *= 1.0 + shape.jitter * (2 * wander.value(t) - 1);
            if (shape.vibratoDepth > 0) {
                double onset = std::clamp((u - shape.vibratoDelay) / 0.4, 0.0, 1.0);
                double depth = shape.vibratoDepth * (0.5 + vibDepth.value(t));
                double rate = shape.vibratoHz * (0.85 + 0.3 * vibRate.value(t));
                // The vibrato oscillator is stepped once per block, so its rate is multiplied by
                // 32 to keep real time.
                hz *= 1.0 + onset * depth * vib.sine(rate * block);
            }
            voicedLevel = static_cast<float>(s.voiced);
            breathLevel = static_cast<float>(s.breath);
            hissLevel = static_cast<float>(s.hiss);
        }
        const auto e =
            static_cast<float>(env0 + (env1 - env0) * static_cast<double>(f % block) / block);
        const float n = noise.next();
        const float source = (tilt.process(glottis.saw(hz)) * voicedLevel + n * breathLevel) * e;
        float y = 0;
        for (int i = 0; i < 3; ++i)
            y += formant[i].process(source) * formantGain[i];
        // Hiss bypasses the formants but shares the breath's noise sample and envelope.
        y += hissBand.process(n * e) * hissLevel;
        out[static_cast<size_t>(f)] = y;
    }
    return out;
}

}  // namespace content
