#include "screens/item_links.h"

#include "engine/element.h"
#include "engine/mood.h"
#include "library/chapter_manager.h"
#include "screens/notifications.h"
#include "screens/quor_ui.h"

namespace screens {

std::string MoodLink(const Mood& mood, const std::string& action) {
    // TEMP until the catalogue's link maker lands.
    auto& s = QuorUI::Instance->Services();
    return s.linkFor ? s.linkFor("moods/" + mood.Title + "/" + action) : "";
}

std::string ElementLink(const Element& element, const std::string& action) {
    auto& s = QuorUI::Instance->Services();
    return s.linkFor ? s.linkFor("elements/" + element.Slug + "/" + action) : "";
}

void CopyLink(const std::string& link, const std::string& title) {
    if (QuorUI::Instance && QuorUI::Instance->Services().copyToClipboard)
        QuorUI::Instance->Services().copyToClipboard(link);
    Notifications::Notify("Link for '" + title + "' copied to clipboard");
}

}  // namespace screens
