// quorvane-content: writes the built-in content (catalogue, soundsets with
// their audio and icons, background pictures) under <assets>/Chapters/.
//
//   quorvane-content ASSETS_DIR

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tools/content/digest.h"
#include "tools/content/document.h"
#include "tools/content/soundsets.h"

namespace fs = std::filesystem;
using namespace content;

namespace {

constexpr const char* kStamp = "2026-12-01T12:00:00Z";

bool writeText(const fs::path& path, const std::string& text, std::vector<std::string>& errors) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    out.close();
    if (!out) errors.push_back("could not write " + path.string());
    return static_cast<bool>(out);
}

// The list backgrounds: the picture for a playable soundset under MD5 of its
// slug, and a dimmed, greyed one under MD5 of slug + "-inactive".
void writeBackgrounds(const fs::path& imagesDir, const std::string& slug, void (*paint)(Canvas&),
                      std::vector<std::string>& errors) {
    Canvas c(1280, 800);
    paint(c);
    std::string err = c.writeJpeg(imagesDir / (md5Hex(slug) + ".jpg"), 88);
    if (!err.empty()) errors.push_back(err);
    c.desaturate(0.8f, 0.55f);
    err = c.writeJpeg(imagesDir / (md5Hex(slug + "-inactive") + ".jpg"), 88);
    if (!err.empty()) errors.push_back(err);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || std::string(argv[1]) == "--help") {
        std::fprintf(stderr, "usage: quorvane-content ASSETS_DIR\n");
        return argc < 2 ? 2 : 0;
    }
    fs::path chapters = fs::path(argv[1]) / "Chapters";

    auto started = std::chrono::steady_clock::now();
    std::error_code ec;
    fs::remove_all(chapters, ec);  // the folder is ours alone; stale files must not linger
    fs::create_directories(chapters / "images", ec);
    if (ec) {
        std::fprintf(stderr, "quorvane-content: could not create %s: %s\n", chapters.c_str(),
                     ec.message().c_str());
        return 1;
    }

    // The soundsets share nothing, so each is made on its own thread.
    const auto& recipes = builtinSoundsets();
    std::vector<SoundsetDef> soundsets(recipes.size());
    std::vector<std::vector<std::string>> threadErrors(recipes.size());
    std::vector<std::thread> workers;
    for (size_t i = 0; i < recipes.size(); ++i) {
        workers.emplace_back([&, i] {
            soundsets[i] = recipes[i].build(chapters, threadErrors[i]);
            writeBackgrounds(chapters / "images", soundsets[i].slug, recipes[i].paintBackground,
                             threadErrors[i]);
        });
    }
    for (auto& w : workers)
        w.join();
    std::vector<std::string> errors;
    for (const auto& e : threadErrors)
        errors.insert(errors.end(), e.begin(), e.end());
    std::vector<CampaignDef> campaigns = {
        {"Starter SoundSets", {"stormy-tavern", "night-forest", "deep-dungeon"}},
        {"Indoors", {"stormy-tavern", "deep-dungeon"}},
        {"Outdoors", {"night-forest"}}};
    writeText(chapters / "chapterlist.xml", catalogueDocument(soundsets, campaigns, kStamp),
              errors);

    for (const std::string& e : errors)
        std::fprintf(stderr, "quorvane-content: %s\n", e.c_str());
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("quorvane-content: wrote %zu soundsets to %s in %.1f s\n", soundsets.size(),
                chapters.c_str(), secs);
    return errors.empty() ? 0 : 1;
}
