// The XML Schema value forms of the document serialiser.

#include "platform/xml.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

using platform::DateTime;

// Runs a table of (text, value or nothing when rejected) through `parse`.
template <class T, class Parse>
void expectParses(const std::vector<std::pair<const char*, std::optional<T>>>& cases, Parse parse) {
    for (auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        // A fresh value for each row, so a result left by an earlier row cannot pass for this
        // one's.
        T v{};
        bool ok = parse(text, v);
        // A mismatch here returns from this helper only: the rest of the table is skipped, but the
        // calling test goes on to its next table.
        ASSERT_EQ(ok, expected.has_value());
        // After a refusal `v` is not looked at, so the tables set no rule for what a parser leaves
        // in its output.
        if (ok) {
            // Compared with ==, under which -0 equals 0: the "-0" row does not check the sign.
            EXPECT_EQ(v, *expected);
        }
    }
}

TEST(XsValues, Floats) {
    const float inf = std::numeric_limits<float>::infinity();
    const auto no = std::nullopt;
    // The two ends of the range differ: 1e-50 is too small for a float and reads as 0, while 1e39
    // is too large and is refused rather than read as INF.
    expectParses<float>(
        {
            {"1.5", 1.5f},
            {" 2.5\n", 2.5f},
            {"+3", 3.0f},
            {"-2E3", -2000.0f},
            {"1e-3", 0.001f},
            {"2.5e+2", 250.f},
            {".5", 0.5f},
            {"5.", 5.0f},
            {"-0", -0.0f},
            {"INF", inf},
            {"-INF", -inf},
            {"1e-50", 0.0f},
            {"", no},
            {"abc", no},
            {"1,5", no},
            {"1.5f", no},
            {"inf", no},
            {"nan", no},
            {"0x10", no},
            {"1e", no},
            {"+-1", no},
            {"--1", no},
            {".", no},
            {"1 5", no},
            {"1e39", no},  // beyond the float range
            {"\t-1.5\r\n", -1.5f},
            {" \t\r\n", no},
        },
        platform::ParseXsFloat);
    // NaN is unequal to itself, so a table row for it would fail even when parsed correctly.
    float nan = 0;
    ASSERT_TRUE(platform::ParseXsFloat("NaN", nan));
    EXPECT_TRUE(std::isnan(nan));
}

TEST(XsValues, FloatsWrittenReadBackBitForBit) {
    // The extremes of the float range, an infinity, and values such as 1/3 that have no exact
    // short decimal form.
    const std::vector<float> values = {0.83f,         -10000.f,
                                       1e-5f,         0.025f,
                                       3.4028235e38f, std::numeric_limits<float>::denorm_min(),
                                       1.0f / 3.0f,   -std::numeric_limits<float>::infinity()};
    for (float v : values) {
        std::string text = platform::FormatXsFloat(v);
        SCOPED_TRACE(text);
        float back = 0;
        ASSERT_TRUE(platform::ParseXsFloat(text, back));
        // Comparing bytes is stricter than ==, which would let a lost sign of zero through.
        EXPECT_EQ(std::memcmp(&v, &back, sizeof v), 0);
    }
    // Reading back alone would also accept a longer text such as 0.829999983, which is the same
    // float; this pins the short form.
    EXPECT_EQ(platform::FormatXsFloat(0.83f), "0.83");
    EXPECT_EQ(platform::FormatXsFloat(-std::numeric_limits<float>::infinity()), "-INF");
}

TEST(XsValues, IntsLongsAndBooleans) {
    const auto no = std::nullopt;
    // One past the largest int is refused, not wrapped, and 4.0 and 1e3 are refused although their
    // values are whole.
    expectParses<int>({{"42", 42},
                       {"+7", 7},
                       {"-3", -3},
                       {" 9 ", 9},
                       {"2147483647", 2147483647},
                       {"4.0", no},
                       {"2147483648", no},
                       {"", no},
                       {"1e3", no},
                       {"-", no},
                       {"0x1", no}},
                      platform::ParseXsInt);
    // The lowest value has a magnitude one above INT64_MAX, so reading the digits as a positive
    // number and then negating would not fit.
    expectParses<std::int64_t>({{"3000000000", 3000000000},
                                {"-9223372036854775808", INT64_MIN},
                                {"9223372036854775807", INT64_MAX},
                                {"9223372036854775808", no},
                                {"3e9", no},
                                {"", no}},
                               platform::ParseXsLong);
    expectParses<bool>({{"true", true},
                        {"false", false},
                        {"1", true},
                        {"0", false},
                        {" true\n", true},
                        {"True", no},
                        {"yes", no},
                        {"2", no},
                        {"", no}},
                       platform::ParseXsBoolean);
}

TEST(XsValues, DateTimes) {
    DateTime utc;
    ASSERT_TRUE(platform::ParseXsDateTime("2024-05-01T10:00:00Z", utc));
    struct Case {
        const char* text;
        bool valid;
        // Not read for rows with `valid` false, and neither is `zone`; both are fillers there.
        std::int64_t secondsAfterUtc10;  // instant relative to 2024-05-01T10:00:00Z
        DateTime::Zone zone;
    };
    using Z = DateTime::Zone;
    // Offsets are subtracted to get the instant: 12:00 at +02:00 and 05:30 at -04:30 are both
    // 10:00 UTC. A date alone means midnight, ten hours earlier, hence -36000. From 29 February to
    // 1 May 2024 is 62 days. Fractions are rounded: 121.4 s gives 121.
    const std::vector<Case> cases = {
        {"2024-05-01T10:00:00Z", true, 0, Z::Utc},
        {"2024-05-01T12:00:00+02:00", true, 0, Z::Offset},
        {"2024-05-01T05:30:00-04:30", true, 0, Z::Offset},
        {"2024-05-01T10:00:00", true, 0, Z::Unspecified},  // no zone counts as UTC
        {" 2024-05-01T10:02:01.4Z ", true, 121, Z::Utc},
        {"2024-05-01T10:01:40.123456789Z", true, 100, Z::Utc},
        {"2024-05-01", true, -36000, Z::Unspecified},
        {"2024-02-29T10:00:00Z", true, -62 * 86400, Z::Utc},
        {"2023-02-29T10:00:00Z", false, 0, Z::Utc},
        {"2024-13-01T00:00:00", false, 0, Z::Utc},
        {"2024-05-01 10:00:00", false, 0, Z::Utc},
        {"2024-05-01T24:00:00", false, 0, Z::Utc},
        {"2024-05-01T10:00", false, 0, Z::Utc},
        {"2024-05-01T10:00:00.Z", false, 0, Z::Utc},
        {"2024-05-01T10:00:00+15:00", false, 0, Z::Utc},
        {"2024-05-01T10:00:00z", false, 0, Z::Utc},
        {"", false, 0, Z::Utc},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        DateTime v;
        ASSERT_EQ(platform::ParseXsDateTime(c.text, v), c.valid);
        if (!c.valid) continue;
        // Positive when `v` is the later of the two.
        EXPECT_EQ(platform::RoundedSecondsBetween(v, utc), c.secondsAfterUtc10);
        // Checked apart from the instant, since rows with different zones share the same one.
        EXPECT_EQ(v.zone, c.zone);
    }
}

TEST(XsValues, DateTimesWrittenAsRead) {
    // The written form keeps the offset instead of converting to UTC, keeps up to seven fraction
    // digits, and adds no trailing zeros or empty fraction.
    for (const char* text :
         {"2024-05-01T10:00:00Z", "2024-05-01T12:00:00+02:00", "1999-12-31T23:59:59.1234567-05:00",
          "0001-01-01T00:00:00", "2024-02-29T00:00:00.5Z"}) {
        SCOPED_TRACE(text);
        DateTime v;
        ASSERT_TRUE(platform::ParseXsDateTime(text, v));
        EXPECT_EQ(platform::FormatXsDateTime(v), text);
    }
    EXPECT_EQ(platform::FormatXsDateTime(DateTime()), "0001-01-01T00:00:00");
}

TEST(XsValues, SecondsBetweenRoundHalvesToEven) {
    struct Case {
        double seconds;
        std::int64_t expected;
    };
    // Ties go to the even neighbour: 120.5 to 120, but 121.5 to 122. The row 120.4999999 is a
    // single tick short of a tie.
    const std::vector<Case> cases = {{100, 100}, {120.5, 120}, {121.5, 122},       {-120.5, -120},
                                     {0.5, 0},   {1.5, 2},     {120.4999999, 120}, {-121, -121}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        DateTime a, b;
        a.ticks = 1'000'000'000'000'000;
        // A tick is 100 ns, so 120.5 s is 1,205,000,000 ticks. Rounding the product keeps a
        // double's tiny error from dropping a tick and moving a row off its tie.
        b.ticks = a.ticks - static_cast<std::int64_t>(std::llround(c.seconds * 1e7));
        EXPECT_EQ(platform::RoundedSecondsBetween(a, b), c.expected);
    }
}

}  // namespace
