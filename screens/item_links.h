#pragma once
// The links the panels copy in link mode: the local link that plays a mood
// or an element (or one-shot), put on the clipboard with a notification
// naming it. GUI thread only.

#include <string>

class Element;
class Mood;

namespace screens {

// The local link for `action` ("play") of a mood or an element.
std::string MoodLink(const Mood& mood, const std::string& action);
std::string ElementLink(const Element& element, const std::string& action);
// Puts `link` on the clipboard and shows "Link for '<title>' copied to clipboard".
void CopyLink(const std::string& link, const std::string& title);

}  // namespace screens
