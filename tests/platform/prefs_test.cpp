#include "platform/prefs.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "platform/log.h"

namespace fs = std::filesystem;
using platform::Prefs;

class PrefsTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("prefs-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        file = dir / "prefs.sqlite3";
    }
    void TearDown() override {
        Prefs::Close();
        fs::remove_all(dir);
    }
    fs::path dir, file;
};

TEST_F(PrefsTest, ValuesSurviveAFlushAndReopen) {
    Prefs::Open(file);
    Prefs::SetString("s", "text with 'quotes'");
    Prefs::SetInt("i", -42);
    Prefs::SetFloat("f", 0.1f);
    Prefs::SetString("gone", "x");
    ASSERT_TRUE(Prefs::Flush());
    Prefs::DeleteKey("gone");
    ASSERT_TRUE(Prefs::Flush());
    Prefs::SetString("unflushed", "lost");
    Prefs::Close();

    Prefs::Open(file);
    EXPECT_EQ(Prefs::GetString("s"), "text with 'quotes'");
    EXPECT_EQ(Prefs::GetInt("i"), -42);
    EXPECT_EQ(Prefs::GetFloat("f"), 0.1f);
    EXPECT_FALSE(Prefs::HasKey("gone"));
    EXPECT_FALSE(Prefs::HasKey("unflushed"));
}

TEST_F(PrefsTest, GettersFallBackOnMissingKeysAndOtherTypes) {
    Prefs::Open(file);
    Prefs::SetString("text", "5");
    EXPECT_EQ(Prefs::GetInt("text", 7), 7);
    EXPECT_EQ(Prefs::GetFloat("missing", 0.5f), 0.5f);
    EXPECT_EQ(Prefs::GetString("missing", "d"), "d");
}

TEST_F(PrefsTest, FileIsOwnerOnly) {
    Prefs::Open(file);
    Prefs::SetString("AuthKey", "k");
    ASSERT_TRUE(Prefs::Flush());
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600);
}

TEST_F(PrefsTest, CorruptFileIsMovedAsideNotDeleted) {
    {
        std::ofstream out(file, std::ios::binary);
        out << "this is not a database, but the user's data all the same";
    }
    platform::LogCapture log;
    Prefs::Open(file);
    EXPECT_TRUE(log.Contains("moved it to"));
    EXPECT_FALSE(Prefs::HasKey("anything"));
    Prefs::SetString("fresh", "1");
    EXPECT_TRUE(Prefs::Flush());

    int aside = 0;
    for (auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().find(".corrupt-") != std::string::npos) {
            ++aside;
            std::ifstream in(e.path());
            std::string text((std::istreambuf_iterator<char>(in)), {});
            EXPECT_EQ(text, "this is not a database, but the user's data all the same");
        }
    EXPECT_EQ(aside, 1);
}

TEST_F(PrefsTest, FailedFlushKeepsChangesPending) {
    Prefs::Open(file);
    Prefs::SetString("a", "1");
    ASSERT_TRUE(Prefs::Flush());

    // Another process holding the file's write lock makes the flush fail.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    Prefs::SetString("b", "2");
    platform::LogCapture log;
    EXPECT_FALSE(Prefs::Flush());
    EXPECT_TRUE(log.Contains("could not save preferences"));
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);

    EXPECT_TRUE(Prefs::Flush());  // the pending change goes out once the file is free
    Prefs::Close();
    Prefs::Open(file);
    EXPECT_EQ(Prefs::GetString("a"), "1");
    EXPECT_EQ(Prefs::GetString("b"), "2");
}
