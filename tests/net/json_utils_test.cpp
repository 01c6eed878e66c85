#include "net/json_utils.h"

#include <gtest/gtest.h>

using platform::Hashtable;
using platform::Value;

TEST(JSONUtils, ScalarsAsTheControllerReadsThem) {
    struct Row {
        const char* name;
        Value value;
        const char* json;
    };
    const Row rows[] = {
        {"true", true, R"({"v" : true})"},
        {"int", 3, R"({"v" : 3})"},
        {"float", 0.25f, R"({"v" : 0.25})"},
        {"single precision", 0.1f, R"({"v" : 0.1})"},
        {"double", 0.5, R"({"v" : 0.5})"},
        {"small", 1e-05, R"({"v" : 1E-05})"},
        {"negative", -12, R"({"v" : -12})"},
        {"text", "state", R"({"v" : "state"})"},
        {"escapes", "a\"b\\c\nd\te", "{\"v\" : \"a\\\"b\\\\c\\nd\te\"}"},
        {"null left out", Value(), "{}"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(JSONUtils::HashtableToJSON({{"v", r.value}}), r.json);
    }
}

TEST(JSONUtils, NestedTablesAndArrays) {
    Hashtable params{{"uuid", "e1"}, {"volumes", std::vector<Value>{0.5, 1, Value(), "x"}}};
    Hashtable msg{{"message", "element_started"}, {"params", params}, {"gone", Value()}};
    EXPECT_EQ(
        JSONUtils::HashtableToJSON(msg),
        R"({"message" : "element_started","params" : {"uuid" : "e1","volumes" : [0.5,1,"x"]}})");
    EXPECT_EQ(JSONUtils::HashtableToJSON({}), "{}");
    EXPECT_EQ(JSONUtils::ArrayToJSON({}), "[]");
    EXPECT_EQ(JSONUtils::ArrayToJSON({Hashtable{}, std::vector<Value>{}}), "[{},[]]");
}

TEST(JSONUtils, KeysAreWrittenAsGiven) {
    EXPECT_EQ(JSONUtils::HashtableToJSON({{"a\"b", 1}}), "{\"a\"b\" : 1}");
}

TEST(JSONUtils, IsNumeric) {
    EXPECT_TRUE(JSONUtils::IsNumeric(1));
    EXPECT_TRUE(JSONUtils::IsNumeric(1.5f));
    EXPECT_TRUE(JSONUtils::IsNumeric(2.5));
    EXPECT_FALSE(JSONUtils::IsNumeric("1"));
    EXPECT_FALSE(JSONUtils::IsNumeric(true));
    EXPECT_FALSE(JSONUtils::IsNumeric(Value()));
}
