// The soundset object graph: queries, wiring, update detection, building and relays.

#include "engine/chapter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/chapter_entry.h"
#include "engine/engine_settings.h"

namespace {

// Builds an element of kind E with one playlist entry for each sample uuid. The entries carry only
// names: their Sample pointers are bound later, by Init or AddElement, so a test that needs the
// bound sample must call one of these first.
template <class E>
std::shared_ptr<E> element(const std::string& slug, std::vector<std::string> samples = {}) {
    auto e = std::make_shared<E>();
    e->Slug = slug;
    for (auto& uuid : samples) {
        auto entry = std::make_shared<PlaylistEntry>();
        entry->SampleFile = uuid;
        // The uuid joins slug and sample, so element "dup" with sample "s4" gets the entry
        // "dup:s4". This keeps entries distinct even where several elements play the same sample.
        entry->Uuid = slug + ":" + uuid;
        e->Playlist.push_back(entry);
    }
    return e;
}

// Makes a sample with no audio data. The title serves to tell apart two samples that share a uuid.
std::shared_ptr<SoundSample> sample(const std::string& uuid, const std::string& title = "") {
    auto s = std::make_shared<SoundSample>();
    s->Uuid = uuid;
    s->Title = title;
    return s;
}

// Reduces a list to its slugs so that one comparison checks membership, order and length together
// and a failure prints readable names.
std::vector<std::string> slugs(const std::vector<std::shared_ptr<Element>>& list) {
    std::vector<std::string> out;
    for (auto& e : list)
        out.push_back(e->Slug);
    return out;
}

// 2 music, 3 sound-effect and 4 one-shot elements; "dup" exists as music and as a one-shot.
std::shared_ptr<Chapter> mixedChapter() {
    auto c = std::make_shared<Chapter>();
    c->Slug = "mixed";
    // "s2" is played by the music element "dup", by "x3" and by "o3", so a search by sample shows
    // which kind is searched first.
    c->MusicElements = {element<MusicElement>("m1", {"s1"}), element<MusicElement>("dup", {"s2"})};
    // "gone", used here by "x2" and below by "o1", matches no entry in Samples. It is the case of
    // a playlist entry that cannot be resolved.
    c->SfxElements = {element<SFXElement>("x1", {"s3"}), element<SFXElement>("x2", {"gone"}),
                      element<SFXElement>("x3", {"s2"})};
    c->OneshotElements = {element<OneshotElement>("o1", {"gone"}),
                          element<OneshotElement>("dup", {"s4"}),
                          element<OneshotElement>("o3", {"s2"}), element<OneshotElement>("o4")};
    // "o3" stays in the list of one-shots, but with this flag set ChapterOneshots leaves it out.
    c->OneshotElements[2]->IsGlobalOneshot = true;
    // The first and last samples share the uuid "s1", so look-ups and binding have to choose, and
    // the first in the list must win.
    c->Samples = {sample("s1", "first"), sample("s2"), sample("s3"), sample("s4"),
                  sample("s1", "second")};
    // The two moods have the same title and differ only in isCustom, so a search by title must
    // return the first one, and the native and custom lists must split them by the flag.
    auto calm = std::make_shared<Mood>();
    calm->Title = "Calm";
    auto calm2 = std::make_shared<Mood>();
    calm2->Title = "Calm";
    calm2->isCustom = true;
    c->Moods = {calm, calm2};
    return c;
}

TEST(ChapterGraph, FreshChapterHasEmptyLists) {
    Chapter c;
    EXPECT_TRUE(c.Elements().empty());
    EXPECT_TRUE(c.Moods.empty());
    EXPECT_TRUE(c.Samples.empty());
    EXPECT_TRUE(c.ReverbPresets.empty());
    // Even the empty slug finds nothing when there are no elements.
    EXPECT_EQ(c.getElement(""), nullptr);
}

// Init is not called here: these queries work from the three element lists alone. Music comes
// first, then sound effects, then one-shots, each in list order, and both elements named "dup" are
// kept.
TEST(ChapterGraph, ElementsInKindThenDocumentOrder) {
    auto c = mixedChapter();
    EXPECT_EQ(slugs(c->Elements()),
              (std::vector<std::string>{"m1", "dup", "x1", "x2", "x3", "o1", "dup", "o3", "o4"}));
    EXPECT_EQ(slugs(c->NonOneshotElements()),
              (std::vector<std::string>{"m1", "dup", "x1", "x2", "x3"}));
    std::vector<std::string> own;
    for (auto& e : c->ChapterOneshots())
        own.push_back(e->Slug);
    EXPECT_EQ(own, (std::vector<std::string>{"o1", "dup", "o4"}));
}

TEST(ChapterGraph, LookUpsAreExactAndTakeTheFirstMatch) {
    auto c = mixedChapter();
    // The search by sample goes through entries bound to a sample, and Init does that binding.
    // Hence "gone" finds no element below although "x2" and "o1" both name it.
    c->Init(nullptr);
    auto preset = [](const char* name, float room) {
        auto r = std::make_shared<ReverbPreset>();
        r->Name = name;
        r->Room = room;
        return r;
    };
    // Assigned after Init, so the look-up must read the list at the time of the call. Both presets
    // share a name and the first must be returned.
    c->ReverbPresets = {preset("hall", 1), preset("hall", 2)};

    // Untyped pointers let elements, samples, moods, presets and entries share one table. Identity
    // is compared, not content. The conversion to void* does not adjust addresses, so a base
    // pointer and a derived pointer to one object match only while the base sits at its start.
    struct Case {
        const char* name;
        const void* found;
        const void* expected;
    };
    const std::vector<Case> cases = {
        {"getElement: music before a one-shot of the same slug", c->getElement("dup"),
         c->MusicElements[1].get()},
        {"getElement is case-sensitive", c->getElement("M1"), nullptr},
        {"getSample: first of two with one Uuid", c->getSample("s1"), c->Samples[0].get()},
        {"GetSoundSampleByUuid agrees", c->GetSoundSampleByUuid("s1"), c->Samples[0].get()},
        {"getSample of nothing", c->getSample("nope"), nullptr},
        {"getMood: first of two titles", c->getMood("Calm"), c->Moods[0].get()},
        {"GetMoodByName agrees", c->GetMoodByName("Calm"), c->Moods[0].get()},
        {"getMood is case-sensitive", c->getMood("calm"), nullptr},
        {"preset by name: first", c->GetReverbPresetByName("hall"), c->ReverbPresets[0].get()},
        {"preset by name: none", c->GetReverbPresetByName("Hall"), nullptr},
        {"element by sample: music first", c->GetElementBySoundSampleUuid("s2"),
         c->MusicElements[1].get()},
        {"element by sample, one-shots only", c->GetElementBySoundSampleUuid("s2", true),
         c->OneshotElements[2].get()},
        {"element by an unresolved sample", c->GetElementBySoundSampleUuid("gone"), nullptr},
        {"entry by uuid, over Elements()", c->GetPlaylistEntryByUuid("dup:s4"),
         c->OneshotElements[1]->Playlist[0].get()},
        {"entry by uuid: none", c->GetPlaylistEntryByUuid("dup:s9"), nullptr},
    };
    // The look-ups have already run while the table was built, so the trace names only the
    // comparison that failed, not a crash inside a look-up.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(k.found, k.expected);
    }
    // Both moods are titled "Calm", so titles cannot tell which was returned. The count shows that
    // one was left out, and the pointer comparison below pins down the custom one.
    std::vector<std::string> natives;
    for (auto& m : c->NativeMoods())
        natives.push_back(m->Title);
    EXPECT_EQ(natives.size(), 1u);
    EXPECT_EQ(c->CustomMoods().size(), 1u);
    EXPECT_EQ(c->CustomMoods()[0], c->Moods[1]);
}

// One parameter leaves its soundset slug empty and the other names a different soundset. Init must
// give the first the slug and pointer of its own soundset and leave the second unbound.
TEST(ChapterGraph, InitBindsEntriesSamplesAndMoods) {
    auto c = mixedChapter();
    auto p1 = std::make_shared<ElementParameter>();
    p1->ElementSlug = "m1";
    auto p2 = std::make_shared<ElementParameter>();
    p2->ElementSlug = "far";
    p2->ChapterSlug = "elsewhere";
    c->Moods[0]->ElementParameters = {p1, p2};
    // Has to be set before Init, which copies it into the current manual volume and the target of
    // the volume control checked below.
    c->MusicElements[0]->InitialGain = 0.6f;
    c->Init(nullptr);

    // This entry names "s1", which two samples carry. Binding follows the same first-match rule as
    // getSample.
    const PlaylistEntry& bound = *c->MusicElements[0]->Playlist[0];
    EXPECT_EQ(bound.Sample, c->Samples[0].get());
    EXPECT_EQ(bound.chapter, c.get());
    EXPECT_EQ(bound.element, c->MusicElements[0].get());
    EXPECT_EQ(c->SfxElements[1]->Playlist[0]->Sample, nullptr);  // names no sample
    EXPECT_EQ(c->MusicElements[0]->chapter, c.get());
    EXPECT_EQ(c->MusicElements[0]->manualVolumeCurrent, 0.6f);
    EXPECT_EQ(c->MusicElements[0]->UIControlValueTarget, 0.6f);
    EXPECT_EQ(c->Samples[2]->chapter, c.get());
    EXPECT_EQ(c->Moods[0]->chapter, c.get());
    EXPECT_EQ(p1->GetChapter(), c.get());
    EXPECT_EQ(p1->ChapterSlug, "mixed");
    EXPECT_EQ(p1->getElement("m1"), c->MusicElements[0].get());
    EXPECT_EQ(p2->GetChapter(), nullptr);  // another soundset, not loaded
    // An order of none becomes inorder.
    EXPECT_EQ(c->MusicElements[0]->RandomisePlaylist, PlaylistOrder::inorder);
}

// A second Init must not add handlers to those from the first, or each element and sample event
// would reach the soundset's listeners twice. The counts are taken per object, so the repeated
// slug "dup" and uuid "s1" do not blur them.
TEST(ChapterGraph, InitTwiceKeepsOneSubscriptionPerEvent) {
    auto c = mixedChapter();
    c->Init(nullptr);
    c->Init(nullptr);
    for (auto& e : c->Elements()) {
        SCOPED_TRACE(e->Slug);
        EXPECT_EQ(e->SubscriberCount("started"), 1u);
        EXPECT_EQ(e->SubscriberCount("stopped"), 1u);
        EXPECT_EQ(e->SubscriberCount("element_volume_changed"), 0u);  // never relayed
    }
    for (auto& s : c->Samples) {
        SCOPED_TRACE(s->Uuid);
        for (const char* event : {"preloaded", "started", "stopped"})
            EXPECT_EQ(s->SubscriberCount(event), 1u) << event;
    }
    // And a relay runs once per emission.
    int relayed = 0;
    c->On("element_started",
          EventHandler::Function(&relayed, &relayed,
                                 [&](EventBase*, const EventParams*) { ++relayed; }));
    c->MusicElements[0]->Emit("started");
    EXPECT_EQ(relayed, 1);
}

// Listens to the five relayed names and then emits on the child objects. The sender seen by a
// listener must be the soundset, while the object that raised the event travels in the parameters.
TEST(ChapterGraph, RelaysElementAndSampleEventsWithTheirObject) {
    auto c = mixedChapter();
    c->Init(nullptr);
    std::vector<std::pair<std::string, EventBase*>> seen;
    int tag = 0;
    for (const char* name : {"element_started", "element_stopped", "sample_started",
                             "sample_stopped", "sample_preloaded"}) {
        std::string event = name;
        c->On(
            event,
            EventHandler::Function(&tag, name, [&, event](EventBase* sender, const EventParams* p) {
                EXPECT_EQ(sender, c.get());
                // Element events carry their object under "element" and sample events under
                // "sample". Missing parameters are recorded as null, so the test fails at the
                // final comparison instead of crashing.
                EventBase* object =
                    p ? (p->Has("element") ? p->Get("element") : p->Get("sample")) : nullptr;
                seen.emplace_back(event, object);
            }));
    }
    Element* x2 = c->SfxElements[1].get();
    SoundSample* s3 = c->Samples[2].get();
    x2->Emit("started");
    x2->Emit("stopped");
    // This emission must add nothing to the record: six events are raised and five are expected.
    x2->Emit("element_volume_changed");
    s3->Emit("started");
    s3->Emit("stopped");
    s3->Emit("preloaded");
    const std::vector<std::pair<std::string, EventBase*>> expected = {{"element_started", x2},
                                                                      {"element_stopped", x2},
                                                                      {"sample_started", s3},
                                                                      {"sample_stopped", s3},
                                                                      {"sample_preloaded", s3}};
    EXPECT_EQ(seen, expected);
}

// A sample whose load starts (or not) as the test says.
class LoadingSample : public SoundSample {
public:
    // The value preload returns. True means a load has begun and a "preloaded" event is still to
    // come; false means there is nothing to wait for.
    bool startsLoad = true;
    // Neither calls the callback nor emits an event, so the test decides when a load finishes by
    // emitting "preloaded" itself.
    bool preload(std::function<void()>, bool) override { return startsLoad; }
};

// PreloadSamples asks each sample to load and waits only for those that answer true. The soundset
// counts as preloading until the "preloaded" event of the last awaited sample has been handled.
TEST(ChapterGraph, PreloadingTracksTheSamplesWhoseLoadStarted) {
    Chapter c;
    c.Title = "Preload";
    auto loading = std::make_shared<LoadingSample>();
    loading->Uuid = "a";
    auto loaded = std::make_shared<LoadingSample>();
    loaded->Uuid = "b";
    loaded->startsLoad = false;
    // Gives this sample 1000 bytes of data, so the count of preloaded samples is 1 while "a" is
    // still loading.
    loaded->loadedData = std::make_shared<std::vector<std::uint8_t>>(1000);
    c.AddSample(loading);
    c.AddSample(loaded);

    c.PreloadSamples();
    EXPECT_TRUE(c.IsPreloading());
    EXPECT_EQ(c.samplesToPreload.size(), 1u);
    EXPECT_EQ(c.samplesToPreload.count("a"), 1u);
    c.PreloadSamples();  // already awaited: not added twice
    EXPECT_EQ(c.samplesToPreload.size(), 1u);
    EXPECT_EQ(c.GetPreloadedSampleCount(), 1);
    EXPECT_EQ(c.GetSampleMemoryUsage(), 1000);

    // Starts as false, so the check also fails if the relay never arrives.
    bool preloadingWhenRelayed = false;
    int tag = 0;
    c.On("sample_preloaded",
         EventHandler::Function(&tag, &tag, [&](EventBase*, const EventParams*) {
             preloadingWhenRelayed = c.IsPreloading();
         }));
    // The data is in place before the event, as it would be after a finished load. Memory use is
    // the sum of both buffers: 1000 + 24 = 1024 bytes.
    loading->loadedData = std::make_shared<std::vector<std::uint8_t>>(24);
    loading->Emit("preloaded");
    EXPECT_TRUE(preloadingWhenRelayed);  // relayed before the table is updated
    EXPECT_FALSE(c.IsPreloading());
    EXPECT_TRUE(c.samplesToPreload.empty());
    EXPECT_EQ(c.GetSampleMemoryUsage(), 1024);

    // Nothing to load: isPreloading stays false.
    Chapter all;
    auto done = std::make_shared<LoadingSample>();
    done->startsLoad = false;
    all.AddSample(done);
    all.PreloadSamples();
    EXPECT_FALSE(all.IsPreloading());
}

// A catalogue entry that counts how often the soundset passes an update on to it.
class Entry : public ChapterEntry {
public:
    int updates = 0;
    void Update(Chapter*) override { ++updates; }
};

// An update is offered when the two dates differ by more than 120 whole seconds in either
// direction, so an entry 121 s earlier counts too. GET_FROM_WEB forces the offer even for equal
// dates, but a shipped soundset or a missing entry rules it out in every case.
TEST(ChapterGraph, UpdateAvailableByDownloadDate) {
    platform::DateTime doc;
    ASSERT_TRUE(platform::ParseXsDateTime("2024-05-01T10:00:00Z", doc));
    struct Case {
        const char* name;
        double entryLaterSecs;  // the catalogue entry's date minus the document's
        bool bundled;
        bool getFromWeb;
        bool withEntry;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"same date", 0, false, false, true, false},
        {"100 s later", 100, false, false, true, false},
        {"120 s later", 120, false, false, true, false},
        {"120.5 s rounds to 120", 120.5, false, false, true, false},
        {"120.6 s rounds to 121", 120.6, false, false, true, true},
        {"121 s later", 121, false, false, true, true},
        {"121 s earlier", -121, false, false, true, true},
        {"shipped soundset", 3600, true, false, true, false},
        {"GET_FROM_WEB", 0, false, true, true, true},
        {"GET_FROM_WEB, shipped", 0, true, true, true, false},
        {"no catalogue entry", 3600, false, true, false, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Settings are shared by the whole process, so each case sets its own value and the line
        // after the loop restores false. Checks inside the loop must stay non-fatal, because an
        // ASSERT would return before that restore.
        engine::Settings().GET_FROM_WEB = k.getFromWeb;
        // Declared before the soundset and so destroyed after it, because the soundset keeps the
        // entry's address once Init has run.
        Entry entry;
        entry.IsBundled = k.bundled;
        entry.DownloadUpdated = doc;
        // Ticks are counted at 10,000,000 a second, so the 120.5 s case adds 1,205,000,000. That
        // fraction rounds down to 120 and stays within the limit, while 120.6 s rounds up to 121
        // and passes it.
        entry.DownloadUpdated.ticks += static_cast<std::int64_t>(k.entryLaterSecs * 1e7);
        Chapter c;
        c.DownloadUpdated = doc;
        c.Init(k.withEntry ? &entry : nullptr);
        EXPECT_EQ(c.UpdateAvailable, k.expected);
        EXPECT_EQ(c.isBundled, k.withEntry && k.bundled);
    }
    engine::Settings().GET_FROM_WEB = false;
}

// Where the document and the catalogue entry both give a licensor or status, the entry's value
// replaces the document's during Init.
TEST(ChapterGraph, InitTakesLicensorAndStatusFromTheEntry) {
    Entry entry;
    entry.Licensor = "Entry Licensor";
    entry.Status = "published";
    Chapter c;
    c.Licensor = "Document Licensor";
    c.Status = "draft";
    c.Init(&entry);
    EXPECT_EQ(c.Licensor, "Entry Licensor");
    EXPECT_EQ(c.Status, "published");
    EXPECT_EQ(c.chapterOptions, &entry);
    c.Update();
    EXPECT_EQ(entry.updates, 1);
    // Drops the plain pointer to the entry, which is a local object that the soundset does not
    // own.
    c.chapterOptions = nullptr;
}

// AddElement files an element by its run-time type, since the pointers here are all to the base
// class. The elements go in as one-shot, effect, music and come out as music, effect, one-shot.
TEST(ChapterGraph, AddingAndRemovingElements) {
    Chapter c;
    // The sample is put in place without Init, so AddElement itself has to bind the new element's
    // playlist.
    c.Samples = {sample("s1")};
    std::shared_ptr<Element> music = element<MusicElement>("m", {"s1"});
    std::shared_ptr<Element> sfx = element<SFXElement>("x");
    std::shared_ptr<Element> shot = element<OneshotElement>("o");
    c.AddElement(shot);
    c.AddElement(sfx);
    c.AddElement(music);
    c.AddElement(std::make_shared<Element>());  // a plain element is no kind: ignored
    EXPECT_EQ(slugs(c.Elements()), (std::vector<std::string>{"m", "x", "o"}));
    EXPECT_EQ(music->Playlist[0]->Sample, c.Samples[0].get());
    EXPECT_EQ(shot->SubscriberCount("started"), 1u);

    auto added = sample("s2");
    // A sample added later must get the same back pointer and event subscription that Init gives
    // to those already present.
    c.AddSample(added);
    EXPECT_EQ(added->chapter, &c);
    EXPECT_EQ(added->SubscriberCount("preloaded"), 1u);
    auto mood = std::make_shared<Mood>();
    c.AddMood(mood);
    EXPECT_EQ(mood->chapter, &c);

    // The test's own shared pointers keep the removed elements alive, so their state can still be
    // inspected below.
    c.RemoveElement(sfx.get());
    c.RemoveElement(music.get());
    c.RemoveMusicElement(shot.get());  // not a music element: stays
    EXPECT_EQ(slugs(c.Elements()), (std::vector<std::string>{"o"}));
    // A removed element no longer reports to the soundset nor points at it.
    EXPECT_EQ(music->SubscriberCount("started"), 0u);
    EXPECT_EQ(music->SubscriberCount("stopped"), 0u);
    EXPECT_EQ(music->chapter, nullptr);
    EXPECT_EQ(music->Playlist[0]->Sample, nullptr);
    EXPECT_EQ(shot->SubscriberCount("started"), 1u);
}

// Records the commands it receives, as "<command> <slug>".
template <class Base> class Recording : public Base {
public:
    // Must be set before the first command, since the overrides use it unchecked. Recorders in
    // different lists share one log, which is how the order across kinds becomes visible.
    std::vector<std::string>* log = nullptr;
    // None of the overrides calls its base, so no playback logic runs. The slug needs "this->"
    // because the base class depends on the template parameter.
    void Stop() override { log->push_back("Stop " + this->Slug); }
    void Halt() override { log->push_back("Halt " + this->Slug); }
    void Skip(float) override { log->push_back("Skip " + this->Slug); }
    void Update() override { log->push_back("Update " + this->Slug); }
    void updateSampleVolumes() override { log->push_back("Volumes " + this->Slug); }
};

TEST(ChapterGraph, CommandsReachElementsInKindOrder) {
    std::vector<std::string> log;
    Chapter c;
    // The generic parameter keeps the concrete pointer type, so the result still converts to the
    // element type of the list it goes into.
    auto add = [&](auto e, const char* slug) {
        e->Slug = slug;
        e->log = &log;
        return e;
    };
    c.OneshotElements = {add(std::make_shared<Recording<OneshotElement>>(), "o")};
    c.SfxElements = {add(std::make_shared<Recording<SFXElement>>(), "x")};
    c.MusicElements = {add(std::make_shared<Recording<MusicElement>>(), "m")};
    c.Stop();
    c.Halt();
    c.Skip(3);
    c.Update();
    // The main volume reaches the elements as a call to updateSampleVolumes, logged as "Volumes".
    c.OnMainVolumeChange();
    const std::vector<std::string> expected = {"Stop m",    "Stop x",    "Stop o",   "Halt m",
                                               "Halt x",    "Halt o",    "Skip m",   "Skip x",
                                               "Skip o",    "Update m",  "Update x", "Update o",
                                               "Volumes m", "Volumes x", "Volumes o"};
    EXPECT_EQ(log, expected);

    // The one-shot volume reaches the one-shots only, as their automatic volume.
    log.clear();
    // These two calls come after the log is cleared, so they must not refresh the sample volumes
    // themselves: exactly one line is expected, from the one-shot. The music element's 0.9 shows
    // that its automatic volume is left alone.
    c.OneshotElements[0]->SetAutoVolume(1);
    c.MusicElements[0]->SetAutoVolume(0.9f);
    c.OnOneshotVolumeChange();
    EXPECT_EQ(log, std::vector<std::string>{"Volumes o"});
    EXPECT_EQ(c.OneshotElements[0]->GetAutoVolume(), engine::OneshotVolume());
    EXPECT_EQ(c.MusicElements[0]->GetAutoVolume(), 0.9f);

    // The active flags are set by hand. An active one-shot makes the soundset count as playing but
    // not as playing anything other than one-shots; that takes an active effect or music element.
    EXPECT_FALSE(c.isPlaying());
    c.OneshotElements[0]->isActive = true;
    EXPECT_TRUE(c.isPlaying());
    EXPECT_FALSE(c.isNonOneshotPlaying());
    c.SfxElements[0]->isActive = true;
    EXPECT_TRUE(c.isNonOneshotPlaying());
}

// Elements and samples are shared, so a caller may hold one after its soundset is destroyed. The
// destructor must clear their plain pointers and remove its handlers, because a later event would
// otherwise run code on a dead object.
TEST(ChapterGraph, ObjectsThatOutliveTheirSoundsetLoseTheirBackReferences) {
    std::shared_ptr<MusicElement> kept;
    std::shared_ptr<SoundSample> keptSample;
    {
        auto c = mixedChapter();
        c->Init(nullptr);
        kept = c->MusicElements[0];
        keptSample = c->Samples[0];
    }
    EXPECT_EQ(kept->chapter, nullptr);
    EXPECT_EQ(kept->Playlist[0]->chapter, nullptr);
    EXPECT_EQ(kept->Playlist[0]->Sample, nullptr);
    EXPECT_EQ(keptSample->chapter, nullptr);
    EXPECT_EQ(kept->SubscriberCount("started"), 0u);
    EXPECT_EQ(keptSample->SubscriberCount("preloaded"), 0u);
    kept->Emit("started");  // its soundset's relay is gone: nothing runs
    keptSample->Emit("preloaded");

    // The same for a soundset that is not shared-owned.
    auto element = std::make_shared<SFXElement>();
    {
        Chapter local;
        // This soundset lives on the stack with no shared pointer to it, so the clean-up cannot
        // depend on shared ownership.
        local.AddElement(element);
        EXPECT_EQ(element->SubscriberCount("stopped"), 1u);
    }
    EXPECT_EQ(element->SubscriberCount("stopped"), 0u);
    element->Emit("stopped");
}

TEST(AutoTriggerElementTest, PlaylistPosition) {
    MusicElement e;
    for (int i = 0; i < 5; ++i)
        e.Playlist.push_back(std::make_shared<PlaylistEntry>());
    struct Case {
        int set;
        int expected;
    };
    // With five entries the valid positions are 0 to 4. Anything outside goes back to 0: it is
    // neither clamped to the last entry nor wrapped, as 7 shows, since wrapping would give 2.
    for (Case k : {Case{3, 3}, Case{4, 4}, Case{5, 0}, Case{7, 0}, Case{-1, 0}}) {
        SCOPED_TRACE(k.set);
        e.SetPlaylistPosition(k.set);
        EXPECT_EQ(e.GetPlaylistPosition(), k.expected);
    }
    e.SetPlaylistPosition(2);
    EXPECT_EQ(e.GetActivePlaylistEntry(), nullptr);  // inactive
    e.isActive = true;
    EXPECT_EQ(e.GetActivePlaylistEntry(), e.Playlist[2].get());
    e.RandomisePlaylist = PlaylistOrder::shuffle;
    // With shuffle on, the position indexes this order and not the playlist: position 2 holds 0,
    // so the first entry is active. Writing the order by hand keeps chance out of the test.
    e.shuffledOrder = {4, 3, 0, 1, 2};
    EXPECT_EQ(e.GetActivePlaylistEntry(), e.Playlist[0].get());
}

}  // namespace
