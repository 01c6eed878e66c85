// Link texts from other programs, through the watched link folder. With a
// first byte of 0 the rest is what "quorvane link" was given: the tool
// either refuses it or leaves its link file; otherwise the rest is the text
// of a file another program dropped into the folder. The watcher takes
// every file (the folder is empty afterwards) and hands over the trimmed
// text of each one that is not too long, which is then carried out.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "app/tools/link_tool.h"
#include "remote/uri_file_watcher.h"
#include "tests/fuzz/link_support.h"

namespace fs = std::filesystem;

namespace {

std::string trimmed(std::string_view s) {
    const char* blanks = " \t\r\n\v\f";
    std::size_t first = s.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return std::string(s.substr(first, s.find_last_not_of(blanks) - first + 1));
}

struct Rig {
    Rig() {
        watcher.watchPath = folder.string();
        fs::create_directories(folder);
    }
    fuzzsupport::LinkLibrary library;
    fs::path folder = fuzzsupport::ScratchDir() / "URI";
    URIFileWatcher watcher;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Rig rig;
    if (size == 0) return 0;
    std::string text(fuzzsupport::AsText(data + 1, size - 1));
    std::string fileText;
    if (data[0] == 0) {
        auto link = tools::LinkFileText(text);
        if (!link) return 0;
        if (!tools::LeaveLink(fuzzsupport::ScratchDir(), *link).empty())
            fuzzsupport::Broken("a link is left in the folder");
        fileText = *link + "\n";
    } else {
        std::ofstream(rig.folder / "dropped.txt", std::ios::binary) << text;
        fileText = text;
    }
    std::vector<std::string> links;
    rig.watcher.ProcessExisting([&](const std::string& link) { links.push_back(link); });
    std::error_code ec;
    if (!fs::is_empty(rig.folder, ec) || ec) fuzzsupport::Broken("every file is taken");
    bool fits = fileText.size() <= URIFileWatcher::kMaxLinkFileBytes;
    if (links.size() != (fits ? 1u : 0u)) fuzzsupport::Broken("a file gives one link, if it fits");
    if (fits && links[0] != "/" + trimmed(fileText))
        fuzzsupport::Broken("the link is the file's trimmed text");
    for (const std::string& link : links)
        rig.library.CarryOut(link);
    return 0;
}
