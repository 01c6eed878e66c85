/*
 * Finds the program's directories and resources, and reads, writes, swaps and identifies files.
 * Resource lookups go through one ordered list of roots, built on first use from the executable's
 * place and extended by AddResourceRoot; FindResource walks it and the two loaders read what it
 * finds. Text and byte reads share one loop, while writes fill a temporary file that replaces the
 * target at the end. Failures come back as an empty optional or, where paths are changed, as an
 * error text that is empty on success.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#ifndef QUORVANE_SOURCE_ASSETS
#define QUORVANE_SOURCE_ASSETS ""
#endif
#ifndef QUORVANE_BUILD_ASSETS
#define QUORVANE_BUILD_ASSETS ""
#endif

namespace platform {

namespace {
fs::path dataPath;

std::vector<fs::path>& roots() {
    static std::vector<fs::path> r = [] {
        std::vector<fs::path> v;
        fs::path exe = ExecutableDir();
        fs::path beside = exe / "assets";
        v.push_back(beside);
        // An installed program (bin/ beside share/quorvane/) reads only what
        // was installed with it, never a build tree it was once made in.
        fs::path installed = (exe.parent_path() / "share/quorvane").lexically_normal();
        std::error_code ec;
        if (fs::is_directory(installed, ec)) {
            v.push_back(installed);
            return v;
        }
        for (const char* dir : {QUORVANE_BUILD_ASSETS, QUORVANE_SOURCE_ASSETS})
            if (*dir && fs::path(dir) != beside) v.emplace_back(dir);
        return v;
    }();
    return r;
}

std::string envOr(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}
}  // namespace

// The first non-empty source wins, with the working directory as the last resort. A variable set
// to an empty string counts as unset, because envOr gives the same result for both. The directory
// is not created here.
fs::path ResolveDataDir(const std::optional<std::string>& cliDir) {
    if (cliDir && !cliDir->empty()) return fs::path(*cliDir);
    if (auto d = envOr("QUORVANE_DATA_DIR"); !d.empty()) return d;
    if (auto x = envOr("XDG_DATA_HOME"); !x.empty()) return fs::path(x) / "quorvane";
    if (auto h = envOr("HOME"); !h.empty()) return fs::path(h) / ".local/share/quorvane";
    return fs::current_path() / "quorvane-data";
}

void SetPersistentDataPath(const fs::path& dir) {
    dataPath = dir;
}
const fs::path& PersistentDataPath() {
    return dataPath;
}

void AddResourceRoot(const fs::path& dir) {
    // Goes to the front, so the root added last is searched first and can override the others. The
    // insertion invalidates iterators over ResourceRoots().
    roots().insert(roots().begin(), dir);
}
const std::vector<fs::path>& ResourceRoots() {
    return roots();
}

// Tries the exact name in a root, then a file whose name without its last extension equals the one
// asked for, so "sounds/click" can find sounds/click.ogg. A stem match in an earlier root wins
// over an exact match in a later one. Among several matching extensions, the unspecified directory
// order decides.
std::optional<fs::path> FindResource(std::string_view name) {
    fs::path rel(name);
    for (const auto& root : roots()) {
        fs::path exact = root / rel;
        std::error_code ec;
        if (fs::is_regular_file(exact, ec)) return exact;
        fs::path dir = exact.parent_path();
        if (!fs::is_directory(dir, ec)) continue;
        std::string stem = rel.filename().string();
        for (const auto& entry : fs::directory_iterator(dir, ec)) {
            if (!entry.is_regular_file(ec)) continue;
            if (entry.path().stem().string() == stem) return entry.path();
        }
    }
    return std::nullopt;
}

std::optional<std::string> LoadResourceText(std::string_view name) {
    auto p = FindResource(name);
    if (!p) return std::nullopt;
    return ReadFileText(*p);
}

std::optional<std::vector<std::uint8_t>> LoadResourceBytes(std::string_view name) {
    auto p = FindResource(name);
    if (!p) return std::nullopt;
    return ReadFileBytes(*p);
}

namespace {

// The whole of `path` into `out` (a string or a byte vector): in one read
// where the file's size is known, else a chunk at a time (pipes, /proc).
template <typename Buffer> bool readWhole(const fs::path& path, Buffer& out) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    std::size_t size = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? std::size_t(st.st_size) : 0;
    out.resize(size);
    std::size_t done = 0;
    bool ok = true;
    for (;;) {
        // Even when the size was known, the full buffer grows once more so that read can report
        // the end with 0: a 100-byte file fills 100 bytes, the buffer grows to 65636 and is cut
        // back to 100 below. Data appended since fstat is picked up too.
        if (done == out.size()) out.resize(done + std::max<std::size_t>(65536, done / 2));
        ssize_t got = ::read(fd, out.data() + done, out.size() - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) ok = false;
        if (got <= 0) break;
        done += std::size_t(got);
    }
    ::close(fd);
    out.resize(done);
    return ok;
}

}  // namespace

std::optional<std::string> ReadFileText(const fs::path& path) {
    std::string s;
    if (!readWhole(path, s)) return std::nullopt;
    return s;
}

std::optional<std::vector<std::uint8_t>> ReadFileBytes(const fs::path& path) {
    std::vector<std::uint8_t> bytes;
    if (!readWhole(path, bytes)) return std::nullopt;
    return bytes;
}

std::string WriteFileAtomic(const fs::path& path, std::string_view data) {
    fs::path tmp = path;
    // The temporary file sits beside the target because rename cannot cross file systems.
    tmp += ".tmp" + std::to_string(::getpid());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return "could not create " + tmp.string() + ": " + std::strerror(errno);
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            // The message is built first, since close and unlink may change errno.
            std::string err = "could not write " + tmp.string() + ": " + std::strerror(errno);
            ::close(fd);
            ::unlink(tmp.c_str());
            return err;
        }
        done += static_cast<size_t>(n);
    }
    // Closed whether or not the flush worked (a full disk fails the flush).
    int flushError = ::fsync(fd) == 0 ? 0 : errno;
    int closeError = ::close(fd) == 0 ? 0 : errno;
    if (flushError != 0 || closeError != 0) {
        std::string err = "could not write " + tmp.string() + ": " +
                          std::strerror(flushError != 0 ? flushError : closeError);
        ::unlink(tmp.c_str());
        return err;
    }
    // Renaming only after the flush keeps the final name from standing for data that has not
    // reached the disk. Readers see either the old file or the whole new one.
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        std::string err = "could not rename " + tmp.string() + " to " + path.string() + ": " +
                          std::strerror(errno);
        ::unlink(tmp.c_str());
        return err;
    }
    return "";
}

std::string ExchangePaths(const fs::path& a, const fs::path& b) {
    // Swaps the two names in one step, so neither is missing in between; both must exist on the
    // same file system.
    if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) return "";
    return "could not exchange " + a.string() + " and " + b.string() + ": " + std::strerror(errno);
}

std::optional<FileIdentity> IdentifyFile(const fs::path& path) {
    struct stat st {};
    // lstat does not follow links, so a symbolic link gives nothing even when it points to a
    // regular file.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    auto ns = [](const timespec& t) { return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec; };
    return FileIdentity{std::uint64_t(st.st_dev), std::uint64_t(st.st_ino),
                        std::int64_t(st.st_size), ns(st.st_mtim), ns(st.st_ctim)};
}

fs::path ExecutableDir() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return fs::current_path();
    return exe.parent_path();
}

}  // namespace platform
