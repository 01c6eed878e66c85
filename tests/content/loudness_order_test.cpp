// The built-in soundsets keep the loudness order a game master expects, as
// the play tool renders them: big events jump out of a mood, small ones stay
// in the room's own bustle, no bed is masked by the others when each plays
// alone, and the takes of one bed hand over without a step in level.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>

#include "app/tools/soundset_play.h"
#include "engine/auto_trigger_element.h"
#include "engine/element_parameter.h"
#include "engine/engine_settings.h"
#include "engine/mood.h"
#include "engine/oneshot_element.h"
#include "engine/random_draws.h"
#include "engine/sound_sample.h"
#include "platform/files.h"
#include "tests/content/content_fixture.h"
#include "tests/content/loudness.h"
#include "tests/support/scratch_dir.h"

namespace content_test {
namespace {

bool IsBed(const Element& e) {
    auto* a = dynamic_cast<const AutoTriggerElement*>(&e);
    return a && dynamic_cast<const OneshotElement*>(&e) == nullptr && a->MinTriggerWait < 0 &&
           a->MinTriggerWait == a->MaxTriggerWait;
}

struct Render {
    std::vector<float> pcm;
    int channels = 0, rate = 0;
    Pcm view() const { return {pcm, channels, rate}; }
};

// A render of `slug` by the play tool with seed 1: the mood, or (when `mood`
// is empty) the elements alone at their initial volume.
Render Play(const fs::path& dir, const std::string& slug, const std::string& mood,
            const std::vector<std::string>& elements, double secs) {
    engine::Settings() = engine::EngineSettings{};
    engine::seedRandom(1);
    tools::PlayOptions options;
    options.path = ContentDir() / slug;
    options.mood = mood;
    options.elements = elements;
    options.runForSecs = secs;
    options.seed = 1;
    options.renderTo = dir / "render.wav";
    std::ostringstream out, err;
    Render r;
    EXPECT_EQ(tools::PlaySoundset(options, out, err), 0) << err.str();
    SF_INFO info{};
    SNDFILE* f = sf_open(options.renderTo.c_str(), SFM_READ, &info);
    if (!f) {
        ADD_FAILURE() << "no render of " << slug;
        return r;
    }
    r.channels = info.channels;
    r.rate = info.samplerate;
    r.pcm.resize(static_cast<size_t>(info.frames * info.channels));
    sf_readf_float(f, r.pcm.data(), info.frames);
    sf_close(f);
    return r;
}

double Loudest(const Render& r) {
    std::vector<double> m = MomentaryLufs(r.view());
    return m.empty() ? -200 : *std::max_element(m.begin(), m.end());
}

class BuiltinLoudness : public ::testing::Test {
protected:
    void SetUp() override { platform::SetPersistentDataPath(dir / "data"); }
    testsupport::ScratchDir dir;
};

TEST_F(BuiltinLoudness, TakesOfOneBedMatchWithinHalfALu) {
    for (const BuiltinSoundset& s : LoadSoundsets()) {
        ASSERT_NE(s.chapter, nullptr) << s.error;
        for (auto& e : s.chapter->Elements()) {
            if (!IsBed(*e) || e->Playlist.size() < 2) continue;
            SCOPED_TRACE(s.slug + ": " + e->Slug);
            double quietest = 0, loudest = -200;
            for (auto& entry : e->Playlist) {
                ASSERT_NE(entry->Sample, nullptr);
                auto file =
                    platform::FindResource(entry->Sample->AudioDirectory() + entry->Sample->Uuid);
                ASSERT_TRUE(file.has_value());
                Decoded d = DecodeAudio(*file);
                ASSERT_TRUE(d.ok) << d.error;
                double lufs = IntegratedLufs({d.data, d.channels, d.sampleRate});
                quietest = std::min(quietest, lufs);
                loudest = std::max(loudest, lufs);
            }
            EXPECT_LE(loudest - quietest, 0.5) << "a step in level at every hand-over";
        }
    }
}

TEST_F(BuiltinLoudness, BedsOfOneSoundsetPlayAloneWithinSixLu) {
    for (const BuiltinSoundset& s : LoadSoundsets()) {
        ASSERT_NE(s.chapter, nullptr) << s.error;
        std::map<std::string, double> beds;
        for (auto& e : s.chapter->Elements())
            if (IsBed(*e))
                beds[e->Slug] = IntegratedLufs(Play(dir, s.slug, "", {e->Slug}, 24).view());
        ASSERT_GE(beds.size(), 2u) << s.slug;
        auto [low, high] = std::minmax_element(
            beds.begin(), beds.end(), [](auto& a, auto& b) { return a.second < b.second; });
        std::ostringstream why;
        why.precision(1);
        why << std::fixed << s.slug << ": " << low->first << " at " << low->second
            << " LUFS is masked by " << high->first << " at " << high->second << " LUFS";
        EXPECT_LE(high->second - low->second, 6.0) << why.str();
    }
}

// What a one-shot means to a game master, by slug; the rest only have to
// rise over the mood.
enum class Weight { Big, Small };
const std::map<std::string, Weight> kWeights = {
    {"thunderclap", Weight::Big},  {"monster-roar", Weight::Big},  {"door-slam", Weight::Big},
    {"hunting-horn", Weight::Big}, {"falling-rocks", Weight::Big}, {"wolf-howl", Weight::Big},
    {"coin-purse", Weight::Small}, {"dice-roll", Weight::Small},   {"chair-scrape", Weight::Small},
    {"mugs", Weight::Small}};

TEST_F(BuiltinLoudness, OneshotsStandOutOfTheMoodsByWhatTheyMean) {
    for (const BuiltinSoundset& s : LoadSoundsets()) {
        ASSERT_NE(s.chapter, nullptr) << s.error;
        // The median of the moods' momentary loudness is where the table's ear is.
        std::vector<double> moments;
        for (auto& mood : s.chapter->Moods) {
            for (double m : MomentaryLufs(Play(dir, s.slug, mood->Title, {}, 24).view()))
                if (m > -70) moments.push_back(m);
        }
        ASSERT_FALSE(moments.empty());
        std::nth_element(moments.begin(), moments.begin() + moments.size() / 2, moments.end());
        const double median = moments[moments.size() / 2];
        for (auto& e : s.chapter->Elements()) {
            auto weight = kWeights.find(e->Slug);
            bool oneshot = dynamic_cast<OneshotElement*>(e.get()) != nullptr;
            if (!oneshot && weight == kWeights.end()) continue;
            SCOPED_TRACE(s.slug + ": " + e->Slug);
            double over = 0;
            if (oneshot) {
                over = Loudest(Play(dir, s.slug, "", {e->Slug}, 10)) - median;
            } else {
                // An effect of the mood: alone at its initial volume, raised
                // to the loudest volume a mood gives it (a voice's level goes
                // with the square of its volume).
                float volume = 0;
                for (auto& mood : s.chapter->Moods)
                    for (auto& p : mood->ElementParameters)
                        if (p->ElementSlug == e->Slug && p->Plays)
                            volume = std::max(volume, p->Volume);
                ASSERT_GT(volume, 0.0f);
                over = Loudest(Play(dir, s.slug, "", {e->Slug}, 60)) - median +
                       40 * std::log10(volume / e->InitialGain);
            }
            if (oneshot) {
                EXPECT_GE(over, 0.0) << "lost in the mood";
            }
            if (weight == kWeights.end()) continue;
            if (weight->second == Weight::Big)
                EXPECT_GE(over, 4.0) << "a big event no louder than the room";
            else
                EXPECT_LE(over, 2.0) << "a small sound louder than the room";
        }
    }
}

}  // namespace
}  // namespace content_test
