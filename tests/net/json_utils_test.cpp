/*
 * Checks the JSON text that JSONUtils writes from tables and arrays. Scalars and nesting are
 * compared with exact strings, which fix the layout: a space on both sides of the colon and none
 * after a comma. Control characters, broken UTF-8 and non-finite numbers are also read back
 * through JsonNode::Parse, so writer and reader have to agree on them.
 */
#include "net/json_utils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/json.h"
#include "platform/log.h"

using platform::Hashtable;
using platform::JsonNode;
using platform::Value;

TEST(JSONUtils, ScalarsAsTheControllerReadsThem) {
    struct Row {
        const char* name;
        Value value;
        const char* json;
    };
    // 0.1f must come out as 0.1; widened to double first, it would print as 0.10000000149011612.
    // Exponents use a capital E and two digits. A null value takes its key with it, which leaves
    // an empty object.
    const Row rows[] = {
        {"true", true, R"({"v" : true})"},
        {"int", 3, R"({"v" : 3})"},
        {"float", 0.25f, R"({"v" : 0.25})"},
        {"single precision", 0.1f, R"({"v" : 0.1})"},
        {"double", 0.5, R"({"v" : 0.5})"},
        {"small", 1e-05, R"({"v" : 1E-05})"},
        {"negative", -12, R"({"v" : -12})"},
        {"text", "state", R"({"v" : "state"})"},
        {"escapes", "a\"b\\c\nd\te", "{\"v\" : \"a\\\"b\\\\c\\nd\\te\"}"},
        {"null left out", Value(), "{}"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(JSONUtils::HashtableToJSON({{"v", r.value}}), r.json);
    }
}

TEST(JSONUtils, NestedTablesAndArrays) {
    // Nulls vanish from arrays as well as tables, so later elements move up: "x" goes in at index
    // 3 and is written at index 2.
    Hashtable params{{"uuid", "e1"}, {"volumes", std::vector<Value>{0.5, 1, Value(), "x"}}};
    Hashtable msg{{"message", "element_started"}, {"params", params}, {"gone", Value()}};
    EXPECT_EQ(
        JSONUtils::HashtableToJSON(msg),
        R"({"message" : "element_started","params" : {"uuid" : "e1","volumes" : [0.5,1,"x"]}})");
    EXPECT_EQ(JSONUtils::HashtableToJSON({}), "{}");
    EXPECT_EQ(JSONUtils::ArrayToJSON({}), "[]");
    EXPECT_EQ(JSONUtils::ArrayToJSON({Hashtable{}, std::vector<Value>{}}), "[{},[]]");
}

TEST(JSONUtils, KeysAreEscapedLikeStrings) {
    EXPECT_EQ(JSONUtils::HashtableToJSON({{"a\"b", 1}}), "{\"a\\\"b\" : 1}");
}

// Every text the writer produces must parse with the program's own reader and
// give back the value that went in.
TEST(JSONUtils, WrittenTextRoundTripsThroughTheReader) {
    struct Row {
        std::string name;
        std::string text;
    };
    std::vector<Row> rows;
    // Covers all 32 control characters, NUL included. Appending a char to a std::string keeps the
    // NUL as a character, so that row's text is three characters long instead of ending after "a".
    for (int c = 0; c < 0x20; ++c)
        rows.push_back({"control " + std::to_string(c), std::string("a") + char(c) + "b"});
    rows.push_back({"quotes", "\"quoted\" \"\""});
    rows.push_back({"backslashes", "C:\\dir\\ \\\\ \\"});
    rows.push_back({"non-ASCII", "caf\xc3\xa9 \xe2\x99\xab \xf0\x9f\x8e\xb2"});
    rows.push_back({"delete", "\x7f"});
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // The same text serves as key and value, so one call tests the escaping of both.
        std::string json = JSONUtils::HashtableToJSON({{r.text, r.text}});
        std::string error;
        JsonNode n = JsonNode::Parse(json, &error);
        ASSERT_TRUE(n.Exists()) << json << ": " << error;
        ASSERT_EQ(n.Keys(), std::vector<std::string>{r.text});
        EXPECT_EQ(n[r.text].AsString(), r.text);
        JsonNode a = JsonNode::Parse(JSONUtils::ArrayToJSON({r.text}));
        EXPECT_EQ(a[size_t{0}].AsString(), r.text);
    }
}

TEST(JSONUtils, BrokenUtf8IsReplacedSoTheTextStillParses) {
    // 0xFF can never occur in UTF-8, and 0xC3 needs a continuation byte but meets "b", so each
    // becomes one U+FFFD (EF BF BD) and "b" survives. The literal is split because "b" is a hex
    // digit and would otherwise be taken into the \xc3 escape.
    std::string json = JSONUtils::HashtableToJSON({{"v", "a\xff\xc3"
                                                         "b"}});
    JsonNode n = JsonNode::Parse(json);
    ASSERT_TRUE(n.Exists()) << json;
    EXPECT_EQ(n["v"].AsString(), "a\xef\xbf\xbd\xef\xbf\xbd"
                                 "b");
}

TEST(JSONUtils, NonFiniteNumbersAreWrittenAsNullAndLoggedOnce) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Row {
        const char* name;
        Value value;
    };
    const Row rows[] = {
        {"NaN", std::nan("")},
        {"+Inf", inf},
        {"-Inf", -inf},
        {"single NaN", std::numeric_limits<float>::quiet_NaN()},
        {"single -Inf", -std::numeric_limits<float>::infinity()},
    };
    platform::LogCapture log;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        std::string obj = JSONUtils::HashtableToJSON({{"v", r.value}, {"w", 1}});
        JsonNode n = JsonNode::Parse(obj);
        ASSERT_TRUE(n.Exists()) << obj;
        // Unlike a null Value, a non-finite number keeps its key, or its place in an array, and is
        // written as null.
        EXPECT_TRUE(n.Has("v"));
        EXPECT_TRUE(n["v"].IsNull());
        EXPECT_EQ(n["w"].AsInt(), 1);
        std::string arr = JSONUtils::ArrayToJSON({r.value, 2});
        EXPECT_EQ(arr, "[null,2]");
    }
    std::string text = log.Text();
    size_t first = text.find("not a finite number");
    ASSERT_NE(first, std::string::npos) << text;
    // The five rows write ten non-finite numbers, one in an object and one in an array each, yet
    // the message may appear just once.
    EXPECT_EQ(text.find("not a finite number", first + 1), std::string::npos) << text;
}

TEST(JSONUtils, IsNumeric) {
    EXPECT_TRUE(JSONUtils::IsNumeric(1));
    EXPECT_TRUE(JSONUtils::IsNumeric(1.5f));
    EXPECT_TRUE(JSONUtils::IsNumeric(2.5));
    EXPECT_FALSE(JSONUtils::IsNumeric("1"));
    // A bool does not count as a number although C++ would convert it, and neither does text made
    // of digits.
    EXPECT_FALSE(JSONUtils::IsNumeric(true));
    EXPECT_FALSE(JSONUtils::IsNumeric(Value()));
}
