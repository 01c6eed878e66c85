// What a sample decoded (a short sample's clip, or all of a streaming
// sample's audio) is kept within the memory budget and plays again without
// decoding; the budget drops it before any sample's data. Clips made for an
// output at another rate are made again.

#include "platform/log.h"
#include "tests/engine/memory_budget_rig.h"

namespace enginetest {
namespace {

constexpr double kLongSecs = 12;  // streams: longer than 10 s
constexpr int kFileRate = 44100;  // converted to the mixer's 48 kHz as it decodes

class DecodedReuse : public MemoryBudgetRig {
protected:
    std::shared_ptr<SoundSample> Long() {
        auto s =
            AddSample("long", sineFile(kLongSecs, platform::AudioFormat::OggVorbis, kFileRate, 330),
                      "ogg", false, static_cast<int>(kLongSecs * 1000));
        EXPECT_TRUE(s->stream);
        return s;
    }
    // Plays `e`'s sample once to its end (the memory manager ticking along).
    std::vector<float> PlayThrough(Element& e) {
        EXPECT_TRUE(StartVoice(e));
        return Run(kLongSecs + 0.5, [&](double) { manager->Update(); });
    }
    static constexpr std::int64_t kDecodedBytes =
        static_cast<std::int64_t>(kLongSecs * kRate) * sizeof(std::int16_t);  // mono, 16 bits
};

TEST_F(DecodedReuse, AStreamPlayedThroughPlaysAgainFromWhatItDecoded) {
    auto s = Long();
    auto e = AddElement("e", {s});
    auto first = PlayThrough(*e);
    ASSERT_TRUE(e->activeSounds.empty()) << "the first voice has ended";
    ASSERT_NE(s->decodedClip, nullptr);
    EXPECT_FALSE(s->decodedClip->IsStreamed());
    EXPECT_EQ(s->decodedClip->LengthSamples(), static_cast<std::int64_t>(kLongSecs * kRate));
    EXPECT_EQ(s->GetDecodedMemoryUsage(), kDecodedBytes);
    EXPECT_EQ(manager->GetSampleMemoryUsage(),
              static_cast<std::int64_t>(s->loadedData->size()) + kDecodedBytes)
        << "counted in the budget";

    auto again = StartVoice(*e);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->audioSource->Clip(), s->decodedClip) << "no decoding the second time";
    auto second = Run(2.0);
    // The same audio as the stream gave: the first two seconds match.
    ASSERT_GE(first.size(), second.size());
    double worst = 0;
    for (std::size_t i = 0; i < second.size(); ++i)
        worst = std::max(worst, static_cast<double>(std::fabs(first[i] - second[i])));
    EXPECT_GT(rms(second, 0, 0.5, 2), 0.1);
    EXPECT_LT(worst, 1e-4);
}

TEST_F(DecodedReuse, AShortSampleKeepsItsClipForItsNextVoice) {
    auto s = AddSample("short", sineFile(0.5, platform::AudioFormat::OggVorbis, kFileRate), "ogg",
                       false, 500);
    auto e = AddElement("e", {s});
    auto first = StartVoice(*e);
    ASSERT_TRUE(first);
    const auto clip = first->audioSource->Clip();
    Run(1.0, [&](double) { manager->Update(); });
    ASSERT_TRUE(e->activeSounds.empty());
    EXPECT_TRUE(s->clips[0] == nullptr && s->clips[1] == nullptr) << "the slots are emptied";
    EXPECT_EQ(s->decodedClip, clip) << "but its clip is kept";
    EXPECT_EQ(s->GetDecodedMemoryUsage(), clip->HeldBytes());
    auto next = StartVoice(*e);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->audioSource->Clip(), clip);
    EXPECT_GT(rms(Run(0.4), 0, 0.1, 0.4), 0.1);
}

TEST_F(DecodedReuse, WhatDoesNotFitTheBudgetIsNotKept) {
    engine::Settings().MAX_SAMPLE_MEMORY_USAGE = 8;  // MB
    auto s = Long();
    // Data of another sample fills the budget but for less than the decoded audio.
    auto big = Loaded(
        "big", static_cast<std::size_t>(SampleMemoryManager::BudgetBytes() - kDecodedBytes / 2));
    auto e = AddElement("e", {s});
    platform::LogCapture log;
    PlayThrough(*e);
    EXPECT_EQ(s->decodedClip, nullptr);
    EXPECT_TRUE(log.Contains("SampleMemoryManager: not keeping the decoded audio of long"))
        << log.Text();
    auto again = StartVoice(*e);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->audioSource->Clip()->IsStreamed()) << "it streams again";
    EXPECT_TRUE(big->IsPreloaded());
}

TEST_F(DecodedReuse, TheBudgetDropsDecodedAudioBeforeAnySamplesData) {
    engine::Settings().MAX_SAMPLE_MEMORY_USAGE = 8;  // MB
    auto s = Long();
    auto e = AddElement("e", {s});
    PlayThrough(*e);
    ASSERT_NE(s->decodedClip, nullptr);
    // A one-shot's sample, loaded after it, takes the usage over the budget.
    auto oneshot = Loaded("oneshot", static_cast<std::size_t>(SampleMemoryManager::BudgetBytes() -
                                                              kDecodedBytes / 2));
    ASSERT_GT(manager->GetSampleMemoryUsage(), SampleMemoryManager::BudgetBytes());
    platform::LogCapture log;
    manager->Update();
    EXPECT_TRUE(log.Contains("SampleMemoryManager: dropping the decoded audio of long"))
        << log.Text();
    EXPECT_EQ(s->decodedClip, nullptr);
    EXPECT_TRUE(s->IsPreloaded()) << "its data stays";
    EXPECT_TRUE(oneshot->IsPreloaded());
    EXPECT_LE(manager->GetSampleMemoryUsage(), SampleMemoryManager::BudgetBytes());
}

TEST_F(DecodedReuse, ClipsAreMadeAgainForAnOutputAtAnotherRate) {
    for (bool streamed : {false, true}) {
        SCOPED_TRACE(streamed ? "streamed" : "whole");
        ASSERT_TRUE(engine::OpenAudioOutput(
            {platform::OutputKind::Memory, platform::SpeakerMode::Stereo, kRate, 512}));
        auto s = AddSample(
            streamed ? "s" : "w",
            sineFile(streamed ? kLongSecs : 2, platform::AudioFormat::OggVorbis, kFileRate), "ogg",
            false, streamed ? static_cast<int>(kLongSecs * 1000) : 2000);
        auto e = AddElement(streamed ? "es" : "ew", {s});
        auto playing = StartVoice(*e);
        ASSERT_TRUE(playing);
        auto made = playing->audioSource->Clip();
        EXPECT_EQ(made->SampleRate(), kRate);
        // Another output, at the file's own rate, while the first voice still holds its clip.
        ASSERT_TRUE(engine::OpenAudioOutput(
            {platform::OutputKind::Memory, platform::SpeakerMode::Stereo, kFileRate, 512}));
        auto next = StartVoice(*e);
        ASSERT_TRUE(next);
        EXPECT_NE(next->audioSource->Clip(), made);
        EXPECT_EQ(next->audioSource->Clip()->SampleRate(), kFileRate);
        auto mix = engine::AudioOutput()->Render(kFileRate / 2);
        EXPECT_GT(rms(mix, 0, 0.1, 0.4), 0.05);
        e->Halt();
    }
}

}  // namespace
}  // namespace enginetest
