#pragma once
// Where the program's log goes: the file of --log-file, else quorvane.log in
// the data folder; the terminal shows it only with --verbose, so that the
// tools print what was asked for and nothing else.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "app/command_line.h"

// Points the log at its file and the terminal as `cl` says, creating the
// data folder for the player and the tools that keep data in it (the log of
// the others goes to the data folder only when it exists). False, with a
// line on standard error, when --log-file cannot be opened.
bool OpenLog(const CommandLine& cl);

// The log file in use, if any.
const std::optional<std::filesystem::path>& LogPath();

// " (the log, PATH, tells more)" for a message on the terminal that the log
// explains; "" when the log is on the terminal already or there is none.
std::string LogHint();

// The log file of the data folder `dataDir`.
std::filesystem::path DataFolderLog(const std::filesystem::path& dataDir);

// A data folder's log is kept to about this size: a larger one becomes
// quorvane.log.1 (replacing the one before) when a run starts.
inline constexpr std::uintmax_t kMaxLogBytes = 8u << 20;
