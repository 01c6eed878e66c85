// Each built-in soundset document is complete and consistent as the engine
// reads it: every entry has its sample and file, moods name real layers,
// presets exist, and the soundset inspect tool has nothing to warn about.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "app/tools/soundset_inspect.h"
#include "engine/music_element.h"
#include "engine/oneshot_element.h"
#include "engine/reverb_preset.h"
#include "engine/sound_sample.h"
#include "platform/files.h"
#include "tests/content/content_fixture.h"

namespace content_test {
namespace {

// The catalogue must list exactly three soundsets, so adding or removing one means changing this
// number. ASSERT leaves the whole test at its first failure, so a document that did not read also
// keeps the soundsets after it from being checked.
TEST(BuiltinDocuments, HoldEnoughOfEveryKind) {
    ASSERT_EQ(LoadSoundsets().size(), 3u);
    for (const BuiltinSoundset& s : LoadSoundsets()) {
        SCOPED_TRACE(s.slug);
        ASSERT_NE(s.chapter, nullptr) << s.error;
        const Chapter& c = *s.chapter;
        EXPECT_GT(c.InitialGain, 0.0f) << "a soundset gain of 0 silences every voice";
        EXPECT_FALSE(c.MusicElements.empty());
        EXPECT_GE(c.SfxElements.size(), 4u);
        EXPECT_GE(c.OneshotElements.size(), 5u);
        EXPECT_GE(c.Moods.size(), 3u);
        ASSERT_NE(c.ReverbPreset, nullptr);
        // Made anew for each soundset: a slug may recur in another soundset but not twice in one,
        // because moods find their elements by slug. Inserting a duplicate returns false in
        // second, which fails with the repeated slug.
        std::set<std::string> slugs;
        for (auto& e : c.Elements())
            EXPECT_TRUE(slugs.insert(e->Slug).second) << e->Slug;
    }
}

TEST(BuiltinDocuments, EveryEntryResolvesToASampleWithAnAudioResource) {
    for (const BuiltinSoundset& s : LoadSoundsets()) {
        SCOPED_TRACE(s.slug);
        ASSERT_NE(s.chapter, nullptr) << s.error;
        // Collects the sample of every playlist entry, so that the second loop can find samples
        // the document holds but no element plays.
        std::set<std::string> used;
        for (auto& e : s.chapter->Elements()) {
            SCOPED_TRACE(e->Slug);
            EXPECT_FALSE(e->Playlist.empty());
            for (auto& entry : e->Playlist) {
                // Has to be an ASSERT, since the sample is dereferenced below.
                ASSERT_NE(entry->Sample, nullptr) << "SampleFile " << entry->SampleFile;
                EXPECT_GT(entry->MaxGain, 0.0f);
                // Equal gains are allowed and give a fixed level, so 0.5 to 0.5 passes while 0.6
                // to 0.5 fails.
                EXPECT_LE(entry->MinGain, entry->MaxGain);
                used.insert(entry->Sample->Uuid);
            }
        }
        for (auto& sample : s.chapter->Samples) {
            SCOPED_TRACE(sample->Title);
            EXPECT_TRUE(used.count(sample->Uuid)) << "sample no element plays";
            // The player asks for the built-in resource AudioDirectory() + Uuid.
            auto file = platform::FindResource(sample->AudioDirectory() + sample->Uuid);
            ASSERT_TRUE(file.has_value());
            // The document writes the extension without its dot, while a filesystem path reports
            // it with one.
            EXPECT_EQ(sample->Extension, "ogg");
            EXPECT_EQ(file->extension(), ".ogg");
        }
    }
}

TEST(BuiltinDocuments, MoodsNameLayersOfTheirOwnSoundset) {
    for (const BuiltinSoundset& s : LoadSoundsets()) {
        ASSERT_NE(s.chapter, nullptr) << s.error;
        std::set<std::string> titles;
        for (auto& m : s.chapter->Moods) {
            SCOPED_TRACE(s.slug + ": " + m->Title);
            EXPECT_TRUE(titles.insert(m->Title).second) << "mood titles are looked up by name";
            int playing = 0;
            for (auto& p : m->ElementParameters) {
                // The lookup goes through this soundset's own chapter, so a layer that exists only
                // in another soundset comes back null and ends the test. The chapter slug stored
                // beside it must agree as well.
                auto e = s.chapter->getElement(p->ElementSlug);
                ASSERT_NE(e, nullptr) << p->ElementSlug;
                EXPECT_EQ(dynamic_cast<OneshotElement*>(e), nullptr)
                    << "one-shots are never in a mood";
                EXPECT_EQ(p->ChapterSlug, s.slug);
                // The volume range holds only for layers that play; a layer that is switched off
                // may carry any volume, 0 included.
                if (p->Plays) {
                    ++playing;
                    EXPECT_GT(p->Volume, 0.0f);
                    EXPECT_LE(p->Volume, 1.0f);
                }
            }
            // One playing layer is not enough for a mood, however many silent ones it lists.
            EXPECT_GE(playing, 2);
        }
    }
}

// A busy common room is full of people: its mood plays a bed of murmuring
// voices, not only a few clinking mugs.
TEST(BuiltinDocuments, TheBusyTavernMoodPlaysACrowd) {
    // Skips to the tavern and returns once it is checked, so the failure after the loop is reached
    // only when no soundset has that slug.
    for (const BuiltinSoundset& s : LoadSoundsets()) {
        if (s.slug != "stormy-tavern") continue;
        ASSERT_NE(s.chapter, nullptr) << s.error;
        Mood* busy = s.chapter->getMood("Busy common room");
        ASSERT_NE(busy, nullptr);
        bool crowd = false;
        for (auto& p : busy->ElementParameters) {
            Element* e = s.chapter->getElement(p->ElementSlug);
            // The cast gives null both for another kind of element and for a slug that was not
            // found, so testing the result first also guards the read of the element's slug.
            auto* at = dynamic_cast<AutoTriggerElement*>(e);
            // A negative wait makes the next take start before the current one ends, which keeps
            // the murmur unbroken. A crowd with pauses, or one switched off in this mood, does not
            // count.
            if (p->Plays && at && at->MinTriggerWait < 0 && e->Slug == "crowd") crowd = true;
        }
        EXPECT_TRUE(crowd) << "no crowd in the busy common room";
        return;
    }
    FAIL() << "no tavern soundset";
}

TEST(BuiltinDocuments, ElementsPlayTheWayTheirSamplesAllow) {
    for (const BuiltinSoundset& s : LoadSoundsets()) {
        ASSERT_NE(s.chapter, nullptr) << s.error;
        for (auto& e : s.chapter->Elements()) {
            SCOPED_TRACE(s.slug + ": " + e->Slug);
            // An empty name means the element asks for no preset of its own, so there is nothing
            // to look up.
            if (!e->ReverbPreset.empty()) {
                EXPECT_NE(s.chapter->GetReverbPresetByName(e->ReverbPreset), nullptr);
            }
            if (dynamic_cast<MusicElement*>(e.get())) {
                EXPECT_TRUE(e->BypassPosition);
            }
            EXPECT_LE(e->MinAngle, e->MaxAngle);
            EXPECT_LE(e->MinDistance, e->MaxDistance);
            // Music and one-shots go through this cast too: every element has to be an
            // auto-trigger element, whatever else it is.
            auto* at = dynamic_cast<AutoTriggerElement*>(e.get());
            ASSERT_NE(at, nullptr);
            EXPECT_LE(at->MinTriggerWait, at->MaxTriggerWait);
            // Equal negative waits mean a fixed overlap: -2 to -2 cross-fades over two seconds. A
            // range such as -2 to 5 is not held to the length rule below.
            bool crossfade = at->MinTriggerWait == at->MaxTriggerWait && at->MinTriggerWait < 0;
            for (auto& entry : e->Playlist) {
                ASSERT_NE(entry->Sample, nullptr);
                // A cross-fade needs room for its fade-in and its fade-out.
                if (crossfade) {
                    // Duration is in milliseconds and the wait in seconds. With a wait of -2 the
                    // bound is 2 * 2 + 1 = 5, so the sample must last longer than five seconds:
                    // two for each fade and one at full level.
                    EXPECT_GT(entry->Sample->Duration / 1000.0f, -2 * at->MinTriggerWait + 1)
                        << entry->Sample->Title;
                }
                // Only positioned elements spatialise their samples, and the
                // player positions mono clips only.
                if (entry->Sample->Is3d) {
                    EXPECT_FALSE(e->BypassPosition) << entry->Sample->Title;
                }
            }
        }
    }
}

TEST(BuiltinDocuments, OneshotsHaveDistinctSoundsAndOneIsGlobal) {
    // Counted over all soundsets, so a single global one-shot in any of them is enough.
    int globals = 0;
    for (const BuiltinSoundset& s : LoadSoundsets()) {
        ASSERT_NE(s.chapter, nullptr) << s.error;
        // Shared by all one-shots of the soundset, so a sample listed twice in one playlist fails
        // just as one used by two one-shots does.
        std::set<std::string> samples;
        for (auto& o : s.chapter->OneshotElements) {
            SCOPED_TRACE(s.slug + ": " + o->Slug);
            globals += o->IsGlobalOneshot ? 1 : 0;
            for (auto& entry : o->Playlist) {
                ASSERT_NE(entry->Sample, nullptr);
                EXPECT_TRUE(samples.insert(entry->Sample->Uuid).second)
                    << "shared with another one-shot";
            }
        }
        EXPECT_GE(s.chapter->ChapterOneshots().size(), 5u);
    }
    EXPECT_GE(globals, 1);
}

// Runs the inspect tool on each soundset's folder and judges it by its exit code and its printed
// report, so rewording that report breaks this test.
TEST(BuiltinDocuments, InspectReportsNoWarnings) {
    for (const BuiltinSoundset& s : LoadSoundsets()) {
        SCOPED_TRACE(s.slug);
        std::ostringstream out, err;
        int rc = tools::InspectSoundset(ContentDir() / s.slug, out, err);
        EXPECT_EQ(rc, 0) << err.str();
        // The newlines on both sides make the match a whole line, so the count has to be exactly
        // 0.
        EXPECT_NE(out.str().find("\nWarnings: 0\n"), std::string::npos) << out.str();
        // A count of zero proves little if a check was skipped, so the report may not say that
        // either.
        EXPECT_EQ(out.str().find("not checked"), std::string::npos) << out.str();
    }
}

}  // namespace
}  // namespace content_test
