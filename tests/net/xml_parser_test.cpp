// The forgiving XML reader: what its character rules build, path reads, and
// input meant to break it.

#include <gtest/gtest.h>

#include <string>

#include "net/xml_parser.h"

namespace {

// Nothing and LookupFails both leave the value empty. They differ in the error text: a missing
// name is an ordinary result without an error, while a bad index sets one.
enum class Want { Text, Nothing, True, Node, List, LookupFails };

// The meaning of text depends on want: the expected string for Text, the element's name for Node,
// and the number of items in decimal for List. The other kinds ignore it.
struct Case {
    const char* name;
    std::string xml;
    std::string path;
    Want want;
    std::string text = "";
};

void expectResult(const XMLNode& root, const Case& c) {
    std::string error;
    XMLValue got = root.GetObject(c.path, &error);
    switch (c.want) {
    case Want::Text:
        // A failed ASSERT leaves this function at once, so std::get below is never reached with
        // the wrong type, where it would throw.
        ASSERT_TRUE(std::holds_alternative<std::string>(got)) << "index " << got.index();
        EXPECT_EQ(std::get<std::string>(got), c.text);
        EXPECT_EQ(root.GetValue(c.path), c.text);
        break;
    case Want::Nothing:
        EXPECT_TRUE(std::holds_alternative<std::monostate>(got)) << "index " << got.index();
        EXPECT_EQ(error, "");
        break;
    case Want::True:
        ASSERT_TRUE(std::holds_alternative<bool>(got)) << "index " << got.index();
        EXPECT_TRUE(std::get<bool>(got));
        // A bare attribute is a bool and not a string, so the string read has no value for it.
        EXPECT_EQ(root.GetValue(c.path), std::nullopt);
        break;
    case Want::Node:
        ASSERT_NE(root.GetNode(c.path), nullptr);
        EXPECT_EQ(root.GetNode(c.path)->GetValue("_name"), c.text);
        // A path leads to a node or to a list, and the read for the other kind must give null. The
        // List case checks the same the other way round.
        EXPECT_EQ(root.GetNodeList(c.path), nullptr);
        break;
    case Want::List:
        ASSERT_NE(root.GetNodeList(c.path), nullptr);
        EXPECT_EQ(root.GetNodeList(c.path)->size(), std::stoul(c.text));
        EXPECT_EQ(root.GetNode(c.path), nullptr);
        break;
    case Want::LookupFails:
        EXPECT_TRUE(std::holds_alternative<std::monostate>(got));
        EXPECT_NE(error, "");
        break;
    }
}

TEST(XMLParserTest, CharacterRulesAndPathReads) {
    const std::string reply = "<Response><Error>Bad</Error></Response>";
    const std::string nested = "<r><a><b><c>deep</c></b><b2>sib</b2></a></r>";
    // A path takes turns between a name, which gives a list, and an index into it: "r>0>a>1>_text"
    // goes to the list r, its first item, that item's list a, the second item and then its text
    // "2". Attributes are read with a leading @. Text counts only once a further < follows, so
    // "pre<a/>mid<b/>" gives "premid" but the "tail" after the last tag is lost. A closing tag
    // ends the innermost open element whatever its name. The index 4294967296 would wrap to 0 in
    // 32 bits and wrongly find the element.
    const Case cases[] = {
        {"error text", reply, "Response>0>Error>0>_text", Want::Text, "Bad"},
        {"missing element", reply, "Response>0>Key>0>_text", Want::Nothing},
        {"element without text", reply, "Response>0>_text", Want::Text, ""},
        {"root has no name", reply, "_name", Want::Nothing},
        {"element name", reply, "Response>0>_name", Want::Text, "Response"},
        {"list of one", reply, "Response", Want::List, "1"},
        {"list item", reply, "Response>0", Want::Node, "Response"},
        {"walk stops at a text", reply, "Response>0>_text>more>steps", Want::Text, ""},
        {"empty path step", reply, "Response>0>", Want::Nothing},
        {"first sibling", "<r><a>1</a><a>2</a></r>", "r>0>a>0>_text", Want::Text, "1"},
        {"second sibling", "<r><a>1</a><a>2</a></r>", "r>0>a>1>_text", Want::Text, "2"},
        {"sibling of parent", nested, "r>0>a>0>b2>0>_text", Want::Text, "sib"},
        {"sibling not under the deep one", nested, "r>0>a>0>b>0>b2", Want::Nothing},
        {"deep element", nested, "r>0>a>0>b>0>c>0>_text", Want::Text, "deep"},
        {"indentation kept", "<r>\n  <a>x</a>\n</r>", "r>0>_text", Want::Text, "\n  \n"},
        {"declaration, doctype and comments leave no trace",
         "<?xml version=\"1.0\"?><!DOCTYPE r><!-- c --><r>t<!-- <x>in</x> -->u</r>", "r>0>_text",
         Want::Text, "tu"},
        {"commented element", "<r><!-- <x>in</x> --></r>", "r>0>x", Want::Nothing},
        {"nothing outside the root", "<?xml version=\"1.0\"?><!DOCTYPE r><r/>", "_text", Want::Text,
         ""},
        {"CDATA verbatim", "<r><![CDATA[a < b & c]]></r>", "r>0>_text", Want::Text, "a < b & c"},
        {"entity kept as written", "<r>&amp;</r>", "r>0>_text", Want::Text, "&amp;"},
        {"quoted value keeps spaces", "<r a=\"x y\" />", "r>0>@a", Want::Text, "x y"},
        {"quoted value with markup", "<r a=\"1/>2\">t</r>", "r>0>@a", Want::Text, "1/>2"},
        {"unquoted value dropped", "<r a=xy b=\"1\">", "r>0>@a", Want::Text, ""},
        {"value after an unquoted one", "<r a=xy b=\"1\">", "r>0>@b", Want::Text, "1"},
        {"spaces around = end the attribute", "<r a = \"x\">", "r>0>@a", Want::Text, ""},
        {"quoted text after = read as a name", "<r a = \"x\">", "r>0>@\"x\"", Want::Text, ""},
        {"bare attribute before />", "<r a />", "r>0>@a", Want::True},
        {"bare attribute directly before />", "<r a/>", "r>0>@a", Want::True},
        {"bare attribute before >", "<r a>", "r>0>@a", Want::Text, ""},
        {"line break in an element name", "<r\n>x</r\n>", "r\n>0>_text", Want::Text, "x"},
        {"line break in an attribute name", "<r a\n=\"1\">", "r>0>@a\n", Want::Text, "1"},
        {"tab is no white space", "<r\ta=\"1\">x</r>", "r\ta=\"1\">0>_text", Want::Text, "x"},
        {"text between top-level elements", "pre<a/>mid<b/>", "_text", Want::Text, "premid"},
        {"empty content", "", "_text", Want::Text, ""},
        {"compact self-closing tag", "<r><a/><b>t</b></r>", "r>0>b>0>_text", Want::Text, "t"},
        {"spaced self-closing tag", "<r><a /><b>t</b></r>", "r>0>b>0>_text", Want::Text, "t"},
        {"empty tag makes nothing", "<r><>x</r>", "r>0>_text", Want::Text, "x"},
        {"stray closing tag", "</x>t<a>1</a>", "a>0>_text", Want::Text, "1"},
        {"closing name not compared", "<a><b>1</c>2</a>", "a>0>_text", Want::Text, "2"},
        {"unterminated text dropped", "<a>1</a>tail", "_text", Want::Text, ""},
        {"top-level _name element", "<_name>n</_name>", "_name>0>_text", Want::Text, "n"},
        {"index not a number", reply, "Response>x", Want::LookupFails},
        {"index past the list", reply, "Response>1>_text", Want::LookupFails},
        {"negative index", reply, "Response>-1", Want::LookupFails},
        {"index beyond 32 bits", reply, "Response>4294967296", Want::LookupFails},
    };
    // One parser serves all the cases, so input that ends in the middle of a tag must leave
    // nothing behind for the next parse.
    XMLParser parser;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        XMLNodePtr root = parser.Parse(c.xml, &error);
        ASSERT_NE(root, nullptr) << error;
        expectResult(*root, c);
    }
}

TEST(XMLParserTest, AnElementNamedLikeATextEntryFailsTheParse) {
    // Child elements share one set of keys with an element's own entries, "_text", "_name" and
    // "@a" for an attribute a. An element of the same name would collide with such an entry. The
    // root has no "_name" entry, which is why a top-level <_name> parses in the test above.
    const struct {
        const char* name;
        std::string xml;
    } cases[] = {
        {"_text", "<_text>x</_text>"},
        {"_name inside an element", "<r><_name/></r>"},
        {"attribute key", "<r a=\"1\"><@a/></r>"},
    };
    XMLParser parser;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_EQ(parser.Parse(c.xml, &error), nullptr);
        // The error has to name the method it comes from, so that a log line can be traced to the
        // parser.
        EXPECT_NE(error.find("XMLParser::Parse"), std::string::npos) << error;
    }
}

TEST(XMLParserTest, HostileInputGivesATreeOrTheDocumentedFailure) {
    XMLParser parser;
    {
        SCOPED_TRACE("1 MB of <");
        XMLNodePtr root = parser.Parse(std::string(1 << 20, '<'));
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->GetValue("_text"), "");
        // The one entry is the root's own "_text": the whole run of < makes no element.
        EXPECT_EQ(root->Count(), 1u);
    }
    {
        SCOPED_TRACE("100 000 nested elements, freed while a deep node is held");
        // Parsing, walking or freeing with one call per level would need 100000 nested calls here
        // and could run out of stack.
        constexpr int kDepth = 100000;
        std::string xml, path;
        for (int i = 0; i < kDepth; ++i) {
            xml += "<a>";
            path += "a>0>";
        }
        xml += "core";
        for (int i = 0; i < kDepth; ++i)
            xml += "</a>";
        XMLNodePtr root = parser.Parse(xml);
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->GetValue(path + "_text"), "core");
        // Each level adds the four characters "a>0>", so half of the path is 50000 levels. The 1
        // taken off is the trailing >, as a path that ends in an empty step finds nothing.
        XMLNodePtr half = root->GetNode(path.substr(0, path.size() / 2 - 1));
        ASSERT_NE(half, nullptr);
        // This lets go of the upper half while the lower half is still held. The nodes below must
        // stay alive through the held one alone.
        root.reset();
        // From the middle node 50000 levels remain, which is the same half of the path, this time
        // with its trailing > so that "_text" can follow.
        EXPECT_EQ(half->GetValue(path.substr(0, path.size() / 2) + "_text"), "core");
    }
    {
        SCOPED_TRACE("100 000 distinct siblings");
        std::string xml = "<r>";
        for (int i = 0; i < 100000; ++i)
            xml += "<e" + std::to_string(i) + "/>";
        XMLNodePtr root = parser.Parse(xml);
        ASSERT_NE(root, nullptr);
        // The 2 are the "_name" and "_text" entries of r. The missing </r> does no harm, as
        // elements hang in the tree before they are closed.
        EXPECT_EQ(root->GetNode("r>0")->Count(), 100000u + 2);
    }
    {
        SCOPED_TRACE("index step x");
        std::string error;
        XMLNodePtr root = parser.Parse("<r>1</r>");
        EXPECT_EQ(root->GetValue("r>x>_text", &error), std::nullopt);
        // The error quotes the step that failed, so a caller with a long path can tell which part
        // was wrong.
        EXPECT_NE(error.find("\"x\""), std::string::npos) << error;
    }
    {
        SCOPED_TRACE("unterminated constructs");
        // Each text ends inside a construct the reader is still looking to close. Reaching the end
        // there must give a tree and not null.
        for (const char* xml : {"<!--", "<![CDATA[abc", "<?", "<!DOCTYPE", "<a b=\"", "<a", "<!"})
            EXPECT_NE(parser.Parse(xml), nullptr) << xml;
    }
}

}  // namespace
