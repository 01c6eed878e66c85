// "quorvane link" and the desktop entry that hands scheme links to it.

#include "app/tools/link_tool.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "platform/files.h"
#include "tests/support/scratch_dir.h"

namespace fs = std::filesystem;

// The file text is the path without its scheme, host or leading slashes, and nothing at all for a
// text that is not a link of this edition. A bare "stop-all" has no slash and is refused, while
// "/stop-all/" loses its first slash and is taken.
TEST(LinkTool, LinksInEveryFormBecomeTheFileText) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"quorvane-velmar:moods/c3dhbXA6OkZvZw/play/", "moods/c3dhbXA6OkZvZw/play/"},
        {"quorvane-velmar://moods/c3dhbXA6OkZvZw/play/", "moods/c3dhbXA6OkZvZw/play/"},
        {"quorvane-velmar:stop-all/", "stop-all/"},
        {"http://localhost:8888/elements/c3dhbXA6OmNyb3c/stop", "elements/c3dhbXA6OmNyb3c/stop"},
        {"/stop-all/", "stop-all/"},
        {"moods/x/play", "moods/x/play"},
        {"quorvane-tessel:stop-all/", std::nullopt},  // another edition's scheme
        {"https://example.com/", std::nullopt},
        {"http://localhost:8888", std::nullopt},
        {"stop-all", std::nullopt},
        {"", std::nullopt},
    };
    for (auto& [link, text] : cases) {
        SCOPED_TRACE(link);
        EXPECT_EQ(tools::LinkFileText(link), text);
    }
    // The length is limited too: this link has a valid form, but its 5012 characters are too many.
    EXPECT_FALSE(tools::LinkFileText("moods/" + std::string(5000, 'a') + "/play/"));
}

TEST(LinkTool, TheLinkArrivesWholeInTheWatchedFolder) {
    testsupport::ScratchDir data;
    // LeaveLink returns an error text, so an empty string means success. Two links in a row must
    // give two files, with the second not replacing the first.
    ASSERT_EQ(tools::LeaveLink(data.Path(), "stop-all/"), "");
    ASSERT_EQ(tools::LeaveLink(data.Path(), "moods/x/play/"), "");
    std::vector<std::string> texts;
    for (auto& e : fs::directory_iterator(data / "URI"))
        texts.push_back(platform::ReadFileText(e.path()).value_or("?"));
    // A directory is listed in no particular order, so the texts are sorted before comparing.
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, (std::vector<std::string>{"moods/x/play/\n", "stop-all/\n"}));
    // Nothing half-written is left beside the folder.
    for (auto& e : fs::directory_iterator(data.Path()))
        EXPECT_EQ(e.path().filename(), "URI");
}

TEST(LinkTool, TheDesktopEntryQuotesTheProgramAndTheDataFolder) {
    std::string entry = tools::DesktopEntryText("/opt/my apps/quorvane", std::string("/d/100%$x"),
                                                "quorvane-velmar");
    // A percent sign is doubled because a single one begins a field code such as %u. The dollar
    // sign is escaped for the quoted argument, and that backslash is escaped again for the entry's
    // string value, so /d/100%$x appears in the file as /d/100%% followed by two backslashes and
    // $x.
    EXPECT_NE(entry.find("Exec=\"/opt/my apps/quorvane\" link %u --data-dir \"/d/100%%\\\\$x\"\n"),
              std::string::npos)
        << entry;
    EXPECT_NE(entry.find("MimeType=x-scheme-handler/quorvane-velmar;\n"), std::string::npos);
    EXPECT_EQ(entry.substr(0, 16), "[Desktop Entry]\n");
}
