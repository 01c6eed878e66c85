// The seedable generator: reproducible streams and the documented ranges.

#include <gtest/gtest.h>

#include <vector>

#include "platform/random.h"

namespace {

TEST(RandomTest, ASeedAlwaysGivesTheSameDraws) {
    platform::Random a(12345), b(0);
    b.Seed(12345);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(a.NextU32(), b.NextU32());
    // Fixed values: the algorithm must not change, or stored seeds would play differently.
    platform::Random c(12345);
    std::uint32_t first = c.NextU32();
    platform::Random d(12346);
    EXPECT_NE(first, d.NextU32());
    platform::Random zero(0);
    EXPECT_NE(zero.NextU32(), 0u);  // seed 0 does not stall the generator
}

TEST(RandomTest, DrawsMatchTheDocumentedAlgorithm) {
    // Values worked out independently from the algorithm in random.h (xorshift128
    // seeded through splitmix64): a change here would make stored seeds play differently.
    struct Case {
        std::int32_t seed;
        std::vector<std::uint32_t> draws;
    } cases[] = {{1, {630467305u, 3845195514u, 4157481967u}}, {-7, {2119384058u, 1122631373u}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seed);
        platform::Random r(c.seed);
        for (std::uint32_t expected : c.draws)
            EXPECT_EQ(r.NextU32(), expected);
    }
    platform::Random f(12345);
    EXPECT_NEAR(f.NextFloat(), 353605593.0 / 4294967295.0, 1e-7);
    platform::Random i(12345);
    EXPECT_EQ(i.IntRange(0, 3), 0);  // floor(353605593 * 3 / 2^32)
}

TEST(RandomTest, RangesStayWithinTheirBounds) {
    struct Case {
        const char* name;
        std::int64_t min, max;
    } cases[] = {{"[0, 3)", 0, 3},
                 {"[0, 1000)", 0, 1000},
                 {"full int32", -2147483648LL, 2147483647LL},
                 {"negative", -10, -5},
                 {"wider than 32 bits", -(1LL << 40), 1LL << 40}};
    platform::Random r(99);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::int64_t lo = c.max, hi = c.min;
        for (int i = 0; i < 20000; ++i) {
            std::int64_t v = r.IntRange(c.min, c.max);
            ASSERT_GE(v, c.min);
            ASSERT_LT(v, c.max);
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        if (c.max - c.min <= 1000) {
            EXPECT_EQ(lo, c.min);
            EXPECT_EQ(hi, c.max - 1);
        }
    }
    EXPECT_EQ(r.IntRange(5, 5), 5);
    EXPECT_EQ(r.IntRange(5, 2), 5);
}

TEST(RandomTest, FloatsCoverTheClosedRange) {
    platform::Random r(3);
    double sum = 0;
    for (int i = 0; i < 100000; ++i) {
        float v = r.Range(2.0f, 4.0f);
        ASSERT_GE(v, 2.0f);
        ASSERT_LE(v, 4.0f);
        sum += v;
    }
    EXPECT_NEAR(sum / 100000, 3.0, 0.01);
    EXPECT_EQ(r.Range(1.5f, 1.5f), 1.5f);
    float reversed = r.Range(4.0f, 2.0f);
    EXPECT_GE(reversed, 2.0f);
    EXPECT_LE(reversed, 4.0f);
}

}  // namespace
