/*
 * A 128-bit xorshift generator, kept in four 32-bit words, with draws scaled to floats and
 * integers. Seed fills the words through splitmix64, and the draws are built on NextU32, so the
 * same seed and the same calls give the same results. The object has no lock, and a draw changes
 * its state.
 */
#include "platform/random.h"

#include <random>

namespace platform {

namespace {

std::uint64_t splitmix64(std::uint64_t& s) {
    std::uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

}  // namespace

Random::Random() {
    std::random_device device;
    Seed(static_cast<std::int32_t>(device()));
}

Random::Random(std::int32_t seed) {
    Seed(seed);
}

void Random::Seed(std::int32_t seed) {
    // Through uint32_t first, so -1 becomes 4294967295 and is not sign-extended to 64 bits.
    std::uint64_t s = static_cast<std::uint32_t>(seed);
    std::uint64_t a = splitmix64(s), b = splitmix64(s);
    x = static_cast<std::uint32_t>(a);
    y = static_cast<std::uint32_t>(a >> 32);
    z = static_cast<std::uint32_t>(b);
    w = static_cast<std::uint32_t>(b >> 32);
    if ((x | y | z | w) == 0) w = 1;  // xorshift never leaves the all-zero state
}

std::uint32_t Random::NextU32() {
    std::uint32_t t = x ^ (x << 11);
    x = y;
    y = z;
    z = w;
    w = w ^ (w >> 19) ^ t ^ (t >> 8);
    return w;
}

float Random::NextFloat() {
    // The divisor is the largest draw, so both 0 and 1 can come out.
    return static_cast<float>(static_cast<double>(NextU32()) / 4294967295.0);
}

float Random::Range(float min, float max) {
    double f = static_cast<double>(NextU32()) / 4294967295.0;
    return static_cast<float>(min + (static_cast<double>(max) - min) * f);
}

// max is left out, and an empty or reversed range gives min without a draw. For 0 to 10, a draw of
// 0x80000000 times 10, shifted right by 32, gives 5.
std::int64_t Random::IntRange(std::int64_t min, std::int64_t max) {
    if (max <= min) return min;
    auto span = static_cast<std::uint64_t>(max - min);
    if (span > 0xFFFFFFFFull) {
        // Wider than 32 bits: combine two draws into 64 bits and scale with 128-bit math.
        std::uint64_t r = (static_cast<std::uint64_t>(NextU32()) << 32) | NextU32();
        return min + static_cast<std::int64_t>((static_cast<unsigned __int128>(r) * span) >> 64);
    }
    return min + static_cast<std::int64_t>((static_cast<std::uint64_t>(NextU32()) * span) >> 32);
}

}  // namespace platform
