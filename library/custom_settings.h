#pragma once
// The stored form of the user's custom moods, mood orderings and speaker
// mode, one document per account in the player preferences
// ("CustomSettings_" + account name). ChapterManager saves and restores it.

#include <memory>
#include <string>
#include <vector>

#include "platform/xml.h"

class Mood;

// One soundset's custom moods and the titles of all its moods in display order.
class CustomMoodChapter {
public:
    std::string chapterSlug;
    std::vector<std::shared_ptr<Mood>> moods;
    std::vector<std::string> moodOrdering;
};

class CustomSettings {
public:
    std::vector<std::shared_ptr<CustomMoodChapter>> customMoods;
    std::string speakerMode = "Stereo";

    // Root element "CustomSettings".
    static const platform::XmlClass<CustomSettings>& Xml();
};

namespace library {

// The preference key of `accountName`'s settings.
std::string CustomSettingsKey(const std::string& accountName);

// Forgets that the saved speaker mode was applied in this run (tests).
void ResetCustomSettingsState();

}  // namespace library
