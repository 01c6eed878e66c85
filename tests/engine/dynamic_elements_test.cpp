// Elements and samples of the dynamic soundset built from the controller's
// JSON objects: field mapping with its defaults, updates that keep playing
// entries, kind changes, and single-sample one-shots.

#include <gtest/gtest.h>

#include "engine/active_sound.h"
#include "engine/chapter.h"
#include "engine/engine_settings.h"
#include "engine/random_draws.h"
#include "platform/json.h"
#include "platform/log.h"
#include "platform/scene.h"

namespace {

// A parse error counts as a test failure but does not stop the test, because ASSERT macros cannot
// be used in a function that returns a value. The node is returned either way.
platform::JsonNode json(const std::string& text) {
    std::string error;
    auto node = platform::JsonNode::Parse(text, &error);
    EXPECT_EQ(error, "");
    return node;
}

// The extra text is spliced in just before the closing brace, so it has to bring its own leading
// comma, as in `, "min_gain": 0.5`. The sample id doubles as the name, and the length of 10 is in
// seconds.
std::string item(const std::string& id, const std::string& sample, const std::string& extra = "") {
    return R"({"id": ")" + id + R"(", "s_id": ")" + sample + R"(", "name": ")" + sample +
           R"(", "len": 10)" + extra + "}";
}

class DynamicElementsTest : public ::testing::Test {
protected:
    // The settings and the random generator are shared by the whole process, so both are put back
    // to a known state before each test. Otherwise a volume or a draw left by one test could
    // change the next.
    void SetUp() override {
        engine::Settings() = engine::EngineSettings{};
        engine::seedRandom(1);
        dynamic->Title = "(dynamic soundset)";
        dynamic->InitialGain = 1;
        dynamic->Init(nullptr);
        // Moves the virtual clock off zero before anything is scheduled, since a play time of 0
        // would read as no schedule.
        scene.Advance(1, 0.02);
    }
    // A voice of `entry` as the element holds it (no audio needed for the bookkeeping).
    std::shared_ptr<ActiveSound> FakeVoice(Element& e, PlaylistEntry* entry) {
        auto v = std::make_shared<ActiveSound>();
        // A voice points to its entry by raw pointer. The tests must therefore keep the entry
        // alive for as long as they compare or use that pointer.
        v->playlistItem = entry;
        // Far beyond the clock of these tests, so the voice does not count as finished while an
        // update is being checked.
        v->expectedEnd = 1000;
        e.activeSounds.push_back(v);
        return v;
    }
    // Members are built in this order and destroyed in reverse, so the scene and its clock exist
    // before the chapter and outlive it.
    platform::Scene scene{platform::Scene::Clock::Virtual};
    std::shared_ptr<Chapter> dynamic = std::make_shared<Chapter>();
};

TEST_F(DynamicElementsTest, SampleKeysAndTheirDefaults) {
    struct Case {
        const char* name;
        std::string json;
        bool is3d;
        int duration;
    };
    // Lengths arrive in seconds and are stored as whole milliseconds: 2.5 becomes 2500, 0.0005 is
    // 0.5 ms and goes to the even 0, 0.0015 is 1.5 ms and goes to the even 2. The length 1e10
    // would be 1e13 ms, far above the int limit of 2147483647, so the sample keeps the 0 it was
    // created with.
    const Case cases[] = {
        {"absent is_3d is 3D", R"({"name": "n", "len": 2.5})", true, 2500},
        {"half a millisecond rounds to even 0", R"({"is_3d": false, "len": 0.0005})", false, 0},
        {"one and a half rounds to 2", R"({"len": 0.0015})", true, 2},
        {"no length", R"({})", true, 0},
        {"a length past the int range is refused", R"({"len": 1e10})", true, 0},
        {"a negative length is refused", R"({"len": -2})", true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case name serves as the sample's id, so each row creates a new sample and sees true
        // defaults, not values left by the row before.
        auto s = dynamic->CreateOrUpdateSample(c.name, json(c.json));
        EXPECT_EQ(s->Is3d, c.is3d);
        EXPECT_EQ(s->Duration, c.duration);
    }
    auto s = dynamic->CreateOrUpdateSample(
        "u1", json(R"({"file": "/m/x.OGG", "url": "http://h/x", "name": "X"})"));
    // The one "file" key fills both the path override and the version string. The extension is
    // taken from the same path and lowercased, so OGG is stored as ogg.
    EXPECT_EQ(s->FilePathOverride, "/m/x.OGG");
    EXPECT_EQ(s->VersionString, "/m/x.OGG");
    EXPECT_EQ(s->URL, "http://h/x");
    EXPECT_EQ(s->Extension, "ogg");
    EXPECT_EQ(dynamic->CreateOrUpdateSample("u1", json(R"({"name": "Y"})")),
              s);  // updated in place
    EXPECT_EQ(s->Title, "Y");
    // Sets a length other than 0 first, so that the refusal below can be told apart from a reset
    // to the default.
    dynamic->CreateOrUpdateSample("u1", json(R"({"len": 3})"));
    platform::LogCapture log;
    dynamic->CreateOrUpdateSample("u1", json(R"({"len": 1e300})"));
    EXPECT_EQ(s->Duration, 3000);  // the refused length keeps the one before
    EXPECT_TRUE(log.Contains("CreateOrUpdateSample: refusing len")) << log.Text();
}

TEST_F(DynamicElementsTest, ElementKeysAndTheirDefaults) {
    // The cast yields null unless the type key really produced a sound effect element, which is
    // why the check after it must stop the test before the fields are read.
    auto e = std::dynamic_pointer_cast<SFXElement>(dynamic->CreateOrUpdateElement(json(
        R"({"type": "sfx", "id": "element-1", "name": "Rain", "min_angle": 90, "max_angle": 90,
            "min_distance": 4, "max_distance": 4, "min_wait": 1, "max_wait": 2,
            "playlist_order": "shuffle", "chapter_licensor": "L", "chapter_title": "T",
            "playlist": [)" +
        item("p1", "s1", R"(, "min_gain": 0.5)") + "]}")));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Slug, "element-1");
    EXPECT_EQ(e->Title, "Rain");
    EXPECT_FLOAT_EQ(e->InitialGain, 1);
    EXPECT_FLOAT_EQ(e->overrideChapterInitialGain, 1);
    EXPECT_FALSE(e->BypassPosition);
    EXPECT_FLOAT_EQ(e->MinAngle, 90);
    EXPECT_FLOAT_EQ(e->MaxDistance, 4);
    EXPECT_TRUE(e->RepeatPlaylist);  // absent: repeats (a document element does not)
    EXPECT_FALSE(e->AllowPlaylistOverlap);
    EXPECT_EQ(e->RandomSeed, 0);  // always seeded
    EXPECT_EQ(e->RandomisePlaylist, PlaylistOrder::shuffle);
    EXPECT_EQ(e->MixpanelChapterLicensor, "L");
    EXPECT_EQ(e->MixpanelChapterTitle, "T");
    ASSERT_EQ(e->Playlist.size(), 1u);
    EXPECT_EQ(e->Playlist[0]->Uuid, "p1");
    // The entry refers to the very object the chapter has registered under the s_id, so a later
    // update of that sample reaches the entry too.
    EXPECT_EQ(e->Playlist[0]->Sample, dynamic->getSample("s1"));
    EXPECT_FLOAT_EQ(e->Playlist[0]->MinGain, 0.5f);
    EXPECT_FLOAT_EQ(e->Playlist[0]->MaxGain, 1);
    EXPECT_EQ(e->Playlist[0]->RandomSeed, 0);

    // Positioning off: the angles and distances are left as they were.
    dynamic->CreateOrUpdateElement(json(
        R"({"type": "sfx", "id": "element-1", "position_samples": false, "min_angle": -30,
            "repeat_playlist": false, "playlist_order": "whatever", "playlist": []})"));
    // The same id was sent again, so the existing element was changed in place and the old pointer
    // shows the new values. The min_angle of -30 was ignored because positioning is off.
    EXPECT_TRUE(e->BypassPosition);
    EXPECT_FLOAT_EQ(e->MinAngle, 90);
    EXPECT_FALSE(e->RepeatPlaylist);
    // An unknown order name is no error and no reset: the shuffle set by the first call stays.
    EXPECT_EQ(e->RandomisePlaylist, PlaylistOrder::shuffle);
}

TEST_F(DynamicElementsTest, ReverbPresetOfTheItemWinsOverTheElements) {
    dynamic->CreateOrUpdateElement(
        json(R"({"type": "music", "id": "m", "reverb_preset": "hall", "playlist": [)" +
             item("p1", "s1", R"(, "reverb_preset": "cave")") + "," + item("p2", "s2") + "," +
             item("p3", "s3", R"(, "reverb_preset": "")") + "]}"));
    // The preset ends up on the sample, not on the element. The item's own key is taken first, and
    // s2, which has none, falls back to the element's hall.
    EXPECT_EQ(dynamic->getSample("s1")->ReverbPresetOverride, "cave");
    EXPECT_EQ(dynamic->getSample("s2")->ReverbPresetOverride, "hall");
    EXPECT_EQ(dynamic->getSample("s3")->ReverbPresetOverride, "");  // empty leaves it as it was
}

TEST_F(DynamicElementsTest, UpdateKeepingTwoOfThreeEntriesKeepsTheirVoices) {
    auto three = R"({"type": "sfx", "id": "e", "playlist": [)" + item("p1", "s1") + "," +
                 item("p2", "s2") + "," + item("p3", "s3") + "]}";
    auto e =
        std::dynamic_pointer_cast<AutoTriggerElement>(dynamic->CreateOrUpdateElement(json(three)));
    // The element has to be active before the update, so that the test covers a change made during
    // playback.
    e->Play(0, false);
    // Held, so an entry made anew by the update cannot take an old one's address.
    std::shared_ptr<PlaylistEntry> p1 = e->Playlist[0], p2 = e->Playlist[1];
    auto v1 = FakeVoice(*e, p1.get());
    auto v2 = FakeVoice(*e, e->Playlist[1].get());
    auto v3 = FakeVoice(*e, e->Playlist[2].get());
    e->SetPlaylistPosition(2);  // the third entry is next
    // A time far in the future, so the reset to the present checked below cannot happen by chance.
    e->nextPlayTime = 500;

    // Swaps the first two entries and leaves out p3. Entries are matched by id and not by
    // position, so p1 is found again although it is now second.
    auto again =
        dynamic->CreateOrUpdateElement(json(R"({"type": "sfx", "id": "e", "playlist": [)" +
                                            item("p2", "s2") + "," + item("p1", "s1") + "]}"));
    EXPECT_EQ(again, e);
    EXPECT_TRUE(e->isActive);
    ASSERT_EQ(e->Playlist.size(), 2u);
    // Comparing pointers matters here: v1 and v2 hold the raw addresses of these entries, and they
    // only stay valid because the objects are reused.
    EXPECT_EQ(e->Playlist[0], p2);  // same entry objects, new order
    EXPECT_EQ(e->Playlist[1], p1);
    EXPECT_FALSE(v1->halted);
    EXPECT_FALSE(v2->halted);
    EXPECT_TRUE(v3->halted);
    // Position 2 was the third of three entries. With two left the valid positions are 0 and 1, so
    // it starts over at 0.
    EXPECT_EQ(e->GetPlaylistPosition(), 0);                 // past the new end
    EXPECT_NEAR(e->nextPlayTime, scene.FixedTime(), 1e-4);  // a replacement starts at once
    for (auto& v : e->activeSounds)
        v->expectedEnd = 0;
    e->Halt();
}

TEST_F(DynamicElementsTest, KindChangeReplacesTheElementUnderTheSameSlug) {
    auto music = dynamic->CreateOrUpdateElement(
        json(R"({"type": "music", "id": "x", "playlist": [)" + item("p1", "s1") + "]}"));
    music->Play(0, false);
    ASSERT_EQ(dynamic->MusicElements.size(), 1u);
    auto shot = dynamic->CreateOrUpdateElement(
        json(R"({"type": "oneshot", "id": "x", "playlist": [)" + item("p1", "s1") + "]}"));
    // The old element is still held by `music`, so its address cannot be reused and different
    // pointers prove a new object.
    EXPECT_NE(shot, music);
    EXPECT_FALSE(music->isActive);  // halted
    EXPECT_TRUE(dynamic->MusicElements.empty());
    ASSERT_EQ(dynamic->OneshotElements.size(), 1u);
    // Each kind has its own list in the chapter. A change of kind must take the element out of the
    // old list as well as add it to the new one, or the slug would exist twice.
    EXPECT_EQ(dynamic->OneshotElements[0], shot);
    EXPECT_EQ(shot->Slug, "x");
    // Any other type is a sound effect.
    auto sfx = dynamic->CreateOrUpdateElement(json(R"({"type": "ambience", "id": "y"})"));
    EXPECT_NE(std::dynamic_pointer_cast<SFXElement>(sfx), nullptr);
}

TEST_F(DynamicElementsTest, ManualSampleIsASingleEntryOneshotStraightAhead) {
    auto shot = dynamic->PlayManualSample(
        json(R"({"id": "u9", "name": "Bell", "len": 1.5, "random_seed": 42})"));
    ASSERT_NE(shot, nullptr);
    // The one id is used three times: as the element's slug, as the entry's Uuid and as the key of
    // the sample in the chapter.
    EXPECT_EQ(shot->Slug, "u9");
    EXPECT_EQ(shot->Title, "(dynamic element)");
    EXPECT_FLOAT_EQ(shot->MinDistance, 1);
    EXPECT_FLOAT_EQ(shot->MaxAngle, 0);
    ASSERT_EQ(shot->Playlist.size(), 1u);
    EXPECT_EQ(shot->Playlist[0]->Uuid, "u9");
    EXPECT_EQ(shot->Playlist[0]->Sample, dynamic->getSample("u9"));
    EXPECT_EQ(dynamic->getSample("u9")->Duration, 1500);
    // The seed given in the JSON is kept here, unlike in CreateOrUpdateElement above, where the
    // seed was 0 without such a key.
    EXPECT_EQ(shot->RandomSeed, 42);
    EXPECT_EQ(dynamic->OneshotElements.back(), shot);
}

}  // namespace
