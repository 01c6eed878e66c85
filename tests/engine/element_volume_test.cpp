// An element's volume model and fades, measured on the rendered mix: the
// squared product of gains, the slider and manual ramps, Stop's 5 s fade,
// Halt's silence and Play during a fade.

#include "platform/log.h"
#include "tests/engine/audio_rig.h"

namespace enginetest {
namespace {

// Adds a preloaded sine to the audio rig, so that a voice can start without waiting for a load and
// its level can be measured as an RMS value.
class ElementVolume : public AudioRig {
protected:
    std::shared_ptr<SoundSample> Tone(const std::string& uuid = "tone", double secs = 20) {
        auto s = AddSample(uuid, sineFile(secs, platform::AudioFormat::Wave, 16000), "wav", false);
        // EXPECT instead of ASSERT, because the method returns a value and ASSERT needs a void
        // function. A failed preload is still reported.
        EXPECT_TRUE(Preload(*s));
        return s;
    }
};

TEST_F(ElementVolume, VoiceLevelIsTheSquaredProductOfItsGains) {
    struct Row {
        const char* name;
        float elementGain, chapterGain, overrideGain, entryGain, mainVolume;
        // The level is the square of element gain x soundset gain x entry gain x main volume,
        // where an override of 0 or more takes the place of the soundset gain and -1 means none.
        // With the override at 0.8 that is 0.8 squared, 0.64; had the soundset's 0.5 still
        // counted, it would be 0.16.
        float expected;  // currentVolume of the voice
    };
    const Row rows[] = {
        {"all at 1", 1, 1, -1, 1, 1, 1},
        {"initial gain 0.5", 0.5f, 1, -1, 1, 1, 0.25f},
        {"soundset gain 0.5", 1, 0.5f, -1, 1, 1, 0.25f},
        {"override replaces the soundset gain", 1, 0.5f, 0.8f, 1, 1, 0.64f},
        {"voice gain 0.5", 1, 1, -1, 0.5f, 1, 0.25f},
        {"main volume 0.5", 1, 1, -1, 1, 0.5f, 0.25f},
    };
    auto tone = Tone();
    // Filled by the first row, the one with every gain at 1, and used to scale the rows after it.
    // That row must therefore stay first in the table.
    double reference = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        chapter->InitialGain = row.chapterGain;
        // Both the target and the eased value are set, so no easing of the main volume runs into
        // the measurement.
        engine::Settings().currentVolume = engine::Settings().mainVolume = row.mainVolume;
        auto e = AddElement(std::string("e") + row.name, {tone}, [&](Element& el) {
            el.InitialGain = row.elementGain;
            el.overrideChapterInitialGain = row.overrideGain;
            // Equal minimum and maximum leave no room for a random draw, which makes the voice's
            // gain exact.
            el.Playlist[0]->MinGain = el.Playlist[0]->MaxGain = row.entryGain;
        });
        auto voice = StartVoice(*e);
        ASSERT_TRUE(voice);
        EXPECT_NEAR(voice->currentVolume, row.expected, 1e-5);
        auto mix = Run(1.0);
        // Measures only the second half of the run, when the start of the voice is over and the
        // level is steady.
        double level = rms(mix, 0, 0.5, 1.0);
        if (reference == 0) reference = level;
        ASSERT_GT(reference, 0);
        EXPECT_NEAR(level / reference, row.expected, 0.02);
        e->Halt();
        // Lets the halted voice leave the mix before the next row starts its own, so that two rows
        // are not measured together.
        Run(0.1);
    }
}

TEST_F(ElementVolume, AFadeInEndsAtTheVoicesFullLevel) {
    // Fades shorter than a tick end between two ticks: the voice must still
    // land on its full level, not stay at the last step of the fade.
    for (float fadeSecs : {0.05f, 0.15f, 0.5f}) {
        SCOPED_TRACE(fadeSecs);
        auto e = AddElement("e" + std::to_string(fadeSecs), {Tone()});
        auto voice = StartVoice(*e);
        ASSERT_TRUE(voice);
        voice->SetFadeInOutTime(-fadeSecs, 0);
        // Half a second more than the fade is several 0.1 s ticks, so at least one tick falls
        // after the end of every fade in the list.
        Run(fadeSecs + 0.5);
        ASSERT_TRUE(voice->audioSource);
        // The source's volume includes the fade factor and currentVolume does not, so the two only
        // agree once the factor has reached exactly 1.
        EXPECT_NEAR(voice->audioSource->Volume(), voice->currentVolume, 1e-6);
        e->Halt();
        Run(0.1);
    }
}

TEST_F(ElementVolume, SliderRampsOverItsTimeAndManualVolumeOverOneSecond) {
    // With an initial gain of 0 the manual volume climbs from silence, which makes its ramp
    // visible in the readings and in the mix.
    auto e = AddElement("e", {Tone()}, [](Element& el) { el.InitialGain = 0; });
    ASSERT_TRUE(StartVoice(*e));
    int volumeEvents = 0;
    e->On("element_volume_changed",
          EventHandler::Function(this, &volumeEvents,
                                 [&](EventBase*, const EventParams*) { ++volumeEvents; }));
    e->setUIControlTarget(1, 3);
    // The event is sent from within the call, before any tick, and once per new target instead of
    // once per step of the ramp.
    EXPECT_EQ(volumeEvents, 1);
    EXPECT_EQ(e->getUIControlTarget(), 1);
    struct Sample {
        double at;
        float slider, manual;
    };
    std::vector<Sample> seen;
    auto mix = Run(3.5, [&](double t) {
        seen.push_back({t, e->UIControlValue, e->GetManualVolume()});
    });
    for (auto& s : seen) {
        SCOPED_TRACE("at " + std::to_string(s.at));
        // Values read before the tick at t were computed at t - 0.1.
        double at = std::max(0.0, s.at - 0.1);
        // The slider takes the 3 s it was given while the manual volume takes 1 s whatever that
        // time is. A reading at t = 1.6 belongs to 1.5, so the slider is at 0.5 and the manual
        // volume is already at 1.
        EXPECT_NEAR(s.slider, std::min(1.0, at / 3), 1e-3);
        EXPECT_NEAR(s.manual, std::min(1.0, at), 1e-3);
    }
    EXPECT_EQ(e->UIControlValue, 1);
    // Silent before the ramp, at full level once the manual volume got there.
    EXPECT_LT(rms(mix, 0, 0, 0.1), 1e-6);
    // From 1.5 to 3 s the slider still moves, yet the level equals the one after it has arrived.
    // What is heard follows the manual volume and not the slider's displayed value.
    EXPECT_NEAR(rms(mix, 0, 1.5, 3.0), rms(mix, 0, 3.0, 3.5), 1e-3);
    EXPECT_GT(rms(mix, 0, 1.5, 3.0), 0.1);
}

TEST_F(ElementVolume, StopFadesToSilenceOverFiveSecondsThenEndsTheVoice) {
    auto e = AddElement("e", {Tone()});
    ASSERT_TRUE(StartVoice(*e));
    int stopped = 0;
    e->On("stopped", EventHandler::Function(this, &stopped,
                                            [&](EventBase*, const EventParams*) { ++stopped; }));
    auto before = Run(1.0);
    double full = rms(before, 0, 0.5, 1.0);
    ASSERT_GT(full, 0.1);
    e->Stop();
    // The element is inactive at once, although its voice goes on fading. Code that needs silence
    // has to wait for the stopped event or an empty activeSounds.
    EXPECT_FALSE(e->isActive);
    EXPECT_EQ(stopped, 0);  // the voice still sounds
    auto mix = Run(6.0);
    // The automatic volume falls linearly; the output follows an equal-power
    // curve over the same 5 s (half power half-way).
    EXPECT_NEAR(rms(mix, 0, 2.4, 2.6) / full, std::sqrt(0.5), 0.05);
    EXPECT_LT(rms(mix, 0, 4.0, 4.9), rms(mix, 0, 2.4, 2.6));
    EXPECT_LT(rms(mix, 0, 5.1, 6.0), 1e-6);
    EXPECT_TRUE(e->activeSounds.empty());
    // Sent when the last voice has gone, and only once, so listeners are not told again by later
    // ticks.
    EXPECT_EQ(stopped, 1);
    EXPECT_EQ(e->GetAutoVolume(), 0);
}

TEST_F(ElementVolume, HaltIsSilentAtOnce) {
    auto tone = Tone();
    auto e = AddElement("e", {tone});
    ASSERT_TRUE(StartVoice(*e));
    Run(0.5);
    int stopped = 0;
    tone->On("stopped", EventHandler::Function(this, &stopped,
                                               [&](EventBase*, const EventParams*) { ++stopped; }));
    // Everything up to the next Run is checked without a tick in between: Halt itself empties the
    // list and makes the sample send its stopped event.
    e->Halt();
    EXPECT_TRUE(e->activeSounds.empty());
    EXPECT_EQ(stopped, 1);
    EXPECT_FALSE(tone->IsPlaying());
    auto mix = Run(0.5);
    EXPECT_LT(rms(mix, 0, 0, 0.5), 1e-6);
    EXPECT_LT(rms(mix, 1, 0, 0.5), 1e-6);
}

TEST_F(ElementVolume, PlayDuringTheFadeKeepsTheVoiceToItsNaturalEnd) {
    auto e = AddElement("e", {Tone("tone", 12)});
    auto voice = StartVoice(*e);
    ASSERT_TRUE(voice);
    // Taken before Stop, which pulls the end of the voice forward to at most 5 s from now.
    float naturalEnd = voice->expectedEnd;
    Run(1.0);
    e->Stop();
    EXPECT_LE(voice->expectedEnd, static_cast<float>(engine::FixedNow()) + 5.0f + 1e-4f);
    Run(2.0);
    e->Play(0, false);
    // Back to where the clip ends (within the tick in which the voice started).
    EXPECT_NEAR(voice->expectedEnd, naturalEnd, kTickSecs + 1e-3);
    e->FadeTo(1, 1);  // what the element kinds do when they start again
    // Play comes 3 s after the start and the fade would have ended at 6 s. The last second of this
    // run covers 6 to 7 s, so sound there shows that the fade was really called off, and the 12 s
    // clip has not yet run out.
    auto mix = Run(4.0);
    ASSERT_EQ(e->activeSounds.size(), 1u);
    EXPECT_EQ(e->activeSounds[0], voice);
    EXPECT_GT(rms(mix, 0, 3.0, 4.0), 0.1);
}

TEST_F(ElementVolume, SkipMovesEndsAndPlayPositionsTogether) {
    auto e = AddElement("e", {Tone()});
    auto voice = StartVoice(*e);
    ASSERT_TRUE(voice);
    Run(1.0);
    float end = voice->expectedEnd;
    double pos = voice->audioSource->PlayPositionSecs();
    e->Skip(4);
    // A skip of 4 s brings the end 4 s closer and moves the play position 4 s on. If only one of
    // them moved, the voice would be removed before or after its clip ends.
    EXPECT_FLOAT_EQ(voice->expectedEnd, end - 4);
    EXPECT_NEAR(voice->audioSource->PlayPositionSecs(), pos + 4, 1e-3);
    EXPECT_NEAR(e->GetSampleTimeRemaining(), end - 4 - engine::FixedNow(), 1e-4);
}

}  // namespace
}  // namespace enginetest

namespace enginetest {
namespace {

TEST_F(ElementVolume, AmplitudesAndTimeRemainingFollowTheVoices) {
    auto tone = Tone("tone", 3);
    auto e = AddElement("e", {tone});
    EXPECT_EQ(e->GetAmplitude(), 0);
    EXPECT_EQ(tone->GetEffectiveAmplitude(), 0);
    auto voice = StartVoice(*e);
    ASSERT_TRUE(voice);
    Run(0.5);
    // A steady 0.5 sine at full volume: RMS 0.354 over the last 1024 values.
    EXPECT_NEAR(voice->GetAmplitude(), 0.5 / std::sqrt(2.0), 0.02);
    EXPECT_NEAR(tone->GetAmplitude(), voice->GetAmplitude(), 1e-6);
    EXPECT_FLOAT_EQ(e->GetAmplitude(), 1);  // normalised by its own maximum
    EXPECT_FLOAT_EQ(tone->GetEffectiveAmplitude(e->Playlist[0].get()), 1);
    EXPECT_NEAR(tone->GetTimeRemaining(), voice->expectedEnd - engine::FixedNow(), 1e-4);
    EXPECT_NEAR(tone->GetTimeRemaining(e->Playlist[0].get()), tone->GetTimeRemaining(), 1e-4);
    e->setUIControlTarget(0.5f, 0);
    // Longer than the one second the manual volume needs, so the ramp is over when the amplitude
    // is read.
    Run(1.5);
    // The slider's 0.5 is squared to a volume of 0.25. The expected value is the fifth root of
    // 0.25 x 0.25 = 0.0625, about 0.574, so the reported amplitude drops far less than the level
    // does.
    EXPECT_NEAR(e->GetAmplitude(), std::pow(0.25f * 0.25f, 0.2f), 0.02);
    e->Halt();
    // Halt removes the voice immediately, so the sample and the element read 0 without another
    // tick.
    EXPECT_EQ(tone->GetAmplitude(), 0);
    EXPECT_EQ(tone->GetTimeRemaining(), 0);
    EXPECT_EQ(e->GetAmplitude(), 0);
}

TEST_F(ElementVolume, ReinitialisingAPlayingElementHaltsVoicesOfRemovedEntries) {
    auto a = Tone("a"), b = Tone("b");
    auto e = AddElement("e", {a, b});
    ASSERT_TRUE(StartVoice(*e, 0));
    ASSERT_TRUE(StartVoice(*e, 1));
    Run(0.2);
    e->Playlist.erase(e->Playlist.begin());
    platform::LogCapture log;
    // Init compares the playing voices with the playlist as it is now. The voice of the removed
    // entry is halted, and the voice of the entry that stayed plays on.
    e->Init(chapter.get());
    EXPECT_TRUE(log.Contains("Element::HaltStaleSounds: a no longer exists - halting"))
        << log.Text();
    EXPECT_FALSE(a->IsPlaying());
    EXPECT_TRUE(b->IsPlaying());
    Run(0.2);
    EXPECT_EQ(e->activeSounds.size(), 1u);
}

TEST_F(ElementVolume, StopEntryEndsOnlyThatEntrysVoicesFiveSecondsLater) {
    auto a = Tone("a"), b = Tone("b");
    auto e = AddElement("e", {a, b});
    ASSERT_TRUE(StartVoice(*e, 0));
    ASSERT_TRUE(StartVoice(*e, 1));
    // Shortens the remaining time of this entry's voices to 5 s and leaves the element running,
    // unlike Stop, which ends all of its voices.
    e->StopEntry(e->Playlist[0].get());
    EXPECT_NEAR(e->GetSampleTimeRemaining(e->Playlist[0].get()), 5, 1e-4);
    Run(5.2);
    ASSERT_EQ(e->activeSounds.size(), 1u);
    EXPECT_EQ(e->activeSounds[0]->playlistItem, e->Playlist[1].get());
}

}  // namespace
}  // namespace enginetest

namespace enginetest {
namespace {

TEST_F(ElementVolume, VoicesFollowTheMainVolumeToTheEndOfItsEasing) {
    auto e = AddElement("e", {Tone()});
    auto voice = StartVoice(*e);
    ASSERT_TRUE(voice);
    engine::Settings().mainVolume = 0.5f;
    // The conductor eases after the elements' tick and ends with a jump to the target.
    Run(0.5, [](double) {
        // Halves the distance to the target on each call: from 1 it would go to 0.75, then 0.625.
        // It gets close to 0.5 but needs the assignment below to land on it.
        engine::Settings().currentVolume = 0.5f + (engine::Settings().currentVolume - 0.5f) / 2;
    });
    engine::Settings().currentVolume = 0.5f;
    // Voices must still pick up this last jump although mainVolume itself has not changed since
    // the easing began. The result is 0.5 squared, 0.25.
    Run(0.2);
    EXPECT_NEAR(voice->currentVolume, 0.25f, 1e-6);
    EXPECT_NEAR(voice->audioSource->Volume(), 0.25f, 1e-6);
}

}  // namespace
}  // namespace enginetest
