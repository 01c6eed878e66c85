/*
 * Writes the download manifest of a soundset folder to standard output or to a file.
 * RunManifestTool parses the words, checks the base address with isWebAddress, lets
 * SoundsetManifest build the text and writes it out only once that has succeeded.
 */
#include "app/tools/soundset_manifest_tool.h"

#include <algorithm>
#include <iostream>
#include <string_view>

#include "app/tools/command_grammar.h"
#include "library/soundset_manifest.h"
#include "platform/files.h"
#include "platform/log.h"

namespace tools {

namespace {
// An http:// or https:// address with a host: what a web server's files
// are downloaded from.
bool isWebAddress(const std::string& url) {
    for (const char* scheme : {"http://", "https://"}) {
        std::string_view s(scheme);
        if (!url.starts_with(s)) continue;
        std::string rest = url.substr(s.size());
        // The host ends at the first of "/?#", so a rest of "/files" gives an empty host and is
        // refused.
        std::string host = rest.substr(0, rest.find_first_of("/?#"));
        return !host.empty() && host.find_first_of(" \t\r\n") == std::string::npos;
    }
    return false;
}
}  // namespace

int RunManifestTool(const std::vector<std::string>& args) {
    const ToolSpec& spec = *FindTool("soundset manifest");
    ParsedArguments parsed;
    // The clamp keeps the start within the vector when there are fewer than two words.
    std::string problem = ParseArguments(
        spec, std::vector<std::string>(args.begin() + std::min<size_t>(2, args.size()), args.end()),
        parsed);
    // Help wins over a parse problem, so it is shown even when DIR or --base-url is absent.
    if (parsed.help) {
        std::cout << ToolHelp(spec);
        return 0;
    }
    std::string dir = parsed.operands.empty() ? "" : parsed.operands[0], baseUrl, output;
    for (size_t i = 0; i + 1 < parsed.toolWords.size(); ++i) {
        if (parsed.toolWords[i] == "--base-url") baseUrl = parsed.toolWords[i + 1];
        if (parsed.toolWords[i] == "--output") output = parsed.toolWords[i + 1];
    }
    // Each check runs only while no problem is known, so the first one found is the one reported.
    if (problem.empty() && baseUrl.empty())
        problem = "needs --base-url URL (see quorvane soundset manifest --help)";
    if (problem.empty() && !isWebAddress(baseUrl))
        problem = "--base-url needs an http:// or https:// address, not \"" + baseUrl + "\"";
    if (!problem.empty()) {
        std::cerr << "quorvane soundset manifest: " << platform::Printable(problem) << "\n";
        return 2;
    }
    std::string error;
    std::string text = SoundsetManifest::ForFolder(dir, baseUrl, error);
    // Empty text is the sign of failure; the reason is then in error.
    if (text.empty()) {
        std::cerr << "quorvane soundset manifest: " << platform::Printable(error) << "\n";
        return 2;
    }
    if (output.empty()) {
        std::cout << text;
        return 0;
    }
    if (std::string e = platform::WriteFileAtomic(output, text); !e.empty()) {
        std::cerr << "quorvane soundset manifest: " << e << "\n";
        return 2;
    }
    return 0;
}

}  // namespace tools
