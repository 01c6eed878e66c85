/*
 * Asks ChapterManager for the link of a mood or an element, and separately hands a finished link
 * to the window's clipboard service and announces it by title, so that callers can combine the two
 * steps as they need.
 */
#include "screens/item_links.h"

#include "engine/element.h"
#include "engine/mood.h"
#include "library/chapter_manager.h"
#include "screens/notifications.h"
#include "screens/quor_ui.h"

namespace screens {

std::string MoodLink(const Mood& mood, const std::string& action) {
    return ChapterManager::GetURI(&mood, action);
}

std::string ElementLink(const Element& element, const std::string& action) {
    return ChapterManager::GetURI(&element, action);
}

void CopyLink(const std::string& link, const std::string& title) {
    if (QuorUI::Instance && QuorUI::Instance->Services().copyToClipboard)
        QuorUI::Instance->Services().copyToClipboard(link);
    Notifications::Notify("Link for '" + title + "' copied to clipboard");
}

}  // namespace screens
