#pragma once
// "quorvane soundset list [--data-dir DIR]": the catalogue as the player sees
// it, from the player's data folder and account: for each soundset its slug,
// title, installed version, whether an update is offered and its download
// size. Fetched like the player does (the service, else the cached copy,
// else the built-in catalogue, saying which and why the service could not
// be reached); nothing is deleted.

#include <ostream>
#include <string>
#include <vector>

namespace tools {

// Prints the table to `out`; returns 0, or 1 with a line on `err` when no
// catalogue could be had, 2 for a usage error. The library's settings and
// the account session must be connected by the caller.
int RunSoundsetList(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace tools
