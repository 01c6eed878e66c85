/*
 * Sorts a URL by the extension of its path and keeps one set of transfer limits for each kind of
 * request. The limits sit in a table built from defaults() on first use and indexed by the value
 * of RequestKind. Callers may change an entry in place, and the change holds until Reset().
 */
#include "net/request_kind.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace {

constexpr std::size_t kMiB = 1 << 20;

// A catalogue reply or a picture that takes longer than a few seconds is
// better retried. A sample or archive gets half an hour, but must average
// 1 KiB/s over every 30 s.
std::array<platform::WebRequestLimits, 3> defaults() {
    // The order must match the enumerators of RequestKind: Catalogue, Picture, File.
    return {{
        {.deadlineSecs = 10, .maxBodyBytes = 16 * kMiB},
        {.deadlineSecs = 10, .maxBodyBytes = 16 * kMiB},
        {.deadlineSecs = 1800,
         .minBytesPerSec = 1024,
         .rateWindowSecs = 30,
         .maxBodyBytes = 512 * kMiB},
    }};
}

std::array<platform::WebRequestLimits, 3>& limits() {
    static auto table = defaults();
    return table;
}

std::string lowerExtension(const std::string& url) {
    // The query and fragment go first: "a/b.PNG?f=x.zip" yields "png", not "zip".
    std::string path = url.substr(0, url.find_first_of("?#"));
    auto slash = path.find_last_of('/');
    auto dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string ext = path.substr(dot + 1);
    // tolower is undefined for negative values, which a plain char above 127 may be, hence the
    // unsigned char.
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

}  // namespace

RequestKind RequestKindForUrl(const std::string& url) {
    static const char* const pictures[] = {"png", "jpg", "jpeg", "gif", "webp", "bmp"};
    static const char* const files[] = {"ogg", "wav", "mp3",  "flac", "opus",
                                        "m4a", "aif", "aiff", "zip",  "bin"};
    std::string ext = lowerExtension(url);
    if (ext.empty()) return RequestKind::Catalogue;
    for (const char* p : pictures)
        if (ext == p) return RequestKind::Picture;
    for (const char* f : files)
        if (ext == f) return RequestKind::File;
    return RequestKind::Catalogue;
}

platform::WebRequestLimits& TransferLimits::For(RequestKind kind) {
    return limits()[static_cast<std::size_t>(kind)];
}

void TransferLimits::Reset() {
    // Assigned in place, so references handed out by For() stay valid and see the defaults again.
    limits() = defaults();
}
