#pragma once
// The mood column of the main panel: one button per mood of the current
// soundset (a click plays the mood, or stops it when it is the one playing),
// an add button that saves what plays now as a custom mood under a typed
// name, the move and delete buttons of mood-edit mode and the link buttons
// of link mode. Keeps no state of its own: everything is read from the
// soundset, the conductor and the main window when the list is rebuilt
// (at most every 0.2 s). GUI thread only.

#include <memory>
#include <string>

#include "ui/gui/gui.h"

class Chapter;
class Mood;

class MoodPanel {
public:
    using ChapterPtr = std::shared_ptr<Chapter>;

    // Seconds a built list is drawn again before it is rebuilt.
    static constexpr double kListMaxAge = 0.2;
    // Characters a typed mood name keeps.
    static constexpr std::size_t kMaxNameLength = 30;

    // Draws the list in rect, inside the mood column's group with the mood
    // skin pushed. Draws nothing without a current soundset and its document.
    static void Draw(platform::Rect rect);
    // The list back to the top (another soundset was chosen).
    static void ResetScrolling();

    // The save dialog ("CustomMoodDialog"); resetForm clears the typed name.
    static void ShowAddCustomMoodDialog(const ChapterPtr& chapter, bool resetForm);
    // The dialog's Save: checks the typed name, asks before overwriting.
    static void OnMoodSaveClicked(const ChapterPtr& chapter);
    // Stores what `chapter` plays now as the custom mood `moodName`,
    // replacing a custom mood of that name (never one of the soundset's own).
    static void SaveCustomMood(const ChapterPtr& chapter, const std::string& moodName);

    // The typed name as it is saved: trimmed, cut to kMaxNameLength.
    static std::string CleanMoodName(const std::string& typed);
    // The layout cache key of the list for these flags.
    static std::string CacheKey(const std::string& slug, bool editing, bool linkMode);
    // Copies the local link that plays `mood` and tells the user.
    static void CopyMoodLink(const Mood& mood);
};
