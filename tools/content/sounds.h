#pragma once
// Recipes for every built-in sound. Each returns finished audio: ends faded to
// exact silence, DC removed, peak normalised. `seed` picks a variation.

#include <cstdint>
#include <vector>

#include "tools/content/synth.h"

namespace content {

using Chord = std::vector<int>;  // MIDI note numbers

// Music (stereo, tens of seconds, written to be cross-faded into themselves).
Signal padMusic(const std::vector<Chord>& chords, double secs, double brightness,
                std::uint64_t seed);
Signal pluckedMusic(const std::vector<Chord>& chords, double beatsPerMinute,
                    const std::vector<int>& pattern, std::uint64_t seed);
Signal droneMusic(int rootNote, double secs, std::uint64_t seed);
Signal choirMusic(const std::vector<Chord>& chords, double secs, std::uint64_t seed);

// Weather, water and fire.
// Take 0, 1 or 2 of a shower: steady and drumming, heavier with gusts, or
// lighter with drips off the eaves.
Signal rainTexture(double secs, int take, std::uint64_t seed);      // stereo
Signal leavesTexture(double secs, std::uint64_t seed);              // stereo
Signal brook(double secs, std::uint64_t seed);                      // mono
Signal windGust(double secs, double centreHz, std::uint64_t seed);  // mono
Signal thunder(bool close, std::uint64_t seed);                     // mono
Signal hearth(double secs, std::uint64_t seed);                     // mono
Signal torch(double secs, std::uint64_t seed);                      // mono
Signal drip(std::uint64_t seed);                                    // mono
Signal rumble(double secs, std::uint64_t seed);                     // mono

// People: `talkers` voices murmuring in a room, with laughter and mugs.
Signal crowd(double secs, int talkers, std::uint64_t seed);  // stereo

// Creatures.
Signal crickets(double secs, std::uint64_t seed);
Signal owl(std::uint64_t seed);
Signal wolfHowl(std::uint64_t seed);
Signal wings(std::uint64_t seed);
Signal rats(std::uint64_t seed);
Signal roar(std::uint64_t seed);
Signal rustle(std::uint64_t seed);

// Objects (all mono).
Signal clinks(std::uint64_t seed);
Signal bell(double hz, double secs, std::uint64_t seed);
Signal gong(std::uint64_t seed);
Signal chime(std::uint64_t seed);
Signal doorSlam(std::uint64_t seed);
Signal diceRoll(std::uint64_t seed);
Signal coins(std::uint64_t seed);
Signal chairScrape(std::uint64_t seed);
Signal chains(std::uint64_t seed);
Signal ironGate(std::uint64_t seed);
Signal stoneDoor(std::uint64_t seed);
Signal fallingRocks(std::uint64_t seed);
Signal bones(std::uint64_t seed);
Signal branchCrack(std::uint64_t seed);
Signal horn(std::uint64_t seed);

// Shared finishing step: DC removal, the silent tail cut (from 70 dB below
// the peak), fades at both ends, peak normalisation.
void finish(Signal& s, double fadeInSecs, double fadeOutSecs, double peakDb);
// The same for music, which is levelled by loudness so that pieces match.
void finishMusic(Signal& s, double fadeInSecs, double fadeOutSecs, double lufs = -20.0);
// Beds that the player cross-fades into the next take: full level up to a
// 0.1 s edge (the hand-over shapes the rest), levelled to an integrated
// loudness of `lufs`.
void finishLoop(Signal& s, double lufs);
// Levels the first and last `edgeSecs` of a take, by at most `maxLiftDb`
// either way, towards the typical level of its middle, so that a take whose
// ends fall on a lull or a burst does not sag while the player cross-fades
// it into the next one. The level is weighed as a loudness meter and as
// plain power, `plainShare` (0..1) of the latter. Takes without at least a
// second of middle are left as they are.
void evenEdges(Signal& s, double edgeSecs, double maxLiftDb, double plainShare = 0.5);
// One-shots: finished as above, then limited until the loudest 0.4 s is
// within `crestDb` of the peak, so that they punctuate a mood even at the
// player's default one-shot volume, and made two-channel (they are never
// positioned). A `drive` above 0 first rounds the peaks of dense sounds by
// soft saturation.
Signal finishOneshot(Signal s, double fadeOutSecs, double crestDb, double drive = 0.0);
// The limiting step alone, for effects that must carry over a bed from afar.
void limitCrest(Signal& s, double crestDb);
// Levels a finished one-shot so that its loudest 400 ms reaches
// `targetLufs` at the peak it has: scaled down when it is louder,
// limited further (never under a crest of 3 dB) when it falls short.
void levelOneshot(Signal& s, double targetLufs);

}  // namespace content
