// Moods across soundsets, the conductor's commands, the eased main volume and
// the soundset's mood list (custom moods, ordering, restore).

#include <gtest/gtest.h>

#include <cmath>

#include "engine/chapter.h"
#include "engine/conductor.h"
#include "engine/engine_settings.h"
#include "engine/random_draws.h"
#include "platform/prefs.h"
#include "platform/scene.h"
#include "tests/engine/analytics_recorder.h"

namespace {

// Builds a soundset in memory without calling Init, so a caller can still add moods before binding
// them. Title is "Soundset " plus the slug, which is the text the analytics checks later compare
// against. Elements start at gain 0.5, so a mood that sets another volume shows up as a change.
std::shared_ptr<Chapter> makeChapter(const std::string& slug, const std::vector<std::string>& sfx) {
    auto c = std::make_shared<Chapter>();
    c->Slug = slug;
    c->Title = "Soundset " + slug;
    c->Status = "free";
    c->InitialGain = 1;
    for (auto& name : sfx) {
        auto e = std::make_shared<SFXElement>();
        e->Slug = e->Title = name;
        e->InitialGain = 0.5f;
        e->RepeatPlaylist = true;
        auto entry = std::make_shared<PlaylistEntry>();  // no sample: plays silently
        entry->Uuid = name + "-entry";
        e->Playlist.push_back(entry);
        c->SfxElements.push_back(e);
    }
    return c;
}

// Appends a mood to the soundset's list and leaves it unbound. The caller has to run Init on the
// soundset or on the mood afterwards. ChapterSlug is not set here, so a parameter meant for
// another soundset needs it filled in before that Init.
std::shared_ptr<Mood> addMood(Chapter& c, const std::string& title,
                              const std::vector<std::tuple<std::string, float, bool>>& params) {
    auto m = std::make_shared<Mood>();
    m->Title = title;
    for (auto& [slug, volume, plays] : params) {
        auto p = std::make_shared<ElementParameter>();
        p->ElementSlug = slug;
        p->Volume = volume;
        p->Plays = plays;
        m->ElementParameters.push_back(p);
    }
    c.Moods.push_back(m);
    return m;
}

class ConductorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Settings live in one global object, so they are reset here; otherwise a volume or mode
        // flag set by one test would carry over into the next. The fixed seed likewise makes
        // random draws repeat between runs.
        engine::Settings() = engine::EngineSettings{};
        engine::seedRandom(3);
        a = makeChapter("a", {"a1", "a2"});
        b = makeChapter("b", {"b1"});
        moodA = addMood(*a, "Calm", {{"a1", 0.8f, true}});
        moodB = addMood(*b, "Storm", {{"b1", 1.0f, true}});
        // Init follows addMood because the moods must already be in the list when the soundset is
        // initialised.
        a->Init(nullptr);
        b->Init(nullptr);
        // The conductor finds soundsets through this static hook. The lambda captures the fixture
        // and reads a and b at call time, so it has to be cleared before the fixture is destroyed.
        Conductor::loadedChapters = [this] { return std::vector<Chapter*>{a.get(), b.get()}; };
        scene.Advance(1, 1.0 / 24);
    }
    void TearDown() override {
        // Halting comes first, while the hooks still lead to the soundsets. Clearing them
        // afterwards keeps the static lambdas from holding a pointer to a destroyed fixture.
        conductor.HaltSounds();
        Conductor::loadedChapters = nullptr;
        Conductor::dynamicChapter = nullptr;
    }

    // Engine ticks every 0.1 s, two frames apart.
    void Run(double secs) {
        // Run(10) gives 100 ticks of two 0.05 s frames, 10 s of virtual time. Rounding instead of
        // truncating keeps a product that lands just under a whole number from losing a tick.
        // Update runs before the frames, so the last 0.1 s passes without a following tick.
        for (int i = 0; i < static_cast<int>(std::lround(secs * 10)); ++i) {
            conductor.Update();
            scene.Step(0.05);
            scene.Step(0.05);
        }
    }

    // Members are destroyed in reverse order: moods and soundsets go first, then the conductor,
    // then the scene, and the recorder last.
    AnalyticsRecorder analytics;
    platform::Scene scene{platform::Scene::Clock::Virtual};
    Conductor conductor;
    std::shared_ptr<Chapter> a, b, dynamic;
    std::shared_ptr<Mood> moodA, moodB;
};

TEST_F(ConductorTest, MoodOfAnotherSoundsetFadesTheFirstOutAndReportsBoth) {
    conductor.PlayMood(moodA);
    Element* a1 = a->getElement("a1");
    EXPECT_TRUE(a1->isActive);
    EXPECT_FLOAT_EQ(a1->getUIControlTarget(), 0.8f);
    Run(10);
    conductor.PlayMood(moodB);

    const AnalyticsRecorder::Event* stopped = analytics.Last("Mood Stopped");
    // The assertion ends the test on a missing event, since the next lines dereference the
    // pointer.
    ASSERT_NE(stopped, nullptr);
    EXPECT_EQ(stopped->properties.Get("Mood").AsString(), "Calm");
    EXPECT_EQ(stopped->properties.Get("Chapter").AsString(), "Soundset a");
    EXPECT_EQ(stopped->properties.Get("Licensor").AsString(), "None");
    // The play time comes from Run(10) on the virtual clock; the tolerance equals one engine tick.
    EXPECT_NEAR(stopped->properties.Get("PlayTime (sec)").AsFloat(), 10, 0.1);
    const AnalyticsRecorder::Event* started = analytics.Last("Mood Started");
    ASSERT_NE(started, nullptr);
    EXPECT_EQ(started->properties.Get("Mood").AsString(), "Storm");
    EXPECT_EQ(started->properties.Get("Status").AsString(), "free");
    EXPECT_EQ(conductor.currentMood, moodB);

    // A's element fades its automatic volume from 1 to 0 over 5 s.
    EXPECT_FALSE(a1->isActive);
    EXPECT_TRUE(b->getElement("b1")->isActive);
    std::vector<float> fade;
    for (int i = 0; i < 6; ++i) {
        // Sampling before Run(1) makes fade[0] the value at the moment of the switch and fade[5]
        // the value after 5 s. The volume drops 0.2 per second, or 0.02 per tick, so the 0.03
        // tolerance allows for one tick of lag.
        fade.push_back(a1->GetAutoVolume());
        Run(1);
    }
    const float expected[] = {1, 0.8f, 0.6f, 0.4f, 0.2f, 0};
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(fade[i], expected[i], 0.03) << "second " << i;
}

TEST_F(ConductorTest, ParameterThatDoesNotPlayStopsAHandStartedElement) {
    Element* a2 = a->getElement("a2");
    a2->Play(0, false);
    // Three cases in one mood: a1 is to play, a2 is named but must not play, and "missing" matches
    // no element, which must not keep the others from being applied.
    addMood(*a, "Quiet", {{"a1", 1, true}, {"a2", 1, false}, {"missing", 1, true}});
    // The mood was added after SetUp had initialised the soundset, so Init runs again to bind its
    // parameters.
    a->Init(nullptr);
    conductor.PlayMood(a->Moods.back());
    EXPECT_FALSE(a2->isActive);
    EXPECT_TRUE(a->getElement("a1")->isActive);
    // A mood of the same soundset leaves elements it does not name alone.
    a2->Play(0, false);
    conductor.PlayMood(moodA);
    EXPECT_TRUE(a2->isActive);
}

TEST_F(ConductorTest, StopAndHaltReachEverySoundsetAndTheDynamicOne) {
    dynamic = makeChapter("dyn", {"d1"});
    dynamic->Init(nullptr);
    // The dynamic soundset is absent from loadedChapters, so this hook is the conductor's way to
    // reach it.
    Conductor::dynamicChapter = [&] { return dynamic.get(); };
    conductor.PlayMood(moodA);
    b->getElement("b1")->Play(0, false);
    dynamic->getElement("d1")->Play(0, false);
    conductor.Stop();
    EXPECT_EQ(conductor.currentMood, nullptr);
    EXPECT_NE(analytics.Last("Mood Stopped"), nullptr);
    EXPECT_FALSE(a->isPlaying() || b->isPlaying() || dynamic->isPlaying());
    EXPECT_LT(a->getElement("a1")->autoVolumeTarget, 0.01f);  // faded, not cut
}

TEST_F(ConductorTest, AdHocMoodSnapshotsWhatPlays) {
    a->getElement("a1")->Play(0, false);
    // Moves a1 away from its initial 0.5, so the snapshot has to record the current control value,
    // 0.3, to pass.
    a->getElement("a1")->setUIControlTarget(0.3f, 0);
    b->getElement("b1")->Play(0, false);
    conductor.StartAdHocMood(a.get());
    ASSERT_NE(conductor.currentMood, nullptr);
    EXPECT_EQ(conductor.currentMood->Title, "Ad-Hoc Mood");
    std::vector<std::string> params;
    for (auto& p : conductor.currentMood->ElementParameters)
        params.push_back(p->ChapterSlug + "/" + p->ElementSlug + (p->Plays ? "+" : "-"));
    // Every element of its own soundset, only the playing ones of the others.
    EXPECT_EQ(params, (std::vector<std::string>{"a/a1+", "a/a2-", "b/b1+"}));
    EXPECT_FLOAT_EQ(conductor.currentMood->ElementParameters[0]->Volume, 0.3f);
    // Playing it stops the other soundset, whose playing element it names
    // and so plays on.
    EXPECT_TRUE(b->getElement("b1")->isActive);
}

TEST_F(ConductorTest, ParameterOfAnotherSoundsetBindsAndIsSafeOnceThatOneIsReleased) {
    auto cross = addMood(*a, "Both", {{"a1", 1.0f, true}, {"b1", 0.6f, true}});
    // b1 belongs to the other soundset, so its slug must be in place before Init binds the
    // parameter.
    cross->ElementParameters[1]->ChapterSlug = "b";
    cross->Init(a.get());
    conductor.PlayMood(cross);
    EXPECT_TRUE(a->getElement("a1")->isActive);
    EXPECT_TRUE(b->getElement("b1")->isActive);
    EXPECT_EQ(cross->ElementParameters[1]->GetChapter(), b.get());
    conductor.HaltSounds();

    // The other soundset goes away: the parameter is unbound, not dangling.
    Conductor::loadedChapters = [this] { return std::vector<Chapter*>{a.get()}; };
    // The hook was replaced first because the old one would now put a null pointer in the list.
    // Sounds were halted before that, so b1 is not playing when its soundset is released.
    b.reset();
    EXPECT_EQ(cross->ElementParameters[1]->GetChapter(), nullptr);
    cross->Start();  // its own soundset's parameter still applies
    EXPECT_TRUE(a->getElement("a1")->isActive);
    cross->Stop();
}

TEST_F(ConductorTest, MainVolumeEasesBySmoothstepAndLandsExactlyOnTheTarget) {
    engine::Settings().mainVolume = 0.2f;
    engine::Settings().currentVolume = 1.0f;
    std::vector<float> steps;
    // The loop ends on exact equality, and the cap of 40 stops it if the volume never lands. The
    // size check below then proves that it ended by landing.
    for (int i = 0; i < 40 && engine::Settings().currentVolume != engine::Settings().mainVolume;
         ++i) {
        // The scene steps before Update so that the tick sees a frame of 1/24 s.
        scene.Step(1.0 / 24);
        conductor.Update();
        steps.push_back(engine::Settings().currentVolume);
    }
    ASSERT_GE(steps.size(), 3u);
    // t = 8/24: s = 3t^2 - 2t^3 = 0.259; each tick covers that share of what is left.
    EXPECT_NEAR((1.0f - steps[0]) / 0.8f, 0.2593f, 0.001);
    EXPECT_NEAR((steps[0] - steps[1]) / (steps[0] - 0.2f), 0.2593f, 0.001);
    EXPECT_EQ(steps.back(), 0.2f);
    EXPECT_LT(steps.size(), 40u);
    // A strict fall rules out both a stalled tick and an overshoot that comes back up.
    for (size_t i = 1; i < steps.size(); ++i)
        EXPECT_LT(steps[i], steps[i - 1]);
}

TEST_F(ConductorTest, GlobalOneshotsAndOneshotVolumeByMode) {
    auto shot = [](const std::string& slug, bool global) {
        auto o = std::make_shared<OneshotElement>();
        o->Slug = slug;
        o->IsGlobalOneshot = global;
        return o;
    };
    a->OneshotElements = {shot("a-own", false), shot("a-global", true)};
    b->OneshotElements = {shot("b-global", true)};
    dynamic = makeChapter("dyn", {});
    dynamic->OneshotElements = {shot("d", false)};
    Conductor::dynamicChapter = [&] { return dynamic.get(); };
    std::vector<std::string> global;
    for (auto& o : conductor.GlobalOneshots())
        global.push_back(o->Slug);
    // Soundset order is kept, and neither the non-global "a-own" nor the dynamic soundset's "d" is
    // listed.
    EXPECT_EQ(global, (std::vector<std::string>{"a-global", "b-global"}));

    platform::Prefs::SetFloat(engine::kOneshotVolumeKey, 0.3f);
    conductor.OnOneshotVolumeChange();
    EXPECT_FLOAT_EQ(a->OneshotElements[0]->GetAutoVolume(), 0.3f);
    EXPECT_FLOAT_EQ(dynamic->OneshotElements[0]->GetAutoVolume(), 1.0f);
    // The flag switches which side follows the preference: the dynamic oneshot moves to 0.6 while
    // the loaded soundset's keeps the 0.3 from the earlier call.
    engine::Settings().IS_SOUNDSET_CREATOR = true;
    platform::Prefs::SetFloat(engine::kOneshotVolumeKey, 0.6f);
    conductor.OnOneshotVolumeChange();
    EXPECT_FLOAT_EQ(a->OneshotElements[0]->GetAutoVolume(), 0.3f);
    EXPECT_FLOAT_EQ(dynamic->OneshotElements[0]->GetAutoVolume(), 0.6f);
}

// ---- The soundset's mood list ----

class MoodListTest : public ::testing::Test {
protected:
    void SetUp() override {
        c.Title = "Inn";
        for (const char* t : {"A", "B", "C"})
            addMood(c, t, {});
        // Counts save requests instead of storing anything, so a test can tell a change that
        // persists from one that does not.
        Chapter::saveCustomSettings = [this](Chapter&) { ++saves; };
    }
    void TearDown() override { Chapter::saveCustomSettings = nullptr; }
    // Joins the titles into one string, so an order reads as "ABC" in the expectations.
    std::string Order() const {
        std::string s;
        for (auto& t : c.GetMoodOrdering())
            s += t;
        return s;
    }
    AnalyticsRecorder analytics;
    Chapter c;
    int saves = 0;
};

TEST_F(MoodListTest, ReorderingAndOrderings) {
    struct Case {
        const char* name;
        std::function<void(Chapter&)> change;
        std::string order;
        // Expected save requests. A move at the edge of the list still saves once although the
        // order stays the same; an index outside the list and SetMoodOrdering save nothing.
        int saves;
    };
    const Case cases[] = {
        {"first up stays first", [](Chapter& ch) { ch.ReorderMoods(0, true); }, "ABC", 1},
        {"last down stays last", [](Chapter& ch) { ch.ReorderMoods(2, false); }, "ABC", 1},
        {"middle up", [](Chapter& ch) { ch.ReorderMoods(1, true); }, "BAC", 1},
        {"first down", [](Chapter& ch) { ch.ReorderMoods(0, false); }, "BAC", 1},
        {"index outside", [](Chapter& ch) { ch.ReorderMoods(3, true); }, "ABC", 0},
        {"ordering C, A",
         [](Chapter& ch) {
             // Named moods come first in the given order and the rest follow as they stood: C, A,
             // then B.
             ch.SetMoodOrdering({"C", "A"});
         },
         "CAB", 0},
        {"unknown title ignored",
         [](Chapter& ch) {
             // X matches no mood and is skipped, so B leads and A and C keep their relative order.
             ch.SetMoodOrdering({"X", "B"});
         },
         "BAC", 0},
        {"delete the middle", [](Chapter& ch) { ch.DeleteMoodAtIndex(1); }, "AC", 1},
        {"delete outside", [](Chapter& ch) { ch.DeleteMoodAtIndex(-1); }, "ABC", 0},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        c.SetMoodOrdering({"A", "B", "C"});
        // The rows share one soundset. After the row that deletes B, two moods are left, so B is
        // appended again, giving A, C, B, and the ordering is applied once more.
        if (c.Moods.size() < 3) addMood(c, "B", {}), c.SetMoodOrdering({"A", "B", "C"});
        // Reset after the preparation so that the count covers the row's own change.
        saves = 0;
        row.change(c);
        EXPECT_EQ(Order(), row.order);
        EXPECT_EQ(saves, row.saves);
    }
}

TEST_F(MoodListTest, CustomMoodsAreSavedReportedAndRestoredAfterTheNativeOnes) {
    auto custom = std::make_shared<Mood>();
    custom->Title = "Mine";
    custom->isCustom = true;
    c.AddCustomMood(custom);
    EXPECT_EQ(Order(), "ABCMine");
    EXPECT_EQ(saves, 1);
    ASSERT_NE(analytics.Last("Custom Mood Added"), nullptr);
    EXPECT_EQ(analytics.Last("Custom Mood Added")->properties.Get("Mood name").AsString(), "Mine");
    EXPECT_EQ(analytics.Last("Custom Mood Added")->properties.Get("Chapter").AsString(), "Inn");
    c.UpdateCustomMood(custom.get());
    EXPECT_EQ(saves, 2);
    EXPECT_NE(analytics.Last("Custom Mood Updated"), nullptr);

    // Gives Mine, C, A, B, so the restore has to drop a custom mood from the front and keep an
    // order of natives that differs from the original.
    c.SetMoodOrdering({"Mine", "C"});
    auto stored = std::make_shared<Mood>();
    stored->Title = "Stored";
    stored->isCustom = true;
    c.RestoreCustomMoods({stored});
    EXPECT_EQ(Order(), "CABStored");  // natives keep their order, the old custom one is gone
    EXPECT_EQ(stored->chapter, &c);
    EXPECT_EQ(c.CustomMoods().size(), 1u);
}

}  // namespace
