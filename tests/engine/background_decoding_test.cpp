// Samples whose clips are decoded in the background, as on a system output:
// voices start once their clip arrives, voices asking together share one
// decode, and a voice or sample gone before its clip arrives is left alone.

#include <utility>

#include "tests/engine/audio_rig.h"

namespace enginetest {
namespace {

class BackgroundDecoding : public AudioRig {
protected:
    void SetUp() override {
        AudioRig::SetUp();
        engine::CloseAudioOutput();
        platform::AudioDeviceOptions options{platform::OutputKind::Memory,
                                             platform::SpeakerMode::Stereo, kRate, 512};
        options.clipDecoding = platform::ClipDecoding::Background;
        ASSERT_TRUE(engine::OpenAudioOutput(options));
        ASSERT_TRUE(engine::AudioOutput()->DecodesInBackground());
    }
    platform::AudioDevice& device() { return *engine::AudioOutput(); }

    // A loaded tone `secs` long and a playing element that has just asked
    // for one voice of it.
    std::pair<std::shared_ptr<SoundSample>, std::shared_ptr<Element>> AskForAVoice(double secs) {
        auto s = AddSample("s", sineFile(secs, platform::AudioFormat::Wave), "wav", false);
        EXPECT_TRUE(Preload(*s));
        auto e = AddElement("e", {s});
        e->Play(0, false);
        EXPECT_TRUE(e->makeSound(e->Playlist[0].get(), true, nullptr));
        return {s, e};
    }
};

TEST_F(BackgroundDecoding, EachKindOfSampleStartsOnceItsClipArrives) {
    auto root = dir / "resources";
    fs::create_directories(root / "Chapters" / "rig" / "a");
    auto shipped = sineFile(0.5, platform::AudioFormat::OggVorbis);
    platform::WriteFileAtomic(
        root / "Chapters" / "rig" / "a" / "shipped.ogg",
        std::string_view(reinterpret_cast<const char*>(shipped.data()), shipped.size()));
    platform::AddResourceRoot(root);
    struct Case {
        const char* name;
        std::function<std::shared_ptr<SoundSample>()> make;
    } cases[] = {
        {"whole wave file",
         [&] { return AddSample("whole", sineFile(0.5, platform::AudioFormat::Wave), "wav"); }},
        {"streamed ogg file",
         [&] {
             return AddSample("long",
                              sineFile(12, platform::AudioFormat::OggVorbis, 22050, 220, 0.5),
                              "ogg", false, 12000);
         }},
        {"built-in resource",
         [&] {
             chapter->isBundled = true;
             auto s = std::make_shared<SoundSample>();
             s->Uuid = s->Title = "shipped";
             s->Extension = "ogg";
             chapter->AddSample(s);
             return s;
         }},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = c.make();
        auto e = AddElement(std::string("e-") + c.name, {s});
        e->Play(0, false);
        ASSERT_TRUE(e->makeSound(e->Playlist[0].get(), true, nullptr));
        ASSERT_TRUE(RunUntil([&] { return !e->activeSounds.empty(); }));
        EXPECT_FALSE(s->HasFailed()) << s->failureReason;
        EXPECT_GT(rms(Run(0.3), 0, 0.05, 0.3), 0.1);
        e->Halt();
        Run(0.1);
    }
}

TEST_F(BackgroundDecoding, VoicesAskingTogetherShareOneDecode) {
    auto [s, e] = AskForAVoice(0.5);
    ASSERT_TRUE(e->makeSound(e->Playlist[0].get(), true, nullptr));
    EXPECT_EQ(device().PendingClips(), 1);
    EXPECT_TRUE(e->activeSounds.empty());  // nothing plays before its clip is there
    ASSERT_TRUE(RunUntil([&e = e] { return e->activeSounds.size() == 2; }));
    EXPECT_EQ(e->activeSounds[0]->audioSource->Clip(), e->activeSounds[1]->audioSource->Clip());
    EXPECT_EQ(s->GetActiveSounds().size(), 2u);
    EXPECT_GT(rms(Run(0.3), 0, 0.05, 0.3), 0.1);
}

TEST_F(BackgroundDecoding, AVoiceHaltedWhileItsClipDecodesNeverSounds) {
    auto [s, e] = AskForAVoice(0.5);
    e->Halt();
    ASSERT_TRUE(RunUntil([&] { return device().PendingClips() == 0; }));
    EXPECT_LT(rms(Run(0.3), 0, 0, 0.3), 1e-6);
    EXPECT_TRUE(s->GetActiveSounds().empty());
    EXPECT_FALSE(s->clips[0] || s->clips[1]);  // released with its only voice
}

TEST_F(BackgroundDecoding, ASoundsetGoneBeforeItsClipsArriveIsLeftAlone) {
    {
        auto [s, e] = AskForAVoice(2);
        ASSERT_EQ(device().PendingClips(), 1);
    }
    elements.clear();
    chapter.reset();  // the samples go with it
    ASSERT_TRUE(RunUntil([&] { return device().PendingClips() == 0; }));
    EXPECT_LT(rms(device().Render(kRate / 10), 0, 0, 0.1), 1e-6);
}

// A sample not owned by a shared_ptr could not be told apart from a freed
// one by a later frame: its clip is made within the call.
TEST_F(BackgroundDecoding, ASampleNotSharedGetsItsClipAtOnce) {
    SoundSample bare;
    bare.Title = bare.Uuid = "bare";
    bare.Extension = "wav";
    auto bytes = sineFile(0.5, platform::AudioFormat::Wave);
    bare.loadedData = std::make_shared<const std::vector<std::uint8_t>>(bytes);
    bool called = false;
    bare.postMakeClip([&] { called = true; });
    EXPECT_TRUE(called);
    EXPECT_TRUE(bare.clips[0]);
    EXPECT_EQ(device().PendingClips(), 0);
}

}  // namespace
}  // namespace enginetest
