#pragma once
// The soundset document ("chapter.xml", root "Chapter") and the field tables
// of its classes, for reading and writing. The mood and sample tables are
// shared with other stored documents (custom settings).

#include <memory>
#include <string>
#include <string_view>

#include "engine/chapter.h"
#include "platform/xml.h"

namespace engine {

const platform::XmlClass<Chapter>& ChapterXml();
const platform::XmlClass<Mood>& MoodXml();
const platform::XmlClass<SoundSample>& SoundSampleXml();
const platform::XmlClass<::ReverbPreset>& ReverbPresetXml();

// Reads a soundset document into a new, not yet initialised Chapter; null
// when the text is not one, with the reason ("line 7, element ...") in `error`.
std::shared_ptr<Chapter> ReadChapterDocument(std::string_view text, std::string* error);

// Writes the document fields of `chapter` (run-time state is never written).
std::string WriteChapterDocument(const Chapter& chapter);

}  // namespace engine
