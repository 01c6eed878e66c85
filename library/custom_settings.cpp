// Custom moods, mood orderings and the speaker mode, saved per account and
// applied once every installed soundset's document has loaded.

#include "library/custom_settings.h"

#include <set>

#include "engine/chapter.h"
#include "engine/chapter_xml.h"
#include "engine/mood.h"
#include "library/chapter_manager.h"
#include "library/library_host.h"
#include "net/account_session.h"
#include "platform/log.h"
#include "platform/prefs.h"

using platform::Log;
using platform::Prefs;

namespace {

const char* const kAnonymous = "anonymous";

// Whether the saved speaker mode was applied in this process.
bool speakerModeApplied = false;

const platform::XmlClass<CustomMoodChapter>& customMoodChapterXml() {
    static const platform::XmlClass<CustomMoodChapter> cls = [] {
        platform::XmlClass<CustomMoodChapter> c("CustomMoodChapter");
        c.Text("chapterSlug", &CustomMoodChapter::chapterSlug)
            .List<Mood>("moods", &CustomMoodChapter::moods, engine::MoodXml())
            .TextList("moodOrdering", &CustomMoodChapter::moodOrdering, "string");
        return c;
    }();
    return cls;
}

std::shared_ptr<CustomSettings> readStored(const std::string& key) {
    std::string text = Prefs::GetString(key);
    platform::XmlError error;
    auto settings = platform::ReadXmlDocument(text, CustomSettings::Xml(), &error);
    if (!settings) Log("RestoreCustomSettings: unable to read " + key + ": " + error.ToString());
    return settings;
}

std::string currentSpeakerMode() {
    auto& host = library::Host();
    return host.speakerMode ? host.speakerMode() : "Stereo";
}

// The saved mode is the user's choice: it is applied once, at the first
// restore of a run, when it differs from the output's.
void applySpeakerMode(const std::string& mode) {
    if (speakerModeApplied) return;
    speakerModeApplied = true;
    auto& host = library::Host();
    if (!mode.empty() && mode != currentSpeakerMode() && host.applySpeakerMode)
        host.applySpeakerMode(mode);
}

}  // namespace

const platform::XmlClass<CustomSettings>& CustomSettings::Xml() {
    static const platform::XmlClass<CustomSettings> cls = [] {
        platform::XmlClass<CustomSettings> c("CustomSettings");
        c.List<CustomMoodChapter>("customMoods", &CustomSettings::customMoods,
                                  customMoodChapterXml())
            .Text("speakerMode", &CustomSettings::speakerMode);
        return c;
    }();
    return cls;
}

std::string library::CustomSettingsKey(const std::string& accountName) {
    return "CustomSettings_" + accountName;
}

void library::ResetCustomSettingsState() {
    speakerModeApplied = false;
}

std::string ChapterManager::CustomSettingsAccountName() {
    if (!net::IsLoggedIn()) return kAnonymous;
    std::string name = net::UserName();
    return name.empty() ? kAnonymous : name;
}

void ChapterManager::SaveCustomSettings() {
    CustomSettings settings;
    settings.speakerMode = currentSpeakerMode();
    std::set<std::string> written;
    for (auto& co : chapterOptions) {
        if (!co->chapter) continue;
        auto entry = std::make_shared<CustomMoodChapter>();
        entry->chapterSlug = co->chapter->Slug;
        entry->moods = co->chapter->CustomMoods();
        entry->moodOrdering = co->chapter->GetMoodOrdering();
        // The entry follows its document, so a later application restores
        // what the user has now, not what was loaded at start.
        co->customMoods = entry->moods;
        co->customMoodOrdering = entry->moodOrdering;
        written.insert(entry->chapterSlug);
        written.insert(co->Slug);
        settings.customMoods.push_back(std::move(entry));
    }
    // Soundsets whose documents have not loaded (or that the catalogue does
    // not list right now, as offline with the built-in one) keep what was
    // stored for them.
    std::string key = library::CustomSettingsKey(CustomSettingsAccountName());
    if (Prefs::HasKey(key)) {
        if (auto stored = readStored(key))
            for (auto& entry : stored->customMoods)
                if (entry && !written.count(entry->chapterSlug)) {
                    written.insert(entry->chapterSlug);
                    settings.customMoods.push_back(entry);
                }
    }
    Prefs::SetString(key, platform::WriteXmlDocument(settings, CustomSettings::Xml()));
    Prefs::Flush();
}

void ChapterManager::RestoreCustomSettings() {
    std::string name = CustomSettingsAccountName();
    std::string key = library::CustomSettingsKey(name);
    if (!Prefs::HasKey(key)) {
        std::string anonymous = library::CustomSettingsKey(kAnonymous);
        if (name == kAnonymous || !Prefs::HasKey(anonymous)) {
            CheckRestoreCustomSettings();
            return;
        }
        // What was made while signed out passes to the account's first sign-in.
        Prefs::SetString(key, Prefs::GetString(anonymous));
        Prefs::Flush();
    }
    auto settings = readStored(key);
    if (!settings) {
        CheckRestoreCustomSettings();
        return;
    }
    Log("RestoreCustomSettings: Restoring speakerMode to " + settings->speakerMode);
    applySpeakerMode(settings->speakerMode);
    for (auto& entry : settings->customMoods) {
        if (!entry) continue;
        for (auto& mood : entry->moods)
            if (mood) mood->isCustom = true;
        for (auto& co : chapterOptions) {
            if (co->Slug != entry->chapterSlug) continue;
            Log("Restoring custom moods for " + entry->chapterSlug);
            co->customMoods = entry->moods;
            co->customMoodOrdering = entry->moodOrdering;
        }
    }
    customSettingsRestored = true;
    CheckRestoreCustomSettings();
}

void ChapterManager::CheckRestoreCustomSettings() {
    // A document that failed to load is not awaited: it would hold back
    // every other soundset's moods.
    for (auto& co : chapterOptions)
        if (co->IsPlayable() && !co->chapter && !co->loadFailed) return;
    if (!customSettingsRestored) return;
    for (auto& co : chapterOptions) {
        if (!co->IsPlayable() || !co->chapter) continue;
        co->chapter->RestoreCustomMoods(co->customMoods);
        if (!co->customMoodOrdering.empty()) co->chapter->SetMoodOrdering(co->customMoodOrdering);
    }
    UpdateNumChapterUpdates();
}
