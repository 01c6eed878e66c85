/*
 * Turns a folder on disk, or a document inside one, into an initialised soundset plus a catalogue
 * entry that points back at the folder. The document is parsed first, its fields are copied to the
 * entry, and the chapter is then bound to that entry. The search for audio files comes after this,
 * since sample paths depend on the binding. A document that can't be read or parsed ends the work
 * early with an error line and no chapter.
 */
#include "engine/soundset_folder.h"

#include <optional>

#include "engine/chapter_xml.h"
#include "platform/files.h"

namespace engine {
namespace {

namespace fs = std::filesystem;

fs::path findDocument(const fs::path& folder) {
    std::error_code ec;
    for (const char* name : {"chapter.xml", "chapter"})
        if (fs::is_regular_file(folder / name, ec)) return folder / name;
    // With neither file present this path is returned anyway, so the read fails with a message
    // that names the expected document.
    return folder / "chapter.xml";
}

// Points samples whose a/<Uuid>.<Extension> is missing at a/<Uuid>.* or a/<Uuid>.
void resolveAudio(Chapter& c, const fs::path& folder) {
    std::error_code ec;
    for (auto& s : c.Samples) {
        if (fs::is_regular_file(s->FilePath(), ec)) continue;
        for (auto it = fs::directory_iterator(folder / "a", ec);
             !ec && it != fs::directory_iterator(); it.increment(ec)) {
            // The stem finds "rain.ogg" for the Uuid "rain". The full name is needed for a Uuid
            // with a dot: a file "rain.v2" has the stem "rain".
            if (it->path().stem() != s->Uuid && it->path().filename() != s->Uuid) continue;
            s->FilePathOverride = it->path().string();
            // Init derives Extension from the override, so it has to follow the assignment above
            // and precede the clearing below.
            s->Init(&c);
            // A file without an extension is recognised by its content.
            if (!it->path().has_extension()) s->Extension.clear();
            break;
        }
    }
}

}  // namespace

FolderSoundset LoadSoundsetFolder(const fs::path& path) {
    FolderSoundset result;
    std::error_code ec;
    bool isFolder = fs::is_directory(path, ec);
    fs::path doc = isFolder ? findDocument(path) : path;
    fs::path folder = isFolder ? path : doc.parent_path();
    std::optional<std::string> text = platform::ReadFileText(doc);
    if (!text) {
        result.error = "cannot read " + doc.string();
        return result;
    }
    std::string error;
    result.chapter = ReadChapterDocument(*text, &error);
    if (!result.chapter) {
        result.error = doc.string() + ": " + error;
        return result;
    }
    // A bare "chapter.xml" has an empty parent path, which stands for the working directory.
    auto entry = std::make_unique<FolderEntry>(folder.empty() ? fs::path(".") : folder);
    entry->Title = result.chapter->Title;
    entry->Slug = result.chapter->Slug;
    entry->Licensor = result.chapter->Licensor;
    entry->Status = result.chapter->Status;
    entry->DownloadUpdated = result.chapter->DownloadUpdated;
    // The chapter gets a bare pointer; moving the unique_ptr into the result later leaves the
    // entry at the same address.
    result.chapter->Init(entry.get());
    resolveAudio(*result.chapter, entry->Folder());
    result.chapter->MoodNames = result.chapter->GetMoodOrdering();
    result.entry = std::move(entry);
    return result;
}

}  // namespace engine
