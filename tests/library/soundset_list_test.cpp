// "quorvane soundset list": the catalogue as the player sees it, from a
// data folder, without deleting anything.

#include "app/tools/soundset_list.h"

#include <gtest/gtest.h>

#include <sstream>

#include "library/chapter_manager.h"
#include "library/library_host.h"
#include "net/account_session.h"
#include "net/quorvane_utils.h"
#include "platform/files.h"
#include "tests/library/library_fixture.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_http_server.h"

namespace librarytest {
namespace {

// These tests run the soundset list command in-process against a local HTTP server and a scratch
// data folder, and check its exit code and printed text. A helper writes an installed soundset's
// document into the folder where the command looks for it. The host hooks and the account session
// are global, so each test that sets them resets them before it checks the output.
std::string installDocument(const fs::path& data, const std::string& slug,
                            const std::string& version) {
    // The folder name is the MD5 of the slug followed by the data version. The "1.2.1" here must
    // stay equal to the playerDataVersion set in the tests.
    fs::path folder = data / "Chapters" / QuorvaneUtils::Md5Sum(slug + "1.2.1");
    fs::create_directories(folder);
    std::string doc = "<Chapter><Title>" + slug + "</Title><Slug>" + slug + "</Slug><Version>" +
                      version +
                      "</Version><DownloadUpdated>2026-01-01T00:00:00Z</DownloadUpdated></Chapter>";
    // WriteFileAtomic returns an empty string on success. EXPECT is used because ASSERT needs a
    // function that returns void.
    EXPECT_EQ(platform::WriteFileAtomic(folder / "chapter.xml", doc), "");
    return folder.string();
}

TEST(SoundsetList, ShowsSlugTitleInstalledVersionUpdateAndSizeAndDeletesNothing) {
    testsupport::ScratchDir data;
    testsupport::TestHttpServer server;
    // Dark Forest is dated March here while the installed document says January, which is why its
    // row shows an update. Sunken Temple is never installed.
    std::vector<Soundset> sets = {
        {"dark-forest", "Dark Forest", {}, {}, "2026-03-01T00:00:00Z"},
        {"sunken-temple", "Sunken Temple"},
    };
    server.Serve("/account/chapters/1.2.1/", CatalogueXml(sets), "text/xml");
    installDocument(data, "dark-forest", "1.3");
    // This slug is not in the catalogue, so its folder is one that a cleanup of stale folders
    // could remove.
    std::string stale = installDocument(data, "dropped-set", "0.9");

    library::Host() = {};
    library::Host().urlRoot = [&] { return server.Url("/"); };
    library::Host().playerDataVersion = [] { return std::string("1.2.1"); };
    net::SetAccountSession({[] { return std::string("device-1"); },
                            [] { return std::string("key-1"); }, [] { return std::string("gm"); },
                            [] {}});
    std::ostringstream out, err;
    int rc = tools::RunSoundsetList({"soundset", "list", "--data-dir", data.String()}, out, err);
    // The hooks are reset before the checks; urlRoot refers to the local server and must not be
    // left behind for later tests.
    net::SetAccountSession({});
    library::Host() = {};

    EXPECT_EQ(rc, 0) << err.str();
    std::string text = out.str();
    EXPECT_NE(text.find("Catalogue from the service, signed in as gm, 2 soundsets"),
              std::string::npos)
        << text;
    // The header fixes the column widths: "sunken-temple" and "Sunken Temple" are the longest
    // values, at 13 characters, and one space separates the columns.
    EXPECT_NE(text.find("SLUG          TITLE         INSTALLED UPDATE SIZE\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("dark-forest   Dark Forest   1.3       yes    1.5KB\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("sunken-temple Sunken Temple -         -      1.5KB\n"), std::string::npos)
        << text;
    EXPECT_TRUE(fs::exists(stale)) << "listing deleted a folder";
    // The flag is static, so a value left set by the command would carry over to everything else
    // in the process.
    EXPECT_FALSE(ChapterManager::keepStaleFolders) << "the player would keep stale folders too";
}

TEST(SoundsetList, ACatalogueCannotRewriteTheTerminal) {
    testsupport::ScratchDir data;
    testsupport::TestHttpServer server;
    // A hex escape takes every hex digit that follows it. The characters after these escapes are
    // not hex digits, so each escape stays a single control character.
    std::vector<Soundset> sets = {
        {"retitle", "Evil\x1b]0;pwned\x07 Keep"},
        {"recolour", "\x1b[31mRed Keep"},
        {"odd\x01slug", "Plain Keep"},
    };
    server.Serve("/account/chapters/1.2.1/", CatalogueXml(sets), "text/xml");
    library::Host() = {};
    library::Host().urlRoot = [&] { return server.Url("/"); };
    library::Host().playerDataVersion = [] { return std::string("1.2.1"); };
    std::ostringstream out, err;
    int rc = tools::RunSoundsetList({"soundset", "list", "--data-dir", data.String()}, out, err);
    library::Host() = {};

    EXPECT_EQ(rc, 0) << err.str();
    std::string text = out.str();
    // Each control character becomes one "?" and the rest of the text stays readable.
    for (const char* shown : {"Evil?]0;pwned? Keep", "?[31mRed Keep", "odd?slug"}) {
        SCOPED_TRACE(shown);
        EXPECT_NE(text.find(shown), std::string::npos) << text;
    }
    // The cast matters where char is signed: bytes of 0x80 and above would be negative and fail
    // the comparison.
    for (char c : text)
        EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << int(c) << "\n" << text;
}

TEST(SoundsetList, WrongArgumentsAreAUsageError) {
    std::ostringstream out, err;
    // No host or server is set up, so the bad option has to be rejected before the catalogue is
    // needed.
    EXPECT_EQ(tools::RunSoundsetList({"soundset", "list", "--bogus"}, out, err), 2);
    EXPECT_NE(err.str().find("usage: quorvane soundset list"), std::string::npos);
}

}  // namespace
}  // namespace librarytest
