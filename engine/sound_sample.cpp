/*
 * Prepares a sample for its soundset and works out where its audio lies. Init sets the chapter
 * that the path methods read, so without it FilePath has no folder unless an override is set.
 */
#include "engine/sound_sample.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "engine/chapter.h"
#include "engine/chapter_entry.h"
#include "platform/log.h"

namespace {
std::string lowerCase(std::string s) {
    // The unsigned char parameter matters: tolower is undefined for negative values other than
    // EOF.
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}
}  // namespace

void SoundSample::Init(Chapter* c, bool preloadNow) {
    chapter = c;
    if (!FilePathOverride.empty()) {
        // The suffix of the file name only; a name without one keeps Extension.
        std::string suffix = std::filesystem::path(FilePathOverride).extension().string();
        // The suffix includes its dot, so ".OGG" becomes "ogg" and a lone "." is ignored.
        if (suffix.size() > 1) Extension = lowerCase(suffix.substr(1));
        platform::Log("SoundSample::Init FilePathOverride=" + FilePathOverride +
                      ", ext=" + Extension);
    }
    stream = Duration > 10000;
    // Loaded data is fetched again when its version differs.
    if (preloadNow && (!loadedData || VersionString != wwwVersionString)) {
        platform::Log("SoundSample::Init: preloading " + Title);
        // Copied so the callback does not depend on the sample still existing.
        std::string title = Title;
        preload([title] { platform::Log("SoundSample::Finished preloading sample " + title); },
                true);
    }
}

std::string SoundSample::FilePath() const {
    if (!FilePathOverride.empty()) return FilePathOverride;
    std::string folder =
        chapter && chapter->chapterOptions ? chapter->chapterOptions->folder() : "";
    return folder + "/a/" + Uuid + "." + Extension;
}

std::string SoundSample::AudioDirectory() const {
    return "Chapters/" + (chapter ? chapter->Slug : std::string()) + "/a/";
}
