// The dynamic soundset of the soundset-creator mode: samples and elements
// built or updated from the controller's JSON objects. Existing objects are
// kept where possible so that playing elements carry on; an element whose
// kind changed is replaced.

#include <cmath>
#include <limits>

#include "engine/chapter.h"
#include "engine/chapter_xml.h"
#include "platform/log.h"

namespace {
// Turns the controller's JSON into live elements, playlist entries and samples.
// CreateOrUpdateElement finds an element by slug, replaces it if its kind differs, applies the
// settings and rebuilds its playlist, calling CreateOrUpdateSample for each item. PlayManualSample
// wraps one sample in a new one-shot. Samples are found by Uuid across the whole soundset, so an
// update through one element also changes the sample for others that use it.
enum class Kind { Sfx, Music, Oneshot };

// Any other word, including an empty one, gives a sound effect.
Kind kindOf(const std::string& type) {
    if (type == "oneshot") return Kind::Oneshot;
    if (type == "music") return Kind::Music;
    return Kind::Sfx;
}

bool isKind(const Element& e, Kind kind) {
    switch (kind) {
    case Kind::Oneshot:
        return dynamic_cast<const OneshotElement*>(&e) != nullptr;
    case Kind::Music:
        return dynamic_cast<const MusicElement*>(&e) != nullptr;
    default:
        return dynamic_cast<const SFXElement*>(&e) != nullptr;
    }
}

std::shared_ptr<AutoTriggerElement> makeElement(Kind kind) {
    switch (kind) {
    case Kind::Oneshot:
        return std::make_shared<OneshotElement>();
    case Kind::Music:
        return std::make_shared<MusicElement>();
    default:
        return std::make_shared<SFXElement>();
    }
}

// The fallback applies only when the key is absent. An "initial_volume" of 0 therefore stays 0 and
// does not become 1.
float floatOr(const platform::JsonNode& node, const char* key, float fallback) {
    return node.Has(key) ? node[key].AsFloat() : fallback;
}

bool boolOr(const platform::JsonNode& node, const char* key, bool fallback) {
    return node.Has(key) ? node[key].AsBool() : fallback;
}

// A word that matches none of the three leaves the element's present order unchanged.
void setOrder(AutoTriggerElement& e, const std::string& order) {
    static const std::pair<const char*, PlaylistOrder> words[] = {
        {"sequential", PlaylistOrder::inorder},
        {"random", PlaylistOrder::random},
        {"shuffle", PlaylistOrder::shuffle}};
    for (auto& [word, value] : words) {
        if (order != word) continue;
        e.RandomisePlaylist = value;
        platform::Log(std::string("CreateOrUpdateElement: setting ") + word + " play order");
    }
}

void setPlacement(Element& e, const platform::JsonNode& params) {
    // With positioning off only the flag changes; speed, angles and distances keep their earlier
    // values.
    if (!boolOr(params, "position_samples", true)) {
        e.BypassPosition = true;
        return;
    }
    // Set explicitly because a reused element may still carry true from an earlier update.
    e.BypassPosition = false;
    e.Speed = params["speed"].AsFloat();
    e.MinAngle = params["min_angle"].AsFloat();
    e.MaxAngle = params["max_angle"].AsFloat();
    e.MinDistance = params["min_distance"].AsFloat();
    e.MaxDistance = params["max_distance"].AsFloat();
}

void setScheduling(AutoTriggerElement& e, const platform::JsonNode& params) {
    e.AllowPlaylistOverlap = boolOr(params, "allow_samples_to_overlap", false);
    e.MinTriggerWait = params["min_wait"].AsFloat();
    e.MaxTriggerWait = params["max_wait"].AsFloat();
    e.MinStartDelay = params["min_start_delay"].AsFloat();
    e.MaxStartDelay = params["max_start_delay"].AsFloat();
    e.RepeatPlaylist = boolOr(params, "repeat_playlist", true);
    // Must be set before the playlist is built, as each entry copies it.
    e.RandomSeed = params["random_seed"].AsInt();
    setOrder(e, params["playlist_order"].AsString());
}
}  // namespace

std::shared_ptr<SoundSample> Chapter::CreateOrUpdateSample(const std::string& sample_uuid,
                                                           const platform::JsonNode& params) {
    std::shared_ptr<SoundSample> sample;
    for (auto& s : Samples)
        if (s->Uuid == sample_uuid) sample = s;
    bool created = !sample;
    if (created) {
        sample = std::make_shared<SoundSample>();
        sample->Uuid = sample_uuid;
    }
    sample->Is3d = boolOr(params, "is_3d", true);
    sample->Title = params["name"].AsString();
    // nearbyint rounds halves to even in the default rounding mode.
    double lenMs = std::nearbyint(params["len"].AsDouble() * 1000.0);
    // The range is tested while the value is still a double, because converting one that does not
    // fit an int is undefined. A len of 2.5 gives 2500 ms, and 0.0625 gives 62.5, which rounds to
    // 62. Infinite, negative or oversized lengths leave Duration alone.
    if (std::isfinite(lenMs) && lenMs >= 0 && lenMs <= std::numeric_limits<int>::max())
        sample->Duration = static_cast<int>(lenMs);
    else
        platform::Log("CreateOrUpdateSample: refusing len " + params["len"].Dump() + " of " +
                      sample_uuid + ", keeping " + std::to_string(sample->Duration) + " ms");
    sample->FilePathOverride = sample->VersionString = params["file"].AsString();
    sample->URL = params["url"].AsString();
    // Added only once its fields are filled, since AddSample runs Init at once. An existing sample
    // is already listed and subscribed.
    if (created) AddSample(sample);
    return sample;
}

std::shared_ptr<Element> Chapter::CreateOrUpdateElement(const platform::JsonNode& params) {
    Kind kind = kindOf(params["type"].AsString());
    std::string slug = params["id"].AsString();
    std::shared_ptr<AutoTriggerElement> element;
    for (auto& e : Elements())
        if (e->Slug == slug) element = std::dynamic_pointer_cast<AutoTriggerElement>(e);
    // An object cannot change its class, so a different kind needs a new element. One of the same
    // kind is updated in place and keeps its playing state.
    if (element && isKind(*element, kind)) {
        platform::Log("CreateOrUpdateElement:: Using existing element " + slug);
    } else {
        if (element) {
            platform::Log("CreateOrUpdateElement:: Removing existing element " + slug);
            element->Halt();
            RemoveElement(element.get());
        }
        element = makeElement(kind);
        element->Slug = slug;
        platform::Log("CreateOrUpdateElement:: Creating new element " + slug);
        // The slug is set first because adding runs Init. The playlist is still empty at this
        // point, which is why Init runs again below.
        AddElement(element);
    }
    element->Title = params["name"].AsString();
    element->InitialGain = floatOr(params, "initial_volume", 1);
    element->overrideChapterInitialGain = floatOr(params, "soundset_initial_gain", 1);
    setPlacement(*element, params);
    setScheduling(*element, params);

    std::string elementPreset = params["reverb_preset"].AsString();
    // Built aside so that the old playlist stays available for matching entries and finding the
    // active one.
    std::vector<std::shared_ptr<PlaylistEntry>> playlist;
    platform::JsonNode items = params["playlist"];
    for (size_t i = 0; i < items.Count(); ++i) {
        platform::JsonNode item = items[i];
        auto sample = CreateOrUpdateSample(item["s_id"].AsString(), item);
        // With "hall" on the element, an item naming "cave" gets "cave" and an item without the
        // key gets "hall". An item whose key is present but empty does not inherit.
        std::string preset =
            item.Has("reverb_preset") ? item["reverb_preset"].AsString() : elementPreset;
        if (!preset.empty()) sample->ReverbPresetOverride = preset;
        std::string uuid = item["id"].AsString();
        std::shared_ptr<PlaylistEntry> entry;
        // Reusing the entry object keeps its identity, which the search for the active entry below
        // compares by address.
        for (auto& old : element->Playlist)
            if (old->Uuid == uuid) entry = old;
        if (!entry) {
            entry = std::make_shared<PlaylistEntry>();
            entry->Uuid = uuid;
        }
        entry->SampleFile = sample->Uuid;
        entry->MinGain = floatOr(item, "min_gain", 1);
        entry->MaxGain = floatOr(item, "max_gain", 1);
        entry->RandomSeed = element->RandomSeed;
        playlist.push_back(entry);
    }

    // A playing element carries on from the entry it is at.
    if (element->RandomisePlaylist != PlaylistOrder::shuffle) {
        // If B is active in A, B, C and the new list is C, A, B, the position moves from 1 to 2.
        // If the active entry was dropped, the position is left for the check below.
        if (PlaylistEntry* active = element->GetActivePlaylistEntry())
            for (size_t i = 0; i < playlist.size(); ++i)
                if (playlist[i].get() == active) element->SetPlaylistPosition(static_cast<int>(i));
    }
    // Position 4 with three new entries goes back to 0, and an empty list also gives 0. The size
    // is cast to int so that the comparison stays signed.
    if (element->GetPlaylistPosition() >= static_cast<int>(playlist.size()))
        element->SetPlaylistPosition(0);
    element->Playlist = std::move(playlist);
    // Runs after the new playlist is in place, so the entries' gains are checked too, and before
    // Init sees the numbers. An initial volume of 9 becomes 4 here.
    engine::CheckElementNumbers(*element);
    element->Init(this);

    element->MixpanelChapterLicensor = params["chapter_licensor"].AsString();
    element->MixpanelChapterStatus = params["chapter_status"].AsString();
    element->MixpanelChapterTitle = params["chapter_title"].AsString();
    return element;
}

// Each call adds another one-shot, even for an id used before, while the sample with that id is
// updated and shared.
std::shared_ptr<OneshotElement> Chapter::PlayManualSample(const platform::JsonNode& params) {
    std::string uuid = params["id"].AsString();
    auto element = std::make_shared<OneshotElement>();
    element->Slug = uuid;
    element->Title = "(dynamic element)";
    element->InitialGain = 1;
    element->Speed = 0;
    // Equal minimum and maximum leave one possible value: angle 0 at distance 1, and with zero
    // speed.
    element->MinAngle = element->MaxAngle = 0;
    element->MinDistance = element->MaxDistance = 1;
    element->RandomSeed = params["random_seed"].AsInt();
    AddElement(element);
    CreateOrUpdateSample(uuid, params);
    auto entry = std::make_shared<PlaylistEntry>();
    // The same id serves as element slug, sample Uuid and entry Uuid.
    entry->SampleFile = entry->Uuid = uuid;
    entry->MinGain = entry->MaxGain = 1;
    entry->RandomSeed = element->RandomSeed;
    element->Playlist = {entry};
    // A second Init, because the one inside AddElement ran before the playlist had its entry.
    element->Init(this);
    return element;
}
