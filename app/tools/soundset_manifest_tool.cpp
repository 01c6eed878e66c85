#include "app/tools/soundset_manifest_tool.h"

#include <iostream>

#include "library/soundset_manifest.h"
#include "platform/files.h"
#include "platform/log.h"

namespace tools {

int RunManifestTool(const std::vector<std::string>& args) {
    const char* usage = "usage: quorvane soundset manifest DIR --base-url URL [--output FILE]\n";
    std::string dir, baseUrl, output;
    for (size_t i = 2; i < args.size(); ++i) {
        if (args[i] == "--base-url" && i + 1 < args.size())
            baseUrl = args[++i];
        else if (args[i] == "--output" && i + 1 < args.size())
            output = args[++i];
        else if (dir.empty() && !args[i].starts_with("--"))
            dir = args[i];
        else {
            std::cerr << usage;
            return 2;
        }
    }
    if (dir.empty() || baseUrl.empty()) {
        std::cerr << usage;
        return 2;
    }
    std::string error;
    std::string text = SoundsetManifest::ForFolder(dir, baseUrl, error);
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
