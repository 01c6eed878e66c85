#pragma once
// A player for link tests: a virtual-clock scene with the controller, its
// conductor, request queue and link hook, and a catalogue of soundsets made
// in code (elements whose entries have no sample play silently). Helpers
// make link paths and install a soundset whose document loads from its file.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/quorvane.h"
#include "engine/chapter.h"
#include "library/chapter_manager.h"
#include "platform/log.h"
#include "platform/scene.h"
#include "tests/support/scratch_dir.h"

namespace remotetest {

class LinkPlayerTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Adds a built-in soundset with its document loaded: sound-effect elements
    // by slug and moods by title, each mood playing all the elements.
    std::shared_ptr<Chapter> AddSoundset(const std::string& slug,
                                         const std::vector<std::string>& elements,
                                         const std::vector<std::string>& moods);
    // Adds an entry whose soundset is downloaded (its document in its folder,
    // loaded through the request queue once Init runs) or not installed.
    std::shared_ptr<ChapterOptions> AddEntry(const std::string& slug, bool installed,
                                             const std::string& documentXml = "");
    // A soundset document with one element and the given moods.
    static std::string DocumentXml(const std::string& slug, const std::vector<std::string>& moods);

    // "/elements/ID/ACTION/" and "/moods/ID/ACTION/" for soundset slug and item.
    static std::string ElementPath(const std::string& slug, const std::string& item,
                                   const std::string& action);
    static std::string MoodPath(const std::string& slug, const std::string& item,
                                const std::string& action);

    // Runs `secs` of virtual time at 24 frames per second.
    void Run(double secs) { scene.Advance(secs, 1.0 / 24); }
    void Frame() { scene.Step(1.0 / 24); }
    Mood* CurrentMood() const;
    int Stops() const { return stops; }

    testsupport::ScratchDir scratch;
    platform::Scene scene{platform::Scene::Clock::Virtual};
    std::unique_ptr<Quorvane> controller;
    platform::LogCapture log;
    int stops = 0;
};

}  // namespace remotetest
