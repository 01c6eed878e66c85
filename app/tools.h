#pragma once
// The tools for people who make soundsets, run from the same binary
// ("quorvane soundset inspect PATH", "quorvane play PATH ...").

#include <string>
#include <vector>

// Runs the tool named by args[0]; returns the process exit status.
int RunTool(const std::vector<std::string>& args);
