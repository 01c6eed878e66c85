#pragma once
// The tools run from the same binary ("quorvane soundset inspect PATH",
// "quorvane play PATH ...", "quorvane link LINK", ...).

#include <filesystem>
#include <optional>
#include <string>

#include "app/command_line.h"

// Runs the tool of `cl` (parsed and checked by ParseCommandLine); returns
// the process exit status.
int RunTool(const CommandLine& cl);

// The folder of the soundset `slug`: installed in the data folder of
// `dataDir` (as ResolveDataDir chooses it), else built in. Nothing when
// there is neither.
std::optional<std::filesystem::path> SoundsetFolderOf(const std::string& slug,
                                                      const std::optional<std::string>& dataDir);
