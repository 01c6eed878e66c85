/*
 * Draws random numbers from one shared generator, where each draw made for an owner also leaves
 * the seed of its next one. Integer draws go through the float draw, so both advance that chain
 * alike.
 */
#include "engine/random_draws.h"

#include <cstdint>
#include <limits>
#include <mutex>

#include "engine/engine_settings.h"
#include "platform/log.h"
#include "platform/random.h"

namespace engine {
namespace {
std::mutex drawLock;

platform::Random& generator() {
    static platform::Random random;
    return random;
}

void logDraw(const std::string& line) {
    if (engine::Settings().DEBUG_LOGS_INCLUDE_RANDOMISATION) platform::Log(line);
}
}  // namespace

float randomRange(std::optional<int>* seed, float min, float max, const std::string& owner) {
    // Held from seeding to reseeding, so no other draw can slip in between. The mutex is not
    // recursive: code called under it must not draw again.
    std::scoped_lock lock(drawLock);
    platform::Random& random = generator();
    // An owner with an empty seed draws unseeded this once, then receives a seed below.
    if (seed && *seed) {
        random.Seed(**seed);
        logDraw("Element::generateRandomRange: seeding " + owner + " with " +
                std::to_string(**seed));
    } else {
        logDraw("Element::generateRandomRange: " + owner + " has no seed, continuing unseeded");
    }
    float result = random.Range(min, max);
    if (seed) {
        std::int64_t next = engine::Settings().IS_SOUNDSET_CREATOR
                                ? random.IntRange(0, 1000)
                                : random.IntRange(std::numeric_limits<std::int32_t>::min(),
                                                  std::numeric_limits<std::int32_t>::max());
        *seed = static_cast<int>(next);
        logDraw("Element::generateRandomRange: new seed for " + owner + " is " +
                std::to_string(next));
    }
    return result;
}

int randomIntRange(std::optional<int>* seed, int min, int max, const std::string& owner) {
    // For 0 to 3, a draw of 2.7 gives 2, and exactly 3.0 is clamped to 2. An empty range still
    // draws, so the seed advances there too.
    int value = static_cast<int>(
        randomRange(seed, static_cast<float>(min), static_cast<float>(max), owner));
    // An empty range gives min rather than an index below it.
    if (max <= min) return min;
    return value >= max ? max - 1 : value;
}

void seedRandom(int seed) {
    std::scoped_lock lock(drawLock);
    generator().Seed(seed);
}

}  // namespace engine
