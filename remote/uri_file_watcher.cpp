#include "remote/uri_file_watcher.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <tuple>
#include <vector>

#include "platform/log.h"

using platform::Log;
namespace fs = std::filesystem;

namespace {
// Blank text gives an empty string, so a blank file ends up as the link "/".
std::string trimmed(const std::string& s) {
    const char* blanks = " \t\r\n\v\f";
    auto first = s.find_first_not_of(blanks);
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

void couldNotRead(const std::string& reason) {
    Log("The file could not be read: " + reason);
}
}  // namespace

URIFileWatcher::~URIFileWatcher() {
    // The watch events capture this object, so the watch is dropped before the other members are
    // destroyed.
    watcher.reset();
}

// Matches the whole name, case-sensitively. After a mismatch the latest "*" takes one more
// character and matching resumes behind it: with "*.link" and "a.link.link" the first ".link" fits
// but leaves text over, so the star grows until it covers "a.link".
bool URIFileWatcher::MatchesFilter(const std::string& name, const std::string& filter) {
    if (filter == "*.*" || filter == "*") return true;  // every name, with a dot or without
    size_t n = 0, f = 0, starAt = std::string::npos, resumeAt = 0;
    while (n < name.size()) {
        if (f < filter.size() && (filter[f] == '?' || filter[f] == name[n])) {
            ++n, ++f;
        } else if (f < filter.size() && filter[f] == '*') {
            starAt = f++;
            resumeAt = n;
        } else if (starAt != std::string::npos) {
            f = starAt + 1;
            n = ++resumeAt;
        } else {
            return false;
        }
    }
    // Stars left at the end may match nothing.
    while (f < filter.size() && filter[f] == '*')
        ++f;
    return f == filter.size();
}

void URIFileWatcher::ProcessExisting(uriCallback cb) {
    callback = std::move(cb);
    processFolder();
}

void URIFileWatcher::StartWatching(uriCallback cb) {
    callback = std::move(cb);
    std::string error;
    platform::FileWatchCallbacks events;
    events.onFile = [this](const fs::path& path) { OnFileCreated(path.string()); };
    // After an overflow single events may be missing, so the whole folder is listed again.
    events.onOverflow = [this] { processFolder(); };
    watcher = platform::WatchFolder(watchPath, std::move(events), error);
    if (!watcher) {
        Log("URIFileWatcher: " + error);
        return;
    }
    Log("URIFileWatcher: watching " + watchPath);
    // Files dropped between the first listing and the start of the watch.
    processFolder();
}

void URIFileWatcher::OnFileCreated(const std::string& fullPath) {
    Log("OnFileCreated: got path: " + fullPath);
    if (!MatchesFilter(fs::path(fullPath).filename().string(), fileFilter)) return;
    ProcessFile(fullPath);
}

void URIFileWatcher::processFolder() {
    std::error_code ec;
    // The listing is completed before any file is processed, because ProcessFile removes entries
    // from this same folder.
    std::vector<std::tuple<fs::file_time_type, std::string>> files;
    for (fs::directory_iterator it(watchPath, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (!MatchesFilter(name, fileFilter)) continue;
        // Reading the time would follow a symbolic link, so anything but a regular file gets the
        // earliest time instead and sorts first. Equal times are ordered by path.
        std::error_code timeError;
        auto written = fs::symlink_status(it->path(), timeError).type() == fs::file_type::regular
                           ? fs::last_write_time(it->path(), timeError)
                           : fs::file_time_type::min();
        files.emplace_back(written, it->path().string());
    }
    // A listing that breaks off is logged, and the files found up to then are still processed.
    if (ec) Log("URIFileWatcher: could not list " + watchPath + ": " + ec.message());
    // Oldest first: the order the links were left in.
    std::sort(files.begin(), files.end());
    for (auto& [written, path] : files)
        ProcessFile(path);
}

void URIFileWatcher::ProcessFile(const std::string& path) {
    std::error_code ec;
    fs::file_status status = fs::symlink_status(path, ec);
    if (ec || !fs::exists(status)) return;  // taken already
    if (fs::is_directory(status)) return;   // sub-folders are not link files
    if (!fs::is_regular_file(status)) {
        // Symbolic links, pipes and sockets are never followed or opened.
        Log("URIFileWatcher: removed " + path + " unread: not a regular file");
        fs::remove(path, ec);
        return;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        int err = errno;
        if (err == ENOENT) return;  // another reader took it first
        couldNotRead(path + ": " + std::system_category().message(err));
        fs::remove(path, ec);
        return;
    }
    // Removing the name claims the file: of several readers only one succeeds,
    // so a link is carried out once. The open stream still reads it.
    if (!fs::remove(path, ec)) {
        if (ec) couldNotRead(path + ": " + ec.message());
        return;
    }
    std::string text(kMaxLinkFileBytes + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(in.gcount()));
    if (text.size() > kMaxLinkFileBytes) {
        couldNotRead(path + " holds more than " + std::to_string(kMaxLinkFileBytes) + " bytes");
        return;
    }
    std::string link = trimmed(text).insert(0, 1, '/');
    Log("OnFileCreated: got contents: " + link);
    try {
        if (callback) callback(link);
    } catch (const std::exception& e) {
        couldNotRead(e.what());
    }
}
