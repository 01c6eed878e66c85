#pragma once
// "quorvane soundset install [--reinstall] SLUG... | --all-updates [--data-dir DIR]": the
// library's download, verification and installation from a terminal, with
// the player's data folder and account, for a speaker box without a window
// or a game master preparing before a session.

#include <string>
#include <vector>

namespace tools {

// args are {"soundset", "install", ...}. Runs the controller without a
// window until every named soundset (or every installed one with an update)
// is installed or has failed, drawing a progress bar on standard output. A
// named soundset that is installed and current is only reported as such,
// unless `--reinstall` is given.
// Returns 0 when all were installed, 1 naming each that failed on standard
// error, 2 for a usage error.
int RunInstallTool(const std::vector<std::string>& args);

}  // namespace tools
