// A second run of the generator writes the same content: same names, same
// documents and pictures byte for byte, and audio that decodes to the same
// samples (Ogg stream serial numbers are drawn at random by the encoder).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <map>

#include "platform/files.h"
#include "tests/content/content_fixture.h"
#include "tests/support/scratch_dir.h"

#ifdef QUORVANE_CONTENT_GENERATOR

namespace content_test {
namespace {

std::map<fs::path, fs::path> filesBelow(const fs::path& root) {
    std::map<fs::path, fs::path> out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) out[fs::relative(e.path(), root)] = e.path();
    return out;
}

TEST(BuiltinContent, ASecondRunWritesTheSameContent) {
    testsupport::ScratchDir scratch;
    std::string cmd = std::string("\"") + QUORVANE_CONTENT_GENERATOR + "\" \"" + scratch.String() +
                      "\" > /dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;

    auto built = filesBelow(ContentDir());
    auto again = filesBelow(scratch / "Chapters");
    ASSERT_FALSE(built.empty());
    std::vector<fs::path> builtNames, againNames;
    for (auto& [rel, path] : built)
        builtNames.push_back(rel);
    for (auto& [rel, path] : again)
        againNames.push_back(rel);
    EXPECT_EQ(againNames, builtNames);

    for (auto& [rel, path] : built) {
        if (!again.count(rel)) continue;
        SCOPED_TRACE(rel.string());
        if (rel.extension() == ".ogg") {
            Decoded a = DecodeAudio(path), b = DecodeAudio(again[rel]);
            ASSERT_TRUE(a.ok && b.ok) << a.error << b.error;
            EXPECT_EQ(a.data, b.data);
        } else {
            EXPECT_EQ(platform::ReadFileBytes(path), platform::ReadFileBytes(again[rel]));
        }
    }
}

}  // namespace
}  // namespace content_test

#endif
