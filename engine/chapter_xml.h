#pragma once
// The soundset document ("chapter.xml", root "Chapter") and the field tables
// of its classes, for reading and writing. The mood and sample tables are
// shared with other stored documents (custom settings).

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/chapter.h"
#include "platform/xml.h"

namespace engine {

const platform::XmlClass<Chapter>& ChapterXml();
const platform::XmlClass<Mood>& MoodXml();
const platform::XmlClass<SoundSample>& SoundSampleXml();
const platform::XmlClass<::ReverbPreset>& ReverbPresetXml();

// Reads a soundset document into a new, not yet initialised Chapter; null
// when the text is not one, with the reason ("line 7, element ...") in `error`.
// What the document may not set is refused or clamped (CheckChapterDocument);
// the warnings go to `warnings` when given, and to the log.
std::shared_ptr<Chapter> ReadChapterDocument(std::string_view text, std::string* error,
                                             std::vector<std::string>* warnings = nullptr);

// Refuses samples whose Uuid or Extension is not a plain file name, drops
// file locations (FilePathOverride, URL, VersionString: only the
// soundset-creator mode sets them), and clamps numbers that are not finite
// or far out of range. Returns one warning per change, each also logged.
std::vector<std::string> CheckChapterDocument(Chapter& chapter);

// The number checks of CheckChapterDocument for one element and its
// playlist (also for elements built from the controller's settings).
std::vector<std::string> CheckElementNumbers(Element& e);

// A name that stays inside its folder: not empty, no "..", no path
// separator and no NUL.
bool IsPlainFileName(std::string_view name);

// Writes the document fields of `chapter` (run-time state is never written).
std::string WriteChapterDocument(const Chapter& chapter);

}  // namespace engine
