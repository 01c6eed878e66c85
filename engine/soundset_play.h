#pragma once
// "quorvane play PATH [--mood TITLE] [--element SLUG]... [--run-for SECONDS]
// [--render-to FILE.wav]": plays a soundset folder (its document and a/
// audio folder) through the conductor, on the system's output or rendered
// offline on a virtual clock into a WAVE file. For people who make soundsets.

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "engine/chapter.h"
#include "engine/chapter_entry.h"

namespace engine {

// A soundset read from a folder, with the catalogue entry that names the folder.
struct FolderSoundset {
    std::unique_ptr<ChapterEntry> entry;
    std::shared_ptr<Chapter> chapter;  // initialised; null when unreadable
    std::string error;                 // one line when unreadable
};

// Reads PATH (a folder holding "chapter.xml" or "chapter", or the document
// itself). Audio files are a/<Uuid>.<Extension>, or a/<Uuid> with any or no
// extension as built-in soundsets name them.
FolderSoundset LoadSoundsetFolder(const std::filesystem::path& path);

struct PlayOptions {
    std::filesystem::path path;
    std::string mood;                   // "" : the first mood, if any
    std::vector<std::string> elements;  // played at once, beside the mood
    double runForSecs = 30;
    std::filesystem::path renderTo;  // empty: the system's output
};

// Plays as the options say. Returns 0, or 2 with one line on `err`.
int PlaySoundset(const PlayOptions& options, std::ostream& out, std::ostream& err);

// The "play" tool: args are {"play", PATH, options...}.
int RunPlayTool(const std::vector<std::string>& args);

}  // namespace engine
