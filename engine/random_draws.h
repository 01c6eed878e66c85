#pragma once
// The engine's seeded random draws. Every random choice of the playback engine
// goes through these, under one lock, so that seeding, drawing and reseeding
// stay together. An owner (an element or a playlist entry) that has a seed
// reseeds the program's single generator with it before the draw; after the
// draw it gets a new seed drawn from the generator, so an owner whose first
// seed is known produces the same sequence of draws on every player.

#include <optional>
#include <string>

namespace engine {

// Uniform in [min, max], both ends possible. `seed` is the owner's seed (may be
// null for an owner without one); it is replaced by the next seed, drawn in
// [0, 1000) in the soundset-creator mode and over the whole int range
// otherwise. `owner` names the owner in the randomisation log lines.
float randomRange(std::optional<int>* seed, float min, float max, const std::string& owner);
// The float draw truncated to an integer, and at most max - 1 (min when max <= min).
int randomIntRange(std::optional<int>* seed, int min, int max, const std::string& owner);

// Reseeds the program's generator (tests; the stream then continues unseeded).
void seedRandom(int seed);

}  // namespace engine
