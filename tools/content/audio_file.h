#pragma once
// Writes synthesised audio as Ogg Vorbis through libsndfile.

#include <filesystem>
#include <string>

#include "tools/content/synth.h"

namespace content {

// Encodes `s` at Vorbis quality `quality` (0..1). Returns "" or the reason,
// carrying libsndfile's own message.
std::string writeOggVorbis(const std::filesystem::path& path, const Signal& s,
                           double quality = 0.4);

}  // namespace content
