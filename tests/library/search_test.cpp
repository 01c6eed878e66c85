// The soundset search: a ternary tree of suffixes, filled one text per frame.

#include "library/soundset_search_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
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

// These tests check a ternary search tree on its own, then the soundset search engine through a
// fixture. The fixture holds a scene with a virtual clock and an engine that indexes only as that
// scene is stepped. Most engine tests make entries, queue them and step until nothing is pending,
// then compare the titles found, in order and with repeats. Tests of partial progress call the
// scene's step themselves, because what can be found depends on how many frames have run. The host
// hooks are global, so the fixture resets them before and after each test.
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
    // N counts distinct keys, not values: nine adds, with "cab" and "ca" each given twice, leave
    // seven.
    EXPECT_EQ(tree.N, 7);
    // The values come from "c" (4), "ca" (2, 2), "caa" (6), "cab" (1, 5) and "cb" (3). Values
    // under one key keep the order they were added in, and equal ones are not merged.
    EXPECT_EQ(tree.Search(u"c"), (std::vector<int>{4, 2, 2, 6, 1, 5, 3}));
    EXPECT_EQ(tree.Search(u"ca"), (std::vector<int>{2, 2, 6, 1, 5}));
    EXPECT_EQ(tree.Search(u"cab"), (std::vector<int>{1, 5}));
    EXPECT_TRUE(tree.Search(u"cabx").empty());
    // A prefix is matched from the start of a key only. The "a" inside "cab" does not count; the
    // engine gets matches inside a text by adding its suffixes as keys.
    EXPECT_TRUE(tree.Search(u"a").empty());
    // An empty prefix gives nothing, not the whole tree.
    EXPECT_TRUE(tree.Search(u"").empty());
    // The message is part of what is checked, so the exception is caught by hand. FAIL is reached
    // only when Add returns normally.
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
    // Counting starts at 1 and stops before 20000, which gives the 19999 keys expected below. They
    // share the first unit "x" and differ in the second, which only rises.
    for (char16_t c = 1; c < 20000; ++c)
        tree.Add(std::u16string{u'x', c}, c);
    EXPECT_EQ(tree.Search(u"x").size(), 19999u);
}

TEST(TernaryTree, SearchesBetweenAddsMatchAPlainSortedMap) {
    // Searches lay out the values added since the previous search; the result
    // must be the same as from scratch. The reference: the exact key's
    // values, then every longer key with the prefix in code-unit order.
    std::mt19937 rng(14);
    // std::map orders these keys by code unit, the same order the tree has to list them in.
    std::map<std::u16string, std::vector<int>> reference;
    TernaryTree<int> tree;
    auto randomKey = [&](size_t maxLength) {
        // The length is 1 to maxLength, never 0, because Add throws on an empty key. With three
        // letters and at most five places there are only 363 possible keys, so repeated keys and
        // shared prefixes come up often.
        std::u16string key(1 + rng() % maxLength, u'a');
        for (char16_t& c : key)
            c = static_cast<char16_t>(u'a' + rng() % 3);
        return key;
    };
    auto expected = [&](const std::u16string& prefix) {
        std::vector<int> out;
        // In a sorted map the keys with a common prefix stand side by side. lower_bound lands on
        // the prefix itself if it is a key, otherwise on the first longer one, and the loop can
        // stop at the first key that no longer matches.
        for (auto it = reference.lower_bound(prefix);
             it != reference.end() && it->first.starts_with(prefix); ++it)
            out.insert(out.end(), it->second.begin(), it->second.end());
        return out;
    };
    for (int round = 0; round < 200; ++round) {
        // Between 0 and 5 keys are added, so some rounds search again with nothing new to lay out.
        for (int added = static_cast<int>(rng() % 6); added > 0; --added) {
            std::u16string key = randomKey(5);
            int value = static_cast<int>(rng() % 1000);
            tree.Add(key, value);
            reference[key].push_back(value);
        }
        for (int searched = 0; searched < 3; ++searched) {
            // Prefixes have up to three letters and keys up to five, so a search can meet exact
            // keys, longer keys or no key at all.
            std::u16string prefix = randomKey(3);
            ASSERT_EQ(tree.Search(prefix), expected(prefix)) << "round " << round;
        }
        // Build is also called directly, after rounds 49, 99, 149 and 199, to show that later adds
        // and searches still work after it.
        if (round % 50 == 49) tree.Build();
    }
    EXPECT_EQ(tree.N, static_cast<int>(reference.size()));
    // The last round ends with searches and a Build, so no added value may still be waiting.
    EXPECT_EQ(tree.PendingCount(), 0u);
}

class SearchTest : public ::testing::Test {
protected:
    void SetUp() override {
        library::Host() = {};
        // The hook counts finished soundsets. It captures the fixture, so it must not outlive the
        // test; TearDown drops it.
        library::Host().clearLastSearchTerm = [this] { ++cleared; };
    }
    void TearDown() override { library::Host() = {}; }

    // The title doubles as the slug, so entries with different titles also differ in slug. No
    // chapter is set; a test that needs sample titles attaches one itself.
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
        // All entries are queued before the first step, so they are indexed side by side, frame by
        // frame, and not one after the other.
        for (auto& e : entries)
            engine.AddSoundset(e);
        while (engine.Pending() > 0)
            scene.Step(0.02);
    }
    // Titles are returned in the order of the result and repeats are kept, so tests can check both
    // ranking and duplicates.
    std::vector<std::string> Found(const std::string& term) {
        std::vector<std::string> out;
        for (auto& co : engine.Find(term))
            out.push_back(co->Title);
        return out;
    }

    // The scene must stay declared before the engine, which is given its address. Members are
    // destroyed in reverse order, so the engine goes first.
    platform::Scene scene{platform::Scene::Clock::Virtual};
    SoundsetSearchEngine engine{&scene};
    int cleared = 0;
};

TEST_F(SearchTest, TermsMatchInsideTitlesMoodsAndElementsIgnoringCase) {
    Entry forest = Make("Dark Forest", {"Night Watch"}, {"Owl"});
    Entry temple = Make("Sunken Temple", {}, {"Drips"});
    Index({forest, temple});
    struct Row {
        const char* term;
        Names found;
    };
    // For "t", the last letter of "dark forest" adds no third hit for that soundset, because a
    // text's final character alone is not a key. The order follows the keys: a space sorts before
    // "c", and "c" before "e".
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
    for (const Row& row : rows) {
        SCOPED_TRACE(row.term);
        EXPECT_EQ(Found(row.term), row.found);
        // The list's test of each soundset agrees with the listing.
        SoundsetSearchResult result = engine.Find(row.term);
        // Contains answers once per soundset however often it is listed, so it is compared with
        // whether the title occurs in the row, not with a count.
        for (const Entry& co : {forest, temple})
            EXPECT_EQ(result.Contains(co.get()),
                      std::find(row.found.begin(), row.found.end(), co->Title) != row.found.end())
                << co->Title;
    }
}

TEST_F(SearchTest, ASoundsetIsListedOncePerMatchingKey) {
    Index({Make("Forest", {"Forest Night", "Deep forest"})});
    // The key "forest" twice (the title, "Deep forest"), "forest night" once.
    EXPECT_EQ(Found("forest").size(), 3u);
    // The suffix "est" comes from "forest" and "deep forest", and "est night" from "forest night",
    // which again makes three.
    EXPECT_EQ(Found("est").size(), 3u);
    EXPECT_EQ(Found("night").size(), 1u);
}

TEST_F(SearchTest, AOneLetterTermNeedsAFollowingCharacter) {
    Index({Make("Ax"), Make("Ba")});
    EXPECT_EQ(Found("a"), (Names{"Ax"}));  // "a" of "ba" ends its text
    // "x" is the last character of "ax", so no key begins with it.
    EXPECT_EQ(Found("x"), (Names{}));
}

TEST_F(SearchTest, OneTextPerFramePerSoundsetAndTheTermIsSearchedAgainWhenDone) {
    auto a = Make("Alpha", {"Moonrise"}, {"Wolves"});
    auto b = Make("Beta", {"Sunset"});
    // Adding only queues the soundset. Its texts become searchable as the scene is stepped: title
    // first, then moods, then elements.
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
    // Beta's two texts are both in by now, but its end is noticed only in a later frame, so the
    // hook has not run yet.
    EXPECT_EQ(cleared, 0);
    scene.Step(0.02);  // Alpha's element; Beta has finished
    EXPECT_EQ(Found("wolves"), (Names{"Alpha"}));
    while (engine.Pending() > 0)
        scene.Step(0.02);
    // The hook runs once for each finished soundset, not once for the whole batch.
    EXPECT_EQ(cleared, 2);
}

TEST_F(SearchTest, SampleTitlesCountOnlyWhenTheDocumentWasLoaded) {
    auto loaded = Make("Loaded");
    // The chapter is attached before indexing, which is what makes its sample titles searchable.
    loaded->chapter = std::make_shared<Chapter>();
    auto sample = std::make_shared<SoundSample>();
    sample->Title = "Creaking hinge";
    loaded->chapter->Samples.push_back(sample);
    auto later = Make("Later");
    Index({loaded, later});
    // Both entries now share one chapter, yet only "Loaded" is found: indexing does not go back to
    // an entry it has finished.
    later->chapter = loaded->chapter;  // loads after its indexing
    EXPECT_EQ(Found("hinge"), (Names{"Loaded"}));
}

TEST_F(SearchTest, ClearStopsTheIndexingStillRunning) {
    engine.AddSoundset(Make("Alpha", {"Moonrise", "Moonset"}));
    scene.Step(0.02);
    engine.Clear();
    // Two moods were still to come at one text per frame, so five frames would have brought them
    // in had the indexing gone on.
    for (int i = 0; i < 5; ++i)
        scene.Step(0.02);
    EXPECT_TRUE(Found("moon").empty());
    EXPECT_TRUE(Found("alpha").empty());
    EXPECT_EQ(engine.Pending(), 0);
}

TEST_F(SearchTest, EveryScriptIsSearchedIgnoringCase) {
    // Found returns these titles exactly as spelled here, because it reads them from the entry and
    // not from the folded key.
    const std::vector<std::string> titles = {
        "ป่าลึกยามค่ำคืน",              // Thai: no spaces, vowel signs are marks
        "राग भैरव १२",               // Devanagari, with Devanagari digits
        "Rừng Sâu Việt Nam",        // Vietnamese, precomposed
        "Hue\u0323\u0302 Citadel",  // Vietnamese, decomposed ("Huệ" typed as e + marks)
        "Հին Անտառ",                // Armenian
        "Σκοτεινό Δάσος",           // Greek, with a final sigma
        "ДРЕВНИЙ ЛЕС",
        "Ёлки",         // Cyrillic
        "Forêt Noire",  // Latin-1
        "Die Straße",   // German sharp s
        "İstanbul Gecesi",
        "Işık Ormanı",     // Turkish dotted and dotless i
        "ＦＵＬＬ Width",  // full-width Latin
    };
    std::vector<Entry> entries;
    for (const std::string& t : titles)
        entries.push_back(Make(t));
    // All titles share one index, so each row also shows that no other title matches its term.
    Index(entries);
    struct Row {
        const char* what;
        const char* term;
        Names found;
    };
    // Terms and texts must meet in one folded form: "ß" and "ẞ" match "ss", dotted and dotless i
    // match plain "i", full-width letters match ordinary ones, and a base letter with separate
    // marks matches the precomposed letter. A key may not start at a combining mark, hence the
    // empty Thai row.
    const Row rows[] = {
        {"Thai word inside the text", "ลึก", {"ป่าลึกยามค่ำคืน"}},
        {"Thai from a later letter", "ยามค่ำ", {"ป่าลึกยามค่ำคืน"}},
        {"Thai vowel sign starts no key", "่ำคืน", {}},
        {"Devanagari word", "भैरव", {"राग भैरव १२"}},
        {"Devanagari inside a word", "रव", {"राग भैरव १२"}},
        {"Devanagari digits", "१२", {"राग भैरव १२"}},
        {"Vietnamese capitals with diacritics", "VIỆT", {"Rừng Sâu Việt Nam"}},
        {"Vietnamese from a letter with diacritics", "ệt nam", {"Rừng Sâu Việt Nam"}},
        {"Vietnamese typed decomposed", "vie\u0323\u0302t", {"Rừng Sâu Việt Nam"}},
        {"Vietnamese stored decomposed", "HUỆ", {"Hue\u0323\u0302 Citadel"}},
        {"Armenian capitals", "ՀԻՆ", {"Հին Անտառ"}},
        {"Armenian small letters", "անտառ", {"Հին Անտառ"}},
        {"Greek capitals and the final sigma", "ΔΆΣΟΣ", {"Σκοτεινό Δάσος"}},
        {"Greek small letters", "σκοτεινό", {"Σκοτεινό Δάσος"}},
        {"Cyrillic small letters", "древн", {"ДРЕВНИЙ ЛЕС"}},
        {"Cyrillic yo", "ЁЛК", {"Ёлки"}},
        {"Latin-1 capitals", "FORÊT", {"Forêt Noire"}},
        {"Latin-1 from an accented letter", "êt", {"Forêt Noire"}},
        {"sharp s", "straße", {"Die Straße"}},
        {"sharp s as ss", "STRASSE", {"Die Straße"}},
        {"capital sharp s", "STRAẞE", {"Die Straße"}},
        {"dotted capital I as i", "istanbul", {"İstanbul Gecesi"}},
        {"dotted capital I", "İSTANBUL", {"İstanbul Gecesi"}},
        {"dotless i", "ışık", {"Işık Ormanı"}},
        {"dotless i written as capital I", "IŞIK", {"Işık Ormanı"}},
        {"dotless i written as i", "ormani", {"Işık Ormanı"}},
        {"full-width letters", "full", {"ＦＵＬＬ Width"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(Found(row.term), row.found) << row.term;
    }
}

TEST_F(SearchTest, AResultKeepsWhatItListedWhileTheIndexGrowsAndIsRebuilt) {
    Entry forest = Make("Dark Forest");
    Index({forest});
    SoundsetSearchResult before = engine.Find("ore");
    ASSERT_EQ(before.size(), 1u);

    // Grows: the old result is unchanged, a new search sees the new entry.
    Entry shore = Make("Shore");
    Index({shore});
    EXPECT_EQ(before.size(), 1u);
    EXPECT_EQ(before[0], forest);
    EXPECT_FALSE(before.Contains(shore.get()));
    EXPECT_EQ(Found("ore"), (Names{"Shore", "Dark Forest"}));  // "ore", then "orest"

    // Rebuilt without the forest, as the catalogue does after a change: the
    // old result still lists (and holds) the entry that left the index.
    std::weak_ptr<ChapterOptions> gone = forest;
    engine.Clear();
    // With the index cleared and this pointer reset, the old result is the only owner left, which
    // the weak pointer can then show.
    forest.reset();
    Index({shore});
    EXPECT_EQ(Found("ore"), (Names{"Shore"}));
    ASSERT_FALSE(gone.expired());
    EXPECT_EQ(before[0]->Title, "Dark Forest");
    EXPECT_TRUE(before.Contains(gone.lock().get()));
    // Dropping the result must free the entry. If it stayed alive, something else would still be
    // holding it.
    before = SoundsetSearchResult{};
    EXPECT_TRUE(gone.expired());
}

TEST_F(SearchTest, TheFinishingHookMayStartOrClearIndexing) {
    Entry late = Make("Late Arrival");
    library::Host().clearLastSearchTerm = [&] {
        ++cleared;
        // Only the first call adds an entry. Adding on every call would queue "Late Arrival" again
        // each time it finished, and Index would never return.
        if (cleared == 1) engine.AddSoundset(late);
    };
    Index({Make("First"), Make("Second")});
    // First, Second and the entry added from inside the hook make three. Index waits for that one
    // too, because it steps until nothing is pending.
    EXPECT_EQ(cleared, 3);
    EXPECT_EQ(Found("arrival"), (Names{"Late Arrival"}));
    EXPECT_EQ(Found("second"), (Names{"Second"}));

    library::Host().clearLastSearchTerm = [&] {
        ++cleared;
        engine.Clear();
    };
    // Bx has one text more than Ax, so it is still being indexed when Ax finishes and the hook
    // clears the engine. The counter goes on from 3; a fifth call would mean Bx had survived.
    Entry ax = Make("Ax"), bx = Make("Bx", {"Moonrise"});
    engine.AddSoundset(ax);
    engine.AddSoundset(bx);
    while (engine.Pending() > 0)
        scene.Step(0.02);
    EXPECT_EQ(cleared, 4);  // Ax finished and cleared Bx's indexing
    EXPECT_TRUE(Found("moon").empty());
}

}  // namespace
