// A download manifest from the service: reading it gives a manifest or a
// reason; a manifest read names only files inside its folder, once each
// after Init, with the sizes summed; it writes back to a text that reads to
// the same files. Each listed file (the first few) is then put in place in
// a download folder as a received body would be and checked as a download
// would, and nothing appears outside that folder.

#include <fcntl.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "library/download_folder.h"
#include "library/soundset_manifest.h"
#include "platform/crypto.h"
#include "platform/web_request.h"
#include "tests/fuzz/fuzz_support.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kFilesWritten = 8;

// Every path below `root`, as text, sorted.
std::set<std::string> everything(const fs::path& root) {
    std::set<std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
         it.increment(ec))
        out.insert(it->path().string());
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string error;
    auto manifest = SoundsetManifest::Read(std::string(fuzzsupport::AsText(data, size)), error);
    if (!manifest) {
        if (error.empty()) fuzzsupport::Broken("a refused manifest says why");
        return 0;
    }
    std::string text = platform::WriteXmlDocument(*manifest, SoundsetManifest::Xml());
    auto back = SoundsetManifest::Read(text, error);
    if (!back) fuzzsupport::Broken("a written manifest reads back");
    fuzzsupport::ExpectSame("a manifest read back writes the same text", text,
                            platform::WriteXmlDocument(*back, SoundsetManifest::Xml()));

    const fs::path root = fuzzsupport::ScratchDir();
    const fs::path dir = root / "ManifestTemp" / "slug";
    auto entry = std::make_shared<DownloadEntry>();
    entry->Slug = "slug";
    entry->downloadDir = dir.string();
    manifest->Init(entry);
    std::set<std::string> names;
    long long total = 0;
    for (auto& f : manifest->Files) {
        if (!library::IsSafeRelativePath(f->Filename)) fuzzsupport::Broken("only safe names");
        if (!names.insert(f->Filename).second) fuzzsupport::Broken("each name once after Init");
        total += f->Filesize;
    }
    if (total != manifest->GetTotalSize()) fuzzsupport::Broken("the total is the sum of sizes");

    std::vector<library::ListedFile> listed = manifest->Listed();
    if (listed.size() > kFilesWritten) listed.resize(kFilesWritten);
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    const std::string body(fuzzsupport::AsText(data, std::min<std::size_t>(size, 64)));
    const std::string hash = platform::Md5Hex(body);
    // The body as a transfer leaves it: a file, read through its descriptor
    // (kept in the work folder, where no listed name may be).
    const fs::path source = dir / library::kWorkFolder / "fuzz-received";
    fs::create_directories(source.parent_path());
    std::ofstream(source, std::ios::binary) << body;
    std::vector<library::ListedFile> written;
    for (auto& file : listed) {
        platform::ReceivedFile received;
        received.path = source.string();
        received.size = static_cast<std::int64_t>(body.size());
        received.fd = ::open(received.path.c_str(), O_RDONLY | O_CLOEXEC);
        if (received.fd < 0) std::abort();
        std::string digest;
        std::optional<platform::FileIdentity> identity;
        std::string why = library::PlaceReceivedFile(dir, file.filename, received, received.size,
                                                     hash, digest, cancel, &identity);
        if (!why.empty()) continue;  // an earlier name may be in the way ("a" and "a/b")
        if (digest != hash) fuzzsupport::Broken("the digest of a placed file is its body's");
        library::ListedFile mine = file;
        mine.hash = digest;
        mine.size = received.size;
        mine.written = identity;
        written.push_back(mine);
    }
    for (bool valid : library::VerifyFiles(dir, written, "fuzz: "))
        if (!valid) fuzzsupport::Broken("a file just written verifies");
    for (const std::string& path : everything(root))
        if (path.rfind(dir.string(), 0) != 0 && path != (root / "ManifestTemp").string())
            fuzzsupport::Broken("nothing is written outside the download folder");
    std::error_code ec;
    fs::remove_all(root / "ManifestTemp", ec);
    return 0;
}
