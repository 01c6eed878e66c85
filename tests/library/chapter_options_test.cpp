#include "library/chapter_options.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "library/library_host.h"

namespace {

TEST(ChapterOptionsSize, FormattedSizes) {
    struct Row {
        int bytes;
        const char* text;
    };
    const Row rows[] = {
        {0, ".0B"},          {999, "999.0B"},    {1000, "1.0KB"},       {1500, "1.5KB"},
        {999949, "999.9KB"}, {1234567, "1.2MB"}, {2000000000, "2.0GB"}, {500, "500.0B"},
        {1050, "1.1KB"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.bytes);
        auto co = std::make_shared<ChapterOptions>();
        co->DownloadSize = row.bytes;
        EXPECT_EQ(co->getFormattedDownloadSize(), row.text);
    }
}

TEST(ChapterOptionsSlug, UnsafeSlugsAreRefused) {
    for (const char* slug : {"", ".", "..", "a/b", "../x", "/abs", "a\\b", "x/"})
        EXPECT_FALSE(ChapterOptions::IsSafeSlug(slug)) << slug;
    EXPECT_FALSE(ChapterOptions::IsSafeSlug(std::string("a\0b", 3)));
    for (const char* slug : {"dark-forest", "a..b", "tavern_1", ".hidden"})
        EXPECT_TRUE(ChapterOptions::IsSafeSlug(slug)) << slug;
}

}  // namespace

#include <filesystem>

#include "engine/chapter.h"
#include "engine/engine_settings.h"
#include "library/chapter_manager.h"
#include "net/quorvane_utils.h"
#include "platform/files.h"
#include "platform/log.h"
#include "tests/library/library_fixture.h"

namespace librarytest {
namespace {

class ChapterOptionsTest : public LibraryFixture {
protected:
    std::shared_ptr<ChapterOptions> Entry(const std::string& slug) {
        auto co = std::make_shared<ChapterOptions>();
        co->Slug = slug;
        co->Title = slug;
        co->DownloadSize = 1500;
        co->MobileDownloadSize = 999;
        return co;
    }
    bool LoadsDocument(const std::shared_ptr<ChapterOptions>& co) {
        return RunUntil([&] { return co->chapter != nullptr; });
    }
};

TEST_F(ChapterOptionsTest, ADocumentInTheFolderMakesTheEntryDownloadedAndItsRemovalUndoesIt) {
    auto co = Entry("dark-forest");
    co->Init();
    EXPECT_FALSE(co->isDownloaded);
    EXPECT_FALSE(co->HasData());

    std::string folder = Install("dark-forest", "Dark Forest");
    co->Init();
    EXPECT_TRUE(co->isDownloaded);
    EXPECT_TRUE(co->HasData());
    ASSERT_TRUE(LoadsDocument(co));
    EXPECT_EQ(co->chapter->chapterOptions, co.get());

    fs::remove(fs::path(folder) / "chapter.xml");
    co->Init();
    EXPECT_FALSE(co->isDownloaded);
    EXPECT_FALSE(co->chapter) << "a soundset no longer installed keeps no document";
}

TEST_F(ChapterOptionsTest, MobileDevicesUseTheirOwnFolderAndSize) {
    auto co = Entry("dark-forest");
    std::string desktopFolder = co->folder();
    EXPECT_EQ(co->hashSlug(), QuorvaneUtils::Md5Sum("dark-forest1.2.1"));
    EXPECT_EQ(desktopFolder, ChapterManager::DATA_DIR + co->hashSlug());
    EXPECT_EQ(co->getFormattedDownloadSize(), "1.5KB");

    library::Host().isMobileDevice = [] { return true; };
    EXPECT_EQ(co->hashSlug(), QuorvaneUtils::Md5Sum("dark-forest1.2.1mob"));
    EXPECT_NE(co->folder(), desktopFolder);
    EXPECT_EQ(co->getDownloadSize(), 999);
    EXPECT_EQ(co->getFormattedDownloadSize(), "999.0B");
    EXPECT_EQ(co->oldFolder(), ChapterManager::DATA_DIR + "mob/" +
                                   QuorvaneUtils::Md5Sum("device-1dark-forest1.2.1"));
}

TEST_F(ChapterOptionsTest, DocumentPaths) {
    auto co = Entry("dark-forest");
    EXPECT_EQ(co->XMLPath(), QuorvaneUtils::FILE_URL_PREFIX + co->folder() + "/chapter.xml");
    engine::Settings().GET_FROM_WEB = true;
    EXPECT_EQ(co->XMLPath(), urlRoot + "chapter/dark-forest/chapter.xml");
    library::Host().buildType = [] { return std::string("velmar"); };
    library::Host().isMobileDevice = [] { return true; };
    EXPECT_EQ(co->XMLPath(), urlRoot + "chapter/dark-forest/velmar/chapter.xml?mob=1");
    engine::Settings().GET_FROM_WEB = false;
}

// A document the hard reload replaced: stopped, and still updated each tick
// through its successor for the fades it started.
class CountingChapter : public Chapter {
public:
    void Update() override { ++updates; }
    void Stop() override { ++stops; }
    int updates = 0;
    int stops = 0;
};

TEST_F(ChapterOptionsTest, AHardReloadStopsTheOldDocumentButKeepsUpdatingIt) {
    Install("dark-forest", "Dark Forest");
    auto co = Entry("dark-forest");
    auto old = std::make_shared<CountingChapter>();
    old->chapterOptions = co.get();
    co->chapter = old;
    co->Init(true);  // a soft reload keeps the document
    EXPECT_EQ(co->chapter, old);
    EXPECT_EQ(old->stops, 0);

    co->Init();
    EXPECT_EQ(old->stops, 1);
    EXPECT_EQ(co->overwrittenChapter, old);
    ASSERT_TRUE(LoadsDocument(co));
    ASSERT_NE(co->chapter, old);
    co->chapter->Update();
    co->chapter->Update();
    EXPECT_EQ(old->updates, 2);
    co->Update(old.get());  // the old document's own tick does not loop back to it
    EXPECT_EQ(old->updates, 2);
}

class CountingEntry : public ChapterOptions {
public:
    void prepBackgroundTexture() override { ++preps; }
    int preps = 0;
};

TEST_F(ChapterOptionsTest, ActivatingTheActivatedEntryOnlyRefreshesItsBackgroundWhenForced) {
    auto co = std::make_shared<CountingEntry>();
    co->Slug = "dark-forest";
    co->Activate();
    EXPECT_EQ(ChapterManager::GetActivatedChapter(), co);
    EXPECT_EQ(co->preps, 1);
    co->Activate();
    EXPECT_EQ(co->preps, 1);
    co->Activate(true);
    EXPECT_EQ(co->preps, 2);
    EXPECT_EQ(ChapterManager::GetActivatedChapter(), co);
}

TEST_F(ChapterOptionsTest, BackgroundUrls) {
    auto co = Entry("dark-forest");
    co->BackgroundImage = "https://cdn.example/active.jpg";
    co->InactiveBackgroundImage = "https://cdn.example/inactive.jpg";
    library::Host().basicAuth = [] { return std::string("user:pw@"); };
    co->Init();
    EXPECT_EQ(co->bgURL(), "https://user:pw@cdn.example/inactive.jpg");

    std::string folder = Install("dark-forest", "Dark Forest");
    co->Init();
    EXPECT_EQ(co->bgURL(), "https://user:pw@cdn.example/active.jpg");
    fs::create_directories(fs::path(folder) / "c");
    ASSERT_EQ(platform::WriteFileAtomic(fs::path(folder) / "c" / "active.jpg", "jpeg"), "");
    EXPECT_EQ(co->bgURL(), QuorvaneUtils::FILE_URL_PREFIX + folder + "/c/active.jpg");
}

TEST_F(ChapterOptionsTest, DocumentsThatDoNotLoadLeaveTheEntryWithout) {
    std::string folder = Install("dark-forest", "Dark Forest");
    ASSERT_EQ(platform::WriteFileAtomic(fs::path(folder) / "chapter.xml", "<Chapter><Moods>"), "");
    auto co = Entry("dark-forest");
    platform::LogCapture log;
    co->Init();
    ASSERT_TRUE(RunUntil([&] { return log.Contains("error deserializing chapter"); }));
    EXPECT_TRUE(co->isDownloaded);
    EXPECT_FALSE(co->chapter);
    EXPECT_TRUE(dialogs.empty());
}

TEST_F(ChapterOptionsTest, AFailedFetchShowsTheAttentionDialog) {
    std::string folder = Install("dark-forest", "Dark Forest");
    auto co = Entry("dark-forest");
    co->isDownloaded = true;
    fs::remove_all(folder);
    co->LoadChapter();
    ASSERT_TRUE(RunUntil([this] { return !dialogs.empty(); }));
    EXPECT_EQ(dialogs[0], "Attention!|Quorvane cannot load it's chapter data.  Please check your "
                          "internet connection.");
    EXPECT_FALSE(co->chapter);
}

TEST_F(ChapterOptionsTest, ABuiltInDocumentThatDoesNotReadIsNotBuiltIn) {
    fs::path root = dir / "assets";
    fs::create_directories(root / "Chapters" / "broken-set");
    ASSERT_EQ(platform::WriteFileAtomic(root / "Chapters" / "broken-set" / "chapter.xml",
                                        "<Chapter><InitialGain>loud</InitialGain></Chapter>"),
              "");
    platform::AddResourceRoot(root);
    auto co = Entry("broken-set");
    platform::LogCapture log;
    co->setIsBundled();
    EXPECT_FALSE(co->IsBundled);
    EXPECT_TRUE(log.Contains("setIsBundled: broken-set: error deserializing chapter: "));
    EXPECT_TRUE(log.Contains("<InitialGain>loud</InitialGain>"));

    auto builtIn = Entry("night-forest");
    builtIn->IsBundled = false;  // what the reply says does not count
    builtIn->Init();
    EXPECT_TRUE(builtIn->IsBundled);
    ASSERT_TRUE(builtIn->chapter);
    EXPECT_EQ(builtIn->chapter->Slug, "night-forest");
}

TEST_F(ChapterOptionsTest, ClearDataRemovesBothFoldersAndReturnsToNotInstalled) {
    std::string folder = Install("dark-forest", "Dark Forest");
    std::string download = ChapterManager::DOWNLOAD_DIR + "dark-forest";
    fs::create_directories(download);
    auto co = Entry("dark-forest");
    co->Init();
    ASSERT_TRUE(LoadsDocument(co));
    co->ClearData();
    EXPECT_TRUE(HasNotification("Deleting all data for dark-forest"));
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_FALSE(co->isDownloaded);
    EXPECT_FALSE(co->chapter);
    ASSERT_TRUE(RunUntil([&] { return !fs::exists(download); }));
    EXPECT_FALSE(co->HasData());
}

}  // namespace
}  // namespace librarytest
