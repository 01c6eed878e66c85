// Reading and writing soundset documents.

#include "engine/chapter_xml.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using engine::ReadChapterDocument;
using engine::WriteChapterDocument;

// Binds the xsi prefix that the nil attributes rely on. The test of the written form also looks
// for this exact text, so its spelling and quotes matter.
constexpr const char* kXsi = "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"";

// Parses a document that is expected to be valid. A failure is reported with the reader's message
// and null is returned, so callers assert on the result before using it. A fatal assertion cannot
// be used here because the function returns a value.
std::shared_ptr<Chapter> read(const std::string& text) {
    std::string error;
    auto c = ReadChapterDocument(text, &error);
    EXPECT_TRUE(c) << error;
    return c;
}

std::string chapterWith(const std::string& body) {
    return std::string("<?xml version=\"1.0\"?>\n<Chapter ") + kXsi + ">\n" + body +
           "\n</Chapter>\n";
}

// Unreadable text fails the test without stopping it, and whatever the parser left in the value is
// returned.
platform::DateTime date(const char* text) {
    platform::DateTime d;
    EXPECT_TRUE(platform::ParseXsDateTime(text, d)) << text;
    return d;
}

// The document holds one empty object of each main kind, so everything checked below comes from
// the defaults and not from the text.
TEST(ChapterDocument, AbsentFieldsKeepTheirDefaults) {
    auto c = read(chapterWith(
        "<MusicElements><MusicElement><Playlist><PlaylistEntry/></Playlist></MusicElement>"
        "</MusicElements><OneshotElements><OneshotElement/></OneshotElements>"
        "<ReverbPresets><ReverbPreset/></ReverbPresets><Samples><SoundSample/></Samples>"
        "<Moods><Mood><ElementParameters><ElementParameter/></ElementParameters></Mood></Moods>"));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->InitialGain, 0);  // a soundset without InitialGain is silent
    EXPECT_EQ(c->Title, "");
    EXPECT_EQ(c->Category, nullptr);
    EXPECT_EQ(c->ReverbPreset, nullptr);
    EXPECT_EQ(c->DownloadUpdated, platform::DateTime());
    EXPECT_TRUE(c->SfxElements.empty());
    EXPECT_TRUE(c->Tags.empty());

    // The checked access throws if the reader dropped the empty element, where plain indexing
    // would be undefined.
    const MusicElement& m = *c->MusicElements.at(0);
    EXPECT_FALSE(m.BypassPosition);
    EXPECT_EQ(m.InitialGain, 0);
    EXPECT_EQ(m.MaxDistance, 0);
    EXPECT_EQ(m.Speed, 0);
    // An absent seed must stay distinct from a seed of 0, which is why the field is optional and
    // is compared with nullopt.
    EXPECT_EQ(m.RandomSeed, std::nullopt);
    EXPECT_FALSE(m.RepeatPlaylist);
    EXPECT_FALSE(m.AllowPlaylistOverlap);
    EXPECT_EQ(m.MinTriggerWait, 0);
    // The reader leaves the order at none. Turning that into inorder is the job of Init, which a
    // plain read does not run.
    EXPECT_EQ(m.RandomisePlaylist, PlaylistOrder::none);
    const PlaylistEntry& entry = *m.Playlist.at(0);
    EXPECT_EQ(entry.MinGain, 0);  // entries without gains play at gain 0
    EXPECT_EQ(entry.MaxGain, 0);
    EXPECT_EQ(entry.RandomSeed, std::nullopt);
    EXPECT_FALSE(c->OneshotElements.at(0)->IsGlobalOneshot);

    const ReverbPreset& r = *c->ReverbPresets.at(0);
    // Pairs each value read with its default. Many of these are not zero, so a reader that zeroed
    // absent fields would be caught here. The fractional defaults are float literals because the
    // comparison is exact.
    const std::vector<std::pair<const char*, std::pair<float, float>>> reverb = {
        {"DryLevel", {r.DryLevel, 0}},
        {"Room", {r.Room, -1000}},
        {"RoomHf", {r.RoomHf, -1000}},
        {"RoomLf", {r.RoomLf, 0}},
        {"HfReference", {r.HfReference, 5000}},
        {"DecayTime", {r.DecayTime, 5}},
        {"DecayHfRatio", {r.DecayHfRatio, 0.83f}},
        {"ReflectionsLevel", {r.ReflectionsLevel, -10000}},
        {"ReflectionsDelay", {r.ReflectionsDelay, 0}},
        {"ReverbDelay", {r.ReverbDelay, 0.025f}},
        {"Diffusion", {r.Diffusion, 100}},
        {"Density", {r.Density, 100}},
        {"NearReverbLevel", {r.NearReverbLevel, -500}},
        {"FarReverbLevel", {r.FarReverbLevel, 2000}},
        {"NearReverbDistance", {r.NearReverbDistance, 1}},
        {"FarReverbDistance", {r.FarReverbDistance, 10}},
    };
    // Tracing the name is what identifies the field, since the comparison itself shows just two
    // numbers.
    for (auto& [name, values] : reverb) {
        SCOPED_TRACE(name);
        EXPECT_EQ(values.first, values.second);
    }

    const SoundSample& s = *c->Samples.at(0);
    EXPECT_EQ(s.Duration, 0);
    EXPECT_FALSE(s.Is3d);
    const Mood& mood = *c->Moods.at(0);
    EXPECT_FALSE(mood.isAdHoc);
    EXPECT_FALSE(mood.isCustom);
    // A parameter that names no soundset keeps an empty slug when read. Filling in the slug of its
    // own soundset is left to Init.
    const ElementParameter& p = *mood.ElementParameters.at(0);
    EXPECT_EQ(p.Volume, 0);
    EXPECT_FALSE(p.Plays);
    EXPECT_EQ(p.ChapterSlug, "");
}

// Each case varies the text inside one music element, yet all four fields are checked each time. A
// value that leaks into the wrong field is therefore caught as well.
TEST(ChapterDocument, ValueForms) {
    struct Case {
        const char* name;
        std::string elementXml;  // inside <MusicElement>
        std::optional<int> seed;
        PlaylistOrder order;
        bool repeat;
        float gain;
    };
    // The last case packs several traps together: a gain of 9 nested in an unknown element and a
    // gain of 3 under a lower-case name must both be ignored, while 0.5 inside a CDATA section
    // counts as ordinary text.
    const std::vector<Case> cases = {
        {"nil seed", "<RandomSeed xsi:nil=\"true\" />", std::nullopt, PlaylistOrder::none, false,
         0},
        {"seed", "<RandomSeed>-12345</RandomSeed>", -12345, PlaylistOrder::none, false, 0},
        {"nil under another prefix",
         "<RandomSeed xmlns:i=\"http://www.w3.org/2001/XMLSchema-instance\" i:nil=\"1\"/>",
         std::nullopt, PlaylistOrder::none, false, 0},
        {"nil false keeps the value", "<RandomSeed xsi:nil=\"false\">7</RandomSeed>", 7,
         PlaylistOrder::none, false, 0},
        {"enum by name", "<RandomisePlaylist>shuffle</RandomisePlaylist>", std::nullopt,
         PlaylistOrder::shuffle, false, 0},
        {"boolean 1", "<RepeatPlaylist>1</RepeatPlaylist>", std::nullopt, PlaylistOrder::none, true,
         0},
        {"boolean true", "<RepeatPlaylist>true</RepeatPlaylist>", std::nullopt, PlaylistOrder::none,
         true, 0},
        {"float with exponent", "<InitialGain>2.5E-1</InitialGain>", std::nullopt,
         PlaylistOrder::none, false, 0.25f},
        {"repeated element: the last wins",
         "<InitialGain>0.1</InitialGain><InitialGain>0.75</InitialGain>", std::nullopt,
         PlaylistOrder::none, false, 0.75f},
        {"unknown and run-time elements ignored",
         "<isActive>true</isActive><Whatever><InitialGain>9</InitialGain></Whatever>"
         "<initialgain>3</initialgain><!-- c --><InitialGain><![CDATA[0.5]]></InitialGain>",
         std::nullopt, PlaylistOrder::none, false, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case text is placed directly inside the element, so a prefix used there must come
        // from the root tag or be declared on the spot, as the case with the prefix "i" does.
        auto chapter = read(chapterWith("<MusicElements><MusicElement>" + c.elementXml +
                                        "</MusicElement></MusicElements>"));
        ASSERT_TRUE(chapter);
        ASSERT_EQ(chapter->MusicElements.size(), 1u);
        const MusicElement& m = *chapter->MusicElements[0];
        EXPECT_EQ(m.RandomSeed, c.seed);
        EXPECT_EQ(m.RandomisePlaylist, c.order);
        EXPECT_EQ(m.RepeatPlaylist, c.repeat);
        // Exact comparison is sound because 0.25, 0.5 and 0.75 have exact binary forms.
        EXPECT_EQ(m.InitialGain, c.gain);
    }
}

TEST(ChapterDocument, ByteOrderMarkAndUtf16AreRead) {
    // The first three bytes are the UTF-8 byte order mark, which must be skipped before the root
    // tag. The two bytes of the accented letter must come through unchanged, as texts are held in
    // UTF-8.
    const std::string utf8 = "\xEF\xBB\xBF<Chapter><Title>Caf\xC3\xA9</Title></Chapter>";
    auto c = read(utf8);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->Title, "Caf\xC3\xA9");
    std::string utf16 = "\xFF\xFE";  // little-endian with its mark
    // Widens each character to two bytes, low byte first, which is correct only for ASCII. The
    // result contains zero bytes, so it has to travel as a std::string, because a C string would
    // end after the first letter.
    for (char ch : std::string("<Chapter><Title>Inn</Title></Chapter>")) {
        utf16 += ch;
        utf16 += '\0';
    }
    c = read(utf16);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->Title, "Inn");
}

// The title stands between two tag lists and after the dates, so fields must be recognised by name
// and not by position.
TEST(ChapterDocument, DatesListsAndOrder) {
    auto c = read(chapterWith(
        "<Version>3</Version><DownloadUpdated>2024-05-01T12:00:00.25+02:00</DownloadUpdated>"
        "<Created>2020-01-02T03:04:05</Created><Updated>2024-05-01T10:00:00Z</Updated>"
        "<Tags><Tag><Slug>rain</Slug></Tag><Nonsense/><Tag><Title>Storm</Title></Tag></Tags>"
        "<Title>Out of order</Title><Tags><Tag><Slug>more</Slug></Tag></Tags>"));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->Title, "Out of order");
    // The version is kept as text, although this one looks like a number.
    EXPECT_EQ(c->Version, "3");
    // 12:00:00.25 at +02:00 is 10:00:00.25 UTC. The remaining quarter of a second rounds to 0, so
    // the offset was applied.
    EXPECT_EQ(platform::RoundedSecondsBetween(c->DownloadUpdated, date("2024-05-01T10:00:00Z")), 0);
    // Formatting gives back the original offset and fraction, so the value was not converted to
    // UTC when it was read.
    EXPECT_EQ(platform::FormatXsDateTime(c->DownloadUpdated), "2024-05-01T12:00:00.25+02:00");
    // A date without a zone is marked as such and not taken for UTC or local time.
    EXPECT_EQ(c->Created.zone, platform::DateTime::Zone::Unspecified);
    ASSERT_EQ(c->Tags.size(), 3u);  // a repeated container adds to the list
    EXPECT_EQ(c->Tags[0]->Slug, "rain");
    EXPECT_EQ(c->Tags[1]->Title, "Storm");
    EXPECT_EQ(c->Tags[2]->Slug, "more");
}

// A single bad value must reject the whole document, however deep it sits. The message has to name
// the line, the element and the offending text, since that is all an author has for finding the
// mistake.
TEST(ChapterDocument, MalformedDocumentsAreRejectedWithElementAndLine) {
    struct Case {
        const char* name;
        std::string text;
        // Matched as a substring, so a case can pin down just the part of the message it is about.
        std::string expectedError;  // a part of the message
    };
    const std::string good = chapterWith("<Title>T</Title>");
    const std::vector<Case> cases = {
        {"truncated", good.substr(0, good.size() - 6), "line 4: the XML is malformed"},
        {"empty", "", "malformed"},
        {"float holding letters", chapterWith("<Title>T</Title>\n<InitialGain>loud</InitialGain>"),
         "line 4, element \"InitialGain\": \"loud\" is not a valid xs:float value"},
        {"nested float",
         chapterWith("<SfxElements>\n<SFXElement>\n<Playlist><PlaylistEntry>\n"
                     "<MaxGain>1.0.0</MaxGain></PlaylistEntry></Playlist></SFXElement>"
                     "</SfxElements>"),
         "line 6, element \"MaxGain\": \"1.0.0\" is not a valid xs:float value"},
        {"wrong root", "<Soundset><Title>T</Title></Soundset>",
         "line 1, element \"Soundset\": the root element must be \"Chapter\""},
        {"root in a namespace", "<Chapter xmlns=\"urn:other\"/>", "root element must be"},
        {"boolean word",
         chapterWith("<OneshotElements><OneshotElement><IsGlobalOneshot>yes"
                     "</IsGlobalOneshot></OneshotElement></OneshotElements>"),
         "element \"IsGlobalOneshot\": \"yes\" is not a valid xs:boolean value"},
        {"enum in another case",
         chapterWith("<MusicElements><MusicElement><RandomisePlaylist>Shuffle"
                     "</RandomisePlaylist></MusicElement></MusicElements>"),
         "\"Shuffle\" is not a valid PlaylistOrder value"},
        {"fractional duration",
         chapterWith("<Samples><SoundSample><Duration>12.5</Duration></SoundSample></Samples>"),
         "\"12.5\" is not a valid xs:int value"},
        {"bad date", chapterWith("<DownloadUpdated>yesterday</DownloadUpdated>"),
         "element \"DownloadUpdated\": \"yesterday\" is not a valid xs:dateTime value"},
        {"nil seed with text is still nil-checked",
         chapterWith("<MusicElements><MusicElement><RandomSeed>seven</RandomSeed>"
                     "</MusicElement></MusicElements>"),
         "\"seven\" is not a valid xs:int value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh for each case, so a message from the previous one cannot satisfy the check.
        std::string error;
        EXPECT_EQ(ReadChapterDocument(c.text, &error), nullptr);  // no partial graph
        EXPECT_NE(error.find(c.expectedError), std::string::npos) << error;
    }
}

// Every document field of every class set to a value other than its default.
std::shared_ptr<Chapter> fullChapter() {
    auto c = std::make_shared<Chapter>();
    c->FormatVersion = "2";
    // The ampersand and angle brackets in the title must be escaped on writing, or the document
    // could not be read back.
    c->Category = std::make_shared<Category>(Category{"fantasy", "Fantasy & <Myth>"});
    c->Credits = "Made by us";
    // Seven fractional digits reach down to a single tick, so any rounding in the written form
    // would show up.
    c->Created = date("2019-03-04T05:06:07.1234567Z");
    c->CreatorUrl = "https://example.org/?a=1&b=2";
    c->IconImageFile = "icon.png";
    c->InitialGain = 0.8f;
    c->Licensor = "Lic";
    c->Slug = "tavern";
    c->Status = "live";
    c->Title = "The Tavern";
    // Together with the dates around it, this covers the three zone forms: UTC, a fixed offset
    // that is not a whole hour, and no zone at all.
    c->Updated = date("2024-01-01T00:00:00+05:30");
    c->DownloadUpdated = date("2024-02-02T02:02:02");
    c->Uuid = "c-uuid";
    c->Version = "1.2";
    c->Tags = {std::make_shared<Tag>(Tag{"inn", "Inn"})};

    // Gives every numeric field of a preset its own value, so two fields swapped between reading
    // and writing would be noticed.
    auto preset = [](const char* name, float base) {
        auto r = std::make_shared<ReverbPreset>();
        r->Name = name;
        // A numeric field added to the preset class has to be listed here too, otherwise it keeps
        // its default and the round trip proves nothing about it.
        float* fields[] = {&r->DryLevel,
                           &r->Room,
                           &r->RoomHf,
                           &r->RoomLf,
                           &r->HfReference,
                           &r->DecayTime,
                           &r->DecayHfRatio,
                           &r->ReflectionsLevel,
                           &r->ReflectionsDelay,
                           &r->ReverbDelay,
                           &r->Diffusion,
                           &r->Density,
                           &r->NearReverbLevel,
                           &r->FarReverbLevel,
                           &r->NearReverbDistance,
                           &r->FarReverbDistance};
        // The base grows by 1.25 before each assignment. Starting at 0.1, the first field gets
        // 1.35, the second 2.6 and the sixteenth about 20.1.
        for (float* f : fields)
            *f = base += 1.25f;
        return r;
    };
    c->ReverbPreset = preset("default", 0.1f);
    // A negative start and a very small one add values with signs and with awkward fractions.
    c->ReverbPresets = {preset("hall", -50), preset("cave", 7e-3f)};

    auto sample = std::make_shared<SoundSample>();
    sample->Attribution = "CC-BY";
    sample->Category = std::make_shared<Category>(Category{"weather", "Weather"});
    sample->Created = date("2021-06-07T08:09:10Z");
    sample->Duration = 12001;
    sample->Extension = "quor";
    sample->IconFile = "rain.png";
    sample->Is3d = true;
    // The line break inside the text must survive both writing and reading.
    sample->Notes = "line one\nline two";
    sample->Tags = {std::make_shared<Tag>(Tag{"wet", "Wet"})};
    sample->Title = "Rain";
    sample->Updated = date("2022-06-07T08:09:10.5-03:00");
    sample->Uuid = "s-1";
    sample->FilePathOverride = "/tmp/x.ogg";
    sample->ReverbPresetOverride = "hall";
    sample->URL = "https://cdn.example.org/s-1";
    sample->VersionString = "v7";
    c->Samples = {sample};

    // Takes the common base class, so one function fills all three kinds. The slug goes into
    // several texts, which makes elements exchanged between the lists differ.
    auto fillElement = [](AutoTriggerElement& e, const std::string& slug) {
        e.BypassPosition = true;
        e.Credits = "credits " + slug;
        e.IconFile = "i.png";
        e.IconFileHires = "i@2.png";
        e.IconHoverFile = "h.png";
        e.IconHoverFileHires = "h@2.png";
        e.IconActiveFile = "a.png";
        e.IconActiveFileHires = "a@2.png";
        e.InitialGain = 0.5f;
        e.MaxAngle = 90;
        e.MinAngle = -45.5f;
        e.MaxDistance = 12;
        e.MinDistance = 1.5f;
        e.Slug = slug;
        e.Speed = 2.25f;
        e.Title = "Title " + slug;
        e.ReverbPreset = "cave";
        // The smallest int, written as a subtraction because 2147483648 on its own does not fit an
        // int.
        e.RandomSeed = -2147483647 - 1;
        e.AllowPlaylistOverlap = true;
        e.RepeatPlaylist = true;
        e.StartDelay = 4;
        e.MinStartDelay = 1;
        e.MaxStartDelay = 8;
        e.MinTriggerWait = -3;
        // A value this small would turn into 0 if it were written with a fixed, small number of
        // decimals.
        e.MaxTriggerWait = 1e-6f;
        e.RandomisePlaylist = PlaylistOrder::random;
        auto entry = std::make_shared<PlaylistEntry>();
        entry->MaxGain = 1;
        // 0.3 has no exact binary form, so the writer must put out enough digits to restore the
        // same float.
        entry->MinGain = 0.3f;
        entry->SampleFile = "s-1";
        entry->Uuid = "entry-" + slug;
        entry->RandomSeed = 12345;
        // The second entry is left at its defaults, so the list holds one entry with a seed and
        // one without, and both forms pass through the round trip.
        e.Playlist = {entry, std::make_shared<PlaylistEntry>()};
    };
    c->MusicElements = {std::make_shared<MusicElement>()};
    fillElement(*c->MusicElements[0], "music");
    c->SfxElements = {std::make_shared<SFXElement>()};
    fillElement(*c->SfxElements[0], "sfx");
    c->OneshotElements = {std::make_shared<OneshotElement>()};
    fillElement(*c->OneshotElements[0], "door");
    c->OneshotElements[0]->IsGlobalOneshot = true;

    auto mood = std::make_shared<Mood>();
    mood->Title = "Calm";
    mood->isAdHoc = true;
    mood->isCustom = true;
    auto param = std::make_shared<ElementParameter>();
    param->ElementSlug = "music";
    param->Volume = 0.7f;
    param->Plays = true;
    param->ChapterSlug = "other";
    mood->ElementParameters = {param};
    // The second mood is empty, which checks that an empty parameter list and an absent title come
    // back as they were.
    c->Moods = {mood, std::make_shared<Mood>()};
    return c;
}

// A macro and not a function, so that a failure can print the name of the field. The parentheses
// allow arguments such as *a.
#define EXPECT_FIELD(a, b, f) EXPECT_EQ((a).f, (b).f) << #f

// These must be declared before expectSameList. A template finds its unqualified calls among the
// names visible where it is defined, and argument-dependent lookup does not search this unnamed
// namespace. A new class kept in lists needs its declaration here or its definition above the
// template.
void expectSame(const ReverbPreset& a, const ReverbPreset& b);
void expectSame(const SoundSample& a, const SoundSample& b);
void expectSame(const PlaylistEntry& a, const PlaylistEntry& b);
void expectSame(const AutoTriggerElement& a, const AutoTriggerElement& b);
void expectSame(const OneshotElement& a, const OneshotElement& b);
void expectSame(const ElementParameter& a, const ElementParameter& b);
void expectSame(const Mood& a, const Mood& b);

void expectSame(const Tag& a, const Tag& b) {
    EXPECT_FIELD(a, b, Slug);
    EXPECT_FIELD(a, b, Title);
}

// Takes pointers because a category may be absent. Either both sides lack it or both have it; the
// fatal check leaves this function before one side could be dereferenced as null.
void expectSame(const Category* a, const Category* b) {
    ASSERT_EQ(a == nullptr, b == nullptr);
    if (!a) return;
    EXPECT_FIELD(*a, *b, Slug);
    EXPECT_FIELD(*a, *b, Title);
}

template <class T>
void expectSameList(const std::vector<std::shared_ptr<T>>& a,
                    const std::vector<std::shared_ptr<T>>& b) {
    // A difference in length must end the function here, because the loop indexes both lists by
    // the size of the first.
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        // The traces nest, so a failure deep in the graph shows the index at each list level above
        // it.
        SCOPED_TRACE(i);
        expectSame(*a[i], *b[i]);
    }
}

void expectSame(const ReverbPreset& a, const ReverbPreset& b) {
    EXPECT_FIELD(a, b, Name);
    EXPECT_FIELD(a, b, DryLevel);
    EXPECT_FIELD(a, b, Room);
    EXPECT_FIELD(a, b, RoomHf);
    EXPECT_FIELD(a, b, RoomLf);
    EXPECT_FIELD(a, b, HfReference);
    EXPECT_FIELD(a, b, DecayTime);
    EXPECT_FIELD(a, b, DecayHfRatio);
    EXPECT_FIELD(a, b, ReflectionsLevel);
    EXPECT_FIELD(a, b, ReflectionsDelay);
    EXPECT_FIELD(a, b, ReverbDelay);
    EXPECT_FIELD(a, b, Diffusion);
    EXPECT_FIELD(a, b, Density);
    EXPECT_FIELD(a, b, NearReverbLevel);
    EXPECT_FIELD(a, b, FarReverbLevel);
    EXPECT_FIELD(a, b, NearReverbDistance);
    EXPECT_FIELD(a, b, FarReverbDistance);
}

void expectSame(const SoundSample& a, const SoundSample& b) {
    EXPECT_FIELD(a, b, Attribution);
    expectSame(a.Category.get(), b.Category.get());
    EXPECT_FIELD(a, b, Created);
    EXPECT_FIELD(a, b, Duration);
    EXPECT_FIELD(a, b, Extension);
    EXPECT_FIELD(a, b, IconFile);
    EXPECT_FIELD(a, b, Is3d);
    EXPECT_FIELD(a, b, Notes);
    expectSameList(a.Tags, b.Tags);
    EXPECT_FIELD(a, b, Title);
    EXPECT_FIELD(a, b, Updated);
    EXPECT_FIELD(a, b, Uuid);
    EXPECT_FIELD(a, b, FilePathOverride);
    EXPECT_FIELD(a, b, ReverbPresetOverride);
    EXPECT_FIELD(a, b, URL);
    EXPECT_FIELD(a, b, VersionString);
}

// Compares only what a document stores. The pointers to sample, element and soundset are set by
// Init and are left out.
void expectSame(const PlaylistEntry& a, const PlaylistEntry& b) {
    EXPECT_FIELD(a, b, MaxGain);
    EXPECT_FIELD(a, b, MinGain);
    EXPECT_FIELD(a, b, SampleFile);
    EXPECT_FIELD(a, b, Uuid);
    EXPECT_FIELD(a, b, RandomSeed);
}

// Music and effect lists end up here too, through conversion to the base class, since neither has
// an overload of its own. A document field added to just one of those kinds would go unnoticed
// until it gets one.
void expectSame(const AutoTriggerElement& a, const AutoTriggerElement& b) {
    EXPECT_FIELD(a, b, BypassPosition);
    EXPECT_FIELD(a, b, Credits);
    EXPECT_FIELD(a, b, IconFile);
    EXPECT_FIELD(a, b, IconFileHires);
    EXPECT_FIELD(a, b, IconHoverFile);
    EXPECT_FIELD(a, b, IconHoverFileHires);
    EXPECT_FIELD(a, b, IconActiveFile);
    EXPECT_FIELD(a, b, IconActiveFileHires);
    EXPECT_FIELD(a, b, InitialGain);
    EXPECT_FIELD(a, b, MaxAngle);
    EXPECT_FIELD(a, b, MinAngle);
    EXPECT_FIELD(a, b, MaxDistance);
    EXPECT_FIELD(a, b, MinDistance);
    expectSameList(a.Playlist, b.Playlist);
    EXPECT_FIELD(a, b, Slug);
    EXPECT_FIELD(a, b, Speed);
    EXPECT_FIELD(a, b, Title);
    EXPECT_FIELD(a, b, ReverbPreset);
    EXPECT_FIELD(a, b, RandomSeed);
    EXPECT_FIELD(a, b, AllowPlaylistOverlap);
    EXPECT_FIELD(a, b, RepeatPlaylist);
    EXPECT_FIELD(a, b, StartDelay);
    EXPECT_FIELD(a, b, MinStartDelay);
    EXPECT_FIELD(a, b, MaxStartDelay);
    EXPECT_FIELD(a, b, MinTriggerWait);
    EXPECT_FIELD(a, b, MaxTriggerWait);
    EXPECT_FIELD(a, b, RandomisePlaylist);
}

void expectSame(const OneshotElement& a, const OneshotElement& b) {
    // The cast selects the overload for the base class. Without it the call would pick this same
    // function again and never end.
    expectSame(static_cast<const AutoTriggerElement&>(a), b);
    EXPECT_FIELD(a, b, IsGlobalOneshot);
}

void expectSame(const ElementParameter& a, const ElementParameter& b) {
    EXPECT_FIELD(a, b, ElementSlug);
    EXPECT_FIELD(a, b, Volume);
    EXPECT_FIELD(a, b, Plays);
    EXPECT_FIELD(a, b, ChapterSlug);
}

void expectSame(const Mood& a, const Mood& b) {
    EXPECT_FIELD(a, b, Title);
    expectSameList(a.ElementParameters, b.ElementParameters);
    EXPECT_FIELD(a, b, isAdHoc);
    EXPECT_FIELD(a, b, isCustom);
}

// The top of the comparison, which reaches the rest of the graph through the lists. A new document
// field has to be added to the matching overload and also to fullChapter, or the round trip will
// not cover it.
void expectSame(const Chapter& a, const Chapter& b) {
    EXPECT_FIELD(a, b, FormatVersion);
    expectSame(a.Category.get(), b.Category.get());
    EXPECT_FIELD(a, b, Credits);
    EXPECT_FIELD(a, b, Created);
    EXPECT_FIELD(a, b, CreatorUrl);
    expectSameList(a.MusicElements, b.MusicElements);
    expectSameList(a.SfxElements, b.SfxElements);
    expectSameList(a.OneshotElements, b.OneshotElements);
    EXPECT_FIELD(a, b, IconImageFile);
    EXPECT_FIELD(a, b, InitialGain);
    EXPECT_FIELD(a, b, Licensor);
    expectSameList(a.Moods, b.Moods);
    // The default preset is a single optional object, so its presence is compared before its
    // content.
    ASSERT_EQ(a.ReverbPreset == nullptr, b.ReverbPreset == nullptr);
    if (a.ReverbPreset) expectSame(*a.ReverbPreset, *b.ReverbPreset);
    expectSameList(a.ReverbPresets, b.ReverbPresets);
    expectSameList(a.Samples, b.Samples);
    EXPECT_FIELD(a, b, Slug);
    EXPECT_FIELD(a, b, Status);
    expectSameList(a.Tags, b.Tags);
    EXPECT_FIELD(a, b, Title);
    EXPECT_FIELD(a, b, Updated);
    EXPECT_FIELD(a, b, DownloadUpdated);
    EXPECT_FIELD(a, b, Uuid);
    EXPECT_FIELD(a, b, Version);
}

TEST(ChapterDocument, WrittenDocumentReadsBackFieldByField) {
    auto original = fullChapter();
    std::string text = WriteChapterDocument(*original);
    // The field table itself: the loader's checks would drop the file
    // locations, which only the soundset creator's samples carry.
    platform::XmlError err;
    auto back = platform::ReadXmlDocument(text, engine::ChapterXml(), &err);
    ASSERT_TRUE(back) << err.ToString() << "\n" << text;
    // Comparing the objects finds what comparing texts cannot: a field missing from the table is
    // neither written nor read, so both texts would still agree.
    expectSame(*original, *back);
    // Writing is stable: the copy writes the same text.
    EXPECT_EQ(WriteChapterDocument(*back), text);
}

TEST(ChapterDocument, WrittenFormFollowsTheSerialiserConventions) {
    Chapter c;
    // One default element is enough to bring out the forms that occur only inside elements, such
    // as the nil seed and the written order.
    c.MusicElements = {std::make_shared<MusicElement>()};
    std::string text = WriteChapterDocument(c);
    // An empty list is still written as an empty tag, booleans and enums appear as words even at
    // their defaults, and an unset date becomes the first day of year 1.
    for (const char* part :
         {"<?xml version=\"1.0\" encoding=\"utf-8\"?>", kXsi, "<RandomSeed xsi:nil=\"true\" />",
          "<SfxElements />", "<RandomisePlaylist>none</RandomisePlaylist>",
          "<BypassPosition>false</BypassPosition>", "<Created>0001-01-01T00:00:00</Created>"}) {
        SCOPED_TRACE(part);
        EXPECT_NE(text.find(part), std::string::npos) << text;
    }
    // Empty texts and absent objects are left out.
    EXPECT_EQ(text.find("<Title"), std::string::npos);
    // The tag is searched without its closing bracket, so an empty or attributed form would be
    // found as well.
    EXPECT_EQ(text.find("<Category"), std::string::npos);
    EXPECT_EQ(text.find("<isActive"), std::string::npos);
}

}  // namespace
