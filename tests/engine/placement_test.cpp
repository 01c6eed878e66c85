// Where a voice sounds: its angle and distance around the listener measured
// as channel balance and level, movement past the listener, and the reverb
// tail of positioned 3D voices.

#include <cmath>

#include "platform/log.h"
#include "tests/engine/audio_rig.h"

namespace enginetest {
namespace {

class Placement : public AudioRig {
protected:
    std::shared_ptr<SoundSample> Tone(bool is3d, double secs = 3, const std::string& uuid = "") {
        // The default names differ by kind, so a test can use both tones at once; "tone3d" also
        // appears in the voice name and log lines expected below.
        auto s = AddSample(uuid.empty() ? (is3d ? "tone3d" : "tone") : uuid,
                           sineFile(secs, platform::AudioFormat::Wave, 16000), "wav", is3d);
        EXPECT_TRUE(Preload(*s));
        return s;
    }
    // Left and right levels of one voice of `e`, over its second half-second.
    std::pair<double, double> Levels(Element& e) {
        // The first half-second is left out of the measurement to keep the voice's onset from
        // lowering the level. Halting and running on for 0.1 s keeps this voice out of the next
        // mix.
        EXPECT_TRUE(StartVoice(e));
        auto mix = Run(1.0);
        e.Halt();
        Run(0.1);
        return {rms(mix, 0, 0.5, 1.0), rms(mix, 1, 0.5, 1.0)};
    }
};

TEST_F(Placement, AngleAndDistanceSetChannelBalanceAndLevel) {
    struct Row {
        const char* name;
        bool is3d;
        float angle, distance;
        double minRightOverLeftDb, maxRightOverLeftDb;
    };
    // The bounds are decibels of right over left: 6 dB means the right channel is about twice as
    // strong, and negative values favour the left. The last row repeats the first one's angle and
    // distance, which a voice that is not 3D must ignore.
    const Row rows[] = {
        {"90 degrees, 4 m: right", true, 90, 4, 6, 20},
        {"-90 degrees, 4 m: left", true, -90, 4, -20, -6},
        {"45 degrees, 4 m: right of centre", true, 45, 4, 3, 12},
        {"-45 degrees, 4 m: left of centre", true, -45, 4, -12, -3},
        {"ahead: centred", true, 0, 2, -0.5, 0.5},
        {"unspatialised: centred", false, 90, 4, -0.5, 0.5},
    };
    auto tone3d = Tone(true);
    auto tone = Tone(false);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto e = AddElement(row.name, {row.is3d ? tone3d : tone}, [&](Element& el) {
            // Equal minimum and maximum leave nothing to chance in the placement.
            el.MinAngle = el.MaxAngle = row.angle;
            el.MinDistance = el.MaxDistance = row.distance;
        });
        auto [left, right] = Levels(*e);
        // Two silent channels would have a balance of 0 dB and pass the centred rows, so some
        // sound is required first.
        ASSERT_GT(std::max(left, right), 0.01);
        // The small offset keeps the ratio finite and above zero when one channel is silent.
        double balance = dB((right + 1e-9) / (left + 1e-9));
        EXPECT_GE(balance, row.minRightOverLeftDb);
        EXPECT_LE(balance, row.maxRightOverLeftDb);
    }
}

TEST_F(Placement, FartherVoicesAreQuieter) {
    auto tone3d = Tone(true);
    auto at = [&](float d) {
        auto e = AddElement("d" + std::to_string(d), {tone3d},
                            [&](Element& el) { el.MinDistance = el.MaxDistance = d; });
        auto [left, right] = Levels(*e);
        return left + right;
    };
    double near = at(1), far = at(8);
    EXPECT_LT(far, near);
    // 3 / 5.5 is 0.545, or 20 log10(0.545) = -5.3 dB. The voice at 1 m lies inside the full-level
    // range and serves as the reference.
    EXPECT_NEAR(dB(far / near), -5.3, 1.5);  // full to 3 m, then 3 / (3 + 0.5 x 5)
}

TEST_F(Placement, PositionNameAndMotionPastTheListener) {
    // Six seconds, so that the voice outlasts the 4 s walk below.
    auto tone3d = Tone(true, 6);
    auto e = AddElement("walker", {tone3d}, [](Element& el) {
        el.MinAngle = el.MaxAngle = 90;
        el.MinDistance = el.MaxDistance = 4;
        el.Speed = 2;
    });
    auto voice = StartVoice(*e);
    ASSERT_TRUE(voice);
    ASSERT_TRUE(voice->gameObject);
    // Angle 0 is straight ahead on +z and 90 degrees is to the right on +x, so 4 m at 90 degrees
    // is (4, 0).
    EXPECT_NEAR(voice->gameObject->position.x, 4, 1e-4);
    EXPECT_NEAR(voice->gameObject->position.z, 0, 1e-4);
    EXPECT_EQ(voice->Name(), "tone3d at 4m");
    // Facing the listener, turned aside by 7.2..45 degrees (it passes at 0.5 m or more).
    auto f = voice->gameObject->forward;
    // The listener lies towards -x, so -f.x is the cosine of the angle by which the voice is
    // turned aside. The clamp keeps a rounding error from taking acos out of its domain.
    double turned = std::acos(std::clamp(-f.x, -1.0f, 1.0f)) * 180 / M_PI;
    // A straight path turned by an angle a passes the listener at 4 sin(a) metres: 0.5 m at
    // asin(0.125) = 7.2 degrees, 2.8 m at 45.
    EXPECT_GE(turned, std::asin(0.5 / 4) * 180 / M_PI - 1e-3);
    EXPECT_LE(turned, 45 + 1e-3);
    double closest = 4;
    // The nearest point is 4 cos(a) metres along the path, between 2.8 and 4 m, so at 2 m/s it is
    // passed within 2 s and the run covers it.
    Run(4.0, [&](double) {
        auto p = voice->gameObject->position;
        closest = std::min(closest, std::sqrt(double(p.x) * p.x + double(p.z) * p.z));
    });
    auto p = voice->gameObject->position;
    EXPECT_NEAR(std::hypot(p.x - 4, p.z), 2 * 3.9, 0.25);  // 2 m/s for the ticks it moved
    EXPECT_GE(closest, 0.5 - 0.05);
    EXPECT_LT(closest, 4);
}

TEST_F(Placement, TurnAngleIsFortyFiveDegreesCloseToTheListener) {
    auto tone3d = Tone(true);
    auto e = AddElement("close", {tone3d}, [](Element& el) {
        // At 0.3 m no turn can keep 0.5 m clear, since asin(0.5 / 0.3) does not exist; the angle
        // is then fixed at 45.
        el.MinDistance = el.MaxDistance = 0.3f;
        el.Speed = 2;
    });
    for (int i = 0; i < 5; ++i) {
        ActiveSound voice;
        e->makeSoundObject(voice);
        // From (0, 0, 0.3) the listener is straight behind: facing (0, 0, -1), turned by 45.
        auto f = voice.gameObject->forward;
        // The turn may go to either side, so only the size of x is checked; five voices are made
        // to cover more than one draw.
        EXPECT_NEAR(std::abs(f.x), std::sin(M_PI / 4), 1e-4);
        EXPECT_NEAR(f.z, -std::cos(M_PI / 4), 1e-4);
    }
}

class Reverb : public Placement {
protected:
    // Energy of both channels between 0.2 and 0.6 s after a 0.5 s clip has ended.
    double Tail(const std::function<void(Element&)>& configure, SoundSample& s) {
        // The element count in the slug gives each call its own name. The entry is then built by
        // hand with both gains at 1, so the tails can be held against fixed thresholds.
        auto e = AddElement("e" + std::to_string(elements.size()), {}, configure);
        auto pe = std::make_shared<PlaylistEntry>();
        pe->SampleFile = s.Uuid;
        pe->MinGain = pe->MaxGain = 1;
        e->Playlist.push_back(pe);
        e->Init(chapter.get());
        auto voice = StartVoice(*e);
        EXPECT_TRUE(voice);
        // An ASSERT cannot be used in a function that returns a value. The -1 would pass an upper
        // bound, but the failed expectation above has already failed the test.
        if (!voice) return -1;
        auto mix = Run(1.2);
        // Read at 1.2 s, 0.7 s after the clip's end, and before Halt, which would end the voice in
        // any case.
        aliveAfterClip = !e->activeSounds.empty();
        e->Halt();
        Run(8.0);  // lets the shared slot's tail die away before the next case
        return rms(mix, 0, 0.7, 1.1) + rms(mix, 1, 0.7, 1.1);
    }
    // Overwritten by each call of Tail, so check it before the next one.
    bool aliveAfterClip = false;
    void SetUp() override {
        // The base class goes first because it provides the chapter that receives the preset.
        Placement::SetUp();
        chapter->ReverbPreset = std::make_shared<::ReverbPreset>();  // the defaults
        // Long enough to be heard in the window measured by Tail, and short enough to be gone
        // after its 8 s of running on.
        chapter->ReverbPreset->DecayTime = 1.5f;
    }
};

TEST_F(Reverb, DefaultPresetLeavesATailBypassLeavesNone) {
    auto shortTone = Tone(true, 0.5);
    auto flat = Tone(false, 0.5, "flat");
    auto place = [](Element& el) { el.MinDistance = el.MaxDistance = 5; };
    double wet = Tail(place, *shortTone);
    // A voice with reverb lives on through the preset's decay.
    EXPECT_TRUE(aliveAfterClip);
    double bypassed = Tail([&](Element& el) { place(el), el.BypassPosition = true; }, *shortTone);
    EXPECT_FALSE(aliveAfterClip);
    // The same placement as the wet case, but the sample is not 3D, so it gets no reverb.
    double unspatialised = Tail(place, *flat);
    EXPECT_GT(wet, 1e-3);
    EXPECT_LT(bypassed, 1e-6);
    EXPECT_LT(unspatialised, 1e-6);
}

TEST_F(Reverb, NamedPresetsAndOverrides) {
    auto shortTone = Tone(true, 0.5);
    auto named = std::make_shared<::ReverbPreset>();
    named->Name = "hall";
    named->DecayTime = 1.5f;
    chapter->ReverbPresets.push_back(named);
    auto table = std::make_shared<::ReverbPreset>();
    table->DecayTime = 1.5f;
    // Presets in this table are found by their key, so this one needs no Name, unlike "hall" in
    // the chapter's list.
    engine::Settings().reverbPresets["cave"] = table;
    auto place = [](Element& el) { el.MinDistance = el.MaxDistance = 5; };

    struct Row {
        const char* name;
        std::string elementPreset, overridePreset;
        bool tail;
        const char* log;
    };
    // In the last row a missing override does not fall back to the chapter's default preset from
    // SetUp: the voice stays dry.
    const Row rows[] = {
        {"element names a soundset preset", "hall", "", true, ""},
        {"override found in the controller's table", "", "cave", true,
         "Element::makeSound: Applying reverb preset cave to tone3d"},
        {"override missing: dry after the warning", "", "nowhere", false,
         "Element::makeSound: Warning: Reverb preset nowhere not found"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        platform::LogCapture log;
        // The rows share one sample, so the override is written every round, empty or not, to
        // replace the one before.
        shortTone->ReverbPresetOverride = row.overridePreset;
        double tail =
            Tail([&](Element& el) { place(el), el.ReverbPreset = row.elementPreset; }, *shortTone);
        if (row.tail)
            EXPECT_GT(tail, 1e-3);
        else
            EXPECT_LT(tail, 1e-6);
        // An empty text means that the row expects no particular log line.
        if (*row.log) {
            EXPECT_TRUE(log.Contains(row.log)) << log.Text();
        }
    }
}

TEST_F(Reverb, LevelFollowsDistanceBetweenNearAndFar) {
    ::ReverbPreset p;
    struct Row {
        float distance, level;
    };
    // The level is linear between 1 m and 10 m and constant outside. At 5.5 m, halfway, it is -500
    // + 2500 x 4.5 / 9 = 750.
    for (Row row : {Row{0.2f, -500}, Row{1, -500}, Row{5.5f, 750}, Row{10, 2000}, Row{40, 2000}}) {
        SCOPED_TRACE(row.distance);
        EXPECT_NEAR(engine::ReverbLevelAt(p, row.distance), row.level, 1e-3);
    }
}

}  // namespace
}  // namespace enginetest
