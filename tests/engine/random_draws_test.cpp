// The engine's seeded draws: owners with a seed repeat their draws on every
// player, get a new seed after each draw, and integer draws stay below max.

#include <gtest/gtest.h>

#include <set>

#include "engine/element.h"
#include "engine/engine_settings.h"
#include "engine/random_draws.h"

namespace {

class RandomDraws : public ::testing::Test {
protected:
    // The settings are shared by the whole process, so they go back to their defaults on both
    // sides of a test; otherwise the creator mode set below would leak into later tests.
    void SetUp() override { engine::Settings() = engine::EngineSettings{}; }
    void TearDown() override { engine::Settings() = engine::EngineSettings{}; }
};

TEST_F(RandomDraws, SeededEntryRepeatsItsDrawAndGetsANewSeed) {
    PlaylistEntry a, b;
    a.RandomSeed = b.RandomSeed = 12345;
    engine::seedRandom(1);
    float first = Element::generateRandomRange(&a, 0.2f, 0.9f);
    engine::seedRandom(999);  // another player's generator is elsewhere in its stream
    float second = Element::generateRandomRange(&b, 0.2f, 0.9f);
    EXPECT_EQ(first, second);
    EXPECT_GE(first, 0.2f);
    EXPECT_LE(first, 0.9f);
    ASSERT_TRUE(a.RandomSeed.has_value());
    EXPECT_NE(*a.RandomSeed, 12345);
    // The new seed has to follow from the old one alone, so that equal owners stay in step
    // although the shared generator was seeded differently before their draws.
    EXPECT_EQ(a.RandomSeed, b.RandomSeed);
    // The next draws follow the new seeds and still agree.
    EXPECT_EQ(Element::generateRandomRange(&a, 0, 1), Element::generateRandomRange(&b, 0, 1));
}

TEST_F(RandomDraws, NewSeedRangeFollowsTheMode) {
    struct Row {
        const char* name;
        bool creator;
        long long lo, hi;
    };
    for (Row row : {Row{"regular player", false, -2147483648LL, 2147483647LL},
                    Row{"soundset creator", true, 0, 1000}}) {
        SCOPED_TRACE(row.name);
        engine::Settings().IS_SOUNDSET_CREATOR = row.creator;
        Element e;
        e.RandomSeed = 42;
        bool wide = false;
        // Each draw replaces the seed, so the loop looks at 200 seeds. Spread over the full int
        // range, about 1001 in 4.3 billion fall within 0 to 1000, so `wide` is practically certain
        // to turn true for the regular player.
        for (int i = 0; i < 200; ++i) {
            Element::generateRandomRange(&e, 0, 1);
            ASSERT_TRUE(e.RandomSeed.has_value());
            EXPECT_GE(*e.RandomSeed, row.lo);
            EXPECT_LT(*e.RandomSeed, row.hi);
            if (*e.RandomSeed > 1000 || *e.RandomSeed < 0) wide = true;
        }
        EXPECT_EQ(wide, !row.creator);
    }
}

TEST_F(RandomDraws, IntegerDrawNeverReachesMax) {
    PlaylistEntry entry;
    std::set<int> seen;
    for (int i = 0; i < 3000; ++i)
        seen.insert(Element::generateRandomIntRange(&entry, 0, 3));
    // Set equality checks two things at once: 3 never comes up, and 0, 1 and 2 all do, which 3000
    // draws make practically certain.
    EXPECT_EQ(seen, (std::set<int>{0, 1, 2}));
    // With min equal to max there is no value below max, and the draw returns min.
    EXPECT_EQ(Element::generateRandomIntRange(&entry, 5, 5), 5);
}

TEST_F(RandomDraws, OwnerWithoutSeedGetsOneAndNullOwnerDraws) {
    Element e;
    float v = Element::generateRandomRange(&e, -3, 3);
    EXPECT_GE(v, -3);
    EXPECT_LE(v, 3);
    EXPECT_TRUE(e.RandomSeed.has_value());
    float w = Element::generateRandomRange(static_cast<Element*>(nullptr), 1, 2);
    EXPECT_GE(w, 1);
    EXPECT_LE(w, 2);
}

}  // namespace
