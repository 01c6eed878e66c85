#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <map>
#include <numeric>
#include <thread>

#include "library/chapter_manager.h"
#include "online_fixture.h"

using testsupport::LinkupFlow;

namespace remotetest {
namespace {

// Amplitude of the `freqHz` component of the first channel of an
// interleaved stereo mix (Goertzel).
double toneLevel(const std::vector<float>& mix, double freqHz, int rate) {
    size_t n = mix.size() / 2;
    if (n == 0) return 0;
    double w = 2 * M_PI * freqHz / rate, c = 2 * std::cos(w), s1 = 0, s2 = 0;
    for (size_t i = 0; i < n; ++i) {
        double s0 = mix[2 * i] + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    double power = s1 * s1 + s2 * s2 - c * s1 * s2;
    return 2 * std::sqrt(std::max(power, 0.0)) / static_cast<double>(n);
}

class OnlineAudioTest : public OnlineTest {
public:
    void SetUp() override {
        OnlineTest::SetUp();
        auto send = Quorvane::hooks.socketSend;
        Quorvane::hooks.socketSend = [this, send](const std::string& text) {
            if (testsupport::MessageName(text) == "state") ++sentStates;
            send(text);
        };
    }
    // Every "state" the player has put on the socket has reached the
    // controller. The frames run on virtual time, far ahead of the socket, so
    // reports may still be on their way when the test looks.
    bool AllStatesReceived() {
        return server->WaitForReceived("state", sentStates, std::chrono::seconds(30));
    }
    // Sends a command and handles it in the next frame, which renders its
    // share of the mix. The text crosses the socket in real time; frames run
    // while it does would let the engine's ramps and fades run ahead of the
    // rendered audio.
    void CommandInFrame(const std::string& name, const std::string& paramsJson) {
        size_t before = handledCount();
        ASSERT_TRUE(server->SendMessage(name, paramsJson));
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (Quorvane::messageQueue.Empty()) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << name << " did not arrive";
            std::this_thread::yield();
        }
        Frame();
        ASSERT_EQ(handledCount(), before + 1);
    }
    // The states received from index `from` on.
    std::vector<std::string> StatesFrom(size_t from) {
        auto all = server->ReceivedNamed("state");
        return {all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end()};
    }
    // One frame of the player and its share of the mix.
    std::vector<float> Frame() {
        scene->Step(1.0 / 24);
        return engine::AudioOutput()->Render(kRate / 24);
    }
    std::vector<float> Render(double secs, const std::function<void()>& eachFrame = {}) {
        std::vector<float> mix;
        for (int i = 0; i < static_cast<int>(std::lround(secs * 24)); ++i) {
            auto block = Frame();
            mix.insert(mix.end(), block.begin(), block.end());
            if (eachFrame) eachFrame();
        }
        return mix;
    }
    std::string MoodElement(const std::string& id, double freq, double volume) {
        std::string url = ServeTone(id, 30, freq, 0.4);
        return R"({"volume": )" + std::to_string(volume) + R"(, "element": {"id": ")" + id +
               R"(", "type": "music", "name": ")" + id +
               R"(", "position_samples": false, "playlist": [{"id": "playlist-)" + id +
               R"(", "s_id": "sample-)" + id + R"(", "len": 30, "url": ")" + url + R"("}]}})";
    }
    // Both elements have their voices with clips (the clips load in real time).
    bool Sounding(const std::vector<std::string>& slugs) {
        for (auto& slug : slugs) {
            Element* e = Dynamic().getElement(slug);
            if (!e || e->activeSounds.empty()) return false;
            for (auto& w : e->pendingSounds)
                if (!w.expired()) return false;
        }
        return true;
    }

    size_t sentStates = 0;
};

TEST_F(OnlineAudioTest, TheLibrarysSampleCountsIncludeTheDynamicSoundset) {
    StartAndConnect();
    Command("play_mood", R"({"moodelements": [)" + MoodElement("element-low", 220, 1) + "]}");
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!Sounding({"element-low"}) || Dynamic().GetPreloadedSampleCount() == 0) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the clip did not load";
        Frame();
        std::this_thread::yield();
    }
    // What the status overlay shows, and what the memory budget weighs.
    EXPECT_EQ(ChapterManager::GetPreloadedSampleCount(), Dynamic().GetPreloadedSampleCount());
    EXPECT_GT(Dynamic().GetSampleMemoryUsage(), 0);
    EXPECT_EQ(ChapterManager::GetSampleMemoryUsage(), Dynamic().GetSampleMemoryUsage());
}

TEST_F(OnlineAudioTest, AMoodPlaysBothElementsReportsThemAndFadesOnStop) {
    testsupport::LinkupAccount gm;
    gm.email = gm.gmEmail = "gm@example.org";
    gm.ampSamplePeriod = 0.1;
    gm.minUpdatePeriod = 0.2;
    gm.updatePeriod = 0.8;
    server->SetAccount(gm);
    server->SetFlow(LinkupFlow::Linked);
    StartAndConnect();
    ASSERT_TRUE(Until([&] { return Handler().isGameMaster; }));
    CommandInFrame("play_mood", R"({"moodelements": [)" + MoodElement("element-low", 220, 1) + "," +
                                    MoodElement("element-high", 660, 1) + "]}");
    // The clips load in real time. The frames that wait for them render their
    // share of the mix too, so the voices' play positions keep up with the
    // virtual time that passes meanwhile.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!Sounding({"element-low", "element-high"})) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the clips did not load";
        Frame();
        std::this_thread::yield();
    }
    // An amplitude is reported when it changes, so the reports sent while
    // the clips loaded count too.

    std::vector<double> reportTimes;
    double lastReport = Handler().lastRTITime;
    auto noteReports = [&] {
        if (Handler().lastRTITime != lastReport)
            reportTimes.push_back(lastReport = Handler().lastRTITime);
    };
    Render(3.0, noteReports);  // the 3 s volume ramp
    auto playing = Render(8.0, noteReports);
    EXPECT_GT(toneLevel(playing, 220, kRate), 0.05);
    EXPECT_GT(toneLevel(playing, 660, kRate), 0.05);

    ASSERT_GE(reportTimes.size(), 10u);
    std::vector<double> gaps;
    for (size_t i = 1; i < reportTimes.size(); ++i)
        gaps.push_back(reportTimes[i] - reportTimes[i - 1]);
    double mean = std::accumulate(gaps.begin(), gaps.end(), 0.0) / static_cast<double>(gaps.size());
    EXPECT_NEAR(mean, 0.8, 0.08);
    RecordProperty("mean_report_interval_ms", static_cast<int>(std::lround(mean * 1000)));

    // The amplitudes last reported for each element while both played, once
    // every report sent has crossed the socket.
    ASSERT_TRUE(AllStatesReceived());
    std::map<std::string, double> lastAmp;
    for (auto& text : server->ReceivedNamed("state")) {
        auto params = platform::JsonNode::Parse(text)["params"];
        for (auto& key : params.Keys())
            if (params[key].Has("amp")) lastAmp[key] = params[key]["amp"].AsDouble();
    }
    EXPECT_GT(lastAmp["element-low"], 0.5) << server->ReceivedNamed("state")[0];
    EXPECT_GT(lastAmp["element-high"], 0.5);
    // Stopping the mood fades both out; the reported amplitudes fall with the mix.
    const size_t beforeStop = sentStates;
    CommandInFrame("stop_mood", R"({"moodelements": [{"element_id": "element-low"},
                                              {"element_id": "element-high"}]})");
    std::vector<double> rendered;
    for (int second = 0; second < 7; ++second)
        rendered.push_back(toneLevel(Render(1.0), 220, kRate));
    EXPECT_LT(rendered[2], rendered[0]);
    EXPECT_LT(rendered.back(), rendered[0] * 0.01);
    ASSERT_TRUE(Until([&] { return server->ReceivedNamed("stopped").size() == 2; }));
    ASSERT_TRUE(AllStatesReceived());
    std::vector<double> amps;
    for (auto& text : StatesFrom(beforeStop)) {
        auto row = platform::JsonNode::Parse(text)["params"]["element-low"];
        if (row.Has("amp")) amps.push_back(row["amp"].AsDouble());
    }
    ASSERT_GE(amps.size(), 3u);
    EXPECT_EQ(amps.back(), 0);
    for (size_t i = 1; i < amps.size(); ++i)
        EXPECT_LE(amps[i], amps[i - 1] + 0.02) << "report " << i;
}

}  // namespace
}  // namespace remotetest
