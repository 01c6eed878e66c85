// The output device: the mix plays on the chosen device, moves to the
// default one when the chosen device goes away (and says so) and comes back
// when it returns; "quorvane devices" lists and chooses. SDL's disk driver
// writes each device to the file it is opened by (the default to
// $SDL_DISKAUDIOFILE), and the device list is the test's own.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/tools/devices_tool.h"
#include "engine/audio_output.h"
#include "engine/output_device.h"
#include "platform/prefs.h"
#include "platform/sdl/audio_output.h"
#include "tests/support/pump.h"
#include "tests/support/scoped_env.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/tones.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> listedNames;
std::string listedDefault;
platform::AudioOutputDevices listedDevices() {
    return {listedDefault, listedNames};
}

class OutputDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        env.Set("SDL_AUDIODRIVER", "disk");
        env.Set("SDL_DISKAUDIOFILE", defaultFile.string());
        platform::SetSystemAudioOutput(platform::sdl::OpenAudioOutput);
        platform::SetSystemAudioOutputDevices(listedDevices);
        listedNames.clear();
        listedDefault.clear();
        platform::Prefs::Open(dir / "prefs.sqlite3");
        engine::RestoreOutputDeviceChoice();
        engine::SetOutputDeviceNotice([this](const std::string& m) { notices.push_back(m); });
    }
    void TearDown() override {
        voice.reset();
        engine::CloseAudioOutput();
        engine::SetOutputDeviceNotice(nullptr);
        platform::Prefs::Close();
        engine::RestoreOutputDeviceChoice();  // the store is closed: back to the default
        platform::SetSystemAudioOutputDevices(nullptr);
        platform::SetSystemAudioOutput(nullptr);
    }

    // A looping 1 kHz tone on the output.
    void PlayTone() {
        auto* device = engine::AudioOutput();
        ASSERT_NE(device, nullptr);
        int rate = device->SampleRate();
        auto clip =
            device
                ->CreateClip(testsupport::EncodeShared(testsupport::Sine(1000, 1.0, rate), 1, rate,
                                                       platform::AudioFormat::Wave),
                             {platform::AudioFormat::Wave, false, false, "tone.wav"})
                .clip;
        ASSERT_NE(clip, nullptr);
        voice = device->CreateVoice();
        voice->SetClip(clip);
        voice->SetLoop(true);
        voice->Play();
    }

    // RMS of the left channel over the first 0.3 s `file` gets after its
    // first `fromBytes`, once the driver has written them; -1 when it never does.
    double levelWritten(const fs::path& file, std::uintmax_t fromBytes = 0) {
        int rate = engine::AudioOutput()->SampleRate();
        std::size_t frames = static_cast<std::size_t>(rate) * 3 / 10;
        std::uintmax_t wanted = fromBytes + frames * 2 * sizeof(float);
        bool written = testsupport::PollUntil(
            [&] {
                std::error_code ec;
                return fs::file_size(file, ec) >= wanted && !ec;
            },
            20);
        if (!written) return -1;
        std::ifstream in(file, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(fromBytes));
        std::vector<float> pcm(frames * 2);
        in.read(reinterpret_cast<char*>(pcm.data()),
                static_cast<std::streamsize>(pcm.size() * sizeof(float)));
        double sum = 0;
        for (std::size_t f = 0; f < frames; ++f)
            sum += double(pcm[f * 2]) * pcm[f * 2];
        return std::sqrt(sum / frames);
    }

    static std::uintmax_t sizeOf(const fs::path& file) {
        std::error_code ec;
        auto size = fs::file_size(file, ec);
        return ec ? 0 : size;
    }

    testsupport::ScratchDir dir;
    fs::path defaultFile = dir / "default.raw";
    testsupport::ScopedEnv env;
    std::vector<std::string> notices;
    std::unique_ptr<platform::AudioVoice> voice;
};

// The tone measured at about -9 dBFS (a centred mono voice in stereo).
constexpr double kToneLevel = 0.1;

TEST_F(OutputDeviceTest, TheMixPlaysOnTheChosenDeviceGoesToTheDefaultAndComesBack) {
    const std::string chosen = (dir / "headset.raw").string();
    listedNames = {chosen, (dir / "other.raw").string()};
    ASSERT_TRUE(engine::ChooseOutputDevice(chosen));
    EXPECT_EQ(platform::Prefs::GetString(engine::kOutputDeviceKey), chosen) << "kept";
    ASSERT_TRUE(engine::OpenAudioOutput({}));
    auto* device = engine::AudioOutput();
    ASSERT_EQ(device->OutputDriver(), "disk");
    EXPECT_EQ(device->OutputDeviceName(), chosen);
    const int rate = device->SampleRate();
    PlayTone();
    EXPECT_GT(levelWritten(chosen), kToneLevel) << "the mix is on the chosen device";
    EXPECT_FALSE(fs::exists(defaultFile)) << "and on no other";
    EXPECT_TRUE(notices.empty());

    // Unplugged: the next check hands the mix to the default, and says so.
    listedNames = {(dir / "other.raw").string()};
    engine::FollowOutputDevice(100);
    EXPECT_EQ(device->OutputDeviceName(), "");
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0], "The audio device \"" + chosen +
                              "\" is not connected; playing through the default output");
    EXPECT_EQ(engine::OutputDeviceStatus(), "Default output (" + chosen + " is not connected)");
    const auto left = sizeOf(chosen);
    EXPECT_GT(levelWritten(defaultFile), kToneLevel) << "the voice plays on, on the default";
    EXPECT_EQ(sizeOf(chosen), left) << "the unplugged device gets nothing more";
    EXPECT_EQ(engine::ChosenOutputDevice(), chosen) << "the choice stays";

    // Back within the second: nothing happens until the next check.
    listedNames = {chosen};
    engine::FollowOutputDevice(100.5);
    EXPECT_EQ(device->OutputDeviceName(), "");
    engine::FollowOutputDevice(101);
    EXPECT_EQ(device->OutputDeviceName(), chosen);
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[1], "Playing through the audio device \"" + chosen + "\" again");
    const auto defaultLeft = sizeOf(defaultFile);
    EXPECT_GT(levelWritten(chosen), kToneLevel) << "the mix is back on the chosen device";
    EXPECT_EQ(sizeOf(defaultFile), defaultLeft);
    EXPECT_EQ(device->SampleRate(), rate) << "one mix rate throughout";
    EXPECT_TRUE(voice->IsPlaying());

    // Choosing the default again moves the mix at once and keeps that.
    ASSERT_TRUE(engine::ChooseOutputDevice(""));
    EXPECT_EQ(device->OutputDeviceName(), "");
    EXPECT_EQ(platform::Prefs::GetString(engine::kOutputDeviceKey, "unset"), "");
    engine::FollowOutputDevice(102);
    EXPECT_EQ(device->OutputDeviceName(), "") << "the default is not left for a listed device";
}

// A device that is listed but will not open (here: a file in a folder that
// is not there yet) leaves the default playing; it is tried again every few
// seconds, and taken once it opens.
TEST_F(OutputDeviceTest, AChosenDeviceThatWillNotOpenIsTriedAgainUntilItDoes) {
    const fs::path folder = dir / "later";
    const std::string chosen = (folder / "sink.raw").string();
    listedNames = {chosen};
    engine::ChooseOutputDevice(chosen);
    ASSERT_TRUE(engine::OpenAudioOutput({}));
    auto* device = engine::AudioOutput();
    EXPECT_EQ(device->OutputDeviceName(), "");
    ASSERT_EQ(notices.size(), 1u) << "said at start";
    EXPECT_NE(notices[0].find("is not connected; playing through the default output"),
              std::string::npos);
    PlayTone();
    EXPECT_GT(levelWritten(defaultFile), kToneLevel);

    engine::FollowOutputDevice(10);  // tried, failed
    EXPECT_EQ(device->OutputDeviceName(), "");
    fs::create_directories(folder);
    engine::FollowOutputDevice(11);
    EXPECT_EQ(device->OutputDeviceName(), "") << "not before the retry time";
    engine::FollowOutputDevice(10 + engine::kOutputRetrySecs);
    EXPECT_EQ(device->OutputDeviceName(), chosen);
    EXPECT_GT(levelWritten(chosen), kToneLevel);
    EXPECT_EQ(notices.size(), 2u) << "one notice for the return, none for failed tries";
}

// A device that stops under the mix while still listed: SDL's disk driver
// gives up on a file it cannot write, as on a card that was unplugged.
TEST_F(OutputDeviceTest, ADeviceThatStopsPlayingHandsTheMixToTheDefault) {
    const std::string full = "/dev/full";
    listedNames = {full};
    engine::ChooseOutputDevice(full);
    ASSERT_TRUE(engine::OpenAudioOutput({}));
    auto* device = engine::AudioOutput();
    ASSERT_EQ(device->OutputDeviceName(), full);
    PlayTone();
    ASSERT_TRUE(testsupport::PollUntil([&] { return device->OutputLost(); }, 20));
    engine::FollowOutputDevice(1);
    EXPECT_EQ(device->OutputDeviceName(), "");
    EXPECT_FALSE(device->OutputLost());
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find("is not connected; playing through the default output"),
              std::string::npos);
    EXPECT_GT(levelWritten(defaultFile), kToneLevel);
}

// Moving a playing output to another device and to one that cannot open.
TEST_F(OutputDeviceTest, SetOutputDeviceMovesTheMixOrLeavesItWhereItWas) {
    ASSERT_TRUE(engine::OpenAudioOutput({}));
    auto* device = engine::AudioOutput();
    PlayTone();
    EXPECT_GT(levelWritten(defaultFile), kToneLevel);
    const std::string sink = (dir / "sink.raw").string();
    EXPECT_FALSE(device->SetOutputDevice((dir / "no" / "such.raw").string()));
    EXPECT_EQ(device->OutputDeviceName(), "");
    auto before = sizeOf(defaultFile);
    EXPECT_GT(levelWritten(defaultFile, before), kToneLevel) << "the default plays on";
    ASSERT_TRUE(device->SetOutputDevice(sink));
    EXPECT_EQ(device->OutputDeviceName(), sink);
    EXPECT_GT(levelWritten(sink), kToneLevel);
    // A speaker mode change reopens the output on the same device.
    ASSERT_TRUE(device->SetSpeakerMode(platform::SpeakerMode::Mono));
    EXPECT_EQ(device->OutputDeviceName(), sink);
}

// "quorvane devices": the list as a person reads it, and choices by number,
// name and "default", with the errors of its command line.
TEST_F(OutputDeviceTest, TheDevicesToolListsAndKeepsTheChoice) {
    struct Case {
        const char* name;
        std::vector<std::string> listed;
        std::string keptBefore;
        std::vector<std::string> args;
        int rc;
        std::string out;  // the whole output, or "" for none
        std::string err;  // a part of the error output
        std::string keptAfter;
    } cases[] = {
        {"list",
         {"Headset", "Sink"},
         "",
         {},
         0,
         "* 0  Default output\n  1  Headset\n  2  Sink\n",
         "",
         ""},
        {"list, the chosen marked",
         {"Headset", "Sink"},
         "Sink",
         {},
         0,
         "  0  Default output\n  1  Headset\n* 2  Sink\n",
         "",
         "Sink"},
        {"a chosen device not connected",
         {"Headset"},
         "USB",
         {},
         0,
         "  0  Default output\n  1  Headset\n* 2  USB (not connected)\n",
         "",
         "USB"},
        {"names are shown harmless",
         {"Bad\x1b[2Jname"},
         "",
         {},
         0,
         "* 0  Default output\n  1  Bad?[2Jname\n",
         "",
         ""},
        {"choose by number",
         {"Headset", "Sink"},
         "",
         {"--choose", "2"},
         0,
         "The player will play through \"Sink\".\n",
         "",
         "Sink"},
        {"choose by name",
         {"Headset"},
         "",
         {"--choose", "Headset"},
         0,
         "The player will play through \"Headset\".\n",
         "",
         "Headset"},
        {"choose the default",
         {"Headset"},
         "Headset",
         {"--choose", "default"},
         0,
         "The player will play through the default output.\n",
         "",
         ""},
        {"choose one not connected",
         {},
         "",
         {"--choose", "USB"},
         0,
         "The player will play through \"USB\".\nIt is not connected now; until it is, the "
         "player plays through the default output.\n",
         "",
         "USB"},
        {"a number past the list",
         {"Headset"},
         "Headset",
         {"--choose", "5"},
         2,
         "",
         "there is no device 5",
         "Headset"},
        {"a missing value", {}, "", {"--choose"}, 2, "", "--choose needs a value", ""},
        {"an unknown option", {}, "", {"--frob"}, 2, "", "unknown option \"--frob\"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::ScratchDir data(std::string("data-") + std::to_string(&c - cases));
        platform::Prefs::Close();
        platform::Prefs::Open(data / "prefs.sqlite3");
        platform::Prefs::SetString(engine::kOutputDeviceKey, c.keptBefore);
        platform::Prefs::Flush();
        platform::Prefs::Close();
        listedNames = c.listed;
        std::vector<std::string> args = {"devices", "--data-dir", data.String()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::ostringstream out, err;
        EXPECT_EQ(tools::RunDevicesTool(args, out, err), c.rc) << err.str();
        EXPECT_EQ(out.str(), c.out);
        if (c.err.empty())
            EXPECT_EQ(err.str(), "");
        else
            EXPECT_NE(err.str().find(c.err), std::string::npos) << err.str();
        platform::Prefs::Open(data / "prefs.sqlite3");
        EXPECT_EQ(platform::Prefs::GetString(engine::kOutputDeviceKey), c.keptAfter);
        platform::Prefs::Close();
    }
}

}  // namespace
