#pragma once
// Shared access to the generated built-in content for the content tests: the
// catalogue, each soundset's document read by the engine's reader, and the
// decoded audio of a sample.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/chapter.h"
#include "platform/xml.h"

namespace content_test {

namespace fs = std::filesystem;

inline fs::path ContentDir() {
    return QUORVANE_CONTENT_DIR;
}

// The child elements of `node` named `name`, in document order.
std::vector<platform::XmlNode> Children(platform::XmlNode node, std::string_view name);
// The text of the first child named `name` ("" when absent).
std::string ChildText(platform::XmlNode node, std::string_view name);

// The catalogue "Chapters/chapterlist" as the player finds it.
struct Catalogue {
    platform::XmlDocument doc;
    std::string error;  // empty when it was found and parsed
};
const Catalogue& LoadCatalogue();

// Every soundset the catalogue lists, with its document read by the engine.
struct BuiltinSoundset {
    std::string slug;
    std::shared_ptr<Chapter> chapter;  // null when the document did not read
    std::string error;
};
const std::vector<BuiltinSoundset>& LoadSoundsets();

// Decoded audio of one file, interleaved floats.
struct Decoded {
    bool ok = false;
    std::string error;
    int channels = 0, sampleRate = 0;
    long frames = 0;
    std::vector<float> data;
};
Decoded DecodeAudio(const fs::path& file);

}  // namespace content_test
