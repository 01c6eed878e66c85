// Links from other programs: the text of a link for an element, a mood or
// the stop of everything, and carrying out one link on the main thread.

#include <cstdint>
#include <map>

#include "engine/chapter.h"
#include "engine/conductor.h"
#include "engine/element.h"
#include "engine/mood.h"
#include "library/chapter_manager.h"
#include "library/library_host.h"
#include "platform/crypto.h"
#include "platform/log.h"
#include "platform/regex.h"
#include "platform/scene.h"

using platform::Log;

namespace {
// How long a link waits for an installed soundset's document to load. A
// document that fails to load would otherwise keep its links coming back
// every second for the rest of the run.
constexpr double kDocumentWaitSecs = 60;

// When a link waiting for a document was first tried: the scene (a new scene
// starts its clock again) and its frame time.
struct FirstTry {
    std::uint64_t scene = 0;
    double time = 0;
};

std::map<std::string, FirstTry>& waitingLinks() {
    static std::map<std::string, FirstTry> links;
    return links;
}

FirstTry now() {
    auto* scene = platform::Scene::Current();
    return scene ? FirstTry{scene->Serial(), scene->Time()} : FirstTry{};
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Percent escapes decoded and "+" read as a space; a "%" not followed by two
// hexadecimal digits stays as it is.
std::string urlUnescape(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            out += ' ';
        } else if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 &&
                   hexValue(s[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// A mood title as a link carries it: "%" and "+" escaped, so that reading the
// link back (urlUnescape) gives the title exactly.
std::string escapeTitle(const std::string& title) {
    std::string out;
    for (char c : title) {
        if (c == '%')
            out += "%25";
        else if (c == '+')
            out += "%2B";
        else
            out += c;
    }
    return out;
}

std::string linkPrefix() {
    std::string server = library::LinkServerPrefix();
    return server.empty() ? "quorvane-" + library::BuildType() + ":" : server;
}

std::string linkFor(const char* type, const Chapter* chapter, const std::string& item,
                    const std::string& action) {
    if (!chapter) return {};
    return linkPrefix() + type + "/" + platform::Base64UrlEncode(chapter->Slug + "::" + item) +
           "/" + action + "/";
}

void stopAll() {
    if (library::Host().stopAll) {
        library::Host().stopAll();
    } else if (Conductor* c = Conductor::Instance()) {
        c->Stop();
    }
}

// Whether a link for an installed soundset whose document is not there yet
// should be tried again.
bool waitForDocument(const std::string& url) {
    FirstTry at = now();
    auto [it, first] = waitingLinks().try_emplace(url, at);
    if (!first && it->second.scene != at.scene) it->second = at;
    if (at.time - it->second.time <= kDocumentWaitSecs) return true;
    Log("ChapterManager::ProcessUriRequest: gave up on " + url +
        ": the soundset's document did not load");
    waitingLinks().erase(it);
    return false;
}

void playOrStopElement(Chapter& chapter, const std::string& slug, const std::string& action) {
    Element* element = chapter.getElement(slug);
    if (!element) {
        Log("Element with slug " + slug + " not found!");
        return;
    }
    if (action == "play") {
        Log("Playing " + element->Title);
        element->Play(0, false);
    } else {
        Log("Stopping " + element->Title);
        element->Stop();
    }
}

std::shared_ptr<Mood> findMood(const Chapter& chapter, const std::string& item) {
    // Links made here escape "%" and "+"; a link made without escaping still
    // finds a title that unescaping would change.
    Mood* mood = chapter.getMood(urlUnescape(item));
    if (!mood) mood = chapter.getMood(item);
    for (auto& m : chapter.Moods)
        if (m.get() == mood) return m;
    return nullptr;
}

void playOrStopMood(Chapter& chapter, const std::string& item, const std::string& action) {
    std::shared_ptr<Mood> mood = findMood(chapter, item);
    if (!mood) {
        Log("Mood with name " + urlUnescape(item) + " not found!");
        return;
    }
    Conductor* conductor = Conductor::Instance();
    if (!conductor) {
        Log("ChapterManager::ProcessUriRequest: no conductor to play " + mood->Title);
        return;
    }
    bool current = conductor->currentMood == mood;
    if (action == "play" && !current) {
        Log("Playing " + mood->Title);
        conductor->PlayMood(mood);
        return;
    }
    Log("Stopping " + mood->Title);
    if (current) conductor->StopMood();
}
}  // namespace

std::string ChapterManager::GetURI(const Element* element, const std::string& action) {
    return element ? linkFor("elements", element->GetChapter(), element->Slug, action) : "";
}

std::string ChapterManager::GetURI(const Mood* mood, const std::string& action) {
    return mood ? linkFor("moods", mood->GetChapter(), escapeTitle(mood->Title), action) : "";
}

std::string ChapterManager::GetURI(const std::string& action) {
    return linkPrefix() + action + "/";
}

bool ChapterManager::ProcessUriRequest(const std::string& url) {
    static const platform::Regex stopAllLink("^/stop-all/$");
    static const platform::Regex itemLink(
        "^/(?<type>elements|moods)/(?<id>.*?)/(?<action>play|stop)(/?)$");
    static const platform::Regex idParts("^(?<soundset_slug>.*?)::(?<item>.*?)$");

    if (stopAllLink.IsMatch(url)) {
        stopAll();
        return false;
    }
    auto link = itemLink.Match(url);
    if (!link) return false;
    auto decoded = platform::Base64UrlDecode(link->Group("id"));
    auto parts = decoded ? idParts.Match(*decoded) : std::nullopt;
    if (!parts) {
        Log("ChapterManager::ProcessUriRequest: " + link->Group("id") + " is not the id of a link");
        return false;
    }
    std::string slug = parts->Group("soundset_slug");
    ChapterOptionsPtr entry = GetChapterBySlug(slug);
    if (!entry || !entry->chapter) {
        Log("Active chapter with slug " + slug + " not found!");
        return entry && entry->IsPlayable() && waitForDocument(url);
    }
    waitingLinks().erase(url);
    if (link->Group("type") == "elements")
        playOrStopElement(*entry->chapter, parts->Group("item"), link->Group("action"));
    else
        playOrStopMood(*entry->chapter, parts->Group("item"), link->Group("action"));
    return false;
}
