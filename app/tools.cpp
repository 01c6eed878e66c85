/*
 * Dispatches a parsed command line to the tool it names and returns that tool's exit status.
 * RunTool first replaces a soundset slug with a folder path through SoundsetFolderOf, which
 * prefers an installed soundset to a built-in one. It then searches two tables: library tools get
 * the hooks, the environment and the device identifier before they run, while the others run
 * directly.
 */
#include "app/tools.h"

#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <set>

#include "app/library_wiring.h"
#include "app/quorvane.h"
#include "app/subsystem_hooks.h"
#include "app/tools/devices_tool.h"
#include "app/tools/link_tool.h"
#include "app/tools/soundset_inspect.h"
#include "app/tools/soundset_install.h"
#include "app/tools/soundset_list.h"
#include "app/tools/soundset_manifest_tool.h"
#include "app/tools/soundset_play.h"
#include "library/chapter_manager.h"
#include "library/chapter_options.h"
#include "platform/files.h"
#include "platform/log.h"

namespace fs = std::filesystem;

namespace {
using Tool = std::function<int(const std::vector<std::string>&)>;

// Each tool's entry point lives in app/tools/; this table only wires them.
const std::map<std::string, Tool>& toolTable() {
    // The keys must equal the tool names in app/tools/command_grammar.cpp; a name in neither table
    // ends in RunTool's "not available" message.
    static const std::map<std::string, Tool> table = {
        {"soundset inspect", tools::RunSoundsetTool},
        {"play", tools::RunPlayTool},
        {"soundset manifest", tools::RunManifestTool},
        {"link", tools::RunLinkTool},
        {"devices", [](const auto& a) { return tools::RunDevicesTool(a, std::cout, std::cerr); }},
    };
    return table;
}

// The "soundset" subcommands that work on the player's library: they get
// the player's settings and hooks first.
const std::map<std::string, Tool>& libraryTools() {
    static const std::map<std::string, Tool> table = {
        {"soundset list",
         [](const auto& a) { return tools::RunSoundsetList(a, std::cout, std::cerr); }},
        {"soundset install", tools::RunInstallTool},
    };
    return table;
}

bool hasDocument(const fs::path& folder) {
    // With an error_code, a missing or unreadable folder gives false instead of an exception.
    std::error_code ec;
    return fs::is_regular_file(folder / "chapter.xml", ec) ||
           fs::is_regular_file(folder / "chapter", ec);
}

// The folder of the soundset installed in the data folder `data` as `slug`.
std::optional<fs::path> installedFolder(const std::string& slug, const fs::path& data) {
    std::error_code ec;
    // Leaves before the calls below, so a data folder without "Chapters" does not get the library
    // pointed at it.
    if (!fs::is_directory(data / "Chapters", ec)) return std::nullopt;
    ConnectLibrary();
    // Set before InitDirs and folder() run, so keep this order. The path stays set after the
    // lookup returns.
    platform::SetPersistentDataPath(data);
    ChapterManager::InitDirs();
    ChapterOptions entry;
    entry.Slug = slug;
    fs::path folder = entry.folder();
    if (hasDocument(folder)) return folder;
    return std::nullopt;
}

// The slugs of the built-in soundsets, for a message.
std::string builtInSlugs() {
    // A set lists a slug found under several resource roots once, and in sorted order.
    std::set<std::string> slugs;
    for (const fs::path& root : platform::ResourceRoots()) {
        std::error_code ec;
        for (auto it = fs::directory_iterator(root / "Chapters", ec);
             !ec && it != fs::directory_iterator(); it.increment(ec))
            if (hasDocument(it->path())) slugs.insert(it->path().filename().string());
    }
    std::string list;
    for (auto& s : slugs)
        list += (list.empty() ? "" : ", ") + s;
    return list.empty() ? "none" : list;
}

// The folder of the built-in soundset `slug`.
std::optional<fs::path> builtInFolder(const std::string& slug) {
    // The first resource root that holds the document wins.
    for (const fs::path& root : platform::ResourceRoots())
        if (hasDocument(root / "Chapters" / slug)) return root / "Chapters" / slug;
    return std::nullopt;
}
}  // namespace

std::optional<fs::path> SoundsetFolderOf(const std::string& slug,
                                         const std::optional<std::string>& dataDir) {
    // Checked before the lookups because both lead to a path made from the slug.
    if (!ChapterOptions::IsSafeSlug(slug)) return std::nullopt;
    if (auto folder = installedFolder(slug, platform::ResolveDataDir(dataDir))) return folder;
    return builtInFolder(slug);
}

int RunTool(const CommandLine& cl) {
    std::vector<std::string> args = cl.tool;
    // A word that names no file or folder may be a soundset's slug.
    if (cl.soundsetArg && *cl.soundsetArg < args.size()) {
        std::string& word = args[*cl.soundsetArg];
        std::error_code ec;
        // An existing file or folder wins over a soundset whose slug is the same word. An error
        // while looking counts as absent, and the slug is tried.
        if (!fs::exists(word, ec)) {
            auto folder = SoundsetFolderOf(word, cl.dataDir);
            if (!folder) {
                std::fprintf(stderr,
                             "quorvane %s: \"%s\" is neither a file or folder nor the slug of an "
                             "installed or built-in soundset (built in: %s)\n",
                             cl.toolName.c_str(), platform::Printable(word).c_str(),
                             builtInSlugs().c_str());
                return 2;
            }
            // The word refers into args, so the tool receives the folder path in place of the
            // slug.
            word = folder->string();
        }
    }
    if (auto it = libraryTools().find(cl.toolName); it != libraryTools().end()) {
        // The hooks must be connected before deviceUuid is read from them below, and the tool
        // starts when its settings are complete.
        ConnectSubsystemHooks();
        Quorvane::ApplyEnvironment();
        engine::Settings().deviceUuid = Quorvane::hooks.deviceUuid;
        return it->second(args);
    }
    auto it = toolTable().find(cl.toolName);
    if (it == toolTable().end()) {
        std::fprintf(stderr, "quorvane: the \"%s\" tool is not available in this build\n",
                     cl.toolName.c_str());
        return 2;
    }
    return it->second(args);
}
