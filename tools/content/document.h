#pragma once
// The XML texts the player reads: a soundset's document (root "Chapter") and
// the catalogue reply (root "Response") listing the built-in soundsets.

#include <string>
#include <vector>

#include "tools/content/soundset.h"

namespace content {

// `stamp` is the xs:dateTime written to Created, Updated and DownloadUpdated.
std::string chapterDocument(const SoundsetDef& def, const std::string& stamp);

struct CampaignDef {
    std::string name;
    std::vector<std::string> slugs;
};

// Background image address of a built-in entry: a name that no network or
// cache serves, so the player falls back at once to the built-in picture
// "Chapters/images/" + MD5 of `imageName`.
std::string builtinImageUrl(const std::string& imageName);

// LatestVersion stays empty: only the service knows of newer players.
std::string catalogueDocument(const std::vector<SoundsetDef>& soundsets,
                              const std::vector<CampaignDef>& campaigns, const std::string& stamp);

}  // namespace content
