/*
 * Checks that text is made fit for the log before anyone reads it. RedactUrl and Printable are
 * tested directly as string functions, while LogCapture collects what Log really writes, which
 * shows that Log applies the same replacement of control characters to a whole line.
 */
#include "platform/log.h"

#include <gtest/gtest.h>

TEST(RedactUrl, BlanksKeyAndPasswordOnly) {
    struct Row {
        const char* in;
        const char* out;
    };
    // Only a whole parameter name in the query counts, so "monkey", "keys" and a "key=" in the
    // path stay. A value ends at '&' or '#', and an empty one is blanked too.
    for (Row r : {
             Row{"https://h/a/?key=secret&uuid=1", "https://h/a/?key=XXXX&uuid=1"},
             Row{"https://h/a/?uuid=1&key=secret", "https://h/a/?uuid=1&key=XXXX"},
             Row{"https://h/?a=1&password=p%20w&key=k", "https://h/?a=1&password=XXXX&key=XXXX"},
             Row{"https://h/?monkey=1&keys=2", "https://h/?monkey=1&keys=2"},
             Row{"https://h/key=1", "https://h/key=1"},
             Row{"https://h/?key=", "https://h/?key=XXXX"},
             Row{"https://h/?key=a#frag", "https://h/?key=XXXX#frag"},
             Row{"", ""},
         }) {
        SCOPED_TRACE(r.in);
        EXPECT_EQ(platform::RedactUrl(r.in), r.out);
    }
}

TEST(Log, CaptureSeesLinesWhileItLives) {
    platform::Log("before");
    platform::LogCapture capture;
    platform::Log("during");
    // The newline is added by Log, not by the caller.
    EXPECT_TRUE(capture.Contains("during\n"));
    EXPECT_FALSE(capture.Contains("before"));
}

TEST(Printable, ReplacesControlCharactersAndBrokenUtf8Only) {
    struct Row {
        const char* name;
        std::string in;
        std::string out;
    };
    // A valid character that is a control becomes one '?', even when it takes two bytes, but
    // malformed input gives one per byte: the overlong row has 2 + 3 bytes and so five marks. The
    // explicit length 11 keeps the embedded NUL, where a plain literal would stop.
    const Row rows[] = {
        {"plain", "Dark Forest 1.2", "Dark Forest 1.2"},
        {"letters of other scripts", "Forêt – 森 ท่า 🎲", "Forêt – 森 ท่า 🎲"},
        {"a terminal title", "Evil\x1b]0;pwned\x07 set", "Evil?]0;pwned? set"},
        {"a colour", "\x1b[31mred\x1b[0m", "?[31mred?[0m"},
        {"C0, DEL and line breaks",
         std::string("a\x01"
                     "b\x7f\tc\r\nd\0e",
                     11),
         "a?b??c??d?e"},
        {"C1 controls as UTF-8",
         "x\xc2\x9b"
         "31my\xc2\x85z",
         "x?31my?z"},
        {"the first letter after C1", "\xc2\xa0\xc2\xa9", "\xc2\xa0\xc2\xa9"},
        {"stray and cut-short bytes",
         "a\x9b"
         "b\xe6\x97"
         "c\xff",
         "a?b??c?"},
        {"overlong forms", "\xc0\x9b\xe0\x80\x9b", "?????"},
        {"surrogates and beyond U+10FFFF", "\xed\xa0\x80\xf4\x90\x80\x80", "???????"},
        {"empty", "", ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(platform::Printable(r.in), r.out);
    }
}

TEST(Log, ALineCannotForgeAnotherOrDriveTheTerminal) {
    platform::LogCapture capture;
    platform::Log("Mood with name \x1b]0;owned\x07\nRemoving invalid dir: /home not found!");
    // BEL and the embedded newline each become '?', hence the pair. The only line break left is
    // the one that ends the entry.
    EXPECT_EQ(capture.Text(), "Mood with name ?]0;owned??Removing invalid dir: /home not found!\n");
}
