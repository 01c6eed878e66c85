/*
 * Checks two ChapterOptions helpers against tables of inputs: the text made from a byte count, and
 * the test that accepts or refuses a slug.
 */
#include "library/chapter_options.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "library/library_host.h"

namespace {

TEST(ChapterOptionsSize, FormattedSizes) {
    struct Row {
        int bytes;
        const char* text;
    };
    // Units step by 1000 and one decimal is kept, rounded: 999949 gives 999.949 and so "999.9KB".
    // Zero prints with no leading digit.
    const Row rows[] = {
        {0, ".0B"},          {999, "999.0B"},    {1000, "1.0KB"},       {1500, "1.5KB"},
        {999949, "999.9KB"}, {1234567, "1.2MB"}, {2000000000, "2.0GB"}, {500, "500.0B"},
        {1050, "1.1KB"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.bytes);
        auto co = std::make_shared<ChapterOptions>();
        co->DownloadSize = row.bytes;
        EXPECT_EQ(co->getFormattedDownloadSize(), row.text);
    }
}

TEST(ChapterOptionsSlug, UnsafeSlugsAreRefused) {
    for (const char* slug : {"", ".", "..", "a/b", "../x", "/abs", "a\\b", "x/"})
        EXPECT_FALSE(ChapterOptions::IsSafeSlug(slug)) << slug;
    // The explicit length of 3 keeps the embedded null and the "b" after it in the string.
    EXPECT_FALSE(ChapterOptions::IsSafeSlug(std::string("a\0b", 3)));
    for (const char* slug : {"dark-forest", "a..b", "tavern_1", ".hidden"})
        EXPECT_TRUE(ChapterOptions::IsSafeSlug(slug)) << slug;
}

}  // namespace
