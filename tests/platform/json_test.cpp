/*
 * Checks that JSON reads never need a guard: absent keys, bad indexes and failed parses give nodes
 * that read as empty values, and scalars convert between types.
 */
#include "platform/json.h"

#include <gtest/gtest.h>

using platform::JsonNode;

TEST(JsonNode, MissingValuesReadAsEmpty) {
    auto n = JsonNode::Parse(R"({"a": {"b": [1, 2]}, "s": "3.5", "t": true, "z": null})");
    EXPECT_EQ(n["missing"].AsString(), "");
    EXPECT_EQ(n["missing"]["deeper"].AsInt(), 0);
    EXPECT_FALSE(n["missing"].AsBool());
    EXPECT_EQ(n["missing"].Count(), 0u);
    EXPECT_EQ(n["a"]["b"][5].AsInt(), 0);
    EXPECT_EQ(n["z"].AsString(), "");
    // Has separates a key holding null from an absent key, although both read as an empty string.
    EXPECT_TRUE(n.Has("z"));
}

TEST(JsonNode, ScalarsReadAcrossTypes) {
    auto n = JsonNode::Parse(R"({"i": 7, "f": 0.25, "s": "3.5", "t": true, "bs": "true"})");
    EXPECT_EQ(n["i"].AsString(), "7");
    EXPECT_EQ(n["t"].AsString(), "true");
    EXPECT_DOUBLE_EQ(n["s"].AsDouble(), 3.5);
    // Rounding would give 4, so this pins truncation of numeric text.
    EXPECT_EQ(n["s"].AsInt(), 3);
    EXPECT_DOUBLE_EQ(n["f"].AsDouble(), 0.25);
    EXPECT_TRUE(n["bs"].AsBool());
    EXPECT_EQ(n["i"].AsInt(), 7);
}

TEST(JsonNode, MalformedTextGivesAMissingNodeAndAReason) {
    std::string error;
    // The text stops where a value is due.
    auto n = JsonNode::Parse("{\"a\": ", &error);
    EXPECT_FALSE(n.Exists());
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(n["a"].AsString(), "");
}
