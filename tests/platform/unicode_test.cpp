// Caseless text and character classes over ICU.

#include "platform/unicode.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks two functions from tables: CaselessUtf16 turns UTF-8 text into folded, composed UTF-16,
// and IsLetterOrDigit classifies one code point. A sweep over the ASCII range then ties the
// caseless form of plain ASCII to the form it gets beside other text. Rows are independent, and a
// failing row is named by its trace while the rest still run.
TEST(Unicode, CaselessFormsAcrossScripts) {
    struct Row {
        const char* what;
        std::string text;
        std::u16string caseless;
    };
    // The result may differ in length from the input: sharp s becomes two letters and a soft
    // hyphen vanishes. The malformed text is split into two literals because b is a hex digit and
    // would otherwise be read as part of \xff; each bad byte gives one U+FFFD.
    const Row rows[] = {
        {"ASCII capitals only change", "Dark Forest 7!", u"dark forest 7!"},
        {"Latin-1", "FORÊT", u"forêt"},
        {"Vietnamese precomposed", "VIỆT", u"việt"},
        {"Vietnamese decomposed is composed", "Vie\u0323\u0302t", u"việt"},
        {"Greek final sigma", "ΔΆΣΟΣ δάσος", u"δάσοσ δάσοσ"},
        {"Armenian", "ՀԻՆ", u"հին"},
        {"Cyrillic", "ЁЛКИ", u"ёлки"},
        {"German sharp s", "Straße STRAẞE", u"strasse strasse"},
        {"Turkish dotted capital I", "İ", u"i\u0307"},
        {"Turkish dotless i stays", "ı", u"ı"},
        {"Thai has no case", "ป่าลึก", u"ป่าลึก"},
        {"full-width Latin", "ＦＵＬＬ", u"full"},
        {"soft hyphen removed", "for\u00adest", u"forest"},
        {"letters beyond the first plane", "\U00010400", u"\U00010428"},  // Deseret
        {"malformed bytes",
         "a\xff"
         "b\xc3",
         u"a\ufffdb\ufffd"},
        {"empty", "", u""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(platform::CaselessUtf16(row.text), row.caseless);
    }
}

TEST(Unicode, AsciiTakesTheSameFormAsInsideOtherText) {
    // ASCII alone skips ICU; beside a non-ASCII letter it goes through it.
    for (int c = 0; c < 0x80; ++c) {
        // Built by count, so c = 0 gives a string holding one NUL rather than an empty one.
        std::string ascii(1, static_cast<char>(c));
        SCOPED_TRACE(c);
        EXPECT_EQ(platform::CaselessUtf16(ascii + "é"), platform::CaselessUtf16(ascii) + u"é");
    }
}

TEST(Unicode, LettersAndDigitsOfEveryScript) {
    struct Row {
        const char* what;
        // A whole code point, so U+10428, a surrogate pair in UTF-16, fits in one value.
        char32_t c;
        bool letterOrDigit;
    };
    const Row rows[] = {
        {"Latin letter", U'a', true},
        {"ASCII digit", U'7', true},
        {"Thai letter", U'\u0E01', true},
        {"Thai vowel sign (a mark)", U'\u0E48', false},
        {"Devanagari letter", U'\u0915', true},
        {"Devanagari vowel sign (a mark)", U'\u093E', false},
        {"Devanagari digit", U'\u0967', true},
        {"Vietnamese letter", U'\u1EC7', true},
        {"Armenian letter", U'\u0570', true},
        {"Greek final sigma", U'\u03C2', true},
        {"CJK ideograph", U'\u6797', true},
        {"Deseret letter (beyond the first plane)", U'\U00010428', true},
        {"combining dot above", U'\u0307', false},
        {"space", U' ', false},
        {"punctuation", U'!', false},
        {"symbol", U'\u2605', false},
        {"Roman numeral (a letter number, not a digit)", U'\u2160', false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(platform::IsLetterOrDigit(row.c), row.letterOrDigit);
    }
}

}  // namespace
