#pragma once
// The watched link folder: another program drops a small file whose text is
// a link without its prefix ("stop-all/", "moods/ID/play/"); the watcher
// reads it, deletes it and hands the link, in path form ("/stop-all/"), to
// the callback. Only regular files are read, at most kMaxLinkFileBytes of
// them; anything else in the folder is removed unread (sub-folders are left
// alone). Each file is taken exactly once, even when two watchers share the
// folder.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "platform/file_watcher.h"

class URIFileWatcher {
public:
    using uriCallback = std::function<void(const std::string&)>;
    static constexpr std::size_t kMaxLinkFileBytes = 4096;

    std::string watchPath;           // the folder (set by the controller)
    std::string fileFilter = "*.*";  // names taken ("*" and "?" wildcards; "*.*": every name)

    URIFileWatcher() = default;
    ~URIFileWatcher();  // stops watching
    URIFileWatcher(const URIFileWatcher&) = delete;
    URIFileWatcher& operator=(const URIFileWatcher&) = delete;

    // Handles every file already in the folder, oldest first, on the calling thread.
    void ProcessExisting(uriCallback callback);
    // Starts watching; files finished later are handled on the watcher's
    // thread. Files that arrived since ProcessExisting are handled first.
    void StartWatching(uriCallback callback);
    bool Watching() const { return watcher != nullptr; }
    // Reads, deletes and hands over one link file. Any thread.
    void ProcessFile(const std::string& path);
    void OnFileCreated(const std::string& fullPath);

    // Whether `name` matches `filter` ("*" any run, "?" one character).
    static bool MatchesFilter(const std::string& name, const std::string& filter);

private:
    void processFolder();

    std::unique_ptr<platform::FileWatcher> watcher;
    uriCallback callback;
};
