// Clips decoded in the background: handed over by Update() with the same
// audio as a clip made inline, their failures, what the caller's `done` may
// do, and closing the device while decodes are under way.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#include "tests/platform/audio_fixtures.h"

using namespace audio_test;
using platform::AudioFormat;

namespace {

std::unique_ptr<platform::AudioDevice> backgroundDevice() {
    platform::AudioDeviceOptions options;
    options.output = platform::OutputKind::Memory;
    options.clipDecoding = platform::ClipDecoding::Background;
    return platform::AudioDevice::Open(options);
}

// Calls Update() until nothing is pending (at most 30 s of real time).
bool settle(platform::AudioDevice& device) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (device.PendingClips() > 0) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
        device.Update();
    }
    return true;
}

std::vector<float> playFor(platform::AudioDevice& device,
                           const std::shared_ptr<platform::AudioClip>& clip, int frames) {
    auto voice = device.CreateVoice();
    voice->SetClip(clip);
    voice->Play();
    return device.Render(frames);
}

TEST(ClipDecodingTest, WhereTheDeviceDecodesByDefault) {
    struct Case {
        platform::OutputKind output;
        platform::ClipDecoding decoding;
        bool background;
    } cases[] = {
        {platform::OutputKind::Memory, platform::ClipDecoding::Auto, false},
        {platform::OutputKind::System, platform::ClipDecoding::Auto, true},
        {platform::OutputKind::System, platform::ClipDecoding::Inline, false},
        {platform::OutputKind::Memory, platform::ClipDecoding::Background, true},
    };
    for (const Case& c : cases) {
        platform::AudioDeviceOptions options;
        options.output = c.output;
        options.clipDecoding = c.decoding;
        auto device = platform::AudioDevice::Open(options);
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(device->DecodesInBackground(), c.background);
    }
}

TEST(ClipDecodingTest, ABackgroundClipArrivesInALaterUpdateAndPlaysLikeAnInlineOne) {
    auto device = backgroundDevice();
    ASSERT_NE(device, nullptr);
    for (bool stream : {false, true}) {
        SCOPED_TRACE(stream ? "streamed" : "whole");
        auto bytes = Encode(Sine(440, 12, 44100, 2), 2, 44100, AudioFormat::OggVorbis);
        platform::ClipOptions options{AudioFormat::OggVorbis, false, stream, "tone"};
        std::optional<platform::ClipResult> arrived;
        device->CreateClipAsync(bytes, options,
                                [&](platform::ClipResult r) { arrived = std::move(r); });
        EXPECT_FALSE(arrived) << "handed over within the call";
        EXPECT_EQ(device->PendingClips(), 1);
        ASSERT_TRUE(settle(*device));
        ASSERT_TRUE(arrived);
        ASSERT_EQ(arrived->error, "");
        ASSERT_NE(arrived->clip, nullptr);
        // A streamed clip arrives with its start decoded ahead; a whole one with all of it.
        EXPECT_GT(device->HeldPcmBytes(), 0);
        auto inline_ = device->CreateClip(bytes, options);
        ASSERT_NE(inline_.clip, nullptr);
        EXPECT_EQ(arrived->clip->LengthSamples(), inline_.clip->LengthSamples());
        EXPECT_EQ(arrived->clip->IsStreamed(), stream);
        // Past the blocks a streamed clip decodes ahead, into those decoded as it
        // plays; then once more, since only its first voice gets them.
        const int frames = 2 * device->SampleRate();
        auto reference = playFor(*device, inline_.clip, frames);
        EXPECT_EQ(playFor(*device, arrived->clip, frames), reference);
        EXPECT_EQ(playFor(*device, arrived->clip, frames), reference);
    }
}

TEST(ClipDecodingTest, FailuresArriveAsErrors) {
    auto device = backgroundDevice();
    ASSERT_NE(device, nullptr);
    struct Case {
        const char* name;
        platform::AudioDevice::ClipBytesReader read;
        std::string error;  // what the error starts with
    } cases[] = {
        {"garbage",
         [](std::string&) {
             return std::make_shared<const std::vector<std::uint8_t>>(4000, std::uint8_t(0x5a));
         },
         "could not decode garbage"},
        {"no bytes",
         [](std::string& error) -> platform::AudioBytes {
             error = "no built-in audio x";
             return nullptr;
         },
         "no built-in audio x"},
        {"a reader that throws",
         [](std::string&) -> platform::AudioBytes { throw std::runtime_error("disk gone"); },
         "disk gone"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<platform::ClipResult> arrived;
        device->CreateClipAsync(c.read, {AudioFormat::OggVorbis, false, false, c.name},
                                [&](platform::ClipResult r) { arrived = std::move(r); });
        ASSERT_TRUE(settle(*device));
        ASSERT_TRUE(arrived);
        EXPECT_EQ(arrived->clip, nullptr);
        EXPECT_EQ(arrived->error.substr(0, c.error.size()), c.error) << arrived->error;
    }
}

TEST(ClipDecodingTest, DoneMayAskForTheNextClip) {
    auto device = backgroundDevice();
    ASSERT_NE(device, nullptr);
    auto bytes = Encode(Sine(440, 0.5, 44100, 1), 1, 44100, AudioFormat::Wave);
    platform::ClipOptions options{AudioFormat::Wave, false, false, "chain"};
    int made = 0;
    std::function<void(platform::ClipResult)> next = [&](platform::ClipResult r) {
        if (r.clip && ++made < 5) device->CreateClipAsync(bytes, options, next);
    };
    device->CreateClipAsync(bytes, options, next);
    ASSERT_TRUE(settle(*device));
    EXPECT_EQ(made, 5);
}

TEST(ClipDecodingTest, ClosingTheDeviceDropsWhatIsStillDecoding) {
    // Long clips, so that some are still queued or decoding at the close;
    // none may be handed over afterwards, and nothing leaks.
    auto bytes = Encode(Sine(440, 20, 44100, 2), 2, 44100, AudioFormat::OggVorbis);
    int arrived = 0;
    {
        auto device = backgroundDevice();
        ASSERT_NE(device, nullptr);
        for (int i = 0; i < 6; ++i)
            device->CreateClipAsync(bytes, {AudioFormat::OggVorbis, false, false, "long"},
                                    [&](platform::ClipResult) { ++arrived; });
        EXPECT_EQ(device->PendingClips(), 6);
    }
    EXPECT_EQ(arrived, 0);
}

}  // namespace
