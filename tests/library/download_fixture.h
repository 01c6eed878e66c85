#pragma once
// A virtual-clock scene with the request queue, the test service, a scratch
// data folder, and soundset folders generated on disk (deterministic bytes),
// for the download tests.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "net/quorvane_utils.h"
#include "net/threaded_job.h"
#include "net/user_messages.h"
#include "platform/files.h"
#include "platform/scene.h"
#include "platform/web_request.h"
#include "tests/support/pump.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_service.h"

namespace librarytest {

namespace fs = std::filesystem;

// Deterministic bytes: `size` bytes of a generator seeded by `seed`.
inline std::string Bytes(std::size_t size, std::uint32_t seed) {
    std::string out(size, '\0');
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& c : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = char(x & 0xff);
    }
    return out;
}

inline void WriteBytes(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

inline std::string ReadBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every regular file and link below `dir` with its size: what a test compares
// before and after to prove nothing was written outside a folder.
inline std::map<std::string, std::uintmax_t> Listing(const fs::path& dir) {
    std::map<std::string, std::uintmax_t> out;
    std::error_code ec;
    if (!fs::exists(dir, ec)) return out;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        std::string rel = fs::relative(it->path(), dir).generic_string();
        // A file another thread renames away meanwhile is left out.
        std::error_code gone;
        if (it->is_symlink(gone)) {
            out[rel + " -> link"] = 0;
        } else if (it->is_regular_file(gone)) {
            std::uintmax_t size = it->file_size(gone);
            if (!gone) out[rel] = size;
        }
    }
    return out;
}

class DownloadFixture : public ::testing::Test {
protected:
    void SetUp() override {
        platform::SetPersistentDataPath(dataDir);
        QuorvaneUtils::Init();
        QuorvaneUtils::CacheDir = [d = dataDir] { return (d / "Cache").string() + "/"; };
        net::UserMessages::SetSink({
            [this](const std::string& title, const std::string& text) {
                errors.push_back(title + ": " + text);
            },
            [this](const std::string& text) { notes.push_back(text); },
        });
    }
    void TearDown() override {
        // Let background jobs of this test finish before their folders go.
        testsupport::PumpUntil(scene, [] { return false; },
                               {.limitSecs = 0.5, .beforeFrame = [] { QuorvaneUtils::Update(); }});
        net::UserMessages::SetSink({});
        QuorvaneUtils::Shutdown();
        JobHost::Reset();
        scene.Step(0.02);
        platform::CloseIdleWebConnections();
    }

    // Steps frames (the queue's start pass first) until `done` holds; false
    // after 120 s of real time.
    bool RunUntil(const std::function<bool()>& done, double realLimitSecs = 120) {
        return testsupport::PumpUntil(scene, done,
                                      {.limitSecs = testsupport::kNoVirtualLimit,
                                       .beforeFrame = [] { QuorvaneUtils::Update(); },
                                       .realLimitSecs = realLimitSecs});
    }

    // A soundset folder of "chapter.xml" and `count` files of `size` bytes
    // under "a/" (seeded by their index and `seed`).
    fs::path MakeSoundset(const std::string& name, int count, std::size_t size,
                          std::uint32_t seed = 1) {
        fs::path dir = sourceRoot / name;
        WriteBytes(dir / "chapter.xml", "<Chapter><Title>" + name + "</Title></Chapter>");
        for (int i = 0; i < count; ++i)
            WriteBytes(dir / "a" / ("sample" + std::to_string(i) + ".ogg"),
                       Bytes(size, seed * 1000 + std::uint32_t(i)));
        return dir;
    }

    bool HasNote(const std::string& part) const {
        for (auto& n : notes)
            if (n.find(part) != std::string::npos) return true;
        return false;
    }

    platform::Scene scene{platform::Scene::Clock::Virtual};
    testsupport::TestService service;
    testsupport::ScratchDir scratch;
    fs::path dataDir = scratch / "data";
    fs::path sourceRoot = scratch / "source";
    std::vector<std::string> errors;
    std::vector<std::string> notes;
};

}  // namespace librarytest
