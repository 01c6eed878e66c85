#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <system_error>

namespace testsupport {
namespace fs = std::filesystem;

namespace {
// "Suite.Test" of the running test with parameter slashes made safe, or
// "outside-test" for code run before or after the tests.
std::string currentTestName() {
    auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    if (!info) return "outside-test";
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name)
        if (c == '/') c = '_';
    return name;
}

fs::path processRoot() {
    return fs::temp_directory_path() / ("quorvane-tests-" + std::to_string(::getpid()));
}
}  // namespace

ScratchDir::ScratchDir(const std::string& tag)
    : path(processRoot() / (currentTestName() + (tag.empty() ? "" : "-" + tag))) {
    fs::remove_all(path);
    fs::create_directories(path);
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
    fs::remove(processRoot(), ignored);  // only once the last folder of the process is gone
}

}  // namespace testsupport
