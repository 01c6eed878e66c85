// The disk work of downloads on its own: putting a verified folder in place
// of an installation, and writing a received file past a planted link.

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "library/download_folder.h"
#include "tests/library/download_fixture.h"

namespace librarytest {
namespace {

using Result = library::InstallOutcome::Result;

// Both folders of a test lie under one scratch folder; the test of the failing move needs a second
// file system as well.
class DownloadFolderTest : public ::testing::Test {
protected:
    testsupport::ScratchDir scratch;
};

TEST_F(DownloadFolderTest, InstallingPutsTheNewFolderInPlaceOfTheOld) {
    struct Case {
        const char* name;
        bool oldInstalled;
    } cases[] = {{"first installation", false}, {"over an installation", true}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path src = scratch / "download", dst = scratch / "installed";
        // The rows share both paths, so what the previous row left behind is removed before this
        // one writes its own files.
        fs::remove_all(src);
        fs::remove_all(dst);
        WriteBytes(src / "chapter.xml", "new");
        // A leftover of an unfinished download. The listing expected below has no entry for it, so
        // it must not reach the installation.
        WriteBytes(src / ".quorvane/partial/3.part", "half");
        if (c.oldInstalled) WriteBytes(dst / "old-only.bin", "old");
        auto outcome = library::InstallFolder(src, dst);
        EXPECT_EQ(outcome.result, Result::Installed) << outcome.error;
        EXPECT_EQ(outcome.error, "");
        // "new" is 3 bytes. In the second row old-only.bin must be gone too: the old folder is
        // replaced as a whole, not merged with the new one.
        EXPECT_EQ(Listing(dst), (std::map<std::string, std::uintmax_t>{{"chapter.xml", 3}}));
        EXPECT_FALSE(fs::exists(src));
    }
}

TEST_F(DownloadFolderTest, AMoveThatFailsKeepsTheOldInstallationAndTheDownload) {
    // Folders on two file systems can be neither exchanged nor renamed.
    fs::path shm = fs::path("/dev/shm") / ("quorvane-test-" + std::to_string(::getpid()));
    std::error_code ec;
    fs::create_directories(shm, ec);
    if (ec || fs::status(shm).type() != fs::file_type::directory)
        GTEST_SKIP() << "no /dev/shm here";
    fs::path src = shm / "download", dst = scratch / "installed";
    WriteBytes(src / "chapter.xml", "new");
    WriteBytes(dst / "chapter.xml", "old");
    auto outcome = library::InstallFolder(src, dst);
    // Success is taken to mean that both folders share a file system, which leaves nothing to
    // test. The skip waits until the shared-memory folder is removed, because GTEST_SKIP returns
    // at once.
    bool sameFileSystem = outcome.result == Result::Installed;
    // Read now, as the next line deletes the download together with its parent.
    bool downloadKept = ReadBytes(src / "chapter.xml") == "new";
    fs::remove_all(shm);
    if (sameFileSystem) GTEST_SKIP() << "/dev/shm is on the same file system";
    EXPECT_NE(outcome.error, "");
    EXPECT_EQ(ReadBytes(dst / "chapter.xml"), "old");
    EXPECT_TRUE(downloadKept);
}

TEST_F(DownloadFolderTest, ReceivedFileIsNotWrittenThroughALinkPlantedMeanwhile) {
    fs::path dir = scratch / "download", outside = scratch / "outside";
    WriteBytes(outside / "keep.txt", "precious");
    fs::create_directories(dir);
    // The received name a/keep.txt now leads through the link to outside/keep.txt, which exists
    // and could be overwritten.
    fs::create_directory_symlink(outside, dir / "a");
    auto before = Listing(outside);
    std::string digest;
    std::vector<std::uint8_t> bytes = {1, 2, 3};
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    std::string error = library::WriteReceivedFile(dir, "a/keep.txt", bytes, digest, cancel);
    EXPECT_NE(error.find("symbolic link"), std::string::npos) << error;
    EXPECT_EQ(Listing(outside), before);
    EXPECT_EQ(ReadBytes(outside / "keep.txt"), "precious");

    // A cancelled download writes nothing at all.
    cancel->store(true);
    EXPECT_NE(library::WriteReceivedFile(dir, "b/new.bin", bytes, digest, cancel), "");
    // Not even the parent folder b may be left behind.
    EXPECT_FALSE(fs::exists(dir / "b"));
}

}  // namespace
}  // namespace librarytest
