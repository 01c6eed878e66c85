/*
 * Maps the soundset classes to XML through tables that pair a name with a member pointer, and
 * reads and writes whole documents with them. The tables nest: the chapter's uses those of its
 * elements, moods, samples and reverb presets, which in turn use those for playlist entries,
 * parameters, tags and categories. Each is a function-local static, built on first use and then
 * shared by reading and writing. Reading parses the text into a new Chapter and then passes it
 * through CheckChapterDocument; writing goes straight from the chapter to the platform's writer.
 */
#include "engine/chapter_xml.h"

namespace engine {
namespace {

using platform::XmlClass;

// Builds a table by value for classes whose document fields are just a slug and a title; the
// callers below keep the result in their own static.
template <class T> XmlClass<T> slugAndTitle(std::string name) {
    XmlClass<T> c(std::move(name));
    c.Text("Slug", &T::Slug).Text("Title", &T::Title);
    return c;
}

const XmlClass<Tag>& tagXml() {
    static const XmlClass<Tag> c = slugAndTitle<Tag>("Tag");
    return c;
}

const XmlClass<::Category>& categoryXml() {
    static const XmlClass<::Category> c = slugAndTitle<::Category>("Category");
    return c;
}

const XmlClass<PlaylistEntry>& playlistEntryXml() {
    // The lambda runs once, on the first call, and lets the table be filled step by step and still
    // end up const. The static lives until the program exits, so references to it in other tables
    // stay valid.
    static const XmlClass<PlaylistEntry> c = [] {
        XmlClass<PlaylistEntry> m("PlaylistEntry");
        // The entry's Sample, chapter and element pointers are not in the table. Element::Init
        // sets them after reading, finding the sample by SampleFile.
        m.Float("MaxGain", &PlaylistEntry::MaxGain)
            .Float("MinGain", &PlaylistEntry::MinGain)
            .Text("SampleFile", &PlaylistEntry::SampleFile)
            .Text("Uuid", &PlaylistEntry::Uuid)
            .OptionalInt("RandomSeed", &PlaylistEntry::RandomSeed);
        return m;
    }();
    return c;
}

const XmlClass<ElementParameter>& elementParameterXml() {
    static const XmlClass<ElementParameter> c = [] {
        XmlClass<ElementParameter> m("ElementParameter");
        // Names its element by slug, not by pointer, so the text is all that ties a mood's
        // parameter to an element.
        m.Text("ElementSlug", &ElementParameter::ElementSlug)
            .Float("Volume", &ElementParameter::Volume)
            .Bool("Plays", &ElementParameter::Plays)
            .Text("ChapterSlug", &ElementParameter::ChapterSlug);
        return m;
    }();
    return c;
}

// The fields every element kind shares, then the auto-trigger ones.
template <class E> void elementFields(XmlClass<E>& m) {
    // A template because each element kind needs a table of its own class. A document field added
    // to Element has to be listed here as well, or it is neither read nor written.
    m.Bool("BypassPosition", &E::BypassPosition)
        .Text("Credits", &E::Credits)
        .Text("IconFile", &E::IconFile)
        .Text("IconFileHires", &E::IconFileHires)
        .Text("IconHoverFile", &E::IconHoverFile)
        .Text("IconHoverFileHires", &E::IconHoverFileHires)
        .Text("IconActiveFile", &E::IconActiveFile)
        .Text("IconActiveFileHires", &E::IconActiveFileHires)
        .Float("InitialGain", &E::InitialGain)
        .Float("MaxAngle", &E::MaxAngle)
        .Float("MinAngle", &E::MinAngle)
        .Float("MaxDistance", &E::MaxDistance)
        .Float("MinDistance", &E::MinDistance)
        .List("Playlist", &E::Playlist, playlistEntryXml())
        .Text("Slug", &E::Slug)
        .Float("Speed", &E::Speed)
        .Text("Title", &E::Title)
        .Text("ReverbPreset", &E::ReverbPreset)
        .OptionalInt("RandomSeed", &E::RandomSeed)
        .Bool("AllowPlaylistOverlap", &E::AllowPlaylistOverlap)
        .Bool("RepeatPlaylist", &E::RepeatPlaylist)
        .Float("StartDelay", &E::StartDelay)
        .Float("MinStartDelay", &E::MinStartDelay)
        .Float("MaxStartDelay", &E::MaxStartDelay)
        .Float("MinTriggerWait", &E::MinTriggerWait)
        .Float("MaxTriggerWait", &E::MaxTriggerWait)
        .Enum("RandomisePlaylist", &E::RandomisePlaylist, "PlaylistOrder",
              platform::XmlEnumNames<PlaylistOrder>(kPlaylistOrderNames.begin(),
                                                    kPlaylistOrderNames.end()));
}

// One static table exists per element type E. The name is used when that table is built, on the
// first call, and ignored afterwards, so each type must be requested with the same name every
// time.
template <class E> const XmlClass<E>& elementXml(const char* name) {
    static const XmlClass<E> c = [name] {
        XmlClass<E> m(name);
        elementFields(m);
        // Settled at compile time: for the other element kinds this branch is not instantiated,
        // and their tables have no IsGlobalOneshot.
        if constexpr (std::is_same_v<E, OneshotElement>)
            m.Bool("IsGlobalOneshot", &OneshotElement::IsGlobalOneshot);
        return m;
    }();
    return c;
}

}  // namespace

const XmlClass<::ReverbPreset>& ReverbPresetXml() {
    using R = ::ReverbPreset;
    // Used twice by the chapter's table: for its single ReverbPreset and for the ReverbPresets
    // list that elements refer to by name.
    static const XmlClass<R> c = [] {
        XmlClass<R> m("ReverbPreset");
        m.Text("Name", &R::Name)
            .Float("DryLevel", &R::DryLevel)
            .Float("Room", &R::Room)
            .Float("RoomHf", &R::RoomHf)
            .Float("RoomLf", &R::RoomLf)
            .Float("HfReference", &R::HfReference)
            .Float("DecayTime", &R::DecayTime)
            .Float("DecayHfRatio", &R::DecayHfRatio)
            .Float("ReflectionsLevel", &R::ReflectionsLevel)
            .Float("ReflectionsDelay", &R::ReflectionsDelay)
            .Float("ReverbDelay", &R::ReverbDelay)
            .Float("Diffusion", &R::Diffusion)
            .Float("Density", &R::Density)
            .Float("NearReverbLevel", &R::NearReverbLevel)
            .Float("FarReverbLevel", &R::FarReverbLevel)
            .Float("NearReverbDistance", &R::NearReverbDistance)
            .Float("FarReverbDistance", &R::FarReverbDistance);
        return m;
    }();
    return c;
}

const XmlClass<SoundSample>& SoundSampleXml() {
    using S = SoundSample;
    static const XmlClass<S> c = [] {
        XmlClass<S> m("SoundSample");
        // FilePathOverride, URL and VersionString are in the table, so they are parsed like the
        // rest; for a soundset document, CheckChapterDocument deals with them afterwards.
        m.Text("Attribution", &S::Attribution)
            .Object("Category", &S::Category, categoryXml())
            .Date("Created", &S::Created)
            .Int("Duration", &S::Duration)
            .Text("Extension", &S::Extension)
            .Text("IconFile", &S::IconFile)
            .Bool("Is3d", &S::Is3d)
            .Text("Notes", &S::Notes)
            .List("Tags", &S::Tags, tagXml())
            .Text("Title", &S::Title)
            .Date("Updated", &S::Updated)
            .Text("Uuid", &S::Uuid)
            .Text("FilePathOverride", &S::FilePathOverride)
            .Text("ReverbPresetOverride", &S::ReverbPresetOverride)
            .Text("URL", &S::URL)
            .Text("VersionString", &S::VersionString);
        return m;
    }();
    return c;
}

const XmlClass<Mood>& MoodXml() {
    static const XmlClass<Mood> c = [] {
        XmlClass<Mood> m("Mood");
        // isCustom is stored with the mood because NativeMoods and CustomMoods tell the two kinds
        // apart by this flag alone.
        m.Text("Title", &Mood::Title)
            .List("ElementParameters", &Mood::ElementParameters, elementParameterXml())
            .Bool("isAdHoc", &Mood::isAdHoc)
            .Bool("isCustom", &Mood::isCustom);
        return m;
    }();
    return c;
}

const XmlClass<Chapter>& ChapterXml() {
    using C = Chapter;
    static const XmlClass<C> c = [] {
        XmlClass<C> m("Chapter");
        // The three element lists share elementFields but have separate tables, since their
        // classes differ. Samples are stored once here, and playlist entries point to them by
        // SampleFile.
        m.Text("FormatVersion", &C::FormatVersion)
            .Object("Category", &C::Category, categoryXml())
            .Text("Credits", &C::Credits)
            .Date("Created", &C::Created)
            .Text("CreatorUrl", &C::CreatorUrl)
            .List("MusicElements", &C::MusicElements, elementXml<MusicElement>("MusicElement"))
            .List("SfxElements", &C::SfxElements, elementXml<SFXElement>("SFXElement"))
            .List("OneshotElements", &C::OneshotElements,
                  elementXml<OneshotElement>("OneshotElement"))
            .Text("IconImageFile", &C::IconImageFile)
            .Float("InitialGain", &C::InitialGain)
            .Text("Licensor", &C::Licensor)
            .List("Moods", &C::Moods, MoodXml())
            .Object("ReverbPreset", &C::ReverbPreset, ReverbPresetXml())
            .List("ReverbPresets", &C::ReverbPresets, ReverbPresetXml())
            .List("Samples", &C::Samples, SoundSampleXml())
            .Text("Slug", &C::Slug)
            .Text("Status", &C::Status)
            .List("Tags", &C::Tags, tagXml())
            .Text("Title", &C::Title)
            .Date("Updated", &C::Updated)
            .Date("DownloadUpdated", &C::DownloadUpdated)
            .Text("Uuid", &C::Uuid)
            .Text("Version", &C::Version);
        return m;
    }();
    return c;
}

// The chapter returned has its document fields filled but no links between its objects; those come
// with initialisation.
std::shared_ptr<Chapter> ReadChapterDocument(std::string_view text, std::string* error,
                                             std::vector<std::string>* warnings) {
    platform::XmlError err;
    auto chapter = platform::ReadXmlDocument(text, ChapterXml(), &err);
    if (!chapter) {
        // Set on failure only: after a successful read `error` keeps what it held before, so test
        // the returned pointer and not the text.
        if (error) *error = err.ToString();
        return chapter;
    }
    // Runs on each parsed chapter, whether or not the caller wants the warnings, because it also
    // corrects the chapter in place. The warnings are appended, so those already in the caller's
    // list remain.
    auto found = CheckChapterDocument(*chapter);
    if (warnings) warnings->insert(warnings->end(), found.begin(), found.end());
    return chapter;
}

// Writes the chapter as it stands, without running CheckChapterDocument first.
std::string WriteChapterDocument(const Chapter& chapter) {
    return platform::WriteXmlDocument(chapter, ChapterXml());
}

}  // namespace engine
