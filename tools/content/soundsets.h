#pragma once
// The three built-in soundsets. Each recipe synthesises its audio and icons
// into `chaptersDir`/<slug>/ and returns the soundset's description; file
// errors are appended to `errors`.

#include <filesystem>
#include <string>
#include <vector>

#include "tools/content/canvas.h"
#include "tools/content/soundset.h"

namespace content {

struct SoundsetRecipe {
    SoundsetDef (*build)(const std::filesystem::path& chaptersDir,
                         std::vector<std::string>& errors);
    void (*paintBackground)(Canvas& c);
};

SoundsetDef buildTavern(const std::filesystem::path& chaptersDir, std::vector<std::string>& errors);
SoundsetDef buildForest(const std::filesystem::path& chaptersDir, std::vector<std::string>& errors);
SoundsetDef buildDungeon(const std::filesystem::path& chaptersDir,
                         std::vector<std::string>& errors);

// Every built-in soundset, in catalogue order.
const std::vector<SoundsetRecipe>& builtinSoundsets();

}  // namespace content
