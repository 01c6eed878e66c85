// The catalogue against a local service: the fallbacks a new user meets,
// the digest skip, the merge, version checks, folder migration and the
// categories.

#include "library/chapter_manager.h"

#include <gtest/gtest.h>

#include <limits>
#include <shared_mutex>
#include <string>
#include <vector>

#include "engine/chapter.h"
#include "library/download_folder.h"
#include "library/soundset_manifest.h"
#include "platform/log.h"
#include "tests/library/library_fixture.h"
#include "tests/support/test_service.h"

namespace librarytest {
namespace {

using Names = std::vector<std::string>;

// The catalogue most tests serve. Slug comes first and title second, then what look like moods and
// elements. The forest is entry 0 and the temple entry 1, and several tests rely on that: they
// serve {kTwo[0]} to keep the forest and drop the temple. Tests that need other titles or dates
// change a copy.
const std::vector<Soundset> kTwo = {
    {"dark-forest", "Dark Forest", {"Night", "Storm"}, {"Owl", "Wind"}},
    {"sunken-temple", "Sunken Temple", {"Flooded"}, {"Drips"}},
};

class ChapterManagerTest : public LibraryFixture {};

// The path of a new user: offline and signed out first, then the service.
TEST_F(ChapterManagerTest, OfflineSignedOutGetsTheBuiltInSetThenTheServiceReplacesIt) {
    GoOffline();
    ASSERT_TRUE(Refresh());
    // Names is a vector, so this compares the order of the entries as well as their slugs.
    EXPECT_EQ(Slugs(), (Names{"stormy-tavern", "night-forest", "deep-dungeon"}));
    for (auto& co : ChapterManager::chapterOptions) {
        SCOPED_TRACE(co->Slug);
        EXPECT_TRUE(co->IsBundled);
        EXPECT_TRUE(co->isDownloaded);
        ASSERT_TRUE(co->chapter);
        EXPECT_FALSE(co->chapter->Moods.empty());
    }
    EXPECT_TRUE(ChapterManager::hasLoaded);
    EXPECT_EQ(ChapterManager::GetCampaignNames(),
              (Names{"All SoundSets", "Starter SoundSets", "Indoors", "Outdoors"}));
    EXPECT_TRUE(dialogs.empty());

    // Points the client back at the local server, which ends the offline state set at the start of
    // the test.
    urlRoot = server.Url("/");
    // The categories are given as Second before First, so the names expected below show that the
    // reply's order is kept and not sorted.
    ServeCatalogue(CatalogueXml(kTwo, {{"Second", {"sunken-temple"}}, {"First", {"dark-forest"}}}));
    ASSERT_TRUE(Refresh());
    EXPECT_EQ(Slugs(), (Names{"dark-forest", "sunken-temple"}));
    EXPECT_EQ(ChapterManager::GetCampaignNames(), (Names{"All SoundSets", "Second", "First"}));
    EXPECT_EQ(ChapterManager::GetCurrentCampaign(), "All SoundSets");
    EXPECT_EQ(ChapterManager::GetCurrentCampaignSoundsets().size(), 2u);
    // Not installed: no documents.
    for (auto& co : ChapterManager::chapterOptions)
        EXPECT_FALSE(co->chapter) << co->Slug;
}

TEST_F(ChapterManagerTest, TheSameReplyTwiceIsNotProcessedAgainUnlessForced) {
    ServeCatalogue(CatalogueXml(kTwo));
    ASSERT_TRUE(Refresh());
    // This shared pointer keeps the first entry alive. Without it a remade entry could land at the
    // same address and the pointer comparisons below would mean nothing.
    auto first = ChapterManager::chapterOptions.front();
    std::string hash = ChapterManager::xmlHash;
    EXPECT_EQ(hash, QuorvaneUtils::Md5Sum(CatalogueXml(kTwo)));

    // The reply is fetched again but has the same digest, so the entries stay the same objects.
    ASSERT_TRUE(Refresh());
    EXPECT_EQ(ChapterManager::chapterOptions.front(), first) << "entries were made again";
    EXPECT_FALSE(ChapterManager::isRefreshing);

    // Forcing skips the digest comparison: the same text is processed again and makes new entries,
    // while the stored hash ends up equal.
    ASSERT_TRUE(Refresh(true));
    EXPECT_NE(ChapterManager::chapterOptions.front(), first);
    EXPECT_EQ(ChapterManager::xmlHash, hash);
    // One request for each of the three refreshes. The digest saves the processing of a repeated
    // reply, not its transfer.
    EXPECT_EQ(server.Hits(CataloguePath()), 3);
}

TEST_F(ChapterManagerTest, AKeptSoundsetKeepsItsLoadedDocumentAcrossARefresh) {
    // Installed before the first refresh, so that the entry made from the reply finds the document
    // on disk and loads it.
    Install("dark-forest", "Dark Forest");
    ServeCatalogue(CatalogueXml(kTwo));
    ASSERT_TRUE(Refresh());
    auto before = ChapterManager::GetChapterBySlug("dark-forest");
    ASSERT_TRUE(before && before->chapter);
    std::shared_ptr<Chapter> doc = before->chapter;

    auto changed = kTwo;
    // The title has to differ. An identical reply would be skipped by its digest, the entry would
    // stay the same object and nothing would be merged.
    changed[0].title = "Dark Forest (revised)";
    ServeCatalogue(CatalogueXml(changed));
    ASSERT_TRUE(Refresh());
    auto after = ChapterManager::GetChapterBySlug("dark-forest");
    ASSERT_NE(after, before);
    EXPECT_EQ(after->chapter, doc);
    // The document points back at its entry with a plain pointer, so the merge must redirect it to
    // the new entry when it hands the document over.
    EXPECT_EQ(doc->chapterOptions, after.get());
    EXPECT_TRUE(after->isDownloaded);
    EXPECT_EQ(after->Title, "Dark Forest (revised)");
}

// Which refreshes may delete the folder of a soundset the reply no longer lists.
TEST_F(ChapterManagerTest, ADroppedSoundsetLosesItsFolderOnlyWhenSignedInAfterALiveReply) {
    // One case of the table. Each row installs both soundsets, has a live reply list both, then
    // refreshes again from a source that lacks the temple.
    struct Row {
        const char* name;
        bool signedIn;
        bool offline;  // the second refresh answers from the cache or the built-in set
        bool cached;   // a cached copy exists for the second refresh
        bool deleted;
    };
    const Row rows[] = {
        {"signed out, live", false, false, true, false},
        {"signed in, live", true, false, true, true},
        {"signed in, cached copy", true, true, true, false},
        {"signed in, built-in catalogue", true, true, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The catalogue state is static and outlives a row, so it is cleared here. Setting urlRoot
        // next undoes the GoOffline of an earlier row.
        ChapterManager::Reset();
        urlRoot = server.Url("/");
        if (row.signedIn)
            SignIn("gm", "key-1");
        else
            SignOut();
        std::string forest = Install("dark-forest", "Dark Forest");
        std::string temple = Install("sunken-temple", "Sunken Temple");
        // Neither "archive" nor "leftover" is the folder of a listed soundset, so both must
        // survive in every row, including the one that deletes.
        fs::create_directories(ChapterManager::DATA_DIR + "archive");
        fs::create_directories(ChapterManager::DATA_DIR + "leftover");
        // The service lists both first.
        ServeCatalogue(CatalogueXml(kTwo));
        // This reply makes the temple a soundset the service has listed. Without that, its later
        // absence would not count as being dropped.
        ASSERT_TRUE(Refresh());

        // The copy a later offline start finds: a catalogue from before the
        // temple was installed.
        ChapterManager::forceRefresh = false;
        // The cache file is named from the list URL plus the player version. A forced refresh adds
        // "&force=1" to that URL, so forceRefresh has to be false here or the copy would be
        // written under a name the next refresh does not look for.
        std::string cacheFile = QuorvaneUtils::CacheFileName(ChapterManager::ChapterListURL() +
                                                             library::PlayerVersion());
        if (row.cached) {
            // The cached copy lacks the temple just as the live reply does, so the row differs
            // from the deleting one in the source of the catalogue alone.
            ASSERT_EQ(platform::WriteFileAtomic(cacheFile, CatalogueXml({kTwo[0]})), "");
        }
        if (row.offline)
            GoOffline();
        else
            ServeCatalogue(CatalogueXml({kTwo[0]}));
        // Capturing starts after the first refresh, so the log checks below concern the second
        // one.
        platform::LogCapture log;
        ASSERT_TRUE(Refresh());

        if (row.deleted) {
            // Deleted in the background.
            ASSERT_TRUE(RunUntil([&] { return !fs::exists(temple); }));
            EXPECT_TRUE(log.Contains("Removing invalid dir: " + temple));
            EXPECT_TRUE(fs::exists(forest));
            // Not a folder the service's soundsets are installed in.
            EXPECT_TRUE(fs::exists(ChapterManager::DATA_DIR + "leftover"));
        } else {
            // The log is checked as well as the folders, because a delete runs in the background
            // and the folders could still be there for a moment after the refresh.
            EXPECT_FALSE(log.Contains("Removing invalid dir")) << log.Text();
            EXPECT_TRUE(fs::exists(temple));
            EXPECT_TRUE(fs::exists(forest));
            EXPECT_TRUE(fs::exists(ChapterManager::DATA_DIR + "leftover"));
        }
        EXPECT_TRUE(fs::exists(ChapterManager::DATA_DIR + "archive"));
        // Clears the folders and the cached copies so that the next row starts from an empty
        // library; InitDirs then makes the directories again.
        fs::remove_all(ChapterManager::DATA_DIR);
        fs::remove_all(ChapterManager::CACHE_DIR);
        ChapterManager::InitDirs();
    }
}

// The sweep after a live reply (signed in) deletes only the folder of a
// soundset that a reply of the service listed before and no longer lists,
// named by its hashed slug; any other folder under Chapters/ (made on this
// machine, copied in by hand, a link) stays, and so does a soundset that was
// installed while no reply listed it.
TEST_F(ChapterManagerTest, TheSweepDeletesOnlyFoldersOfSoundsetsTheServiceListedBefore) {
    SignIn("gm", "key-1");
    // Not part of kTwo, so the first two replies of this test do not mention it although it is
    // installed.
    const Soundset cave{"crystal-cave", "Crystal Cave"};
    std::string forest = Install("dark-forest", "Dark Forest");
    std::string temple = Install("sunken-temple", "Sunken Temple");
    std::string cavern = Install("crystal-cave", "Crystal Cave");  // never listed
    // Holds a readable chapter.xml, yet its folder name does not come from a listed slug, which is
    // what the sweep goes by.
    std::string mine = ChapterManager::DATA_DIR + "my-own-soundset";
    fs::create_directories(mine);
    ASSERT_EQ(
        platform::WriteFileAtomic(fs::path(mine) / "chapter.xml", ChapterXml("my-own", "My Own")),
        "");
    fs::path outside = dir / "outside";
    fs::create_directories(outside);
    // Used just to work out the folder path that belongs to a slug; it is not added to the
    // catalogue.
    ChapterOptions probe;
    probe.Slug = "gone-soundset";
    // A link placed where an installed soundset would be. Both the link and the directory it
    // points to have to survive.
    fs::create_directory_symlink(outside, probe.folder());

    ServeCatalogue(CatalogueXml(kTwo));
    ASSERT_TRUE(Refresh());
    platform::LogCapture log;
    // The second reply leaves out the temple, which the first one listed, and so makes it the one
    // folder to go.
    ServeCatalogue(CatalogueXml({kTwo[0]}));
    ASSERT_TRUE(Refresh());
    ASSERT_TRUE(RunUntil([&] { return !fs::exists(temple); }));
    // The temple is gone already; these extra frames give a wrong delete of another folder time to
    // show.
    Frames(10);
    EXPECT_TRUE(log.Contains("Removing invalid dir: " + temple));
    // fs::exists follows links, so for the linked folder this also says that its target is still
    // reachable.
    for (const std::string& kept : {forest, cavern, mine, probe.folder()})
        EXPECT_TRUE(fs::exists(kept)) << kept;
    EXPECT_TRUE(fs::exists(outside));

    // Listed again, installed, and dropped once more: it goes again; the
    // soundset never listed stays whatever the replies say.
    temple = Install("sunken-temple", "Sunken Temple");
    // Lists the cave for the first time. From here on it counts as a soundset of the service and
    // can be dropped like the temple.
    ServeCatalogue(CatalogueXml({kTwo[0], kTwo[1], cave}));
    ASSERT_TRUE(Refresh());
    ServeCatalogue(CatalogueXml({kTwo[0]}));
    ASSERT_TRUE(Refresh());
    // Both folders go this time: the temple because it was listed again and dropped, the cave
    // because the three-entry reply before this one listed it.
    ASSERT_TRUE(RunUntil([&] { return !fs::exists(temple) && !fs::exists(cavern); }));
    EXPECT_TRUE(fs::exists(forest));
    EXPECT_TRUE(fs::exists(mine));
}

TEST_F(ChapterManagerTest, AnOldLayoutFolderIsMovedAndANewerFolderIsKept) {
    // Gives the old and the new folder path of whatever slug it holds, without a catalogue entry.
    ChapterOptions probe;
    probe.Slug = "dark-forest";
    fs::create_directories(probe.oldFolder());
    ASSERT_EQ(platform::WriteFileAtomic(fs::path(probe.oldFolder()) / "chapter.xml",
                                        ChapterXml("dark-forest", "Dark Forest")),
              "");
    probe.Slug = "sunken-temple";
    // Kept in a string because the path depends on the slug, and so that it can be checked after
    // the refresh.
    std::string templeOld = probe.oldFolder();
    fs::create_directories(templeOld);
    // The new-layout folder exists beside the old one here, so there is nothing to move. The mood
    // "Newer" marks this copy so that the last check can tell which folder was loaded.
    std::string templeNew = Install("sunken-temple", "Sunken Temple", {"Newer"});

    ServeCatalogue(CatalogueXml(kTwo));
    ASSERT_TRUE(Refresh());
    auto forest = ChapterManager::GetChapterBySlug("dark-forest");
    // The forest existed in the old layout alone, so finding its document under the new path shows
    // that the folder was moved before the entry was loaded.
    EXPECT_TRUE(fs::exists(forest->folder() + "/chapter.xml"));
    EXPECT_TRUE(forest->isDownloaded);
    // Signed out: nothing is removed, the old copy of the temple stays beside.
    EXPECT_TRUE(fs::exists(templeOld));
    ASSERT_TRUE(ChapterManager::GetChapterBySlug("sunken-temple")->chapter);
    EXPECT_EQ(ChapterManager::GetChapterBySlug("sunken-temple")->chapter->Moods[0]->Title, "Newer");
}

TEST_F(ChapterManagerTest, AFailedMinimumVersionCheckSignsOutOnceAndRetiresTheRefresh) {
    SignIn("gm");
    ServeCatalogue(CatalogueXml(kTwo));
    ASSERT_TRUE(Refresh());
    minimumSupported = "1.4.13";
    // The 9.0.0 in this reply is above the 1.4.13 set just before, which the dialog names as the
    // version in use. The reply also lists just the temple, so applying it would show up as a
    // shorter slug list below.
    ServeCatalogue(CatalogueXml({kTwo[1]}, {}, "9.0.0"));
    ASSERT_TRUE(Refresh());

    EXPECT_FALSE(ChapterManager::isRefreshing);
    EXPECT_EQ(logouts, 1);
    EXPECT_TRUE(HasDialog("Attention!|The version of Quorvane you are using (1.4.13) is no "
                          "longer supported. Please upgrade to the latest version at "
                          "www.quorvane.com."));
    // A reply that fails the version check is not merged: the two entries from the first refresh
    // stay.
    EXPECT_EQ(Slugs(), (Names{"dark-forest", "sunken-temple"})) << "the catalogue was replaced";
    EXPECT_TRUE(ChapterManager::RefreshRetired());

    // Once the refresh is retired, even a forced one sends no request. The hit count is taken
    // first and compared after a few frames, which would have let a request go out.
    int hits = server.Hits(CataloguePath());
    ChapterManager::CommenceRefresh(true);
    Frames(5);
    EXPECT_EQ(server.Hits(CataloguePath()), hits);
    EXPECT_FALSE(ChapterManager::isRefreshing);
    // Still the one dialog from the failed check, so the retired refresh does not tell the user
    // again.
    EXPECT_EQ(dialogs.size(), 1u);
}

TEST_F(ChapterManagerTest, NoCatalogueAtAll) {
    // Signed out: the dialog, and a retry soon.
    bool expecting = false;
    // Records that a later update of the list is asked for, which stands for the retry in the
    // signed-out case.
    library::Host().expectChapterListUpdate = [&] { expecting = true; };
    // CompleteRefresh is called directly, without a request before it, so the flag a running
    // refresh would have set is set by hand. Otherwise the check that it is cleared would prove
    // nothing.
    ChapterManager::isRefreshing = true;
    ChapterManager::CompleteRefresh(std::nullopt);
    EXPECT_FALSE(ChapterManager::isRefreshing);
    EXPECT_TRUE(expecting);
    EXPECT_TRUE(HasDialog("Attention!|Quorvane was not able to load its SoundSet data. Please "
                          "check your internet connection."));

    // Signed in: signed out, and a forced refresh follows signed out.
    SignIn("gm");
    // Served in advance because signing out starts a real refresh, which has to find a catalogue.
    ServeCatalogue(CatalogueXml(kTwo));
    platform::LogCapture log;
    ChapterManager::CompleteRefresh(std::nullopt);
    EXPECT_TRUE(log.Contains(
        "Unable to load soundset data. Logging out to avoid getting stuck in a loop."));
    EXPECT_EQ(logouts, 1);
    // Unlike the signed-out case the flag is set after the call: it belongs to the new refresh
    // that follows the logout.
    EXPECT_TRUE(ChapterManager::isRefreshing);
    EXPECT_TRUE(ChapterManager::forceRefresh);
    ASSERT_TRUE(RunUntil([] { return !ChapterManager::isRefreshing; }));
    EXPECT_EQ(Slugs(), (Names{"dark-forest", "sunken-temple"}));
}

TEST_F(ChapterManagerTest, AReplyThatIsNotACatalogueLeavesThePreviousOne) {
    ServeCatalogue(CatalogueXml(kTwo));
    ASSERT_TRUE(Refresh());
    // Two kinds of bad reply: well-formed XML with the wrong root element, and a catalogue cut off
    // before its closing tags.
    for (const char* bad : {"<html><body>Bad gateway</body></html>", "<Response><Chapters>"}) {
        SCOPED_TRACE(bad);
        platform::LogCapture log;
        ServeCatalogue(bad);
        ASSERT_TRUE(Refresh());
        EXPECT_TRUE(log.Contains("CompleteRefresh: Error reading XML response: "));
        // The previous entries survive because a reply that cannot be read is given up before it
        // replaces anything.
        EXPECT_EQ(Slugs(), (Names{"dark-forest", "sunken-temple"}));
        EXPECT_FALSE(ChapterManager::isRefreshing);
    }
}

// Sizes are 64-bit (a soundset over 2 GiB); a soundset entry with a value
// that does not read is left out with a log line, and the others stay.
TEST_F(ChapterManagerTest, ASoundsetOver2GiBIsListedAndAnUnreadableEntryOnlyDropsItself) {
    std::string xml = CatalogueXml(kTwo);
    // Builds a raw entry from text, so that the size can also be something that is not a number.
    // The same size goes into both size fields.
    auto sized = [&](const std::string& slug, const std::string& size) {
        return "<ChapterOptions><Title>" + slug + "</Title><Slug>" + slug +
               "</Slug><DownloadSize>" + size + "</DownloadSize><MobileDownloadSize>" + size +
               "</MobileDownloadSize></ChapterOptions>";
    };
    // Replacing zero characters inserts the four entries before the closing tag, after the two of
    // kTwo. 3000000000 is past the 32-bit limit of 2147483647, the twenty nines are past the
    // 64-bit limit of 9223372036854775807, and "last" shows that reading goes on after a bad
    // entry.
    xml.replace(xml.find("</Chapters>"), 0,
                sized("huge", "3000000000") + sized("broken", "big") +
                    sized("too-big", "99999999999999999999") + sized("last", "12"));
    platform::LogCapture log;
    ServeCatalogue(xml);
    ASSERT_TRUE(Refresh());
    EXPECT_EQ(Slugs(), (Names{"dark-forest", "sunken-temple", "huge", "last"}));
    auto huge = ChapterManager::GetChapterBySlug("huge");
    ASSERT_TRUE(huge);
    EXPECT_EQ(huge->getDownloadSize(), 3'000'000'000);
    // Sizes are shown in decimal units: 3000000000 / 1000^3 is 3.0, where dividing by 1024^3 would
    // give about 2.8.
    EXPECT_EQ(huge->getFormattedDownloadSize(), "3.0GB");
    EXPECT_TRUE(log.Contains("CompleteRefresh: ignoring the soundset \"broken\": "
                             "element \"DownloadSize\": \"big\" is not a valid xs:long value"))
        << log.Text();
    EXPECT_TRUE(log.Contains("CompleteRefresh: ignoring the soundset \"too-big\""));
    EXPECT_FALSE(log.Contains("Error reading XML response"));
}

TEST_F(ChapterManagerTest, SlugsThatWouldLeaveTheirFoldersOrRepeatAreRefused) {
    std::vector<Soundset> sets = kTwo;
    // A slug becomes part of a folder path, so parent steps, separators of either kind, an
    // absolute path and an empty name are refused. The last one is harmless by itself but repeats
    // a slug of kTwo.
    for (const char* slug : {"..", "../../etc", "a/b", "/abs", "a\\b", "", "dark-forest"})
        sets.push_back({slug, "Hostile"});
    ServeCatalogue(CatalogueXml(sets, {{"All", {"..", "dark-forest"}}}));
    ASSERT_TRUE(Refresh());
    EXPECT_EQ(Slugs(), (Names{"dark-forest", "sunken-temple"}));
    // For a repeated slug the first entry wins; the later one, titled "Hostile", is dropped.
    EXPECT_EQ(ChapterManager::GetChapterBySlug("dark-forest")->Title, "Dark Forest");
    // The category names two slugs, but ".." has no entry after the refusal, so one is left.
    EXPECT_EQ(ChapterManager::chapterOptionsByCampaign["All"].size(), 1u);
}

TEST_F(ChapterManagerTest, ListUrl) {
    struct Row {
        const char* buildType;
        const char* key;
        bool force;
        const char* path;
    };
    // A build type becomes a path segment before the version. The key is percent-encoded: in "k
    // 1&x" the space turns into %20 and the ampersand into %26, since a bare ampersand would end
    // the key and begin another parameter. An empty key is still sent as "key=".
    const Row rows[] = {
        {"", "", false, "account/chapters/1.2.1/?uuid=device-1&key=&platform=Linux"},
        {"velmar", "k 1&x", false,
         "account/chapters/velmar/1.2.1/?uuid=device-1&key=k%201%26x&platform=Linux"},
        {"", "abc", true, "account/chapters/1.2.1/?uuid=device-1&key=abc&platform=Linux&force=1"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        std::string buildType = row.buildType;
        // The lambda owns a copy of the string, so the hook does not depend on the loop's
        // variables after this pass.
        library::Host().buildType = [buildType] { return buildType; };
        authKey = row.key;
        ChapterManager::forceRefresh = row.force;
        EXPECT_EQ(ChapterManager::ChapterListURL(), urlRoot + row.path);
    }
}

TEST_F(ChapterManagerTest, CategoriesFromCampaigns) {
    std::vector<Soundset> three = {kTwo[0], kTwo[1], {"old-mill", "Old Mill"}};
    // "ghost" is no listed soundset, and "Mixed" comes twice with different contents; the checks
    // below show what becomes of each.
    ServeCatalogue(CatalogueXml(three, {{"Mixed", {"old-mill", "ghost", "dark-forest"}},
                                        {"Ghosts", {"ghost"}},
                                        {"Mixed", {"sunken-temple"}}}));
    ASSERT_TRUE(Refresh());
    // The list of names keeps both mentions of "Mixed" and keeps "Ghosts" although it ends up
    // empty. The soundsets are looked up by name, so both mentions lead to the same list.
    EXPECT_EQ(ChapterManager::GetCampaignNames(),
              (Names{"All SoundSets", "Mixed", "Ghosts", "Mixed"}));
    auto slugsOf = [](const std::string& name) {
        Names out;
        for (auto& co : ChapterManager::chapterOptionsByCampaign[name])
            out.push_back(co->Slug);
        return out;
    };
    EXPECT_EQ(slugsOf("Mixed"), (Names{"sunken-temple"})) << "a repeated name replaces the list";
    EXPECT_EQ(slugsOf("Ghosts"), (Names{}));
    // The category of everything follows the order of the catalogue, which makes the index checks
    // below predictable.
    EXPECT_EQ(slugsOf("All SoundSets"), (Names{"dark-forest", "sunken-temple", "old-mill"}));

    // Three entries: index 4 is index 1, -1 the last one.
    ChapterManager::SetCurrentSoundsetIndex(4);
    EXPECT_EQ(ChapterManager::GetCurrentSoundsetIndex(), 1);
    EXPECT_EQ(ChapterManager::GetCurrentSoundset()->Slug, "sunken-temple");
    EXPECT_EQ(ChapterManager::GetActivatedChapter(), ChapterManager::GetCurrentSoundset());
    // In C++ -1 % 3 is -1, so a plain remainder would not do for a negative index. The expected
    // position is 2, which is "old-mill".
    ChapterManager::SetCurrentSoundsetIndex(-1);
    EXPECT_EQ(ChapterManager::GetCurrentSoundset()->Slug, "old-mill");

    // An empty category: no current soundset, and the index is kept as given.
    ChapterManager::SetCurrentCampaign("Ghosts");
    // Choosing a category starts again at its first position, whatever was selected in the
    // previous one.
    EXPECT_EQ(ChapterManager::GetCurrentSoundsetIndex(), 0);
    ChapterManager::SetCurrentSoundsetIndex(7);
    // With no entries there is no size to wrap by, as a remainder by zero is undefined, so 7 stays
    // 7 and the lookup has to cope with an index that fits nothing.
    EXPECT_EQ(ChapterManager::GetCurrentSoundsetIndex(), 7);
    EXPECT_FALSE(ChapterManager::GetCurrentSoundset());

    // A category the next reply no longer has gives way to the first one.
    ServeCatalogue(CatalogueXml(three));
    ASSERT_TRUE(Refresh());
    EXPECT_EQ(ChapterManager::GetCurrentCampaign(), "All SoundSets");
}

TEST_F(ChapterManagerTest, TheInstalledCategoryIsOnlyOfferedSignedIn) {
    Install("sunken-temple", "Sunken Temple");
    ServeCatalogue(CatalogueXml(kTwo));
    ASSERT_TRUE(Refresh());
    EXPECT_EQ(ChapterManager::GetCampaignNames(), (Names{"All SoundSets"}));
    // Selecting the category by name works without it being offered, but signed out it gives an
    // empty list even though the temple is installed.
    ChapterManager::SetCurrentCampaign("Installed");
    EXPECT_TRUE(ChapterManager::GetCurrentCampaignSoundsets().empty());

    SignIn("gm");
    // Called directly, so the categories are made again from the entries at hand instead of by
    // another Refresh.
    ChapterManager::initSoundsetCategories();
    EXPECT_EQ(ChapterManager::GetCampaignNames(), (Names{"All SoundSets", "Installed"}));
    // "Installed" was selected while signed out and is still the current category, so the same
    // call now gives the installed temple.
    ASSERT_EQ(ChapterManager::GetCurrentCampaignSoundsets().size(), 1u);
    EXPECT_EQ(ChapterManager::GetCurrentCampaignSoundsets()[0]->Slug, "sunken-temple");
}

TEST_F(ChapterManagerTest, UpdatesAreCountedForInstalledDocumentsWithANewerDate) {
    Install("dark-forest", "Dark Forest");  // document dated 2026-01-01T00:00:00Z
    Install("sunken-temple", "Sunken Temple");
    auto sets = kTwo;
    // The limit is two minutes: the catalogue date must be more than 120 seconds after the
    // document's own date. 121 seconds counts, exactly 120 does not, so one update is expected
    // below.
    sets[0].downloadUpdated = "2026-01-01T00:02:01Z";  // 121 s later: an update
    sets[1].downloadUpdated = "2026-01-01T00:02:00Z";  // 120 s: not yet
    ServeCatalogue(CatalogueXml(sets));
    ASSERT_TRUE(Refresh());
    EXPECT_EQ(ChapterManager::numChapterUpdates, 1);
    EXPECT_TRUE(ChapterManager::GetChapterBySlug("dark-forest")->chapter->UpdateAvailable);
}

TEST_F(ChapterManagerTest, ClearAllDataEmptiesTheFoldersAndReinitialisesTheEntries) {
    Install("dark-forest", "Dark Forest");
    ServeCatalogue(CatalogueXml(kTwo));
    ASSERT_TRUE(Refresh());
    ASSERT_TRUE(ChapterManager::GetChapterBySlug("dark-forest")->chapter);
    // A download folder of a soundset that is not installed, to show that clearing reaches beyond
    // the installed ones.
    fs::create_directories(ChapterManager::DOWNLOAD_DIR + "sunken-temple");

    ChapterManager::ClearAllData();
    EXPECT_TRUE(HasNotification("Clearing all SoundSet data."));
    auto forest = ChapterManager::GetChapterBySlug("dark-forest");
    // The entry stays in the catalogue, but is initialised again from the emptied folders and so
    // has neither the installed flag nor a document.
    EXPECT_FALSE(forest->isDownloaded);
    EXPECT_FALSE(forest->chapter);
    EXPECT_FALSE(fs::exists(ChapterManager::DOWNLOAD_DIR + "sunken-temple"));
    // The contents go while the directories themselves are there again afterwards, so later writes
    // have somewhere to go.
    EXPECT_TRUE(fs::is_directory(ChapterManager::DATA_DIR));
    EXPECT_TRUE(fs::is_directory(ChapterManager::CACHE_DIR));
    EXPECT_TRUE(fs::is_empty(ChapterManager::CACHE_DIR));
}

}  // namespace
}  // namespace librarytest

namespace librarytest {
namespace {

// The whole path of a new user against the test service, which answers each
// account with its own catalogue.
class NewUserTest : public LibraryFixture {
protected:
    // A parameter of the last catalogue request, or "(none)" if it was not sent. That keeps a
    // missing parameter apart from an empty one, which matters for the key of a signed-out device.
    std::string Query(const std::string& name) {
        auto query = service.LastCatalogueQuery();
        auto it = query.find(name);
        return it == query.end() ? "(none)" : it->second;
    }
    testsupport::TestService service;
};

TEST_F(NewUserTest, FromBuiltInToTheAccountsCatalogueWithoutLosingAnInstalledSoundset) {
    const Soundset forest{"dark-forest", "Dark Forest"}, temple{"sunken-temple", "Sunken Temple"};

    // Offline and signed out: the built-in soundsets, playable.
    GoOffline();
    ASSERT_TRUE(Refresh());
    EXPECT_EQ(Slugs(), (Names{"stormy-tavern", "night-forest", "deep-dungeon"}));
    EXPECT_EQ(ChapterManager::currentSource, CatalogueSource::BuiltIn);

    // The service is reached: its catalogue for a signed-out device replaces them.
    urlRoot = service.UrlRoot();
    // The empty key selects the catalogue the service gives to a signed-out device.
    service.SetCatalogue("", CatalogueXml({forest, temple}, {{"Woods", {"dark-forest"}},
                                                             {"Depths", {"sunken-temple"}}}));
    ASSERT_TRUE(Refresh());
    EXPECT_EQ(Slugs(), (Names{"dark-forest", "sunken-temple"}));
    EXPECT_EQ(ChapterManager::GetCampaignNames(), (Names{"All SoundSets", "Woods", "Depths"}));
    EXPECT_EQ(Query("uuid"), "device-1");
    EXPECT_EQ(Query("key"), "");
    auto first = ChapterManager::chapterOptions.front();
    ASSERT_TRUE(Refresh());
    EXPECT_EQ(service.CatalogueHits(), 2);
    EXPECT_EQ(ChapterManager::chapterOptions.front(), first) << "the same reply was processed";

    // Both get installed; the signed-out catalogue then drops the temple:
    // signed out, its folder stays.
    std::string forestDir = Install("dark-forest", "Dark Forest");
    std::string templeDir = Install("sunken-temple", "Sunken Temple");
    // Forced because the catalogue has not changed since the last refresh: the digest would skip
    // it, and the two documents just installed would not be loaded.
    ASSERT_TRUE(Refresh(true));
    ASSERT_TRUE(ChapterManager::GetChapterBySlug("dark-forest")->chapter);
    service.SetCatalogue("", CatalogueXml({forest}));
    ASSERT_TRUE(Refresh());
    EXPECT_EQ(Slugs(), (Names{"dark-forest"}));
    EXPECT_TRUE(fs::exists(templeDir));

    // Signed in while offline (no copy for this account yet): the built-in
    // catalogue lists neither, and nothing is deleted.
    SignIn("gm", "key-1");
    // The account's catalogue is ready on the service but cannot be reached yet, so the next
    // refresh has to fall back to the built-in one.
    service.SetCatalogue("key-1", CatalogueXml({forest}));
    GoOffline();
    ASSERT_TRUE(Refresh());
    EXPECT_EQ(ChapterManager::currentSource, CatalogueSource::BuiltIn);
    EXPECT_TRUE(fs::exists(templeDir));
    EXPECT_TRUE(fs::exists(forestDir));

    // Signed in and online: the account's reply is the word on what it
    // holds, and the temple's folder goes. The forest keeps its files.
    urlRoot = service.UrlRoot();
    // The temple was listed by the replies before signing in, is missing from this live one, and
    // the user is signed in. Those three conditions together let its folder go.
    ASSERT_TRUE(Refresh());
    EXPECT_EQ(Query("key"), "key-1");
    EXPECT_EQ(ChapterManager::currentSource, CatalogueSource::Live);
    ASSERT_TRUE(RunUntil([&] { return !fs::exists(templeDir); }));
    EXPECT_TRUE(fs::exists(forestDir + "/chapter.xml"));
    ASSERT_TRUE(ChapterManager::GetChapterBySlug("dark-forest")->chapter);
    EXPECT_EQ(ChapterManager::GetChapterBySlug("dark-forest")->chapter->Title, "Dark Forest");
    // "Woods" and "Depths" came with the signed-out catalogue and are gone with it, while
    // "Installed" appears because an account is signed in.
    EXPECT_EQ(ChapterManager::GetCampaignNames(), (Names{"All SoundSets", "Installed"}));
}

// A reply is applied only for the account and key it was asked with, and
// never after a newer reply: a late one (a slow or retrying connection while
// the user signed in, switched accounts or refreshed again) is dropped with
// a log line and deletes nothing.
TEST_F(NewUserTest, ALateReplyForAnotherAccountOrOvertakenByANewerOneIsDropped) {
    const Soundset forest{"dark-forest", "Dark Forest"}, temple{"sunken-temple", "Sunken Temple"};
    // One way for a reply to come too late: the account it was asked for, the account signed in on
    // its arrival, and the log line that names the reason for dropping it.
    struct Row {
        const char* name;
        std::string askedUser, askedKey;  // who is signed in when the late reply is asked for
        std::string laterUser, laterKey;  // who is signed in when it arrives
        const char* logged;
    };
    const Row rows[] = {
        {"signed out, then signed in", "", "", "gm", "key-1",
         "CompleteRefresh: dropping the catalogue asked for a signed-out device"},
        {"one account, then another", "gm", "key-2", "gm2", "key-1",
         "CompleteRefresh: dropping the catalogue asked for the account gm"},
        {"the same account, overtaken", "gm", "key-1", "gm", "key-1",
         "CompleteRefresh: dropping a catalogue reply older than the one applied"},
    };
    urlRoot = service.UrlRoot();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ChapterManager::Reset();
        // The late reply lists only the temple; the account's lists both.
        for (const std::string& key : {std::string(), std::string("key-2")})
            service.SetCatalogue(key, CatalogueXml({temple}));
        service.SetCatalogue("key-1", CatalogueXml({forest, temple}));
        std::string forestDir = Install("dark-forest", "Dark Forest");
        SignIn(row.askedUser, row.askedKey);
        // In the overtaken case the account stays the same, so the order of the replies is the one
        // thing that can reject the late one.
        if (row.askedKey == row.laterKey) {
            // The account's catalogue has been applied once, so the sweep may run.
            ASSERT_TRUE(Refresh(true));
            service.SetCatalogue("key-1", CatalogueXml({temple}));
        }
        service.HoldCatalogue(row.askedKey);
        ChapterManager::CommenceRefresh(false);
        // Waits until the request has reached the service and is held there. Signing in earlier
        // could let it go out with the later account's key.
        ASSERT_TRUE(RunUntil([&] { return service.CataloguesHeld(row.askedKey) == 1; }));

        SignIn(row.laterUser, row.laterKey);
        service.SetCatalogue("key-1", CatalogueXml({forest, temple}));
        // Forced, and started while the first request is still unanswered, so this reply overtakes
        // the held one.
        ChapterManager::CommenceRefresh(true);
        // The newer reply has to be applied completely, document included, before the late one is
        // released.
        ASSERT_TRUE(RunUntil([] {
            auto co = ChapterManager::GetChapterBySlug("dark-forest");
            return !ChapterManager::isRefreshing && co && co->chapter;
        }));
        // From here the account's catalogue lacks the forest again. If the late reply were
        // applied, the forest would leave the list and its folder would be swept, which the checks
        // below would notice.
        if (row.askedKey == row.laterKey) service.SetCatalogue("key-1", CatalogueXml({temple}));

        platform::LogCapture log;
        service.ReleaseCatalogue(row.askedKey);
        // No request under way and no cache write pending means that the late reply has been dealt
        // with, whether it was applied or dropped.
        ASSERT_TRUE(RunUntil([] {
            return QuorvaneUtils::wwwConcurrencyCount() == 0 &&
                   QuorvaneUtils::PendingCacheWrites() == 0;
        }));
        Frames(10);  // a background delete would have run by now
        EXPECT_TRUE(log.Contains(row.logged)) << log.Text();
        EXPECT_FALSE(log.Contains("Removing invalid dir")) << log.Text();
        EXPECT_TRUE(fs::exists(forestDir + "/chapter.xml"));
        EXPECT_EQ(Slugs(), (Names{"dark-forest", "sunken-temple"}));
        EXPECT_FALSE(ChapterManager::isRefreshing);
        auto kept = ChapterManager::GetChapterBySlug("dark-forest");
        ASSERT_TRUE(kept && kept->chapter);
        fs::remove_all(ChapterManager::DATA_DIR);
        ChapterManager::InitDirs();
    }
}

}  // namespace
}  // namespace librarytest

namespace librarytest {
namespace {

// A document that reports fixed numbers, so the sums can be tested without loading samples.
class FixedCounts : public Chapter {
public:
    FixedCounts(int n, std::int64_t b) : samples(n), bytes(b) {}
    int GetPreloadedSampleCount() const override { return samples; }
    std::int64_t GetSampleMemoryUsage() const override { return bytes; }
    int samples;
    std::int64_t bytes;
};

TEST(ChapterManagerCounts, SampleCountsAddUpLoadedDocumentsAndTheDynamicSoundset) {
    // This test has no fixture, so it resets the static catalogue itself, here and at the end.
    ChapterManager::Reset();
    // The two documents add up to 3 + 4 = 7 samples and 1000 + 2000 = 3000 bytes.
    for (auto [samples, bytes] : std::vector<std::pair<int, std::int64_t>>{{3, 1000}, {4, 2000}}) {
        auto co = std::make_shared<ChapterOptions>();
        co->chapter = std::make_shared<FixedCounts>(samples, bytes);
        ChapterManager::chapterOptions.push_back(co);
    }
    // An entry without a document must be passed over by the sums, not followed through its null
    // pointer.
    ChapterManager::chapterOptions.push_back(std::make_shared<ChapterOptions>());  // no document
    EXPECT_EQ(ChapterManager::GetPreloadedSampleCount(), 7);
    EXPECT_EQ(ChapterManager::GetSampleMemoryUsage(), 3000);

    // 3 << 31 is 6442450944 bytes. Together with the 3000 above this is more than the int maximum
    // of 2147483647, so the sum is expected to stop at that maximum and not wrap round. The
    // samples simply become 7 + 5 = 12.
    FixedCounts editor(5, std::int64_t{3} << 31);  // more than an int holds
    library::Host().editorChapter = [&] { return static_cast<Chapter*>(&editor); };
    EXPECT_EQ(ChapterManager::GetPreloadedSampleCount(), 12);
    EXPECT_EQ(ChapterManager::GetSampleMemoryUsage(), std::numeric_limits<int>::max());
    // The hook refers to the local editor object and must be gone before that object is.
    library::Host() = {};
    ChapterManager::Reset();
}

}  // namespace
}  // namespace librarytest

namespace librarytest {
namespace {

// A refresh that replaces the entry of a soundset being downloaded.
class RefreshDuringDownloadTest : public LibraryFixture {
protected:
    // Prepares a soundset that can really be downloaded: a source folder with a document and four
    // files of 20000 bytes, a manifest made from that folder, and a catalogue entry that points to
    // the manifest. The refresh at the end leaves the entry listed but not installed.
    void SetUp() override {
        LibraryFixture::SetUp();
        urlRoot = service.UrlRoot();
        fs::path source = dir / "source" / "dark-forest";
        fs::create_directories(source / "a");
        ASSERT_EQ(platform::WriteFileAtomic(source / "chapter.xml",
                                            ChapterXml("dark-forest", "Dark Forest")),
                  "");
        // Each file is filled with its own letter, "a" to "d", so no two have the same contents.
        for (int i = 0; i < 4; ++i)
            ASSERT_EQ(platform::WriteFileAtomic(source / "a" / ("f" + std::to_string(i) + ".bin"),
                                                std::string(20000, char('a' + i))),
                      "");
        service.ServeSoundset("dark-forest", source);
        std::string error;
        service.ServeManifest("dark-forest", SoundsetManifest::ForFolder(
                                                 source, service.FilesUrl("dark-forest"), error));
        ASSERT_EQ(error, "");
        set.manifestUrl = service.ManifestUrl("dark-forest");
        service.SetCatalogue("", CatalogueXml({set}));
        ASSERT_TRUE(Refresh());
    }
    // A changed catalogue (a new title) arrives from the service and is
    // merged at once, in the state the download is in now.
    void RefreshWithNewTitle() {
        // The changed title makes the reply's digest new; the same text would be skipped and the
        // entry would not be replaced.
        set.title += " (revised)";
        ChapterManager::CompleteRefresh(CatalogueXml({set}), CatalogueSource::Live);
    }
    int ManifestHits() { return service.Http().Hits("/manifests/dark-forest.xml"); }
    // Looks the entry up anew on each call, so after a refresh it gives the replacement. Tests
    // that need the old entry must keep it beforehand.
    ChapterOptionsPtr Forest() { return ChapterManager::GetChapterBySlug("dark-forest"); }

    testsupport::TestService service;
    Soundset set{"dark-forest", "Dark Forest"};
};

TEST_F(RefreshDuringDownloadTest, ARunningDownloadGoesOnOnTheNewEntry) {
    service.Http().Trickle("/files/dark-forest/a/f3.bin", 20000);  // about a second
    auto before = Forest();
    before->CommenceDownload();
    // Waits until the download reports progress, so that the refresh replaces an entry whose
    // transfer has begun.
    ASSERT_TRUE(RunUntil([&] { return before->DownloadProgress() >= 0; }));
    RefreshWithNewTitle();
    auto after = Forest();
    ASSERT_NE(after, before);
    // The download moves from one entry to the other: the old entry gives it up and the new one
    // reports it, so it is not counted twice.
    EXPECT_FALSE(before->IsDownloading());
    EXPECT_TRUE(after->IsDownloading());
    // Waits for the document too, since the end of the download alone does not say that the new
    // entry has loaded it.
    ASSERT_TRUE(RunUntil([&] { return !after->IsDownloading() && after->chapter; }));
    EXPECT_TRUE(after->isDownloaded);
    EXPECT_EQ(after->chapter->chapterOptions, after.get());
    // The streamed value is evaluated only if the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(dialogs.empty()) << dialogs.front();
}

TEST_F(RefreshDuringDownloadTest, AnInstallationUnderWayFinishesAndTheNewEntryLoadsIt) {
    // A weak pointer, so that the test does not keep the old entry alive itself; the expiry check
    // near the end depends on it.
    std::weak_ptr<ChapterOptions> before = Forest();
    Forest()->CommenceDownload();
    // Held as a writer of a file would hold it, the installation waits.
    ASSERT_TRUE(RunUntil([&] { return Forest()->DownloadProgress() >= 0; }));
    auto folderLock = library::FolderLock(ChapterManager::DOWNLOAD_DIR + "dark-forest");
    // A shared hold is enough to stop the installation, which needs the folder to itself. It stays
    // in place until the refresh is done, so the entry is certain to be replaced in
    // mid-installation.
    std::shared_lock holding(*folderLock);
    ASSERT_TRUE(RunUntil([&] { return Forest()->IsInstalling(); }));
    RefreshWithNewTitle();
    // Lets the installation go on, now that its entry is no longer the one in the catalogue.
    holding.unlock();
    auto after = Forest();
    ASSERT_NE(after, before.lock());
    ASSERT_TRUE(RunUntil([&] { return after->chapter != nullptr; }));
    EXPECT_TRUE(after->isDownloaded);
    EXPECT_EQ(after->chapter->chapterOptions, after.get());
    EXPECT_FALSE(after->IsDownloading());
    // One request for the manifest and one for the file: the new entry takes over the installed
    // result and starts no download of its own.
    EXPECT_EQ(ManifestHits(), 1) << "the soundset was fetched again";
    EXPECT_EQ(service.Http().Hits("/files/dark-forest/a/f0.bin"), 1);
    // The name lacks "(revised)", so the message carries the title the soundset had when its
    // download began.
    EXPECT_TRUE(HasNotification("Dark Forest is installed"));
    EXPECT_TRUE(before.expired()) << "the replaced entry outlived its installation";
    EXPECT_TRUE(dialogs.empty()) << dialogs.front();
}

}  // namespace
}  // namespace librarytest

namespace librarytest {
namespace {

TEST_F(RefreshDuringDownloadTest, RefreshAllSoundsetsFetchesTheInstalledOnesAgain) {
    Forest()->CommenceDownload();
    ASSERT_TRUE(RunUntil([&] { return Forest()->chapter != nullptr; }));
    // The path is kept from before, so the same folder can be checked once it is deleted and again
    // once it is back.
    std::string folder = Forest()->folder();
    ASSERT_EQ(service.Http().Hits("/files/dark-forest/a/f0.bin"), 1);

    ChapterManager::RefreshAllSoundsets();
    // No frames run between the call and these checks, so by its return the folder is deleted, the
    // flag cleared and the new download under way.
    EXPECT_FALSE(Forest()->isDownloaded);
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(Forest()->IsDownloading());
    // The document went with the folder, so a non-null one here comes from the second
    // installation.
    ASSERT_TRUE(RunUntil([&] { return Forest()->chapter != nullptr; }));
    EXPECT_TRUE(fs::exists(folder + "/chapter.xml"));
    // Two hits, one for each download: the file was really fetched again and not taken from what
    // was there before.
    EXPECT_EQ(service.Http().Hits("/files/dark-forest/a/f0.bin"), 2);
    EXPECT_TRUE(dialogs.empty()) << dialogs.front();
}

}  // namespace
}  // namespace librarytest
