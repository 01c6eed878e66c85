// Look-ups over the soundset's lists: exact, case-sensitive, first match.

#include "engine/chapter.h"

namespace {
// Linear search over a list of smart pointers. Items are dereferenced unchecked, so the list must
// hold no null; the result is a raw pointer that owns nothing.
template <class List, class Pred>
auto firstOf(const List& list, Pred pred) -> decltype(list.front().get()) {
    for (auto& item : list)
        if (pred(*item)) return item.get();
    return nullptr;
}
}  // namespace

Element* Chapter::getElement(const std::string& slug) const {
    return firstOf(Elements(), [&](const Element& e) { return e.Slug == slug; });
}

Mood* Chapter::getMood(const std::string& title) const {
    return firstOf(Moods, [&](const Mood& m) { return m.Title == title; });
}

Mood* Chapter::GetMoodByName(const std::string& name) const {
    return getMood(name);
}

SoundSample* Chapter::getSample(const std::string& file) const {
    // The name is compared with Uuid, which is how Element::Init resolves an entry's SampleFile.
    return firstOf(Samples, [&](const SoundSample& s) { return s.Uuid == file; });
}

SoundSample* Chapter::GetSoundSampleByUuid(const std::string& uuid) const {
    return getSample(uuid);
}

::ReverbPreset* Chapter::GetReverbPresetByName(const std::string& name) const {
    // The leading :: is needed because inside Chapter the plain name ReverbPreset means the data
    // member.
    return firstOf(ReverbPresets, [&](const ::ReverbPreset& p) { return p.Name == name; });
}

Element* Chapter::GetElementBySoundSampleUuid(const std::string& uuid, bool oneshotOnly) const {
    auto hasSample = [&](const Element& e) {
        // Sample is null for entries whose SampleFile matched no sample, hence the test before the
        // Uuid is read.
        for (auto& entry : e.Playlist)
            if (entry->Sample && entry->Sample->Uuid == uuid) return true;
        return false;
    };
    if (oneshotOnly) return firstOf(OneshotElements, hasSample);
    return firstOf(Elements(), hasSample);
}

PlaylistEntry* Chapter::GetPlaylistEntryByUuid(const std::string& uuid) const {
    // Should two elements hold the same Uuid, the one earlier in Elements() wins.
    for (auto& e : Elements())
        if (PlaylistEntry* entry = e->GetPlaylistEntryByUuid(uuid)) return entry;
    return nullptr;
}

// The counterpart of Conductor::GlobalOneshots, which gathers the one-shots left out here.
std::vector<std::shared_ptr<OneshotElement>> Chapter::ChapterOneshots() const {
    std::vector<std::shared_ptr<OneshotElement>> own;
    for (auto& e : OneshotElements)
        if (!e->IsGlobalOneshot) own.push_back(e);
    return own;
}
