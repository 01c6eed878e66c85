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
    // Under a second is queued, with the decoder's scratch. Allow four.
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
        double expected = 0.25 * std::sin(2 * std::numbers::pi * 441 * (pos - 1024 + i) /
                                          result.clip->SampleRate());
        EXPECT_NEAR(values[i], expected, 2e-3) << i;
    }
}

// A streamed voice renders exactly what the same clip played whole does:
// nothing lost, repeated or shifted where one decoded block hands over to
// the next, nor where a looping voice wraps. The lengths are no multiple of
// a block, and the ogg case decodes through the float path.
TEST(StreamTest, StreamedVoicesRenderTheWholeClipsMix) {
    struct Case {
        const char* name;
        double secs;
        AudioFormat format;
        bool loop;
        double renderSecs;
    };
    const Case cases[] = {
        {"once.wav", 1.3, AudioFormat::Wave, false, 1.5},
        {"loop.wav", 1.3, AudioFormat::Wave, true, 3.0},
        {"loop-short.wav", 0.37, AudioFormat::Wave, true, 2.0},
        {"once.ogg", 1.3, AudioFormat::OggVorbis, false, 1.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto bytes = Encode(Sine(441, c.secs, 44100), 1, 44100, c.format);
        auto device = MemoryDevice();
        auto whole = device->CreateClip(bytes, {c.format, false, false, c.name}).clip;
        auto streamed = device->CreateClip(bytes, {c.format, false, true, c.name}).clip;
        ASSERT_NE(whole, nullptr);
        ASSERT_NE(streamed, nullptr);
        auto render = [&](const std::shared_ptr<platform::AudioClip>& clip) {
            auto voice = device->CreateVoice();
            voice->SetClip(clip);
            voice->SetLoop(c.loop);
            voice->Play();
            auto out = device->Render(static_cast<int>(c.renderSecs * device->SampleRate()));
            EXPECT_EQ(voice->IsPlaying(), c.loop);
            return out;
        };
        auto expected = render(whole), got = render(streamed);
        ASSERT_EQ(got.size(), expected.size());
        std::size_t firstDiff = got.size();
        for (std::size_t i = 0; i < got.size() && firstDiff == got.size(); ++i)
            if (std::fabs(got[i] - expected[i]) > 1e-4f) firstDiff = i;
        EXPECT_EQ(firstDiff, got.size()) << "first differs at frame " << firstDiff / 2;
        if (c.loop) {
            EXPECT_GT(Rms(got, 2, 0, got.size() / 2 - 4800), 0.1);  // still sounding
        }
    }
}

// A streamed clip that fits what may be kept decoded is decoded once for all
// its voices, which play exactly what the whole clip does; once they have
// ended the clip offers that audio as a whole clip.
TEST(StreamTest, AClipThatFitsIsDecodedOnceAndThenOffersItselfWhole) {
    auto device = MemoryDevice();
    auto bytes = Encode(Sine(441, 3.0, 44100), 1, 44100, AudioFormat::OggVorbis);
    auto whole = device->CreateClip(bytes, {AudioFormat::OggVorbis, false, false, "w.ogg"}).clip;
    platform::ClipOptions options{AudioFormat::OggVorbis, false, true, "s.ogg"};
    options.keepDecodedBytes = 1 << 20;  // 3 s of 16-bit mono at 48 kHz is 288000 bytes
    auto streamed = device->CreateClip(bytes, options).clip;
    ASSERT_NE(whole, nullptr);
    ASSERT_NE(streamed, nullptr);
    auto twoVoices = [&](const std::shared_ptr<platform::AudioClip>& clip) {
        auto a = device->CreateVoice(), b = device->CreateVoice();
        a->SetClip(clip);
        b->SetClip(clip);
        a->Play();
        auto mix = device->Render(device->SampleRate());
        b->Play();
        auto rest = device->Render(device->SampleRate() * 7 / 2);
        mix.insert(mix.end(), rest.begin(), rest.end());
        EXPECT_FALSE(a->IsPlaying());
        EXPECT_FALSE(b->IsPlaying());
        return mix;
    };
    auto expected = twoVoices(whole);
    EXPECT_EQ(streamed->Decoded(), nullptr) << "not before a voice decoded it";
    auto got = twoVoices(streamed);
    ASSERT_EQ(got.size(), expected.size());
    double worst = 0;
    for (std::size_t i = 0; i < got.size(); ++i)
        worst = std::max(worst, static_cast<double>(std::fabs(got[i] - expected[i])));
    EXPECT_LT(worst, 1e-4);

    auto decoded = streamed->Decoded();
    ASSERT_NE(decoded, nullptr);
    EXPECT_FALSE(decoded->IsStreamed());
    EXPECT_EQ(decoded->LengthSamples(), whole->LengthSamples());
    EXPECT_EQ(twoVoices(decoded), expected);
    // What the clip holds is the decoded clip alone (the shared decode went).
    const std::int64_t wholeBytes = whole->LengthSamples() * 2;
    EXPECT_EQ(device->HeldPcmBytes(), 2 * wholeBytes);
    EXPECT_EQ(decoded->HeldBytes(), wholeBytes);

    // Too large to keep: every voice decodes its own and nothing is offered.
    options.keepDecodedBytes = wholeBytes - 1;
    auto large = device->CreateClip(bytes, options).clip;
    EXPECT_EQ(twoVoices(large), expected);
    EXPECT_EQ(large->Decoded(), nullptr);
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
