/*
 * Builds XML trees in memory from plain definition structs and returns them as UTF-8 text; nothing
 * here touches the disk. Both document builders follow the same path: open a root that declares
 * the schema namespaces, append children in a fixed order through small helpers that turn values
 * into text, then serialise the tree. The time stamp comes from the caller and the soundset's UUID
 * derives from its slug, so equal input gives equal text. Slugs also tie the parts together: moods
 * name elements by slug, campaigns name soundsets by slug, and picture addresses are digests of
 * slugs.
 */
#include "tools/content/document.h"

#include <charconv>
#include <sstream>

#include <pugixml.hpp>

#include "tools/content/digest.h"

namespace content {

namespace {

const char* kXsi = "http://www.w3.org/2001/XMLSchema-instance";
const char* kXsd = "http://www.w3.org/2001/XMLSchema";

// Shortest text that reads back as the same double, with a point as decimal
// separator whatever the locale.
std::string number(double v) {
    // The shortest round-trip form of a double takes at most 24 characters, as in
    // -2.2250738585072014e-308, so the buffer cannot run out and res.ec needs no check.
    char buf[32];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    // to_chars writes no terminator, so the end pointer gives the length. 1.0 becomes "1" and 0.25
    // stays "0.25".
    return std::string(buf, res.ptr);
}

// Callers pass raw text: pugixml escapes characters such as & and < when the document is saved. An
// empty value still leaves the element in place. The value goes through c_str(), so it ends at the
// first NUL.
pugi::xml_node text(pugi::xml_node parent, const char* name, const std::string& value) {
    pugi::xml_node n = parent.append_child(name);
    n.text().set(value.c_str());
    return n;
}

void num(pugi::xml_node parent, const char* name, double v) {
    text(parent, name, number(v));
}
void flag(pugi::xml_node parent, const char* name, bool v) {
    text(parent, name, v ? "true" : "false");
}

// Without a default label, compilers can warn when an enumerator is added but gets no name here. A
// value outside the enum falls out of the switch and is written as "none".
const char* orderName(Order o) {
    switch (o) {
    case Order::None:
        return "none";
    case Order::InOrder:
        return "inorder";
    case Order::Random:
        return "random";
    case Order::Shuffle:
        return "shuffle";
    }
    return "none";
}

// Fills a node the caller has already appended, which lets the same field list serve the preset
// directly under the root and the entries of the preset list.
void writeReverb(pugi::xml_node n, const ReverbDef& r) {
    text(n, "Name", r.name);
    num(n, "DryLevel", r.dryLevel);
    num(n, "Room", r.room);
    num(n, "RoomHf", r.roomHf);
    num(n, "RoomLf", r.roomLf);
    num(n, "HfReference", r.hfReference);
    num(n, "DecayTime", r.decayTime);
    num(n, "DecayHfRatio", r.decayHfRatio);
    num(n, "ReflectionsLevel", r.reflectionsLevel);
    num(n, "ReflectionsDelay", r.reflectionsDelay);
    num(n, "ReverbDelay", r.reverbDelay);
    num(n, "Diffusion", r.diffusion);
    num(n, "Density", r.density);
    num(n, "NearReverbLevel", r.nearReverbLevel);
    num(n, "FarReverbLevel", r.farReverbLevel);
    num(n, "NearReverbDistance", r.nearReverbDistance);
    num(n, "FarReverbDistance", r.farReverbDistance);
}

// With iconName "bell" this gives bell.png, bell-hires.png, bell-hover.png and so on. The pattern,
// state suffix before "-hires", is the one iconFileName produces for the same base name, so the
// two must change together.
void writeIcons(pugi::xml_node n, const ElementDef& e) {
    std::string s = e.iconName;
    text(n, "IconFile", s + ".png");
    text(n, "IconFileHires", s + "-hires.png");
    text(n, "IconHoverFile", s + "-hover.png");
    text(n, "IconHoverFileHires", s + "-hover-hires.png");
    text(n, "IconActiveFile", s + "-active.png");
    text(n, "IconActiveFileHires", s + "-active-hires.png");
}

// Music, effects and one-shots share this field list. Only one-shots also get the icon names and,
// at the end, IsGlobalOneshot.
void writeElement(pugi::xml_node n, const ElementDef& e) {
    flag(n, "BypassPosition", e.bypassPosition);
    text(n, "Credits", "");
    if (e.kind == ElementKind::Oneshot) writeIcons(n, e);
    num(n, "InitialGain", e.initialGain);
    num(n, "MaxAngle", e.maxAngle);
    num(n, "MinAngle", e.minAngle);
    num(n, "MaxDistance", e.maxDistance);
    num(n, "MinDistance", e.minDistance);
    pugi::xml_node list = n.append_child("Playlist");
    for (const EntryDef& p : e.playlist) {
        pugi::xml_node item = list.append_child("PlaylistEntry");
        num(item, "MaxGain", p.maxGain);
        num(item, "MinGain", p.minGain);
        // SampleFile carries a sample's UUID, not a path. Whoever fills the definition has to keep
        // it equal to the UUID of an entry in the Samples list.
        text(item, "SampleFile", p.sampleUuid);
        text(item, "Uuid", p.uuid);
    }
    text(n, "Slug", e.slug);
    num(n, "Speed", e.speedMps);
    text(n, "Title", e.title);
    text(n, "ReverbPreset", e.reverbPreset);
    // xsi:nil marks the value as explicitly null for XML Schema readers. The prefix resolves only
    // because rootWithNamespaces declares xmlns:xsi on the root.
    n.append_child("RandomSeed").append_attribute("xsi:nil") = "true";
    flag(n, "AllowPlaylistOverlap", e.overlap);
    flag(n, "RepeatPlaylist", e.repeat);
    num(n, "StartDelay", e.startDelay);
    num(n, "MinStartDelay", e.minStartDelay);
    num(n, "MaxStartDelay", e.maxStartDelay);
    num(n, "MinTriggerWait", e.minWait);
    num(n, "MaxTriggerWait", e.maxWait);
    text(n, "RandomisePlaylist", orderName(e.order));
    if (e.kind == ElementKind::Oneshot) flag(n, "IsGlobalOneshot", e.isGlobal);
}

// Picks one kind out of the mixed element list and keeps the definition order. The list node is
// appended before the filter runs, so a soundset with no element of that kind still gets an empty
// list.
void writeElements(pugi::xml_node root, const SoundsetDef& def, const char* listName,
                   const char* itemName, ElementKind kind) {
    pugi::xml_node list = root.append_child(listName);
    for (const ElementDef& e : def.elements)
        if (e.kind == kind) writeElement(list.append_child(itemName), e);
}

void writeSample(pugi::xml_node n, const SampleDef& s, const std::string& stamp) {
    text(n, "Attribution", "Synthesised for Quorvane");
    text(n, "Created", stamp);
    num(n, "Duration", s.durationMs);
    text(n, "Extension", "ogg");
    flag(n, "Is3d", s.is3d);
    text(n, "Title", s.title);
    text(n, "Updated", stamp);
    text(n, "Uuid", s.uuid);
}

void writeMoods(pugi::xml_node root, const SoundsetDef& def) {
    pugi::xml_node list = root.append_child("Moods");
    for (const MoodDef& m : def.moods) {
        pugi::xml_node mood = list.append_child("Mood");
        text(mood, "Title", m.title);
        pugi::xml_node params = mood.append_child("ElementParameters");
        // A parameter with plays set to false is still written with its volume. Each one repeats
        // the soundset's own slug, so the element is named by chapter and element slug together.
        for (const ParamDef& p : m.params) {
            pugi::xml_node item = params.append_child("ElementParameter");
            text(item, "ElementSlug", p.elementSlug);
            num(item, "Volume", p.volume);
            flag(item, "Plays", p.plays);
            text(item, "ChapterSlug", def.slug);
        }
        flag(mood, "isAdHoc", false);
        flag(mood, "isCustom", false);
    }
}

// format_default gives indented output with an XML declaration in front. The text is a copy, so it
// outlives the document.
std::string serialise(const pugi::xml_document& doc) {
    std::ostringstream out;
    doc.save(out, "  ", pugi::format_default, pugi::encoding_utf8);
    return out.str();
}

// Expects a document without a root, since XML allows just one. The returned node is a handle into
// doc and is valid only while doc lives.
pugi::xml_node rootWithNamespaces(pugi::xml_document& doc, const char* name) {
    pugi::xml_node root = doc.append_child(name);
    root.append_attribute("xmlns:xsi") = kXsi;
    root.append_attribute("xmlns:xsd") = kXsd;
    return root;
}

}  // namespace

std::string chapterDocument(const SoundsetDef& def, const std::string& stamp) {
    pugi::xml_document doc;
    pugi::xml_node root = rootWithNamespaces(doc, "Chapter");
    text(root, "FormatVersion", "1");
    pugi::xml_node category = root.append_child("Category");
    text(category, "Slug", def.categorySlug);
    text(category, "Title", def.categoryTitle);
    text(root, "Credits", def.credits);
    text(root, "Created", stamp);
    text(root, "CreatorUrl", "");
    writeElements(root, def, "MusicElements", "MusicElement", ElementKind::Music);
    writeElements(root, def, "SfxElements", "SFXElement", ElementKind::Sfx);
    writeElements(root, def, "OneshotElements", "OneshotElement", ElementKind::Oneshot);
    text(root, "IconImageFile", "");
    num(root, "InitialGain", 1.0);
    text(root, "Licensor", "Quorvane");
    writeMoods(root, def);
    // The default preset is written twice: here on its own, then as the first entry of the list.
    // With two further presets in def.reverbs the list holds three, so def.reverbs should not
    // repeat the default.
    writeReverb(root.append_child("ReverbPreset"), def.defaultReverb);
    pugi::xml_node presets = root.append_child("ReverbPresets");
    writeReverb(presets.append_child("ReverbPreset"), def.defaultReverb);
    for (const ReverbDef& r : def.reverbs)
        writeReverb(presets.append_child("ReverbPreset"), r);
    pugi::xml_node samples = root.append_child("Samples");
    for (const SampleDef& s : def.samples)
        writeSample(samples.append_child("SoundSample"), s, stamp);
    text(root, "Slug", def.slug);
    text(root, "Status", "Live");
    pugi::xml_node tags = root.append_child("Tags");
    // A tag is a single string, used both as slug and as title.
    for (const std::string& t : def.tags) {
        pugi::xml_node tag = tags.append_child("Tag");
        text(tag, "Slug", t);
        text(tag, "Title", t);
    }
    text(root, "Title", def.title);
    text(root, "Updated", stamp);
    text(root, "DownloadUpdated", stamp);
    // The prefix keeps this name apart from a hash of the bare slug. Changing a slug therefore
    // changes the soundset's UUID as well.
    text(root, "Uuid", nameUuid("quorvane-builtin/" + def.slug));
    text(root, "Version", "1");
    return serialise(doc);
}

// The background pictures are saved under the same digest plus ".jpg", so the name hashed here
// must match exactly: the slug, or the slug followed by "-inactive".
std::string builtinImageUrl(const std::string& imageName) {
    return "bundled://Chapters/images/" + md5Hex(imageName) + ".jpg";
}

std::string catalogueDocument(const std::vector<SoundsetDef>& soundsets,
                              const std::vector<CampaignDef>& campaigns, const std::string& stamp) {
    pugi::xml_document doc;
    pugi::xml_node root = rootWithNamespaces(doc, "Response");
    pugi::xml_node chapters = root.append_child("Chapters");
    for (const SoundsetDef& s : soundsets) {
        pugi::xml_node e = chapters.append_child("ChapterOptions");
        text(e, "Title", s.title);
        text(e, "Slug", s.slug);
        text(e, "Status", "Live");
        text(e, "Licensor", "Quorvane");
        flag(e, "IsBundled", true);
        text(e, "BackgroundImage", builtinImageUrl(s.slug));
        text(e, "InactiveBackgroundImage", builtinImageUrl(s.slug + "-inactive"));
        pugi::xml_node moods = e.append_child("Moods");
        for (const MoodDef& m : s.moods)
            text(moods, "Mood", m.title);
        // Unlike the chapter document, this list does not split elements by kind; it holds just
        // their titles, in definition order.
        pugi::xml_node elements = e.append_child("Elements");
        for (const ElementDef& el : s.elements)
            text(elements, "Element", el.title);
        // Bundled entries have nothing to fetch, so the addresses stay empty and the sizes are
        // zero.
        text(e, "DownloadURL", "");
        text(e, "ManifestURL", "");
        text(e, "MobileManifestURL", "");
        num(e, "DownloadSize", 0);
        num(e, "MobileDownloadSize", 0);
        text(e, "DownloadUpdated", stamp);
    }
    pugi::xml_node list = root.append_child("Campaigns");
    // Campaigns refer to soundsets by slug alone, so one soundset can appear in several of them.
    // The slugs are written as given, without a lookup in the list above.
    for (const CampaignDef& c : campaigns) {
        pugi::xml_node campaign = list.append_child("Campaign");
        text(campaign, "Name", c.name);
        for (const std::string& slug : c.slugs)
            text(campaign, "Soundset", slug);
    }
    text(root, "LatestVersion", "");
    text(root, "MinimumVersion", "1.0.0");
    return serialise(doc);
}

}  // namespace content
