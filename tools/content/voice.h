#pragma once
// A human voice for crowds, laughter and the choir: a glottal source (a
// band-limited saw with a little breath in it) through three formant
// resonances that glide from one vowel's targets to the next, plus breath
// and fricative noise. Deterministic for a given seed.

#include <cstdint>
#include <vector>

namespace content {

// Vowel targets of an adult male voice, hertz of the first three formants.
enum class Vowel { A, E, I, O, U, Schwa, Ae };

// One stretch of voice: voiced sound on a vowel, a fricative hiss or a
// breath. Times in seconds from the start of the utterance.
struct Segment {
    double start = 0, secs = 0.2;
    double f0From = 120, f0To = 120;  // pitch at the segment's start and end
    Vowel vowel = Vowel::Schwa;
    double voiced = 1.0;   // level of the glottal source
    double breath = 0.05;  // level of breath noise through the same formants
    double hiss = 0.0;     // level of a fricative ("s", "sh") at `hissHz`
    double hissHz = 4500;
    double attack = 0.025, release = 0.04;
};

struct VoiceShape {
    double formantScale = 1.0;  // 1 for men, about 1.17 for women, 1.25 for children
    double jitter = 0.012;      // slow random pitch wander, fraction of the pitch
    double vibratoDepth = 0.0;  // fraction of the pitch; 0 for speech
    double vibratoHz = 5.5;     // centre rate; the rate and depth drift at random
    double vibratoDelay = 0.3;  // seconds into a segment before vibrato sets in
    double glideSecs = 0.035;   // how fast the formants move to a new vowel
};

// Renders the segments (sorted by start) into `secs` of mono audio.
std::vector<float> speak(const std::vector<Segment>& segments, double secs, const VoiceShape& shape,
                         std::uint64_t seed);

// Formant targets of `v` (first three formants, hertz) for a male voice.
void vowelFormants(Vowel v, double (&hz)[3]);

}  // namespace content
