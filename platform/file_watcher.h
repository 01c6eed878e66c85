#pragma once
// Watches one folder (not its sub-folders) for files whose writer has
// finished with them: files closed after writing and files moved in. The
// callbacks run on the watcher's own thread, one at a time, in the order the
// system reported the files.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace platform {

struct FileWatchCallbacks {
    // The full path of a finished file (it may be gone by the time it runs).
    std::function<void(const std::filesystem::path&)> onFile;
    // The system dropped reports (too many at once): the folder should be
    // listed again. Runs on the watcher's thread.
    std::function<void()> onOverflow;
};

class FileWatcher {
public:
    // Stops watching; waits for a callback that is running to return.
    virtual ~FileWatcher() = default;
};

// Starts watching `folder`. Returns null with `error` set (the system's
// message) when the folder cannot be watched.
std::unique_ptr<FileWatcher> WatchFolder(const std::filesystem::path& folder,
                                         FileWatchCallbacks callbacks, std::string& error);

}  // namespace platform
