// The play tool: a two-mood soundset written by the test, rendered offline to
// WAVE and measured; unknown moods and elements are named with what exists.

#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>

#include "app/tools/soundset_play.h"
#include "engine/chapter_xml.h"
#include "platform/clip.h"
#include "tests/engine/audio_rig.h"
#include "tests/support/scratch_dir.h"

namespace enginetest {
namespace {

struct Mix {
    double peak = 0, rms = 0, secs = 0;
};

Mix readWav(const fs::path& file) {
    auto bytes = platform::ReadFileBytes(file);
    EXPECT_TRUE(bytes.has_value());
    if (!bytes) return {};
    std::string error;
    auto decoder = platform::AudioDecoder::Open(
        std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes)),
        platform::AudioFormat::Wave, file.string(), &error);
    EXPECT_NE(decoder, nullptr) << error;
    if (!decoder) return {};
    const auto& info = decoder->Info();
    std::vector<float> pcm(static_cast<size_t>(info.frames * info.channels));
    decoder->Read(pcm.data(), info.frames);
    Mix m;
    double sum = 0;
    for (float v : pcm)
        m.peak = std::max(m.peak, static_cast<double>(std::fabs(v))), sum += v * v;
    m.rms = std::sqrt(sum / std::max<size_t>(pcm.size(), 1));
    m.secs = static_cast<double>(info.frames) / info.sampleRate;
    return m;
}

std::shared_ptr<AutoTriggerElement> element(bool music, const std::string& slug,
                                            const std::string& sample) {
    std::shared_ptr<AutoTriggerElement> e;
    if (music)
        e = std::make_shared<MusicElement>();
    else
        e = std::make_shared<SFXElement>();
    e->Slug = e->Title = slug;
    e->InitialGain = 0.8f;
    e->RepeatPlaylist = true;
    e->MinDistance = e->MaxDistance = 2;
    e->BypassPosition = music;
    auto entry = std::make_shared<PlaylistEntry>();
    entry->Uuid = slug + "-1";
    entry->SampleFile = sample;
    entry->MinGain = entry->MaxGain = 1;
    e->Playlist.push_back(entry);
    return e;
}

// A soundset folder: a music drone and a sound effect, and a mood for each.
// `builtInLayout`: the document is "chapter" and audio files have no extension.
void writeSoundset(const fs::path& dir, bool builtInLayout) {
    fs::create_directories(dir / "a");
    Chapter c;
    c.Title = "Test Halls";
    c.Slug = "test-halls";
    c.InitialGain = 1;
    c.FormatVersion = "1";
    const std::pair<const char*, double> samples[] = {{"drone", 220}, {"drip", 880}};
    for (auto& [uuid, freq] : samples) {
        auto s = std::make_shared<SoundSample>();
        s->Uuid = s->Title = uuid;
        s->Extension = "wav";
        s->Duration = 4000;
        s->Is3d = std::string(uuid) == "drip";
        c.Samples.push_back(s);
        auto bytes = sineFile(4, platform::AudioFormat::Wave, kRate, freq, 0.5);
        platform::WriteFileAtomic(dir / "a" / (builtInLayout ? uuid : std::string(uuid) + ".wav"),
                                  std::string(bytes.begin(), bytes.end()));
    }
    c.MusicElements.push_back(
        std::static_pointer_cast<MusicElement>(element(true, "drone", "drone")));
    c.SfxElements.push_back(std::static_pointer_cast<SFXElement>(element(false, "drips", "drip")));
    c.SfxElements[0]->MinTriggerWait = 0.5f, c.SfxElements[0]->MaxTriggerWait = 1;
    for (auto [title, slug] : {std::pair{"Calm", "drone"}, std::pair{"Wet", "drips"}}) {
        auto m = std::make_shared<Mood>();
        m->Title = title;
        auto p = std::make_shared<ElementParameter>();
        p->ElementSlug = slug;
        p->Volume = 0.9f;
        p->Plays = true;
        m->ElementParameters.push_back(p);
        c.Moods.push_back(m);
    }
    platform::WriteFileAtomic(dir / (builtInLayout ? "chapter" : "chapter.xml"),
                              engine::WriteChapterDocument(c));
}

class SoundsetPlayTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Settings() = engine::EngineSettings{};
        engine::seedRandom(5);
        platform::SetPersistentDataPath(dir / "data");
    }
    testsupport::ScratchDir scratch;
    fs::path dir = scratch.Path();
};

TEST_F(SoundsetPlayTest, RendersEachMoodToAWaveThatIsNeitherSilentNorClipped) {
    struct Case {
        const char* name;
        bool builtInLayout;
        std::string mood;
        std::vector<std::string> elements;
    };
    const Case cases[] = {
        {"first mood by default", false, "", {}},
        {"the other mood by title", false, "Wet", {}},
        {"an element by slug, built-in layout", true, "", {"drips"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path folder = dir / (c.builtInLayout ? "built-in" : "folder");
        writeSoundset(folder, c.builtInLayout);
        tools::PlayOptions options;
        options.path = folder;
        options.mood = c.mood;
        options.elements = c.elements;
        options.runForSecs = 6;
        options.renderTo = dir / "out.wav";
        std::ostringstream out, err;
        ASSERT_EQ(tools::PlaySoundset(options, out, err), 0) << err.str();
        EXPECT_NE(out.str().find("Rendered 6 s"), std::string::npos) << out.str();
        Mix mix = readWav(options.renderTo);
        EXPECT_NEAR(mix.secs, 6, 0.01);
        EXPECT_GT(mix.rms, 0.01);
        EXPECT_LT(mix.peak, 0.99);
    }
}

TEST_F(SoundsetPlayTest, UnknownNamesAndUnreadableFoldersAreOneLineErrors) {
    writeSoundset(dir / "s", false);
    struct Case {
        const char* name;
        fs::path path;
        std::string mood, element, message;
    };
    const Case cases[] = {
        {"mood", dir / "s", "Stormy", "", "no mood \"Stormy\"; moods: \"Calm\", \"Wet\"\n"},
        {"element", dir / "s", "", "rain", "no element \"rain\"; elements: \"drone\", \"drips\"\n"},
        {"folder", dir / "nothing", "", "", "cannot read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tools::PlayOptions options;
        options.path = c.path;
        options.mood = c.mood;
        if (!c.element.empty()) options.elements = {c.element};
        options.renderTo = dir / "x.wav";
        std::ostringstream out, err;
        EXPECT_EQ(tools::PlaySoundset(options, out, err), 2);
        std::string text = err.str();
        EXPECT_NE(text.find(c.message), std::string::npos) << text;
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
        EXPECT_FALSE(fs::exists(dir / "x.wav"));
    }
}

}  // namespace
}  // namespace enginetest
