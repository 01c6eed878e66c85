#pragma once
// A fresh, empty folder for one test: unique per process and per test, so
// CTest may run test binaries side by side; removed with everything in it
// when the object goes.

#include <filesystem>
#include <string>

namespace testsupport {

class ScratchDir {
public:
    // <temp>/quorvane-tests-<pid>/<suite>.<test>[-<tag>], emptied if it exists.
    // `tag` tells apart several folders of one test.
    explicit ScratchDir(const std::string& tag = "");
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& Path() const { return path; }
    std::filesystem::path operator/(const std::filesystem::path& child) const {
        return path / child;
    }
    operator const std::filesystem::path&() const { return path; }
    std::string String() const { return path.string(); }

private:
    std::filesystem::path path;
};

}  // namespace testsupport
