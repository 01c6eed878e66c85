#pragma once
// A soundset read straight from a folder (its document and a/ audio folder),
// outside the catalogue: what the built-in soundsets and the soundset tools
// play.

#include <filesystem>
#include <memory>
#include <string>

#include "engine/chapter.h"
#include "engine/chapter_entry.h"

namespace engine {

// The catalogue entry of a soundset read from a folder: its samples are
// found in that folder.
class FolderEntry : public ChapterEntry {
public:
    explicit FolderEntry(std::filesystem::path folderPath) : dir(std::move(folderPath)) {}
    std::string folder() const override { return dir.string(); }
    const std::filesystem::path& Folder() const { return dir; }

private:
    std::filesystem::path dir;
};

// A soundset read from a folder, with the catalogue entry that names the folder.
struct FolderSoundset {
    std::unique_ptr<ChapterEntry> entry;
    std::shared_ptr<Chapter> chapter;  // initialised; null when unreadable
    std::string error;                 // one line when unreadable
};

// Reads PATH (a folder holding "chapter.xml" or "chapter", or the document
// itself). Audio files are a/<Uuid>.<Extension>, or a/<Uuid> with any or no
// extension as built-in soundsets name them.
FolderSoundset LoadSoundsetFolder(const std::filesystem::path& path);

}  // namespace engine
