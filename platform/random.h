#pragma once
// A small seedable pseudo-random generator with its own mapping to floats and
// integer ranges, so a seed gives the same draws on every machine and with
// every standard library.
//
// Algorithm: Marsaglia's xorshift128 (four 32-bit words of state; the step
// t = x ^ (x << 11); x = y; y = z; z = w; w = w ^ (w >> 19) ^ t ^ (t >> 8)).
// Seeding: the 32-bit seed goes through splitmix64 to fill the four words, so
// nearby seeds give unrelated streams and the state is never all zero.
// Floats: NextFloat() = NextU32() / (2^32 - 1) computed in double, so both 0
// and 1 can come out. Ranges: Range(min, max) = min + (max - min) * NextFloat().
// Integers: IntRange(min, max) = min + floor(NextU32() * (max - min) / 2^32),
// which lies in [min, max) and never reaches max (spans wider than 32 bits
// take two draws as one 64-bit number).
//
// Not thread-safe: one owner, or the owner's lock around seed-draw-reseed.

#include <cstdint>

namespace platform {

class Random {
public:
    // Seeded from the system's entropy source (a different stream every run).
    Random();
    explicit Random(std::int32_t seed);

    // Restarts the stream: the same seed always gives the same draws.
    void Seed(std::int32_t seed);

    // The next 32 raw bits.
    std::uint32_t NextU32();
    // Uniform in [0, 1], both ends possible.
    float NextFloat();
    // Uniform in [min, max], both ends possible; min > max gives values between them too.
    float Range(float min, float max);
    // Uniform integer in [min, max); returns min when max <= min.
    std::int64_t IntRange(std::int64_t min, std::int64_t max);

private:
    std::uint32_t x = 0, y = 0, z = 0, w = 0;
};

}  // namespace platform
