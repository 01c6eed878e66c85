// The main window in a real window under an X server (Xvfb), driven by
// synthetic SDL events on the window's own event path, and captured from the
// X server: what the window shows must be what the offscreen renderer draws
// for the same input. Skipped when Xvfb or xwd is not installed.

#include <dlfcn.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "library/chapter_manager.h"
#include "platform/image.h"
#include "tests/screens/main_window_fixture.h"
#include "tests/support/pump.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using mwtest::MainWindowTest;

std::optional<fs::path> findProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        fs::path candidate = fs::path(dirs.substr(start, end - start)) / name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return std::nullopt;
}

pid_t spawn(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    return pid;
}

int runToEnd(const std::vector<std::string>& args) {
    pid_t pid = spawn(args);
    if (pid < 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::uint32_t big32(const std::vector<std::uint8_t>& b, size_t at) {
    return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) |
           (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}

// A 24-bit TrueColor X window dump (what xwd writes) as a picture.
platform::Picture readXwd(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<std::uint8_t> b((std::istreambuf_iterator<char>(in)), {});
    if (b.size() < 100) return nullptr;
    auto field = [&](int i) { return big32(b, static_cast<size_t>(i) * 4); };
    std::uint32_t headerSize = field(0), width = field(4), height = field(5);
    std::uint32_t byteOrder = field(7), bpp = field(11), stride = field(12), ncolors = field(19);
    if (bpp != 32) return nullptr;
    size_t data = headerSize + ncolors * 12;
    if (b.size() < data + static_cast<size_t>(stride) * height) return nullptr;
    std::vector<std::uint8_t> rgba(static_cast<size_t>(width) * height * 4);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint8_t* p = &b[data + static_cast<size_t>(y) * stride + x * 4];
            std::uint32_t v =
                byteOrder == 0 ? (p[0] | p[1] << 8 | p[2] << 16) : (p[3] | p[2] << 8 | p[1] << 16);
            std::uint8_t* out = &rgba[(static_cast<size_t>(y) * width + x) * 4];
            out[0] = (v >> 16) & 0xff;
            out[1] = (v >> 8) & 0xff;
            out[2] = v & 0xff;
            out[3] = 255;
        }
    return std::make_shared<platform::Image>(static_cast<int>(width), static_cast<int>(height),
                                             std::move(rgba));
}

class XServer {
public:
    // Starts Xvfb on a display of its own; Running() tells whether it came up.
    explicit XServer(const fs::path& xvfb) {
        // Built with append: GCC 12 warns falsely about operator+ on a literal.
        number = std::to_string(200 + getpid() % 500);
        display = std::string(":").append(number);
        pid = spawn({xvfb.string(), display, "-screen", "0", "1280x800x24", "-nolisten", "tcp",
                     "-noreset"});
        fs::path socket = fs::path("/tmp/.X11-unix") / std::string("X").append(number);
        up = pid > 0 && testsupport::PollUntil([&] { return fs::exists(socket); }, 20);
    }
    ~XServer() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
    bool Running() const { return up; }
    std::string display;

private:
    std::string number;
    pid_t pid = -1;
    bool up = false;
};

class RealWindowTest : public MainWindowTest {
protected:
    // Accept the privacy policy, pick a soundset, let the list settle.
    void Scenario() {
        harness->Frames(3);
        ClickText("Accept");
        ClickText("Moonlit Forest");
        harness->Frames(30);
    }
};

TEST_F(RealWindowTest, TheWindowUnderAnXServerShowsWhatTheOffscreenPathDraws) {
    auto xvfb = findProgram("Xvfb");
    auto xwd = findProgram("xwd");
    if (!xvfb || !xwd) GTEST_SKIP() << "Xvfb and xwd are not installed";
    XServer server(*xvfb);
    ASSERT_TRUE(server.Running()) << "Xvfb did not start";
    // SDL loads the GL driver and the JACK client for a real window and
    // unloads them at exit, which leaves the memory they keep for the whole
    // process looking leaked from an unknown module. Kept loaded, that memory
    // stays reachable from their own data, as in any run of the program.
    for (const char* lib : {"libGL.so.1", "libGLX_mesa.so.0", "libjack.so.0",
                            "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"})
        dlopen(lib, RTLD_NOW | RTLD_NODELETE);
    const char* oldDriver = std::getenv("SDL_VIDEODRIVER");
    std::string savedDriver = oldDriver ? oldDriver : "";
    setenv("DISPLAY", server.display.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);

    Open({.privacyAccepted = false, .window = true});
    ASSERT_FALSE(harness->Host().Offscreen());
    Scenario();
    EXPECT_EQ(ChapterManager::GetCurrentSoundset()->Title, "Moonlit Forest");
    harness->Frames(2);
    fs::path dump = uitest::SnapshotDir() + "/main-window-xvfb.xwd";
    ASSERT_EQ(runToEnd({xwd->string(), "-root", "-silent", "-display", server.display, "-out",
                        dump.string()}),
              0);
    Close();
    setenv("SDL_VIDEODRIVER", savedDriver.c_str(), 1);
    auto shown = readXwd(dump);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(platform::SavePng(*shown, uitest::SnapshotDir() + "/main-window-xvfb.png"), "");

    Open({.privacyAccepted = false});
    Scenario();
    harness->Frames(2);
    auto drawnPath = harness->SavePng("main-window-xvfb-offscreen.png");
    auto drawn = platform::LoadImageFile(drawnPath).picture;
    ASSERT_NE(drawn, nullptr);
    ASSERT_EQ(shown->Width(), drawn->Width());
    ASSERT_EQ(shown->Height(), drawn->Height());
    const auto& a = shown->Pixels();
    const auto& b = drawn->Pixels();
    double sum = 0;
    size_t far = 0;
    for (size_t i = 0; i < a.size(); i += 4)
        for (int ch = 0; ch < 3; ++ch) {
            int d = std::abs(int{a[i + ch]} - int{b[i + ch]});
            sum += d;
            far += d > 48 ? 1 : 0;
        }
    double mean = sum / static_cast<double>(a.size() / 4 * 3);
    EXPECT_LT(mean, 2.0);
    EXPECT_LT(static_cast<double>(far) / static_cast<double>(a.size() / 4 * 3), 0.01);
}

}  // namespace
