/*
 * Checks that secrets in URL queries are masked and that a log capture holds the lines logged
 * after its construction.
 */
#include "platform/log.h"

#include <gtest/gtest.h>

TEST(RedactUrl, BlanksKeyAndPasswordOnly) {
    struct Row {
        const char* in;
        const char* out;
    };
    // Names must match whole and inside the query, so monkey, keys and a key= in the path stay as
    // they are. Masking ends at & or #, and an empty value is masked too.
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
    // Captured text keeps the line ending.
    EXPECT_TRUE(capture.Contains("during\n"));
    EXPECT_FALSE(capture.Contains("before"));
}
