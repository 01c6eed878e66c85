#pragma once
// The disk work of a soundset download, run on background threads: which
// listed names may be written, writing a received file, checking files
// against their digests, and putting a verified folder in place of an
// installation. Every function here is safe on any thread; none touches the
// catalogue.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/web_request.h"

namespace library {

namespace fs = std::filesystem;

// Inside a download folder this folder holds our own bookkeeping (files being
// written, an installation being replaced); no listed file may live in it.
inline constexpr std::string_view kWorkFolder = ".quorvane";

// A file of a manifest as the disk work sees it (a copy made on the main thread).
struct ListedFile {
    std::string filename;  // relative, "/"-separated
    std::string hash;      // 32 lower-case hexadecimal digits
    std::int64_t size = 0;
    // The file as this download wrote it, its bytes hashed to `hash` while
    // written; nothing for a file that came from elsewhere (an earlier attempt).
    std::optional<platform::FileIdentity> written;
};

// A single folder or file name: not empty, not "." or "..", at most 255
// bytes, without "/", "\\", NUL or other control characters.
bool IsSafePathSegment(std::string_view segment);
// A relative "/"-separated path of safe segments that stays inside its
// folder and is not the download's own "manifest.xml" or work folder.
bool IsSafeRelativePath(std::string_view path);

// "" when no part of `dir` + "/" + `relative` that exists, from `dir` itself
// down, is a symbolic link (or, for the parents, anything but a folder);
// otherwise what is wrong, naming the path.
std::string CheckNoLinks(const fs::path& dir, std::string_view relative);

// Set once a download is cancelled: its pending disk work then writes nothing.
using CancelToken = std::shared_ptr<std::atomic<bool>>;

// One reader-writer lock per download folder: writers of received files take
// it shared; checking, resetting and installing the folder take it
// exclusively, so they never see half the work of a cancelled download.
std::shared_ptr<std::shared_mutex> FolderLock(const std::string& dir);

// Where the body of listed file `filename` is received in `dir` (in the work
// folder, named by the name's MD5): it stays there between attempts, so an
// interrupted transfer continues where it stopped. Beside it, PartPath +
// ".tag" keeps the validator of the reply it came from.
std::string PartPath(const fs::path& dir, const std::string& filename);

// Puts a received body in place as `dir`/`filename`, so that a listed path
// only ever holds a whole, checked body. The body is `received`; when that
// is not this file's own part (another file's request brought it), it is
// first copied there through its descriptor. The part is then hashed
// (`digest`) and, when it is `size` bytes with the MD5 `hash`, renamed into
// place; `written` (when given) receives the identity of the file put in
// place, or nothing when it could not be told for certain. A part that does
// not match is removed, so the next attempt starts over. Returns "" or the
// reason (a link in the way, a full disk, ...); a mismatch is no error (see
// `digest`). Nothing is written once `cancel` is set.
std::string PlaceReceivedFile(const fs::path& dir, const std::string& filename,
                              const platform::ReceivedFile& received, std::int64_t size,
                              const std::string& hash, std::string& digest,
                              const CancelToken& cancel,
                              std::optional<platform::FileIdentity>* written = nullptr);

// Whether each file exists in `dir` with its size and digest, in order. A
// file this download wrote and that still has the identity it had then is
// not read again; the others are hashed, several at once. Logs each outcome
// with `logPrefix`.
std::vector<bool> VerifyFiles(const fs::path& dir, const std::vector<ListedFile>& files,
                              const std::string& logPrefix);

// Puts the verified folder `src` in place of `dst` so that `dst` always holds
// either the old installation or the new one, then deletes the old one.
// A failure keeps the old installation (when there was one) and leaves `src`.
struct InstallOutcome {
    enum class Result {
        Installed,
        OldNotRemoved,  // the old installation could not be moved out of the way
        NotMoved,       // the new folder could not be moved into place
    } result = Result::NotMoved;
    // Why it failed; after an installation, a failed removal of the old one.
    std::string error;
};
InstallOutcome InstallFolder(const fs::path& src, const fs::path& dst);

}  // namespace library
