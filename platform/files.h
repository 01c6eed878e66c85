#pragma once
// The persistent data folder, built-in resources and small file helpers.
// Main thread for the folder settings; the helpers are safe on any thread.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

namespace fs = std::filesystem;

// Chooses the persistent data folder: `cliDir` (from --data-dir) when given,
// else $QUORVANE_DATA_DIR, else $XDG_DATA_HOME/quorvane, else
// ~/.local/share/quorvane. Does not create it.
fs::path ResolveDataDir(const std::optional<std::string>& cliDir);

// The persistent data folder in use (set once at start-up; tests set their own).
void SetPersistentDataPath(const fs::path& dir);
const fs::path& PersistentDataPath();

// Built-in resources live in folders of roots searched in order: the
// `assets` folder beside the executable, then, for an installed program,
// `share/quorvane` beside its `bin` folder, else the build and source trees.
void AddResourceRoot(const fs::path& dir);
const std::vector<fs::path>& ResourceRoots();

// Finds the built-in resource `name` ("Chapters/chapterlist"): a file of that
// path with any extension, or with none. Returns nothing when absent.
std::optional<fs::path> FindResource(std::string_view name);
std::optional<std::string> LoadResourceText(std::string_view name);
std::optional<std::vector<std::uint8_t>> LoadResourceBytes(std::string_view name);

// Whole-file reads; nothing on failure.
std::optional<std::string> ReadFileText(const fs::path& path);
std::optional<std::vector<std::uint8_t>> ReadFileBytes(const fs::path& path);

// Writes to a temporary file beside `path`, flushes it and renames it into
// place, so a crash never leaves half a file. Returns "" or the reason.
std::string WriteFileAtomic(const fs::path& path, std::string_view data);

// Swaps the two existing paths `a` and `b` in one step (each then names what
// the other named), so no moment sees either missing. Both must be on one
// file system. Returns "" or the reason (the file system may not support it).
std::string ExchangePaths(const fs::path& a, const fs::path& b);

// One version of a file as the file system sees it. A change of the file's
// bytes, its size or its metadata changes the change time, which no program
// can set back; a replacement changes the inode. Two equal identities of one
// path thus mean an unchanged file, save a change within the timestamp
// granularity of the moment the identity was taken on a kernel without
// fine-grained timestamps on demand.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0;
    std::int64_t changedNs = 0;
    bool operator==(const FileIdentity&) const = default;
};
// The identity of the regular file `path` (a link is not followed); nothing
// when it cannot be read or is no regular file.
std::optional<FileIdentity> IdentifyFile(const fs::path& path);

// The folder holding the running executable.
fs::path ExecutableDir();

}  // namespace platform
