#pragma once
// "quorvane soundset manifest DIR --base-url URL [--output FILE]": the
// download manifest of a soundset folder, for people who host soundsets on
// any static web server.

#include <string>
#include <vector>

namespace tools {

// args are {"soundset", "manifest", DIR, "--base-url", URL} with an optional
// "--output" FILE (default: standard output); URL is an http:// or https://
// address. Returns 0, or 2 with one line on standard error.
int RunManifestTool(const std::vector<std::string>& args);

}  // namespace tools
