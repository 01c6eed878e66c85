#include "app/tools.h"

#include <cstdio>
#include <functional>
#include <map>

#include "engine/soundset_inspect.h"
#include "engine/soundset_play.h"

namespace {
using Tool = std::function<int(const std::vector<std::string>&)>;

// Each tool's entry point lives in its subsystem; this table only wires them.
const std::map<std::string, Tool>& tools() {
    static const std::map<std::string, Tool> table = {
        {"soundset", engine::RunSoundsetTool},
        {"play", engine::RunPlayTool},
    };
    return table;
}
}  // namespace

int RunTool(const std::vector<std::string>& args) {
    auto it = tools().find(args[0]);
    if (it == tools().end()) {
        std::fprintf(stderr, "quorvane: the \"%s\" tool is not available in this build\n",
                     args[0].c_str());
        return 2;
    }
    return it->second(args);
}
