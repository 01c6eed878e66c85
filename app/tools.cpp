#include "app/tools.h"

#include <cstdio>
#include <functional>
#include <iostream>
#include <map>

#include "app/quorvane.h"
#include "app/subsystem_hooks.h"
#include "app/tools/link_tool.h"
#include "app/tools/soundset_inspect.h"
#include "app/tools/soundset_install.h"
#include "app/tools/soundset_list.h"
#include "app/tools/soundset_manifest_tool.h"
#include "app/tools/soundset_play.h"

namespace {
using Tool = std::function<int(const std::vector<std::string>&)>;

// Each tool's entry point lives in app/tools/; this table only wires them.
const std::map<std::string, Tool>& toolTable() {
    static const std::map<std::string, Tool> table = {
        {"soundset", tools::RunSoundsetTool},
        {"play", tools::RunPlayTool},
        {"soundset manifest", tools::RunManifestTool},
        {"link", tools::RunLinkTool},
    };
    return table;
}

// The "soundset" subcommands that work on the player's library: they get
// the player's settings and hooks first.
const std::map<std::string, Tool>& libraryTools() {
    static const std::map<std::string, Tool> table = {
        {"list", [](const auto& a) { return tools::RunSoundsetList(a, std::cout, std::cerr); }},
        {"install", tools::RunInstallTool},
    };
    return table;
}
}  // namespace

int RunTool(const std::vector<std::string>& args) {
    if (args.size() > 1 && args[0] == "soundset" && libraryTools().count(args[1])) {
        ConnectSubsystemHooks();
        Quorvane::ApplyEnvironment();
        engine::Settings().deviceUuid = Quorvane::hooks.deviceUuid;
        return libraryTools().at(args[1])(args);
    }
    // A two-word entry ("soundset manifest") wins over its first word.
    auto it = args.size() > 1 ? toolTable().find(args[0] + " " + args[1]) : toolTable().end();
    if (it == toolTable().end()) it = toolTable().find(args[0]);
    if (it == toolTable().end()) {
        std::fprintf(stderr, "quorvane: the \"%s\" tool is not available in this build\n",
                     args[0].c_str());
        return 2;
    }
    return it->second(args);
}
