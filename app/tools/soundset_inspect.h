#pragma once
// "quorvane soundset inspect PATH [--audio]": checks a soundset document, or a soundset
// folder (chapter.xml and its a/ audio folder), for people who make soundsets.

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace tools {

// Prints the soundset's summary, the moods and elements "quorvane play"
// takes, the moods and elements with their playlists, and the warnings to
// `out`. Returns 0 for a readable document (warnings
// allowed), 2 with one line on `err` when it cannot be read.
int InspectSoundset(const std::filesystem::path& path, std::ostream& out, std::ostream& err);

// The "soundset" tool: args are {"soundset", "inspect", PATH} or, for a
// folder, {..., PATH, "--audio" [, "--seed", N]}, which adds the seam audit
// (seam_audit.h) and returns 1 when one of its figures missed its target.
int RunSoundsetTool(const std::vector<std::string>& args);

}  // namespace tools
