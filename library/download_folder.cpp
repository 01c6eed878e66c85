/*
 * Turns received bodies into checked files and checked folders into an installation. A listed name
 * must pass the name and link checks; its part in the work folder is then hashed and renamed to
 * its final path. The file's identity, taken after that rename, lets a later verification skip a
 * second hashing. Installing exchanges the new folder with the old one, or falls back to a series
 * of renames. PlaceReceivedFile takes the folder's lock itself, shared; VerifyFiles and
 * InstallFolder take none, so their caller must hold it.
 */
#include "library/download_folder.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "platform/crypto.h"
#include "platform/files.h"
#include "platform/log.h"

namespace library {

namespace {

// Counted in bytes, not letters: a name of 128 two-byte UTF-8 letters is 256 bytes long and is
// refused.
constexpr size_t kMaxSegmentBytes = 255;
// Files hashed at once while verifying a folder: enough to keep a few cores
// busy, few enough to leave the machine usable during an installation.
constexpr size_t kVerifyThreads = 4;

std::string partialDir() {
    return std::string(kWorkFolder) + "/partial";
}

std::string errorText(const std::error_code& ec) {
    return ec.message();
}

// The identity of `target` when it is the file that was `before` under its
// temporary name, as many bytes long as written (the rename changes only its
// change time); nothing when anything else took its place meanwhile.
std::optional<platform::FileIdentity>
sameFileMoved(const std::optional<platform::FileIdentity>& before, const fs::path& target,
              size_t size) {
    auto after = platform::IdentifyFile(target);
    if (!before || !after || after->device != before->device || after->inode != before->inode ||
        after->size != before->size || after->modifiedNs != before->modifiedNs ||
        after->size != std::int64_t(size))
        return std::nullopt;
    // The later identity is returned because the rename altered the change time; with the earlier
    // one, unchangedSinceWritten could miss the match and the file would be hashed again.
    return after;
}

// Whether `f` is still the file this download wrote and hashed: the same
// identity, so the same bytes (see platform::FileIdentity).
bool unchangedSinceWritten(const fs::path& path, const ListedFile& f) {
    // A false here costs time, not correctness: VerifyFiles then hashes the file.
    if (!f.written || f.written->size != f.size) return false;
    auto now = platform::IdentifyFile(path);
    return now && *now == *f.written;
}

}  // namespace

bool IsSafePathSegment(std::string_view segment) {
    // Dots are refused as a whole name only; "..a" and "a..b" pass.
    if (segment.empty() || segment == "." || segment == "..") return false;
    if (segment.size() > kMaxSegmentBytes) return false;
    return std::none_of(segment.begin(), segment.end(), [](char c) {
        // Where char is signed, a UTF-8 byte such as 0xC3 is negative and would count as below
        // 0x20 without this cast.
        auto u = static_cast<unsigned char>(c);
        return c == '/' || c == '\\' || u < 0x20 || u == 0x7f;
    });
}

bool IsSafeRelativePath(std::string_view path) {
    if (path.empty() || path == "manifest.xml") return false;
    size_t start = 0;
    bool first = true;
    while (true) {
        size_t slash = path.find('/', start);
        // For the last segment `slash` is npos, and substr cuts the oversized count to what is
        // left. A leading, doubled or trailing slash gives an empty segment, so "/a", "a//b" and
        // "a/" are refused.
        std::string_view segment = path.substr(start, slash - start);
        if (!IsSafePathSegment(segment)) return false;
        // The work folder is reserved at the top level only: "a/" followed by its name passes.
        if (first && segment == kWorkFolder) return false;
        first = false;
        if (slash == std::string_view::npos) return true;
        start = slash + 1;
    }
}

std::string CheckNoLinks(const fs::path& dir, std::string_view relative) {
    std::error_code ec;
    fs::path at = dir;
    auto check = [&](bool mustBeFolder) -> std::string {
        // symlink_status describes the link itself; status would follow it and report its target.
        fs::file_status st = fs::symlink_status(at, ec);
        if (ec || st.type() == fs::file_type::not_found) return "";
        if (st.type() == fs::file_type::symlink) return at.string() + " is a symbolic link";
        if (mustBeFolder && st.type() != fs::file_type::directory)
            return at.string() + " is not a folder";
        return "";
    };
    if (std::string e = check(true); !e.empty()) return e;
    size_t start = 0;
    // For "a/b.ogg" the walk looks at `dir`, `dir`/a and `dir`/a/b.ogg. The first two must be
    // folders if they exist; the last may be anything but a link.
    while (start <= relative.size()) {
        size_t slash = relative.find('/', start);
        at /= std::string(relative.substr(start, slash - start));
        bool last = slash == std::string_view::npos;
        if (std::string e = check(!last); !e.empty()) return e;
        if (last) break;
        start = slash + 1;
    }
    return "";
}

std::shared_ptr<std::shared_mutex> FolderLock(const std::string& dir) {
    static std::mutex mutex;
    // Weak pointers let a lock go with its last holder. The key is the plain text of the path, so
    // users of one folder must spell it alike to share a lock.
    static std::map<std::string, std::weak_ptr<std::shared_mutex>> locks;
    std::scoped_lock lock(mutex);
    auto& weak = locks[dir];
    auto strong = weak.lock();
    if (!strong) {
        strong = std::make_shared<std::shared_mutex>();
        weak = strong;
    }
    return strong;
}

std::string PartPath(const fs::path& dir, const std::string& filename) {
    // Hashing the name makes "a/b.ogg" a single name of fixed length, so parts need no subfolders.
    return (dir / partialDir() / (platform::Md5Hex(filename) + ".part")).string();
}

namespace {

// Copies the whole of `from` (a descriptor) into a new `to`; "" or the reason.
std::string copyDescriptor(int from, const fs::path& to) {
    // O_TRUNC drops the tail of a longer earlier part, and O_NOFOLLOW makes the open fail when
    // `to` itself is a link.
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (out < 0) return "could not write " + to.string() + ": " + std::strerror(errno);
    std::string error;
    char chunk[1 << 16];
    for (off_t at = 0;;) {
        // pread reads from the given offset, so the copy starts at byte 0 wherever the descriptor
        // stands and leaves its position alone.
        ssize_t n = ::pread(from, chunk, sizeof chunk, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = std::string("could not read the received body: ") + std::strerror(errno);
            break;
        }
        if (n == 0) break;
        for (ssize_t done = 0; done < n;) {
            // A write may take less than it was given: if 40000 of 65536 bytes go out, the next
            // round sends the remaining 25536.
            ssize_t w = ::write(out, chunk + done, size_t(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                error = "could not write " + to.string() + " (is the disk full?)";
                break;
            }
            done += w;
        }
        if (!error.empty()) break;
        at += n;
    }
    // Closing can report a write error that was held back until now; an earlier error takes
    // precedence.
    if (::close(out) != 0 && error.empty()) error = "could not write " + to.string();
    return error;
}

}  // namespace

std::string PlaceReceivedFile(const fs::path& dir, const std::string& filename,
                              const platform::ReceivedFile& received, std::int64_t size,
                              const std::string& hash, std::string& digest,
                              const CancelToken& cancel,
                              std::optional<platform::FileIdentity>* written) {
    if (written) written->reset();
    digest.clear();
    auto lock = FolderLock(dir.string());
    std::shared_lock shared(*lock);
    // Tested after the lock is held, so a job that waited for the folder to be reset notices a
    // cancel set meanwhile.
    if (cancel && cancel->load()) return "the download was cancelled";
    if (!IsSafeRelativePath(filename)) return "refusing the file name " + filename;
    fs::path part = PartPath(dir, filename);
    std::string partRel = fs::relative(part, dir).generic_string();
    for (const std::string& rel : {filename, partRel})
        if (std::string e = CheckNoLinks(dir, rel); !e.empty()) return e;
    std::error_code ec;
    // A body already in its own part must not be copied: opening the part for writing would empty
    // it.
    if (received.path != part.string()) {
        fs::create_directories(part.parent_path(), ec);
        if (ec) return "could not create " + part.parent_path().string() + ": " + errorText(ec);
        if (std::string e = copyDescriptor(received.fd, part); !e.empty()) {
            fs::remove(part, ec);
            return e;
        }
    }
    std::string why;
    digest = platform::Md5HexOfFile(part, &why).value_or("");
    if (digest.empty()) return "could not read " + part.string() + ": " + why;
    auto length = std::int64_t(fs::file_size(part, ec));
    // A matching digest with the wrong length is replaced by a text such as "a file of 10 bytes".
    // The caller tells a mismatch by comparing `digest` with `hash`, so the true digest would read
    // as success.
    if (ec || length != size || digest != hash) {
        // Not the file the manifest lists: the next attempt starts over.
        if (digest == hash) digest = "a file of " + std::to_string(length) + " bytes";
        fs::remove(part, ec);
        fs::remove(part.string() + ".tag", ec);
        return "";
    }
    fs::path target = dir / filename;
    fs::create_directories(target.parent_path(), ec);
    if (ec) return "could not create the folder of " + target.string() + ": " + errorText(ec);
    auto beforeRename = platform::IdentifyFile(part);
    // The rename replaces an earlier file in one step. If it fails, the part and its tag stay for
    // another attempt.
    fs::rename(part, target, ec);
    if (ec) return "could not write " + target.string() + ": " + errorText(ec);
    fs::remove(part.string() + ".tag", ec);
    if (written) *written = sameFileMoved(beforeRename, target, size_t(size));
    return "";
}

std::vector<bool> VerifyFiles(const fs::path& dir, const std::vector<ListedFile>& files,
                              const std::string& logPrefix) {
    // Not vector<bool>: its elements share bytes, so threads setting neighbouring results would
    // race.
    std::vector<char> valid(files.size(), 0);
    std::atomic<size_t> next{0};
    auto work = [&] {
        // The atomic counter hands each index to one thread, and a thread that draws an index past
        // the end stops.
        for (size_t i = next++; i < files.size(); i = next++) {
            const ListedFile& f = files[i];
            std::string path = (dir / f.filename).string();
            platform::Log(logPrefix + "checking " + path);
            std::error_code ec;
            // The cheap tests come first, so a missing file or one of the wrong size is not
            // hashed.
            bool ok = CheckNoLinks(dir, f.filename).empty() && fs::is_regular_file(path, ec) &&
                      std::int64_t(fs::file_size(path, ec)) == f.size && !ec;
            if (ok && unchangedSinceWritten(path, f))
                platform::Log(logPrefix + path + " is unchanged since it was written and checked");
            else if (ok)
                ok = platform::Md5HexOfFile(path).value_or("") == f.hash;
            valid[i] = ok;
            platform::Log(logPrefix + path + (ok ? " is valid" : " is NOT valid!"));
        }
    };
    // The calling thread works too: 10 files use three extra threads, while one file or none uses
    // no extra thread.
    size_t threads = std::min(kVerifyThreads, files.size());
    std::vector<std::thread> pool;
    for (size_t t = 1; t < threads; ++t)
        pool.emplace_back(work);
    work();
    for (auto& t : pool)
        t.join();
    return {valid.begin(), valid.end()};
}

namespace {

// The fallback where the file system cannot exchange two folders: the old
// installation moves into the new folder's work folder, the new folder into
// place, and the old one back when that fails.
InstallOutcome installByRenames(const fs::path& src, const fs::path& dst) {
    std::error_code ec;
    // Inside `src`, the old installation travels along with the new folder and ends up in the work
    // folder of `dst`, where one removal below deletes it.
    fs::path aside = src / kWorkFolder / "previous";
    // InstallFolder has just deleted the work folder, so it is made again here.
    fs::create_directories(aside.parent_path(), ec);
    fs::rename(dst, aside, ec);
    if (ec)
        return {InstallOutcome::Result::OldNotRemoved,
                "could not move " + dst.string() + " aside: " + errorText(ec)};
    fs::rename(src, dst, ec);
    if (ec) {
        std::string error =
            "could not move " + src.string() + " to " + dst.string() + ": " + errorText(ec);
        std::error_code back;
        fs::rename(aside, dst, back);
        if (back) error += "; the old installation stays at " + aside.string();
        return {InstallOutcome::Result::NotMoved, error};
    }
    fs::remove_all(dst / kWorkFolder, ec);
    return {InstallOutcome::Result::Installed,
            ec ? "could not delete the old installation: " + errorText(ec) : ""};
}

}  // namespace

InstallOutcome InstallFolder(const fs::path& src, const fs::path& dst) {
    std::error_code ec;
    // Leftover parts and tags must not become part of the installation. A work folder that does
    // not exist is no error.
    fs::remove_all(src / kWorkFolder, ec);
    if (ec)
        return {InstallOutcome::Result::NotMoved,
                "could not clean " + (src / kWorkFolder).string() + ": " + errorText(ec)};
    fs::file_status old = fs::symlink_status(dst, ec);
    if (old.type() == fs::file_type::not_found) {
        fs::create_directories(dst.parent_path(), ec);
        fs::rename(src, dst, ec);
        if (ec)
            return {InstallOutcome::Result::NotMoved, "could not move " + src.string() + " to " +
                                                          dst.string() + ": " + errorText(ec)};
        return {InstallOutcome::Result::Installed, ""};
    }
    // A non-empty answer means the exchange failed, and the renames are tried instead.
    if (!platform::ExchangePaths(src, dst).empty()) return installByRenames(src, dst);
    // `src` now names the old installation.
    fs::remove_all(src, ec);
    // The new folder is in place by now, so a failed deletion is reported in the text while the
    // result stays Installed.
    return {InstallOutcome::Result::Installed,
            ec ? "could not delete the old installation " + src.string() + ": " + errorText(ec)
               : ""};
}

}  // namespace library
