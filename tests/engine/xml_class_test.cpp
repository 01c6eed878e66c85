// The generic field tables beyond what soundset documents use: lists of
// names and doubles (the catalogue reply and manifest use them).

#include "platform/xml.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The defaults differ from zero, so a field the document leaves out can be told from one that was
// read as 0.
struct Listing {
    std::vector<std::string> Moods;
    double Size = -1;
    int Count = 3;
};

const platform::XmlClass<Listing>& listingXml() {
    // Built once, on the first call, and kept for the rest of the run, so the returned reference
    // stays valid.
    static const platform::XmlClass<Listing> c = [] {
        platform::XmlClass<Listing> m("Listing");
        m.TextList("Moods", &Listing::Moods, "Mood")
            .Double("Size", &Listing::Size)
            .Int("Count", &Listing::Count);
        return m;
    }();
    return c;
}

TEST(XmlClassTest, TextListsAndDoublesReadAndWrite) {
    platform::XmlError err;
    auto l = platform::ReadXmlDocument(
        "<Listing><Moods><Mood>Calm</Mood><Other>x</Other><Mood/><Mood>A &amp; B</Mood></Moods>"
        "<Size>1.5E300</Size></Listing>",
        listingXml(), &err);
    ASSERT_TRUE(l) << err.ToString();
    // An unknown child inside the list is skipped, an empty Mood still counts as an empty string,
    // and the entity is decoded.
    EXPECT_EQ(l->Moods, (std::vector<std::string>{"Calm", "", "A & B"}));
    EXPECT_EQ(l->Size, 1.5e300);
    EXPECT_EQ(l->Count, 3);  // absent: the default

    // Writes the object and reads it back through the same table, so both directions must agree.
    auto back =
        platform::ReadXmlDocument(platform::WriteXmlDocument(*l, listingXml()), listingXml(), &err);
    ASSERT_TRUE(back) << err.ToString();
    EXPECT_EQ(back->Moods, l->Moods);
    EXPECT_EQ(back->Size, l->Size);

    EXPECT_FALSE(platform::ReadXmlDocument("<Listing>\n\n<Count>many</Count></Listing>",
                                           listingXml(), &err));
    EXPECT_EQ(err.ToString(), "line 3, element \"Count\": \"many\" is not a valid xs:int value");
}

}  // namespace
