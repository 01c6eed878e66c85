// The soundset search: a ternary tree of suffixes, filled one text per frame.

#include "library/soundset_search_engine.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/chapter.h"
#include "engine/sound_sample.h"
#include "library/chapter_options.h"
#include "library/library_host.h"
#include "library/ternary_tree.h"
#include "platform/scene.h"

namespace {

using Entry = std::shared_ptr<ChapterOptions>;
using Names = std::vector<std::string>;

TEST(TernaryTree, PrefixSearchListsExactKeyFirstThenLongerKeysInCodeUnitOrder) {
    TernaryTree<int> tree;
    for (auto [key, value] : std::vector<std::pair<std::u16string, int>>{{u"cab", 1},
                                                                         {u"ca", 2},
                                                                         {u"cb", 3},
                                                                         {u"c", 4},
                                                                         {u"cab", 5},
                                                                         {u"caa", 6},
                                                                         {u"b", 7},
                                                                         {u"d", 8},
                                                                         {u"ca", 2}})
        tree.Add(key, value);
    EXPECT_EQ(tree.N, 7);
    EXPECT_EQ(tree.Search(u"c"), (std::vector<int>{4, 2, 2, 6, 1, 5, 3}));
    EXPECT_EQ(tree.Search(u"ca"), (std::vector<int>{2, 2, 6, 1, 5}));
    EXPECT_EQ(tree.Search(u"cab"), (std::vector<int>{1, 5}));
    EXPECT_TRUE(tree.Search(u"cabx").empty());
    EXPECT_TRUE(tree.Search(u"a").empty());
    EXPECT_TRUE(tree.Search(u"").empty());
    try {
        tree.Add(u"", 9);
        FAIL() << "an empty key was added";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "Keys cannot be null or empty.");
    }
    tree.Clear();
    EXPECT_TRUE(tree.Search(u"c").empty());
}

TEST(TernaryTree, ALongSortedRunDoesNotExhaustTheStack) {
    // Keys added in order make a chain of right children 20000 long.
    TernaryTree<int> tree;
    for (char16_t c = 1; c < 20000; ++c)
        tree.Add(std::u16string{u'x', c}, c);
    EXPECT_EQ(tree.Search(u"x").size(), 19999u);
}

class SearchTest : public ::testing::Test {
protected:
    void SetUp() override {
        library::Host() = {};
        library::Host().clearLastSearchTerm = [this] { ++cleared; };
    }
    void TearDown() override { library::Host() = {}; }

    Entry Make(const std::string& title, std::vector<std::string> moods = {},
               std::vector<std::string> elements = {}) {
        auto co = std::make_shared<ChapterOptions>();
        co->Title = title;
        co->Slug = title;
        co->Moods = std::move(moods);
        co->Elements = std::move(elements);
        return co;
    }
    // Indexes `entries` to the end.
    void Index(const std::vector<Entry>& entries) {
        for (auto& e : entries)
            engine.AddSoundset(e);
        while (engine.Pending() > 0)
            scene.Step(0.02);
    }
    std::vector<std::string> Found(const std::string& term) {
        std::vector<std::string> out;
        for (auto& co : engine.Find(term))
            out.push_back(co->Title);
        return out;
    }

    platform::Scene scene{platform::Scene::Clock::Virtual};
    SoundsetSearchEngine engine{&scene};
    int cleared = 0;
};

TEST_F(SearchTest, TermsMatchInsideTitlesMoodsAndElementsIgnoringCase) {
    Index({Make("Dark Forest", {"Night Watch"}, {"Owl"}), Make("Sunken Temple", {}, {"Drips"})});
    struct Row {
        const char* term;
        Names found;
    };
    const Row rows[] = {
        {"ore", {"Dark Forest"}},
        {"ORE", {"Dark Forest"}},
        {"k fo", {"Dark Forest"}},  // a space inside the text
        {" fo", {}},                // a fragment starting with a space is no key
        {"k  fo", {}},
        {"watch", {"Dark Forest"}},  // a mood name
        {"owl", {"Dark Forest"}},    // an element name
        {"rips", {"Sunken Temple"}},
        {"t", {"Dark Forest", "Dark Forest", "Sunken Temple"}},  // "t watch", "tch"; "temple"
        {"z", {}},
        {"forest night", {}},  // texts are searched one at a time
    };
    std::vector<ChapterOptions*> raw;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.term);
        EXPECT_EQ(Found(row.term), row.found);
        engine.FindInto(row.term, raw);
        Names rawTitles;
        for (auto* co : raw)
            rawTitles.push_back(co->Title);
        EXPECT_EQ(rawTitles, row.found);
    }
}

TEST_F(SearchTest, ASoundsetIsListedOncePerMatchingKey) {
    Index({Make("Forest", {"Forest Night", "Deep forest"})});
    // The key "forest" twice (the title, "Deep forest"), "forest night" once.
    EXPECT_EQ(Found("forest").size(), 3u);
    EXPECT_EQ(Found("est").size(), 3u);
    EXPECT_EQ(Found("night").size(), 1u);
}

TEST_F(SearchTest, AOneLetterTermNeedsAFollowingCharacter) {
    Index({Make("Ax"), Make("Ba")});
    EXPECT_EQ(Found("a"), (Names{"Ax"}));  // "a" of "ba" ends its text
    EXPECT_EQ(Found("x"), (Names{}));
}

TEST_F(SearchTest, OneTextPerFramePerSoundsetAndTheTermIsSearchedAgainWhenDone) {
    auto a = Make("Alpha", {"Moonrise"}, {"Wolves"});
    auto b = Make("Beta", {"Sunset"});
    engine.AddSoundset(a);
    engine.AddSoundset(b);
    scene.Step(0.02);  // titles
    EXPECT_EQ(Found("alpha"), (Names{"Alpha"}));
    EXPECT_EQ(Found("beta"), (Names{"Beta"}));
    EXPECT_TRUE(Found("moon").empty());
    EXPECT_TRUE(Found("sunset").empty());
    scene.Step(0.02);  // the first mood of each
    EXPECT_EQ(Found("moon"), (Names{"Alpha"}));
    EXPECT_EQ(Found("sunset"), (Names{"Beta"}));
    EXPECT_TRUE(Found("wolves").empty());
    EXPECT_EQ(cleared, 0);
    scene.Step(0.02);  // Alpha's element; Beta has finished
    EXPECT_EQ(Found("wolves"), (Names{"Alpha"}));
    while (engine.Pending() > 0)
        scene.Step(0.02);
    EXPECT_EQ(cleared, 2);
}

TEST_F(SearchTest, SampleTitlesCountOnlyWhenTheDocumentWasLoaded) {
    auto loaded = Make("Loaded");
    loaded->chapter = std::make_shared<Chapter>();
    auto sample = std::make_shared<SoundSample>();
    sample->Title = "Creaking hinge";
    loaded->chapter->Samples.push_back(sample);
    auto later = Make("Later");
    Index({loaded, later});
    later->chapter = loaded->chapter;  // loads after its indexing
    EXPECT_EQ(Found("hinge"), (Names{"Loaded"}));
}

TEST_F(SearchTest, ClearStopsTheIndexingStillRunning) {
    engine.AddSoundset(Make("Alpha", {"Moonrise", "Moonset"}));
    scene.Step(0.02);
    engine.Clear();
    for (int i = 0; i < 5; ++i)
        scene.Step(0.02);
    EXPECT_TRUE(Found("moon").empty());
    EXPECT_TRUE(Found("alpha").empty());
    EXPECT_EQ(engine.Pending(), 0);
}

TEST_F(SearchTest, LettersBeyondAsciiAreLowerCased) {
    Index({Make("Forêt Noire"), Make("ДРЕВНИЙ ЛЕС")});
    EXPECT_EQ(Found("FORÊT"), (Names{"Forêt Noire"}));
    EXPECT_EQ(Found("древн"), (Names{"ДРЕВНИЙ ЛЕС"}));
    EXPECT_EQ(Found("êt"), (Names{"Forêt Noire"}));
}

}  // namespace
