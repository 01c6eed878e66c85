// The system output through SDL: its own mix, written by SDL's disk driver,
// is the mix the memory output renders; a driver that cannot open falls back.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

#include "platform/log.h"
#include "platform/sdl/audio_output.h"
#include "tests/platform/audio_fixtures.h"
#include "tests/support/pump.h"
#include "tests/support/scoped_env.h"
#include "tests/support/scratch_dir.h"

using namespace audio_test;

namespace {

// Every test here plays through SDL's output.
class SdlOutputTest : public ::testing::Test {
protected:
    void SetUp() override { platform::SetSystemAudioOutput(platform::sdl::OpenAudioOutput); }
    void TearDown() override { platform::SetSystemAudioOutput(nullptr); }
};

// SDL's disk driver for one test: the system output writes its mix, as
// interleaved floats at the pace of real time, to `file`.
struct DiskDriver {
    DiskDriver() {
        env.Set("SDL_AUDIODRIVER", "disk");
        env.Set("SDL_DISKAUDIOFILE", file.string());
    }
    testsupport::ScratchDir dir;
    std::filesystem::path file = dir / "disk-audio.raw";
    testsupport::ScopedEnv env;
};

// A rising chirp, so that any misalignment or change in the mix shows.
std::vector<float> chirp(int rate) {
    std::vector<float> pcm(rate * 3 / 10);
    for (std::size_t f = 0; f < pcm.size(); ++f) {
        double t = static_cast<double>(f) / rate;
        pcm[f] = static_cast<float>(0.6 * std::sin(2 * std::numbers::pi * (200 + 2000 * t) * t));
    }
    return pcm;
}

std::size_t onset(const std::vector<float>& pcm, int channels) {
    for (std::size_t i = 0; i < pcm.size(); ++i)
        if (std::fabs(pcm[i]) > 1e-4f) return i / channels;
    return pcm.size();
}

void playChirp(platform::AudioDevice& device, std::unique_ptr<platform::AudioVoice>& voice) {
    auto bytes = Encode(chirp(48000), 1, 48000, platform::AudioFormat::Wave);
    auto clip =
        device.CreateClip(bytes, {platform::AudioFormat::Wave, true, false, "chirp.wav"}).clip;
    ASSERT_NE(clip, nullptr);
    voice = device.CreateVoice();
    voice->SetClip(clip);
    voice->SetSpatial(true);
    voice->SetPosition({2, 0, 3});
    voice->Play();
}

TEST_F(SdlOutputTest, DiskDriverWritesTheSameMixTheMemoryOutputRenders) {
    DiskDriver disk;
    const std::filesystem::path& file = disk.file;
    int rate = 0;
    {
        platform::AudioDeviceOptions options;  // the system output
        auto device = platform::AudioDevice::Open(options);
        ASSERT_NE(device, nullptr);
        ASSERT_EQ(device->OutputDriver(), "disk");
        ASSERT_EQ(device->Channels(), 2);
        rate = device->SampleRate();
        std::unique_ptr<platform::AudioVoice> voice;
        playChirp(*device, voice);
        // The disk driver runs at the pace of a real device. The voice stops
        // inside the mix of its last block; closing the device (end of scope)
        // joins the driver's thread once that block is written.
        ASSERT_TRUE(testsupport::PollUntil([&] { return !voice->IsPlaying(); }, 10));
    }
    const std::vector<float> written = ReadFloatFile(file);

    auto memory = MemoryDevice();
    ASSERT_EQ(memory->SampleRate(), rate);
    std::unique_ptr<platform::AudioVoice> voice;
    playChirp(*memory, voice);
    auto rendered = memory->Render(rate / 2);

    std::size_t a = onset(written, 2), b = onset(rendered, 2);
    ASSERT_LT(a, written.size() / 2) << "the disk output is silent";
    ASSERT_LT(b, rendered.size() / 2);
    std::size_t frames = static_cast<std::size_t>(rate) / 4;
    ASSERT_LE((a + frames) * 2, written.size());
    double worst = 0, level = 0;
    for (std::size_t f = 0; f < frames; ++f) {
        for (int c = 0; c < 2; ++c) {
            worst = std::max<double>(
                worst, std::fabs(written[(a + f) * 2 + c] - rendered[(b + f) * 2 + c]));
            level = std::max<double>(level, std::fabs(rendered[(b + f) * 2 + c]));
        }
    }
    EXPECT_GT(level, 0.05);
    EXPECT_LT(worst, 1e-4);
}

// A streamed clip on the speakers is decoded ahead on the device's workers
// (the main thread's Update only queues what they made), converted from the
// file's 44.1 kHz, and plays exactly what the memory output renders, with no
// gap where one block hands over to the next: decoded for the voice alone,
// or once for every voice of a clip that may be kept decoded.
class StreamOnTheSpeakers : public SdlOutputTest, public ::testing::WithParamInterface<bool> {};

TEST_P(StreamOnTheSpeakers, DecodedOnTheWorkersItPlaysWhatTheMemoryOutputRenders) {
    DiskDriver disk;
    const std::filesystem::path& file = disk.file;
    std::vector<float> pcm(44100 * 5 / 2);
    for (std::size_t f = 0; f < pcm.size(); ++f) {
        double t = static_cast<double>(f) / 44100;
        pcm[f] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * (300 + 400 * t) * t));
    }
    auto bytes = Encode(pcm, 1, 44100, platform::AudioFormat::Wave);
    platform::ClipOptions options{platform::AudioFormat::Wave, false, true, "sweep.wav"};
    if (GetParam()) options.keepDecodedBytes = 1 << 20;
    platform::LogCapture log;
    int rate = 0;
    {
        auto device = platform::AudioDevice::Open({});
        ASSERT_NE(device, nullptr);
        ASSERT_EQ(device->OutputDriver(), "disk");
        rate = device->SampleRate();
        auto voice = device->CreateVoice();
        voice->SetClip(device->CreateClip(bytes, options).clip);
        voice->Play();
        ASSERT_TRUE(testsupport::PollUntil(
            [&] {
                device->Update();
                return !voice->IsPlaying();
            },
            20));
    }
    EXPECT_FALSE(log.Contains("stream ran dry")) << log.Text();
    const std::vector<float> written = ReadFloatFile(file);

    auto memory = MemoryDevice();
    ASSERT_EQ(memory->SampleRate(), rate);
    auto voice = memory->CreateVoice();
    voice->SetClip(memory->CreateClip(bytes, options).clip);
    voice->Play();
    auto rendered = memory->Render(rate * 3);

    std::size_t a = onset(written, 2), b = onset(rendered, 2);
    const std::size_t frames = static_cast<std::size_t>(rate) * 12 / 5;  // 2.4 s
    ASSERT_LE((a + frames) * 2, written.size()) << "the disk output stopped early";
    double worst = 0;
    for (std::size_t f = 0; f < frames; ++f)
        for (int c = 0; c < 2; ++c)
            worst = std::max<double>(
                worst, std::fabs(written[(a + f) * 2 + c] - rendered[(b + f) * 2 + c]));
    EXPECT_LT(worst, 1e-4);
}

INSTANTIATE_TEST_SUITE_P(Streams, StreamOnTheSpeakers, ::testing::Bool(),
                         [](const auto& row) { return row.param ? "Shared" : "OwnDecoder"; });

// A 50 ms fade asked for while the audio thread mixes lasts 50 ms on the
// speakers: the audio thread moves the gain within its buffers, as a memory
// render does, instead of leaving it to the next call.
TEST_F(SdlOutputTest, AFadeAskedForWhilePlayingLastsItsLengthOnTheSpeakers) {
    DiskDriver disk;
    const std::filesystem::path& file = disk.file;
    int rate = 0;
    {
        auto device = platform::AudioDevice::Open({});
        ASSERT_NE(device, nullptr);
        ASSERT_EQ(device->OutputDriver(), "disk");
        rate = device->SampleRate();
        // 1 kHz: whole periods in every millisecond at 48 kHz.
        auto clip = device
                        ->CreateClip(Encode(Sine(1000, 3.0, rate, 1, 0.5f), 1, rate,
                                            platform::AudioFormat::Wave),
                                     {platform::AudioFormat::Wave, false, false, "tone.wav"})
                        .clip;
        ASSERT_NE(clip, nullptr);
        auto voice = device->CreateVoice();
        voice->SetClip(clip);
        voice->Play();
        ASSERT_TRUE(testsupport::PollUntil([&] { return voice->PlayPositionSecs() > 0.3; }, 10));
        voice->FadeOutAndStop(0.05);
        ASSERT_TRUE(testsupport::PollUntil([&] { return !voice->IsPlaying(); }, 10));
        // The driver writes what it mixed at the pace of real time: keep the
        // device open until the file holds the fade and some silence after it.
        const auto wanted = static_cast<std::uintmax_t>(0.5 * rate) * 2 * sizeof(float);
        ASSERT_TRUE(testsupport::PollUntil(
            [&] {
                std::error_code ec;
                return std::filesystem::file_size(file, ec) >= wanted;
            },
            10));
    }
    const std::vector<float> written = ReadFloatFile(file);
    // RMS of the left channel in 1 ms windows, against the tone's full level.
    const std::size_t w = static_cast<std::size_t>(rate) / 1000;
    std::vector<double> level;
    for (std::size_t f = 0; (f + w) * 2 <= written.size(); f += w)
        level.push_back(Rms(written, 2, 0, f, f + w));
    ASSERT_GT(level.size(), 400u);
    const double full = level[200];
    ASSERT_GT(full, 0.1);
    std::size_t falls = 0, silent = 0;
    for (std::size_t i = 200; i < level.size() && !silent; ++i) {
        if (!falls && level[i] < full * 0.97) falls = i;
        if (falls && level[i] < full * 1e-3) silent = i;
    }
    ASSERT_GT(falls, 0u) << "it never fades";
    ASSERT_GT(silent, 0u) << "it never goes silent";
    // Millisecond windows: the fade starts within a step of 10 ms and ends on time.
    EXPECT_NEAR(static_cast<double>(silent - falls), 50, 12);
    // No steps: a straight line from full level, sampled every millisecond.
    for (std::size_t i = falls; i < silent; ++i)
        EXPECT_LT(std::abs(level[i] - level[i - 1]), full * 0.08) << "at " << i - falls << " ms";
}

TEST_F(SdlOutputTest, AnUnavailableDriverFallsBackToTheDummyDriver) {
    testsupport::ScopedEnv env;
    env.Set("SDL_AUDIODRIVER", "no-such-driver");
    platform::LogCapture log;
    auto device = platform::AudioDevice::Open({});
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->OutputDriver(), "dummy");
    EXPECT_TRUE(log.Contains("using SDL's dummy driver"));
    // Voices still work on top of it, and a speaker mode change reopens it.
    auto voice = device->CreateVoice();
    voice->SetClip(
        device
            ->CreateClip(Encode(Sine(440, 0.5, 48000), 1, 48000, platform::AudioFormat::Wave),
                         {platform::AudioFormat::Wave, false, false, "a.wav"})
            .clip);
    voice->Play();
    EXPECT_TRUE(device->SetSpeakerMode(platform::SpeakerMode::Mode5point1));
    EXPECT_EQ(device->Channels(), 6);
    EXPECT_EQ(device->OutputDriver(), "dummy");
    // Another device opens beside the running dummy driver without ending it.
    EXPECT_FALSE(device->SetOutputDevice("elsewhere")) << "the dummy driver has one device";
    EXPECT_TRUE(device->SetOutputDevice(""));
    EXPECT_EQ(device->OutputDriver(), "dummy");
    EXPECT_FALSE(device->OutputLost());
    device->Update();
}

// The audio thread writes the spectrum ring while the main thread reads it:
// the tone shows in its bin on every read once it has filled the window.
TEST_F(SdlOutputTest, TheSpectrumFollowsTheMixTheAudioThreadRenders) {
    testsupport::ScopedEnv env;
    env.Set("SDL_AUDIODRIVER", "dummy");
    auto device = platform::AudioDevice::Open({});
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(device->OutputDriver(), "dummy");
    const int rate = device->SampleRate();
    // 2048-point transform: a tone on bin 64 has whole periods in the window.
    const double freq = 64.0 * rate / 2048;
    auto voice = device->CreateVoice();
    voice->SetClip(device
                       ->CreateClip(Encode(Sine(freq, 1.0, rate, 1, 0.5f), 1, rate,
                                           platform::AudioFormat::Wave),
                                    {platform::AudioFormat::Wave, false, false, "tone.wav"})
                       .clip);
    voice->SetLoop(true);
    voice->Play();
    std::vector<float> bins(1024);
    auto peakBin = [&] {
        device->Spectrum(bins);
        return std::max_element(bins.begin(), bins.end()) - bins.begin();
    };
    // Waits for the audio thread to have mixed a window of the tone (the test's time-out bounds
    // it).
    while (peakBin() != 64 || bins[64] < 0.1f)
        std::this_thread::yield();
    for (int read = 0; read < 500; ++read) {
        device->Update();
        ASSERT_EQ(peakBin(), 64) << "read " << read;
    }
}

}  // namespace

namespace {

TEST(SystemOutputTest, WithoutAnOutputFactoryTheMixIsRenderedOnRequest) {
    platform::SetSystemAudioOutput(nullptr);
    platform::LogCapture log;
    auto device = platform::AudioDevice::Open({});
    ASSERT_NE(device, nullptr);
    EXPECT_TRUE(log.Contains("no system output"));
    EXPECT_EQ(device->OutputDriver(), "memory");
    auto voice = device->CreateVoice();
    voice->SetClip(
        device
            ->CreateClip(Encode(Sine(440, 0.5, 48000), 1, 48000, platform::AudioFormat::Wave),
                         {platform::AudioFormat::Wave, false, false, "a.wav"})
            .clip);
    voice->Play();
    auto mix = device->Render(4800);
    EXPECT_GT(*std::max_element(mix.begin(), mix.end()), 0.1f);
}

}  // namespace
