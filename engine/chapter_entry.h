#pragma once
// What a soundset document needs from its catalogue entry. The library's
// entry (`ChapterOptions`) derives from this and fills it; the engine sees
// only these members, so it does not depend on the library.

#include <string>

#include "engine/event_base.h"
#include "platform/xml.h"

class Chapter;

class ChapterEntry : public EventBase {
public:
    std::string Title;
    std::string Slug;
    std::string Status;
    std::string Licensor;
    bool IsBundled = false;              // the soundset ships with the program
    platform::DateTime DownloadUpdated;  // when its downloadable content last changed

    // The soundset's installation folder (no trailing slash).
    virtual std::string folder() const { return {}; }
    // The entry's work on every engine tick, run first by `callingChapter.Update()`.
    virtual void Update(Chapter* callingChapter) { (void)callingChapter; }
};
