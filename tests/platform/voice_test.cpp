// Voices rendered through the loopback mixer into memory and measured.

#include <gtest/gtest.h>

#include "platform/log.h"
#include "tests/platform/audio_fixtures.h"

using namespace audio_test;
using platform::AudioVec3;
using platform::SpeakerMode;

namespace {

// Renders voices into memory and measures the samples. The fixture opens a device for each test
// and makes a one-second 440 Hz mono clip. Its helpers build further clips and place voices; the
// tests then start a voice, call Render and compare channel levels in decibels, play positions or
// spectrum bins. No test waits on a clock: a clip advances by the frames rendered, so rendering
// half of kRate moves it on by half a second. Where a level is measured from frame 1024, the start
// of the sound is left out of it.
constexpr int kRate = 48000;

class VoiceTest : public ::testing::Test {
protected:
    // A failed ASSERT here makes GoogleTest skip the test body, so the tests can use device and
    // tone without null checks.
    void SetUp() override {
        device = MemoryDevice();
        ASSERT_NE(device, nullptr);
        tone = makeClip(Sine(440, 1.0, kRate), 1, true);
        ASSERT_NE(tone, nullptr);
    }

    // Wraps the samples in a WAV file in memory and loads it through the current device, so pcm
    // has to be at kRate. A load error fails the EXPECT but does not stop the test, and the clip
    // is returned regardless, which is why SetUp checks it for null.
    std::shared_ptr<platform::AudioClip> makeClip(const std::vector<float>& pcm, int channels,
                                                  bool spatial, bool stream = false) {
        auto bytes = Encode(pcm, channels, kRate, platform::AudioFormat::Wave);
        platform::ClipOptions options;
        options.format = platform::AudioFormat::Wave;
        options.spatial = spatial;
        options.stream = stream;
        options.name = "tone.wav";
        auto result = device->CreateClip(bytes, options);
        EXPECT_EQ(result.error, "");
        return result.clip;
    }

    // The voice comes back holding tone but not started, so a test can still change its clip, loop
    // or volume before Play. It reads the members, so a test that replaces device and tone gets
    // voices of the new device.
    std::unique_ptr<platform::AudioVoice> voiceAt(AudioVec3 pos, bool spatial = true) {
        auto v = device->CreateVoice();
        v->SetClip(tone);
        v->SetSpatial(spatial);
        v->SetPosition(pos);
        return v;
    }

    // Members are destroyed in reverse order, so tone goes before the device that made it.
    std::unique_ptr<platform::AudioDevice> device;
    std::shared_ptr<platform::AudioClip> tone;
};

// Angle 0 is straight ahead along +z and positive angles turn right towards +x: at(90, 4) gives x
// = 4 and z near 0, and at(-90, 4) gives x = -4.
AudioVec3 at(double angleDeg, double distanceM) {
    double a = angleDeg * std::numbers::pi / 180;
    return {static_cast<float>(distanceM * std::sin(a)), 0,
            static_cast<float>(distanceM * std::cos(a))};
}

TEST_F(VoiceTest, PlacementSetsChannelBalance) {
    struct Case {
        const char* name;
        double angle;
        bool spatial;
        double minRightOverLeftDb, maxRightOverLeftDb;
    } cases[] = {
        // Smooth with the angle: never one speaker alone, and not past 12 dB at 45.
        {"right +90", 90, true, 6, 20}, {"left -90", -90, true, -20, -6},
        {"right +45", 45, true, 3, 12}, {"left -45", -45, true, -12, -3},
        {"right +20", 20, true, 1, 6},  {"behind, right +135", 135, true, 3, 12},
        {"ahead", 0, true, -0.5, 0.5},  {"unspatialised at +90", 90, false, -0.5, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The voice is destroyed at the end of each pass, so each case is heard alone.
        auto v = voiceAt(at(c.angle, 4), c.spatial);
        v->Play();
        auto out = device->Render(kRate / 2);
        // Right level over left: equal channels give 0 dB, a right channel twice as strong gives
        // 6.02 dB. The 1e-9 on both sides keeps a silent channel from causing a division by zero
        // or the logarithm of zero.
        double balance = Db((Rms(out, 2, 1, 1024) + 1e-9) / (Rms(out, 2, 0, 1024) + 1e-9));
        EXPECT_GE(balance, c.minRightOverLeftDb);
        EXPECT_LE(balance, c.maxRightOverLeftDb);
        // Two silent channels would also give a balance of 0 dB and pass the centred cases, so
        // sound has to be present as well.
        EXPECT_GT(Rms(out, 2, 0, 1024) + Rms(out, 2, 1, 1024), 0.01);
    }
}

TEST_F(VoiceTest, HrtfIsOffForRendersUnlessAskedFor) {
    EXPECT_FALSE(device->HrtfActive());
    // The fixture's members are swapped for a device with HRTF and a clip loaded through it, so
    // that voiceAt builds its voices on the new device.
    device.reset();
    tone.reset();
    platform::AudioDeviceOptions options;
    options.output = platform::OutputKind::Memory;
    options.hrtf = platform::HrtfMode::On;
    device = platform::AudioDevice::Open(options);
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(device->HrtfActive());
    tone = makeClip(Sine(440, 1.0, kRate), 1, true);
    auto v = voiceAt(at(90, 4));
    v->Play();
    auto out = device->Render(kRate / 2);
    // The real direction: a 440 Hz tone at the right ear is about 5 dB louder there.
    EXPECT_GT(Db(Rms(out, 2, 1, 1024) / Rms(out, 2, 0, 1024)), 3);
}

TEST_F(VoiceTest, VoicesOutliveTheirDevice) {
    EXPECT_EQ(platform::AudioDevice::Current(), device.get());
    auto v = voiceAt(at(0, 1));
    v->Play();
    // The voice is still playing when its device goes. With the clip handle dropped below as well,
    // v is the last of the three to be destroyed.
    device.reset();
    EXPECT_EQ(platform::AudioDevice::Current(), nullptr);
    v->SetVolume(0.5f);  // still safe to use, and to destroy afterwards
    EXPECT_TRUE(v->IsPlaying());
    tone.reset();
}

TEST_F(VoiceTest, FartherVoicesAreQuieter) {
    double level[2];
    double distances[2] = {1, 8};
    for (int i = 0; i < 2; ++i) {
        // Both voices are straight ahead, so the left channel alone is enough to compare them. The
        // first, at 1 m, is inside the full-level range and serves as the reference.
        auto v = voiceAt(at(0, distances[i]));
        v->Play();
        auto out = device->Render(kRate / 4);
        level[i] = Rms(out, 2, 0, 1024);
    }
    // Full level to 3 m, then half the physical roll-off: 8 m is 3 / (3 + 2.5), 5.3 dB down.
    EXPECT_NEAR(Db(level[1] / level[0]), -5.26, 1.0);
}

TEST_F(VoiceTest, ReverbSendLeavesATailAfterTheClipEnds) {
    platform::ReverbParams hall;  // the default preset: 5 s decay
    platform::ReverbSlotId slot = device->CreateReverbSlot(hall);
    ASSERT_NE(slot, 0);
    auto shortClip = makeClip(Sine(440, 0.25, kRate), 1, true);
    // The run without a send has to come first: a tail of several seconds left in the slot by the
    // other run would still be sounding in its render.
    for (bool send : {false, true}) {
        SCOPED_TRACE(send ? "with send" : "without send");
        auto v = voiceAt(at(30, 5));
        v->SetClip(shortClip);
        if (send) v->SetReverbSend(slot, 2000);
        v->Play();
        auto out = device->Render(kRate);  // the clip lasts the first quarter
        // The voice counts as finished once its clip has ended, even while the reverb is still
        // sounding.
        EXPECT_FALSE(v->IsPlaying());
        // Measures from 0.5 s to 1 s, which starts a quarter of a second after the clip's end, so
        // only reverb can be found there.
        double tail = Rms(out, 2, 0, kRate / 2, kRate) + Rms(out, 2, 1, kRate / 2, kRate);
        if (send)
            EXPECT_GT(tail, 1e-3);
        else
            EXPECT_LT(tail, 1e-6);
    }
}

TEST_F(VoiceTest, DeletingASlotSilencesItsSends) {
    auto slot = device->CreateReverbSlot({});
    auto v = voiceAt(at(0, 5));
    v->SetReverbSend(slot, 2000);
    device->DeleteReverbSlot(slot);
    // 0 is the id for no slot: deleting the slot also detaches the voices that were sending to it.
    EXPECT_EQ(v->ReverbSlot(), 0);
    v->SetClip(makeClip(Sine(440, 0.1, kRate), 1, true));
    v->Play();
    auto out = device->Render(kRate / 2);
    // The clip ends at 0.1 s and the measurement starts at 0.25 s, so a send that still worked
    // would show up as a tail.
    EXPECT_LT(Rms(out, 2, 0, kRate / 4), 1e-6);
}

TEST_F(VoiceTest, VolumeAndListenerVolumeScaleTheOutput) {
    auto v = voiceAt({}, false);
    v->SetLoop(true);
    v->Play();
    device->Render(2048);
    // 4800 frames are 0.1 s, exactly 44 periods of 440 Hz, so the level does not depend on where
    // in the wave a measurement starts.
    double full = Rms(device->Render(4800), 2, 0);
    v->SetVolume(0.5f);
    device->Render(2048);  // the mixer glides to a new gain over a short while
    EXPECT_NEAR(Db(Rms(device->Render(4800), 2, 0) / full), -6.02, 0.3);
    device->SetListenerVolume(0.5f);
    device->Render(2048);
    // The two volumes multiply: 0.5 * 0.5 = 0.25 of the full level, which is -12.04 dB.
    EXPECT_NEAR(Db(Rms(device->Render(4800), 2, 0) / full), -12.04, 0.3);
    v->SetVolume(0);
    device->Render(2048);
    EXPECT_LT(Rms(device->Render(4800), 2, 0), 1e-6);
}

TEST_F(VoiceTest, StopIsSilentAtOnceAndRewinds) {
    auto v = voiceAt(at(0, 1));
    v->SetLoop(true);
    v->Play();
    device->Render(kRate / 10);
    EXPECT_GT(v->PlayPositionSamples(), 0);
    v->Stop();
    EXPECT_FALSE(v->IsPlaying());
    EXPECT_EQ(v->PlayPositionSamples(), 0);
    // Measured from the very first frame, with no render in between to settle, so even a short
    // fade after Stop would fail the test.
    auto out = device->Render(1024);
    EXPECT_LT(Rms(out, 2, 0) + Rms(out, 2, 1), 1e-6);
}

TEST_F(VoiceTest, PlayPositionFollowsRenderingAndSeeks) {
    auto v = voiceAt({}, false);
    EXPECT_TRUE(v->IsReady());
    // A seek before Play is kept: playback starts at 0.5 s, and a quarter second of rendering
    // brings it to 0.75 s.
    v->SetPlayPositionSecs(0.5);
    EXPECT_EQ(v->PlayPositionSamples(), kRate / 2);
    v->Play();
    device->Render(kRate / 4);
    EXPECT_NEAR(v->PlayPositionSecs(), 0.75, 0.01);
    device->Render(kRate / 2);  // past the end of a clip that does not loop
    EXPECT_FALSE(v->IsPlaying());
    v->SetLoop(true);
    // Play on a voice that ran off its end starts from the beginning; 1.25 s of rendering then
    // leaves a one-second loop at 0.25 s.
    v->Play();
    device->Render(kRate + kRate / 4);  // once round and a quarter more
    EXPECT_TRUE(v->IsPlaying());
    EXPECT_NEAR(v->PlayPositionSecs(), 0.25, 0.01);
    v->SetPlayPositionSamples(1000);
    EXPECT_NEAR(static_cast<double>(v->PlayPositionSamples()), 1000, 64);
    v->SetPlayPositionSecs(2.5);  // wraps on a looping voice
    EXPECT_NEAR(v->PlayPositionSecs(), 0.5, 0.01);
    v->SetLoop(false);
    v->SetPlayPositionSecs(1.5);  // past the end: over
    EXPECT_FALSE(v->IsPlaying());
}

TEST_F(VoiceTest, PitchChangesHowFastTheClipPlays) {
    auto v = voiceAt({}, false);
    v->SetPitch(2);
    v->Play();
    // At pitch 2, a quarter second of output uses up half a second of the clip.
    device->Render(kRate / 4);
    EXPECT_NEAR(v->PlayPositionSecs(), 0.5, 0.01);
}

TEST_F(VoiceTest, LastOutputValuesAreTheClipBeforeThePlayPositionTimesVolume) {
    auto v = voiceAt({}, false);
    std::vector<float> values(1024);
    v->LastOutputValues(values);
    EXPECT_EQ(*std::max_element(values.begin(), values.end()), 0.0f);  // not playing yet
    v->SetVolume(0.5f);
    v->Play();
    device->Render(kRate / 10);
    v->LastOutputValues(values);
    auto pos = v->PlayPositionSamples();
    for (int i : {0, 500, 1023}) {
        // values[i] is the clip's sample at pos - 1024 + i, so the last entry lies just before the
        // play position. With pos at 4800 the window covers clip samples 3776 to 4799. The volume
        // of 0.5 is already in the 0.25.
        double expected = 0.25 * std::sin(2 * std::numbers::pi * 440 * (pos - 1024 + i) / kRate);
        EXPECT_NEAR(values[i], expected, 2e-3) << i;
    }
    // RMS of a sine of amplitude 0.25.
    double sum = 0;
    for (float x : values)
        sum += x * x;
    // 1024 samples hold about 9.4 periods, not a whole number, so the level is only close to
    // 0.177.
    EXPECT_NEAR(std::sqrt(sum / 1024), 0.25 / std::sqrt(2.0), 0.01);
}

TEST_F(VoiceTest, SpeakerModeChangeResetsTheOutputAndVoicesCarryOn) {
    struct Case {
        SpeakerMode mode;
        int channels;
    } cases[] = {{SpeakerMode::Mono, 1},        {SpeakerMode::Quad, 4},
                 {SpeakerMode::Surround, 5},    {SpeakerMode::Mode5point1, 6},
                 {SpeakerMode::Mode7point1, 8}, {SpeakerMode::Stereo, 2}};
    auto v = voiceAt(at(0, 2));
    v->SetLoop(true);
    v->Play();
    // A stereo clip played unspatialised must reach every layout too.
    auto stereo = voiceAt({}, false);
    stereo->SetClip(makeClip(Sine(660, 1.0, kRate, 2), 2, false));
    stereo->SetLoop(true);
    device->Render(1024);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channels);
        // v is playing at each switch, so the same voice has to survive the change of layout
        // without being started again.
        ASSERT_TRUE(device->SetSpeakerMode(c.mode));
        EXPECT_EQ(device->Channels(), c.channels);
        EXPECT_EQ(platform::SpeakerModeChannels(c.mode), c.channels);
        auto out = device->Render(4096);
        ASSERT_EQ(out.size(), 4096u * c.channels);
        EXPECT_TRUE(v->IsPlaying());
        // Which speakers carry the sound depends on the layout, so the levels of all channels are
        // added up.
        double total = 0;
        for (int ch = 0; ch < c.channels; ++ch)
            total += Rms(out, c.channels, ch, 1024);
        EXPECT_GT(total, 0.01);
        // The two voices take turns, so that neither can hide the silence of the other. v is
        // started again at the end of the pass to be playing at the next switch.
        v->Stop();
        stereo->Play();
        out = device->Render(4096);
        total = 0;
        for (int ch = 0; ch < c.channels; ++ch)
            total += Rms(out, c.channels, ch, 1024);
        EXPECT_GT(total, 0.01) << "stereo clip";
        stereo->Stop();
        v->Play();
    }
}

TEST_F(VoiceTest, AtTheMixersLimitTheQuietestVoiceMakesRoom) {
    platform::LogCapture log;
    std::vector<std::unique_ptr<platform::AudioVoice>> voices;
    // Voice 0 is the quietest (far away); voice 1 is quieter still by volume.
    for (int i = 0; i < 600; ++i) {
        // Nothing is rendered in this loop, so no fade makes progress. Apart from voice 0, the
        // voices stand at 3 m, the edge of the full-level range, so distance does not make them
        // quieter.
        voices.push_back(voiceAt(at(i, i == 0 ? 400 : 3)));
        if (i == 1) voices.back()->SetVolume(0.001f);
        voices.back()->Play();
        // A new voice has to get a source at once, even when an older one must give way for it.
        EXPECT_TRUE(voices.back()->IsPlaying()) << "voice " << i;
    }
    auto playing = [&] {
        int n = 0;
        for (auto& v : voices)
            n += v->IsPlaying();
        return n;
    };
    // The first culls fade out on the mixer's reserve of sources; beyond it
    // the quietest (those fading first) go at once.
    EXPECT_EQ(playing(), 512 + 16);
    EXPECT_TRUE(voices[599]->IsPlaying());
    device->Render(kRate / 10);  // past the 50 ms fade
    EXPECT_EQ(playing(), 512);
    EXPECT_FALSE(voices[0]->IsPlaying());
    EXPECT_FALSE(voices[1]->IsPlaying());
    EXPECT_TRUE(voices[599]->IsPlaying());
    // 88 culls in a moment: one log line.
    std::string text = log.Text();
    std::string line = "voices at the mixer's limit; culled the quietest";
    std::size_t lines = 0;
    // Inside this loop, at is a position in the text and hides the helper function of that name.
    for (auto at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u);
    EXPECT_FALSE(log.Contains("no free voice"));
    device->Render(1024);
    voices.resize(10);  // freeing voices makes room again without culling
    auto late = voiceAt(at(0, 1));
    late->Play();
    EXPECT_TRUE(late->IsPlaying());
}

TEST_F(VoiceTest, ListenerOrientationTurnsTheScene) {
    // Facing +x, a voice at +x is ahead: centred.
    device->SetListenerOrientation({1, 0, 0}, {0, 1, 0});
    // With the default orientation this spot is at +90 degrees, where the right channel is at
    // least 6 dB louder; turning the listener has to bring the balance back to 0.
    auto v = voiceAt({4, 0, 0});
    v->Play();
    auto out = device->Render(kRate / 4);
    EXPECT_NEAR(Db(Rms(out, 2, 1, 1024) / Rms(out, 2, 0, 1024)), 0, 0.5);
}

TEST_F(VoiceTest, SpectrumShowsTheToneInItsBin) {
    auto v = voiceAt({}, false);
    v->SetClip(makeClip(Sine(750, 1.0, kRate, 1, 0.5f), 1, false));
    v->Play();
    auto out = device->Render(kRate / 2);
    // The level of the last 16384 frames, the length of the transform, times the square root of 2
    // gives the sine's peak. It is measured rather than taken from the clip's 0.5, since the mixer
    // may change the level on the way.
    double amplitude = Rms(out, 2, 0, kRate / 2 - 16384) * std::sqrt(2.0);
    std::vector<float> bins(8192);
    device->Spectrum(bins);
    // 16384-point transform at 48 kHz: bins of 2.93 Hz, 750 Hz at bin 256.
    auto peak = std::max_element(bins.begin(), bins.end()) - bins.begin();
    // 750 * 16384 / 48000 is exactly 256, so the tone falls on the centre of a bin and its full
    // amplitude can be read there. Bin 1000, near 2930 Hz, has to stay almost empty.
    EXPECT_EQ(peak, 256);
    EXPECT_NEAR(bins[256], amplitude, 0.01);
    EXPECT_GT(amplitude, 0.1);
    EXPECT_LT(bins[1000], 0.01);
}

}  // namespace
