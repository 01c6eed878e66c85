#pragma once
// "quorvane play PATH [--mood TITLE] [--element SLUG]... [--run-for SECONDS]
// [--render-to FILE.wav]": plays a soundset folder (its document and a/
// audio folder) through the conductor, on the system's output or rendered
// offline on a virtual clock into a WAVE file. For people who make soundsets.

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "engine/soundset_folder.h"

namespace tools {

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

}  // namespace tools
