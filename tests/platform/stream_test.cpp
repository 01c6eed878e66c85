// Streamed clips: decoded ahead a little at a time while they play.

#include <gtest/gtest.h>

#include "tests/platform/audio_fixtures.h"

using namespace audio_test;
using platform::AudioFormat;

namespace {

constexpr int kClipRate = 22050;

// A ten-minute piece of "music": a slow chord sweep, mono, Ogg Vorbis.
const platform::AudioBytes& tenMinuteOgg() {
    static platform::AudioBytes bytes = [] {
        const int frames = 600 * kClipRate;
        std::vector<float> pcm(frames);
        for (int f = 0; f < frames; ++f) {
            double t = static_cast<double>(f) / kClipRate;
            pcm[f] = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * (220 + t) * t) +
                                        0.2 * std::sin(2 * std::numbers::pi * 330 * t));
        }
        return Encode(pcm, 1, kClipRate, AudioFormat::OggVorbis);
    }();
    return bytes;
}

TEST(StreamTest, TenMinutesOfMusicNeverSitsDecodedInMemory) {
    auto device = MemoryDevice();
    ASSERT_NE(tenMinuteOgg(), nullptr);
    auto result =
        device->CreateClip(tenMinuteOgg(), {AudioFormat::OggVorbis, false, true, "music.ogg"});
    ASSERT_NE(result.clip, nullptr) << result.error;
    EXPECT_NEAR(result.clip->LengthSecs(), 600, 0.01);
    EXPECT_EQ(device->HeldPcmBytes(), 0);
    auto voice = device->CreateVoice();
    voice->SetClip(result.clip);
    voice->Play();
    // Mono 16-bit at 22050 Hz is 44100 bytes a second (26 MB for the whole clip).
    // About a second is queued; with the copies kept for output values and the
    // decoder's scratch that is about three seconds' worth. Allow four.
    const std::int64_t limit = 4 * kClipRate * 2;
    std::int64_t most = 0;
    for (int second = 0; second < 20; ++second) {
        auto out = device->Render(device->SampleRate());
        most = std::max(most, device->HeldPcmBytes());
        ASSERT_GT(Rms(out, 2, 0), 0.05) << "second " << second;
    }
    EXPECT_GT(most, 0);
    EXPECT_LT(most, limit);
    EXPECT_NEAR(voice->PlayPositionSecs(), 20, 0.05);
    // Near the end it runs out and stops, and lets go of its buffers.
    voice->SetPlayPositionSecs(598);
    EXPECT_NEAR(voice->PlayPositionSecs(), 598, 0.05);
    device->Render(device->SampleRate() * 3);
    EXPECT_FALSE(voice->IsPlaying());
    EXPECT_EQ(device->HeldPcmBytes(), 0);
}

TEST(StreamTest, LoopingStreamWrapsAndKeepsItsOutputValues) {
    auto device = MemoryDevice();
    auto bytes = Encode(Sine(441, 1.0, 44100), 1, 44100, AudioFormat::Wave);
    auto result = device->CreateClip(bytes, {AudioFormat::Wave, false, true, "loop.wav"});
    ASSERT_NE(result.clip, nullptr);
    auto voice = device->CreateVoice();
    voice->SetClip(result.clip);
    voice->SetLoop(true);
    voice->SetVolume(0.5f);
    voice->Play();
    auto out = device->Render(device->SampleRate() * 5 / 2);  // 2.5 s of a 1 s clip
    EXPECT_TRUE(voice->IsPlaying());
    EXPECT_NEAR(voice->PlayPositionSecs(), 0.5, 0.01);
    EXPECT_GT(Rms(out, 2, 0, out.size() / 2 - 4800), 0.1);  // still sounding at the end
    std::vector<float> values(1024);
    voice->LastOutputValues(values);
    auto pos = voice->PlayPositionSamples();
    for (int i : {0, 1023}) {
        double expected = 0.25 * std::sin(2 * std::numbers::pi * 441 * (pos - 1024 + i) / 44100);
        EXPECT_NEAR(values[i], expected, 2e-3) << i;
    }
}

TEST(StreamTest, TwoVoicesStreamOneClipIndependently) {
    auto device = MemoryDevice();
    auto bytes = Encode(Sine(440, 3.0, 44100), 1, 44100, AudioFormat::OggVorbis);
    auto clip = device->CreateClip(bytes, {AudioFormat::OggVorbis, false, true, "twice.ogg"}).clip;
    ASSERT_NE(clip, nullptr);
    auto a = device->CreateVoice(), b = device->CreateVoice();
    a->SetClip(clip);
    b->SetClip(clip);
    a->Play();
    device->Render(device->SampleRate());
    b->Play();
    device->Render(device->SampleRate() / 2);
    EXPECT_NEAR(a->PlayPositionSecs(), 1.5, 0.02);
    EXPECT_NEAR(b->PlayPositionSecs(), 0.5, 0.02);
    a->Stop();
    EXPECT_TRUE(b->IsPlaying());
}

}  // namespace
