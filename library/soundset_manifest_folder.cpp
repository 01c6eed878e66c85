// The manifest of a soundset folder, for people who host soundsets.

#include <algorithm>
#include <limits>

#include "library/soundset_manifest.h"
#include "platform/crypto.h"
#include "platform/web_request.h"

namespace {

// Escapes each segment of a "/"-separated path for a URL, keeping the "/".
std::string escapePath(const std::string& path) {
    std::string out;
    size_t start = 0;
    while (true) {
        size_t slash = path.find('/', start);
        // For the last segment `slash` is npos, and substr cuts the oversized count to the end of
        // the string.
        out += platform::EscapeURL(path.substr(start, slash - start));
        if (slash == std::string::npos) return out;
        out += '/';
        start = slash + 1;
    }
}

}  // namespace

// Lists the names, sorts them, then hashes each file. Any failure gives up the whole manifest, so
// a partial one is never returned.
std::string SoundsetManifest::ForFolder(const std::filesystem::path& dir, std::string baseUrl,
                                        std::string& error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) {
        error = dir.string() + " is not a folder";
        return "";
    }
    if (!baseUrl.empty() && baseUrl.back() != '/') baseUrl += '/';
    std::vector<std::string> names;
    // An error from opening or advancing ends the loop quietly; the test of `ec` after it tells
    // that from a finished listing.
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        if (!it->is_regular_file()) continue;
        std::string rel = fs::relative(it->path(), dir).generic_string();
        // Only the top-level manifest is left out; "sub/manifest.xml" is listed like any other
        // file.
        if (rel == "manifest.xml") continue;
        if (!library::IsSafeRelativePath(rel)) {
            error = "refusing the file name \"" + rel + "\"";
            return "";
        }
        names.push_back(rel);
    }
    if (ec) {
        error = "could not list " + dir.string() + ": " + ec.message();
        return "";
    }
    // Directory order is unspecified. Sorting keeps the entries in the same order for an unchanged
    // folder, which matters because CheckExisting resumes only on an identical text.
    std::sort(names.begin(), names.end());
    SoundsetManifest manifest;
    for (auto& rel : names) {
        auto file = std::make_shared<SoundsetFile>();
        file->Filename = rel;
        file->Url = baseUrl + escapePath(rel);
        std::string why;
        auto digest = platform::Md5HexOfFile(dir / rel, &why);
        auto size = fs::file_size(dir / rel, ec);
        // A size above the signed 64-bit range would not fit Filesize, and Read refuses negative
        // sizes.
        if (!digest || ec || size > std::uintmax_t(std::numeric_limits<std::int64_t>::max())) {
            error = "could not read " + (dir / rel).string() + (why.empty() ? "" : ": " + why);
            return "";
        }
        file->Hash = *digest;
        file->Filesize = std::int64_t(size);
        manifest.Files.push_back(file);
    }
    return platform::WriteXmlDocument(manifest, Xml());
}
