// Clips from encoded bytes: the formats we write ourselves, real files from
// Debian packages, and broken input.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/log.h"
#include "platform/random.h"
#include "tests/platform/audio_fixtures.h"

using namespace audio_test;
using platform::AudioFormat;

namespace {

// Reads the file in one pass through stream buffer iterators, which skip no whitespace, so binary
// data arrives unchanged. A path that cannot be opened yields an empty vector, not a null pointer.
platform::AudioBytes readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::make_shared<const std::vector<std::uint8_t>>(std::istreambuf_iterator<char>(in),
                                                             std::istreambuf_iterator<char>());
}

// Extensions are passed without their dot and match in any mix of cases: "QuorV" is Wave just as
// "quorv" is. Near misses such as "quor4", and the empty string, must give Unknown and not fall
// back to a default format.
TEST(AudioFormatTest, ExtensionsNameTheirFormats) {
    struct Case {
        const char* ext;
        AudioFormat format;
    } cases[] = {{"ogg", AudioFormat::OggVorbis}, {"quor", AudioFormat::OggVorbis},
                 {"OGG", AudioFormat::OggVorbis}, {"mp3", AudioFormat::Mp3},
                 {"quor3", AudioFormat::Mp3},     {"wav", AudioFormat::Wave},
                 {"quorv", AudioFormat::Wave},    {"QuorV", AudioFormat::Wave},
                 {"flac", AudioFormat::Unknown},  {"", AudioFormat::Unknown},
                 {"quor4", AudioFormat::Unknown}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ext);
        EXPECT_EQ(platform::AudioFormatForExtension(c.ext), c.format);
    }
}

// Each format: encoded here, then decoded whole and streamed, and played.
TEST(ClipTest, EncodedFormatsDecodeAndPlay) {
    // The bytes are encoded as `format`, while `hint` is what CreateClip is told. The two differ
    // only in the rows that pass Unknown, where the format has to be found from the bytes
    // themselves.
    struct Case {
        const char* name;
        AudioFormat format;
        AudioFormat hint;  // what the caller says it is
        int channels;
        double toleranceSecs;  // MP3 adds encoder delay and padding
    } cases[] = {
        {"ogg mono", AudioFormat::OggVorbis, AudioFormat::OggVorbis, 1, 0.001},
        {"ogg stereo as quor", AudioFormat::OggVorbis, AudioFormat::OggVorbis, 2, 0.001},
        {"mp3 stereo", AudioFormat::Mp3, AudioFormat::Mp3, 2, 0.1},
        {"wav mono", AudioFormat::Wave, AudioFormat::Wave, 1, 0.0},
        {"wav detected without a hint", AudioFormat::Wave, AudioFormat::Unknown, 2, 0.0},
        {"ogg detected without a hint", AudioFormat::OggVorbis, AudioFormat::Unknown, 1, 0.001},
    };
    auto device = MemoryDevice();
    ASSERT_NE(device, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto bytes = Encode(Sine(440, 1.5, 44100, c.channels), c.channels, 44100, c.format);
        ASSERT_NE(bytes, nullptr);
        for (bool stream : {false, true}) {
            SCOPED_TRACE(stream ? "streamed" : "whole");
            // Members in order: format hint, spatial, stream, name. The name is the one that error
            // messages quote.
            platform::ClipOptions options{c.hint, false, stream, c.name};
            auto result = device->CreateClip(bytes, options);
            ASSERT_EQ(result.error, "");
            ASSERT_NE(result.clip, nullptr);
            EXPECT_EQ(result.clip->SampleRate(), device->SampleRate())
                << "made at the mixer's rate";
            EXPECT_EQ(result.clip->Channels(), c.channels);
            // The extra 1e-9 keeps floating-point rounding from failing the Wave rows, whose
            // tolerance is zero.
            EXPECT_NEAR(result.clip->LengthSecs(), 1.5, c.toleranceSecs + 1e-9);
            // The voice is made anew on each pass and destroyed at its end, so on the shared
            // device a later row is not measured with an earlier tone still in the mix.
            auto voice = device->CreateVoice();
            voice->SetClip(result.clip);
            voice->Play();
            // Half a second out of a 1.5 s clip, so the voice must still be playing afterwards,
            // even with the length tolerance of MP3.
            auto out = device->Render(device->SampleRate() / 2);
            EXPECT_TRUE(voice->IsPlaying());
            // A 0.5 sine through centred panning: clearly audible in both channels.
            EXPECT_GT(Rms(out, 2, 0, 4096), 0.1);
            EXPECT_GT(Rms(out, 2, 1, 4096), 0.1);
        }
    }
}

// The stereo source is deliberate: asking for a spatial clip (the second option) must change the
// channel count from 2 to 1, which a mono source could not show.
TEST(ClipTest, SpatialClipsAreMixedDownToOneChannel) {
    auto device = MemoryDevice();
    auto bytes = Encode(Sine(440, 0.5, 44100, 2), 2, 44100, AudioFormat::Wave);
    auto result = device->CreateClip(bytes, {AudioFormat::Wave, true, false, "stereo.wav"});
    ASSERT_NE(result.clip, nullptr);
    EXPECT_EQ(result.clip->Channels(), 1);
    EXPECT_TRUE(result.clip->IsSpatial());
}

// Sound files shipped by Debian packages (sound-theme-freedesktop, alsa-utils).
TEST(ClipTest, SystemSoundFilesDecodeAndPlay) {
    std::vector<std::filesystem::path> files;
    for (const char* dir : {"/usr/share/sounds/freedesktop/stereo", "/usr/share/sounds/alsa"}) {
        // Either package may be absent, and iterating a missing directory would throw. The test is
        // skipped only when neither directory yields a file.
        if (!std::filesystem::is_directory(dir)) continue;
        for (const auto& entry : std::filesystem::directory_iterator(dir))
            files.push_back(entry.path());
    }
    if (files.empty()) GTEST_SKIP() << "sound-theme-freedesktop and alsa-utils are not installed";
    auto device = MemoryDevice();
    for (const auto& path : files) {
        SCOPED_TRACE(path.string());
        // The dot is dropped because AudioFormatForExtension takes the bare extension. "oga" is
        // mapped by hand on the next line.
        std::string ext = path.extension().string().substr(1);
        auto format =
            ext == "oga" ? AudioFormat::OggVorbis : platform::AudioFormatForExtension(ext);
        auto result = device->CreateClip(readFile(path), {format, true, false, path.filename()});
        ASSERT_EQ(result.error, "");
        EXPECT_GT(result.clip->LengthSecs(), 0.05);
        auto voice = device->CreateVoice();
        voice->SetClip(result.clip);
        voice->SetSpatial(true);
        voice->SetPosition({0, 0, 1});
        voice->Play();
        // Renders the clip's full length, so a sound that starts quietly or late still counts
        // towards the level.
        auto out =
            device->Render(static_cast<int>(result.clip->LengthSecs() * device->SampleRate()));
        // Adding both channels makes the check independent of how the position is panned. The
        // threshold is low because real recordings differ widely in loudness.
        EXPECT_GT(Rms(out, 2, 0) + Rms(out, 2, 1), 1e-3);
    }
}

TEST(ClipTest, BrokenFilesGiveTheDecodersMessageAndNoClip) {
    auto wav = Encode(Sine(440, 0.5, 44100), 1, 44100, AudioFormat::Wave);
    auto ogg = Encode(Sine(440, 0.5, 44100), 1, 44100, AudioFormat::OggVorbis);
    // Copies the first n bytes into a buffer of its own, so the full encoding stays intact for
    // other rows. n must not exceed the size of b.
    auto prefix = [](const platform::AudioBytes& b, std::size_t n) {
        return std::make_shared<const std::vector<std::uint8_t>>(b->begin(), b->begin() + n);
    };
    std::vector<std::uint8_t> noise(4000);
    // The fixed seed gives the same noise on every run, so a failure can be repeated.
    platform::Random random(7);
    for (auto& byte : noise)
        byte = static_cast<std::uint8_t>(random.NextU32());
    // The cuts stop at different depths: 44 bytes is a plain WAV header with no samples after it,
    // 20 ends before the format fields are complete, and the Ogg cuts end within the Vorbis
    // headers. Empty and null bytes are separate rows, as both must be reported as errors without
    // a crash.
    struct Case {
        const char* name;
        platform::AudioBytes bytes;
        AudioFormat hint;
    } cases[] = {
        {"empty.ogg", std::make_shared<const std::vector<std::uint8_t>>(), AudioFormat::OggVorbis},
        {"null.wav", nullptr, AudioFormat::Wave},
        {"header-only.wav", prefix(wav, 44), AudioFormat::Wave},
        {"cut-in-header.wav", prefix(wav, 20), AudioFormat::Wave},
        {"cut-in-header.ogg", prefix(ogg, 60), AudioFormat::OggVorbis},
        {"cut-in-setup-header.ogg", prefix(ogg, 200), AudioFormat::OggVorbis},
        {"noise.ogg", std::make_shared<const std::vector<std::uint8_t>>(noise),
         AudioFormat::OggVorbis},
        {"noise.mp3", std::make_shared<const std::vector<std::uint8_t>>(noise), AudioFormat::Mp3},
    };
    auto device = MemoryDevice();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool stream : {false, true}) {
            auto result = device->CreateClip(c.bytes, {c.hint, false, stream, c.name});
            EXPECT_EQ(result.clip, nullptr);
            // rfind with position 0 can match only at the start, so this is a "starts with" test.
            EXPECT_EQ(result.error.rfind(std::string("could not decode ") + c.name + ": ", 0), 0u)
                << result.error;
            // The message must go on after the prefix, with the decoder's own reason. For
            // "null.wav" the prefix is 19 + 8 = 27 characters, so the error needs at least 28.
            EXPECT_GT(result.error.size(),
                      std::string("could not decode : ").size() + strlen(c.name));
        }
    }
    // Failed attempts, whole or streamed, must leave no PCM counted as held.
    EXPECT_EQ(device->HeldPcmBytes(), 0);
}

TEST(ClipTest, AFileCutShortPlaysWhatItHas) {
    auto wav = Encode(Sine(440, 1.0, 44100), 1, 44100, AudioFormat::Wave);
    // The header survives and still describes a full second, so the length has to come from the
    // samples present. Half the bytes include the whole header, which makes the result slightly
    // less than 0.5 s.
    auto half = std::make_shared<const std::vector<std::uint8_t>>(wav->begin(),
                                                                  wav->begin() + wav->size() / 2);
    auto device = MemoryDevice();
    auto result = device->CreateClip(half, {AudioFormat::Wave, false, false, "half.wav"});
    ASSERT_NE(result.clip, nullptr) << result.error;
    EXPECT_NEAR(result.clip->LengthSecs(), 0.5, 0.01);
}

TEST(ClipTest, HeldPcmCountsWholeClipsUntilReleased) {
    auto device = MemoryDevice();
    auto bytes = Encode(Sine(440, 2.0, 44100, 2), 2, 44100, AudioFormat::Wave);
    auto result = device->CreateClip(bytes, {AudioFormat::Wave, false, false, "two.wav"});
    // 2 s of 16-bit stereo at the mixer's rate, held once: output values
    // read the mixer's copy back.
    EXPECT_EQ(device->HeldPcmBytes(), 2 * device->SampleRate() * 2 * 2);
    // No voice was given the clip, so this drops the last reference and the count must return to
    // zero.
    result.clip.reset();
    EXPECT_EQ(device->HeldPcmBytes(), 0);
}

// Output values are the first channel, read back from the mixer's interleaved
// copy of a stereo clip, played whole or streamed.
TEST(ClipTest, StereoOutputValuesAreTheFirstChannel) {
    // One second of interleaved stereo: even indices hold the sine, odd ones the constant. Reading
    // the wrong channel, or an average of both, would miss the expected values by far.
    std::vector<float> pcm(44100 * 2);
    for (std::size_t f = 0; f < pcm.size() / 2; ++f) {
        pcm[2 * f] = static_cast<float>(0.4 * std::sin(2 * std::numbers::pi * 441 * f / 44100));
        pcm[2 * f + 1] = -0.8f;  // a constant, far from the first channel's values
    }
    auto bytes = Encode(pcm, 2, 44100, AudioFormat::Wave);
    auto device = MemoryDevice();
    for (bool stream : {false, true}) {
        SCOPED_TRACE(stream ? "streamed" : "whole");
        auto clip = device->CreateClip(bytes, {AudioFormat::Wave, false, stream, "st.wav"}).clip;
        ASSERT_NE(clip, nullptr);
        auto voice = device->CreateVoice();
        voice->SetClip(clip);
        voice->Play();
        // 0.3 s is well inside the one-second clip and far more than the 1024 values read back, so
        // the window holds only played samples.
        device->Render(device->SampleRate() * 3 / 10);
        std::vector<float> values(1024);
        voice->LastOutputValues(values);
        // Read with no Render in between, so the position and the values describe the same moment.
        auto pos = voice->PlayPositionSamples();
        for (int i : {0, 300, 1023}) {
            // The window ends just before `pos`: at position 14400, values[0] is frame 13376 and
            // values[1023] is frame 14399. Time is counted at the clip's rate, which is the
            // mixer's, not the 44100 of the source.
            double expected =
                0.4 * std::sin(2 * std::numbers::pi * 441 * (pos - 1024 + i) / clip->SampleRate());
            EXPECT_NEAR(values[i], expected, 2e-3) << i;
        }
    }
}

}  // namespace
