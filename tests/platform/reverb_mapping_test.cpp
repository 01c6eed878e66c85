// The I3DL2-to-EAX reverb conversion.

#include <gtest/gtest.h>

#include "platform/openal/reverb_mapping.h"

namespace {

// Levels in millibels become linear gains as 10^(mB / 2000): -1000 mB gives 10^-0.5 = 0.3162 and
// -10000 mB gives 10^-5. Percentages are divided by 100, while times, ratios and frequencies keep
// their value until they meet a limit.
TEST(ReverbMappingTest, ConvertsMillibelsAndPerCentAndClamps) {
    platform::ReverbParams defaults;
    auto r = platform::openal::toEaxReverb(defaults);
    EXPECT_NEAR(r.gain, 0.3162, 1e-4);  // -1000 mB
    EXPECT_NEAR(r.gainHf, 0.3162, 1e-4);
    EXPECT_NEAR(r.gainLf, 1.0, 1e-6);            // 0 mB
    EXPECT_NEAR(r.reflectionsGain, 1e-5, 1e-7);  // -10000 mB
    EXPECT_NEAR(r.lateReverbGain, 10.0, 1e-4);   // +2000 mB, the top of the range
    EXPECT_NEAR(r.density, 1.0, 1e-6);           // 100 %
    EXPECT_NEAR(r.diffusion, 1.0, 1e-6);
    EXPECT_NEAR(r.decayTimeSecs, 5.0, 1e-6);
    EXPECT_NEAR(r.decayHfRatio, 0.83, 1e-6);
    EXPECT_NEAR(r.lateReverbDelaySecs, 0.025, 1e-6);
    EXPECT_NEAR(r.hfReferenceHz, 5000, 1e-3);

    // Each row changes one parameter from its default and reads one output field through a member
    // pointer, so a failure points at a single conversion.
    struct Case {
        const char* name;
        platform::ReverbParams params;
        float platform::openal::EaxReverb::*field;
        float expected;
    } cases[] = {
        {"room above 0 mB clamps to 1", {.roomMb = 500}, &platform::openal::EaxReverb::gain, 1.0f},
        {"density 50 %", {.densityPercent = 50}, &platform::openal::EaxReverb::density, 0.5f},
        {"diffusion above 100 %",
         {.diffusionPercent = 150},
         &platform::openal::EaxReverb::diffusion,
         1.0f},
        {"decay too long",
         {.decayTimeSecs = 40},
         &platform::openal::EaxReverb::decayTimeSecs,
         20.0f},
        {"decay too short",
         {.decayTimeSecs = 0},
         &platform::openal::EaxReverb::decayTimeSecs,
         0.1f},
        {"reverb delay",
         {.reverbDelaySecs = 0.5f},
         &platform::openal::EaxReverb::lateReverbDelaySecs,
         0.1f},
        {"reflections +1000 mB",
         {.reflectionsLevelMb = 1000},
         &platform::openal::EaxReverb::reflectionsGain,
         3.16f},
        {"hf reference",
         {.hfReferenceHz = 100},
         &platform::openal::EaxReverb::hfReferenceHz,
         1000.0f},
        {"lower maximum level",
         {.maxReverbLevelMb = 0},
         &platform::openal::EaxReverb::lateReverbGain,
         1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The tolerance also tells a limit from a plain conversion: +1000 mB would be 3.1623, too
        // far from 3.16 to pass, so that row holds only if the gain stops at 3.16.
        EXPECT_NEAR(platform::openal::toEaxReverb(c.params).*c.field, c.expected, 1e-3);
    }
}

// A send's gain is its level relative to the maximum reverb level, here 10^((level - 2000) /
// 2000), and goes no higher than 1. For -500 mB that is 10^-1.25 = 0.0562.
TEST(ReverbMappingTest, SendAndDryGainsFollowTheLevels) {
    platform::ReverbParams p;  // maximum level 2000 mB
    struct Case {
        float levelMb, gain;
    } cases[] = {{2000, 1.0f}, {-500, 0.0562f}, {0, 0.1f}, {3000, 1.0f}, {-12000, 1e-7f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.levelMb);
        EXPECT_NEAR(platform::openal::sendGain(p, c.levelMb), c.gain, 1e-4);
    }
    EXPECT_NEAR(platform::openal::dryGain(p), 1.0f, 1e-6);
    p.dryLevelMb = -2000;
    // The dry gain does not depend on the maximum level: -2000 mB gives 10^-1 = 0.1, where
    // subtracting 2000 first would give 0.01.
    EXPECT_NEAR(platform::openal::dryGain(p), 0.1f, 1e-6);
    EXPECT_NEAR(platform::MillibelsToGain(-6000), 0.001f, 1e-7);
}

}  // namespace
