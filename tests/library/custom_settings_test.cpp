// Custom moods, orderings and the speaker mode, stored per account and
// applied once every installed document has loaded.

#include "library/custom_settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/chapter.h"
#include "engine/mood.h"
#include "platform/files.h"
#include "platform/prefs.h"
#include "tests/library/library_fixture.h"

namespace librarytest {
namespace {

using Names = std::vector<std::string>;
using platform::Prefs;

// The slugs match the folders SetUp installs; a test can serve one entry alone to make the other
// soundset drop out of the catalogue.
const std::vector<Soundset> kTwo = {
    {"dark-forest", "Dark Forest"},
    {"sunken-temple", "Sunken Temple"},
};

// Runs each test against two installed soundsets listed in a served catalogue. Edits go through
// the loaded documents, saves land in Prefs, and Restart reads them back, so a test can compare
// the mood titles before and after a new run.
class CustomSettingsTest : public LibraryFixture {
protected:
    void SetUp() override {
        LibraryFixture::SetUp();
        // Tests read Prefs right after changing a document, without saving themselves, so document
        // edits have to reach SaveCustomSettings through this hook.
        Chapter::saveCustomSettings = [](Chapter&) { ChapterManager::SaveCustomSettings(); };
        Install("dark-forest", "Dark Forest", {"Night", "Storm"});
        Install("sunken-temple", "Sunken Temple", {"Flooded"});
        ServeCatalogue(CatalogueXml(kTwo));
    }
    void TearDown() override {
        // The hook is static and would otherwise outlive the test that set it.
        Chapter::saveCustomSettings = nullptr;
        LibraryFixture::TearDown();
    }
    Chapter& Doc(const std::string& slug) {
        // Nothing is checked here: the slug must be in the catalogue and its document loaded, so
        // call this only after a successful Refresh.
        return *ChapterManager::GetChapterBySlug(slug)->chapter;
    }
    Names MoodTitles(const std::string& slug) {
        Names out;
        for (auto& m : Doc(slug).Moods)
            out.push_back(m->Title);
        return out;
    }
    void AddMood(const std::string& slug, const std::string& title) {
        auto mood = std::make_shared<Mood>();
        // Title and flag are filled in before the mood is added, because adding it triggers a save
        // that must already contain them.
        mood->Title = title;
        mood->isCustom = true;
        mood->Init(&Doc(slug));
        Doc(slug).AddCustomMood(mood);
    }
    // A later run of the player: a fresh catalogue from the same preferences.
    void Restart() {
        // Reset drops the catalogue in memory while Prefs stays, so whatever shows up afterwards
        // came from storage. A failed assertion here only leaves this helper; the calling test
        // goes on.
        ChapterManager::Reset();
        ASSERT_TRUE(Refresh());
    }
};

TEST_F(CustomSettingsTest, MoodsAndOrderingComeBackInTheNextRun) {
    ASSERT_TRUE(Refresh());
    AddMood("dark-forest", "My ambush");
    // The new mood is added last, at index 2 behind "Night" and "Storm"; moving it up one puts it
    // at index 1, where it is looked up again after the restart.
    Doc("dark-forest").ReorderMoods(2, true);  // "My ambush" before "Storm"
    EXPECT_EQ(MoodTitles("dark-forest"), (Names{"Night", "My ambush", "Storm"}));
    std::string stored = Prefs::GetString("CustomSettings_anonymous");
    EXPECT_NE(stored.find("<chapterSlug>dark-forest</chapterSlug>"), std::string::npos) << stored;
    EXPECT_NE(stored.find("<string>My ambush</string>"), std::string::npos) << stored;

    Restart();
    EXPECT_EQ(MoodTitles("dark-forest"), (Names{"Night", "My ambush", "Storm"}));
    EXPECT_TRUE(Doc("dark-forest").Moods[1]->isCustom);
    // A soundset without saved moods shows only its own.
    EXPECT_EQ(MoodTitles("sunken-temple"), (Names{"Flooded"}));
}

TEST_F(CustomSettingsTest, SignedOutMoodsPassToEachAccountWithoutSettingsOfItsOwn) {
    ASSERT_TRUE(Refresh());
    AddMood("dark-forest", "Made signed out");

    struct Row {
        const char* user;
        bool ownSettings;
        bool inherits;
    };
    // bob comes after alice to show that inheriting does not use up the signed-out settings. carol
    // has settings that hold no moods: having an entry at all, not what is in it, stops the
    // inheritance.
    const Row rows[] = {{"alice", false, true}, {"bob", false, true}, {"carol", true, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.user);
        if (row.ownSettings)
            Prefs::SetString(std::string("CustomSettings_") + row.user,
                             "<CustomSettings><customMoods/></CustomSettings>");
        SignIn(row.user);
        Restart();
        bool has = MoodTitles("dark-forest") == Names{"Night", "Storm", "Made signed out"};
        EXPECT_EQ(has, row.inherits);
        // For alice and bob this key did not exist before the restart, so the inherited settings
        // must have been written under the account's own name.
        EXPECT_TRUE(Prefs::HasKey(std::string("CustomSettings_") + row.user));
        SignOut();
    }
    // The account's own changes stay the account's.
    SignIn("alice");
    Restart();
    AddMood("dark-forest", "Alice's");
    SignOut();
    Restart();
    // Alice's addition went to her own entry, so the signed-out list still ends with the mood made
    // before anyone signed in.
    EXPECT_EQ(MoodTitles("dark-forest"), (Names{"Night", "Storm", "Made signed out"}));
}

TEST_F(CustomSettingsTest, SavingKeepsTheMoodsOfSoundsetsWhoseDocumentsHaveNotLoaded) {
    ASSERT_TRUE(Refresh());
    AddMood("sunken-temple", "Temple custom");
    Restart();
    ASSERT_EQ(MoodTitles("sunken-temple"), (Names{"Flooded", "Temple custom"}));

    // The temple's document has not loaded yet when a mood is saved elsewhere.
    auto temple = ChapterManager::GetChapterBySlug("sunken-temple");
    auto doc = temple->chapter;
    // With no document to read, the save can't collect the temple's moods from it and has to carry
    // them over from the settings it already had. The local doc keeps the document so it can be
    // put back below.
    temple->chapter = nullptr;
    AddMood("dark-forest", "Forest custom");
    std::string stored = Prefs::GetString("CustomSettings_anonymous");
    EXPECT_NE(stored.find("Temple custom"), std::string::npos) << stored;
    EXPECT_NE(stored.find("Forest custom"), std::string::npos) << stored;
    temple->chapter = doc;

    // Soundsets the catalogue does not list right now keep theirs too.
    ServeCatalogue(CatalogueXml({kTwo[0]}));
    ASSERT_TRUE(Refresh());
    AddMood("dark-forest", "Second");
    EXPECT_NE(Prefs::GetString("CustomSettings_anonymous").find("Temple custom"),
              std::string::npos);
}

TEST_F(CustomSettingsTest, TheSavedSpeakerModeIsAppliedOnceAtStartUp) {
    std::vector<std::string> applied;
    // Starts different from the saved "Quad", so that applying the saved mode is a real change.
    // The two callbacks share this variable: an applied mode is also the one reported back.
    std::string mode = "Stereo";
    library::Host().speakerMode = [&] { return mode; };
    library::Host().applySpeakerMode = [&](const std::string& m) {
        applied.push_back(m);
        mode = m;
    };
    Prefs::SetString("CustomSettings_anonymous",
                     "<CustomSettings><customMoods/><speakerMode>Quad</speakerMode>"
                     "</CustomSettings>");
    ASSERT_TRUE(Refresh());
    EXPECT_EQ(applied, (Names{"Quad"}));
    mode = "Mono";  // changed in the settings dialog
    ASSERT_TRUE(Refresh(true));
    // Still one entry: applying the saved mode again on a later refresh would undo the choice of
    // "Mono" made in between.
    EXPECT_EQ(applied, (Names{"Quad"}));
    // A save records the mode in use.
    ChapterManager::SaveCustomSettings();
    EXPECT_NE(Prefs::GetString("CustomSettings_anonymous").find("<speakerMode>Mono</speakerMode>"),
              std::string::npos);
}

// Settings are applied after the documents have loaded, so a document that fails must still count
// as finished, or the moods of the other soundsets would never be restored.
TEST_F(CustomSettingsTest, ASoundsetWhoseDocumentDoesNotLoadHoldsNoOneElseBack) {
    ASSERT_TRUE(Refresh());
    AddMood("dark-forest", "Kept");
    ChapterOptions probe;
    probe.Slug = "sunken-temple";
    // The unclosed tag makes the document unparsable. The probe serves only to work out the folder
    // from the slug, and an empty result from the write means success.
    ASSERT_EQ(platform::WriteFileAtomic(fs::path(probe.folder()) / "chapter.xml", "<Chapter>"), "");
    Restart();
    EXPECT_FALSE(ChapterManager::GetChapterBySlug("sunken-temple")->chapter);
    EXPECT_EQ(MoodTitles("dark-forest"), (Names{"Night", "Storm", "Kept"}));
}

TEST_F(CustomSettingsTest, UnreadableOrForeignSettingsRestoreNothing) {
    // The first value does not parse at all; the second is well formed but names a slug that no
    // soundset has. Either way the refresh must succeed and both soundsets show just the moods
    // they were installed with.
    for (const char* stored :
         {"not xml", "<CustomSettings><customMoods><CustomMoodChapter><chapterSlug>ghost"
                     "</chapterSlug><moods><Mood><Title>Boo</Title></Mood></moods>"
                     "</CustomMoodChapter></customMoods></CustomSettings>"}) {
        SCOPED_TRACE(stored);
        Prefs::SetString("CustomSettings_anonymous", stored);
        Restart();
        EXPECT_EQ(MoodTitles("dark-forest"), (Names{"Night", "Storm"}));
        EXPECT_EQ(MoodTitles("sunken-temple"), (Names{"Flooded"}));
    }
}

}  // namespace
}  // namespace librarytest
