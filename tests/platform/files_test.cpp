/*
 * Checks how the data directory is chosen, how resources are found under a registered root, and
 * that a file write either replaces the target or reports an error.
 */
#include "platform/files.h"
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

namespace fs = std::filesystem;

TEST(Files, DataDirPrecedence) {
    const char* xdg = getenv("XDG_DATA_HOME");
    // A later setenv may invalidate the pointer from getenv, so the text is copied; the pointer
    // itself then serves only to tell set from unset.
    std::string savedXdg = xdg ? xdg : "";
    setenv("QUORVANE_DATA_DIR", "/env/dir", 1);
    EXPECT_EQ(platform::ResolveDataDir(std::string("/cli/dir")), fs::path("/cli/dir"));
    EXPECT_EQ(platform::ResolveDataDir(std::nullopt), fs::path("/env/dir"));
    unsetenv("QUORVANE_DATA_DIR");
    setenv("XDG_DATA_HOME", "/xdg", 1);
    // The XDG directory is a shared base, so a subfolder is appended, unlike the two explicit
    // directories above.
    EXPECT_EQ(platform::ResolveDataDir(std::nullopt), fs::path("/xdg/quorvane"));
    if (xdg)
        setenv("XDG_DATA_HOME", savedXdg.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
}

TEST(Files, ResourcesMatchAnyExtension) {
    testsupport::ScratchDir root;
    fs::create_directories(root / "Chapters");
    { std::ofstream(root / "Chapters/chapterlist.xml") << "<Response/>"; }
    platform::AddResourceRoot(root.Path());
    EXPECT_EQ(platform::LoadResourceText("Chapters/chapterlist"), "<Response/>");
    EXPECT_EQ(platform::LoadResourceText("Chapters/chapterlist.xml"), "<Response/>");
    EXPECT_FALSE(platform::FindResource("Chapters/absent"));
}

TEST(Files, AtomicWriteReplacesWholeFileOrNothing) {
    testsupport::ScratchDir dir;
    auto file = dir / "cache";
    EXPECT_EQ(platform::WriteFileAtomic(file, "first"), "");
    EXPECT_EQ(platform::WriteFileAtomic(file, "second"), "");
    EXPECT_EQ(platform::ReadFileText(file), "second");
    // The parent folders do not exist and are not created for the caller; the returned string
    // carries the reason, and an empty one means success.
    std::string err = platform::WriteFileAtomic(dir / "missing/sub/file", "x");
    EXPECT_NE(err.find("could not create"), std::string::npos);
    int files = 0;
    for (auto& e : fs::directory_iterator(dir.Path()))
        (void)e, ++files;
    // The count takes in folders too, so it also shows that the failed write created no "missing"
    // directory.
    EXPECT_EQ(files, 1);  // no temporary left behind
}
