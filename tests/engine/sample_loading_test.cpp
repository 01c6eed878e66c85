// Loading samples through the request queue: when a load starts, versions,
// failures, broken files, the soundset-creator cache with its ".hash" side
// files, shipped soundsets, clip slots and streaming.

#include <random>

#include "platform/log.h"
#include "tests/engine/audio_rig.h"

namespace enginetest {
namespace {

// A file that can't be read comes back as "<missing>", so a comparison with an expected version
// fails with readable text instead of throwing.
std::string text(const fs::path& p) {
    return platform::ReadFileText(p).value_or("<missing>");
}

// The view is given the vector's size, so zero bytes inside audio data are written like others,
// and an empty vector gives an empty file.
void writeBytes(const fs::path& p, const std::vector<std::uint8_t>& bytes) {
    platform::WriteFileAtomic(
        p, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

class SampleLoading : public AudioRig {
protected:
    // A handler that counts its calls in `*count`.
    EventHandler counter(int* count) {
        return EventHandler::Function(this, count,
                                      [count](EventBase*, const EventParams*) { ++*count; });
    }
};

TEST_F(SampleLoading, StreamingStartsAboveTenSeconds) {
    struct Row {
        int durationMs;
        bool stream;
    };
    // The limit itself doesn't stream: 10000 ms loads whole and 10001 ms streams. Each file really
    // holds 0.2 s of sound, so the flag must follow the declared duration, and an undeclared one
    // (0) means no streaming.
    for (Row row : {Row{0, false}, Row{10000, false}, Row{10001, true}}) {
        SCOPED_TRACE(row.durationMs);
        auto s =
            AddSample("s" + std::to_string(row.durationMs),
                      sineFile(0.2, platform::AudioFormat::Wave), "wav", false, row.durationMs);
        EXPECT_EQ(s->stream, row.stream);
    }
}

TEST_F(SampleLoading, StreamingSampleLoadsOnlyWhenAClipIsNeeded) {
    auto s = AddSample("long", sineFile(0.5, platform::AudioFormat::Wave), "wav", false, 20000);
    // For a streaming sample, preload() returns false because it queues nothing. The half second
    // that follows would let a wrongly queued load finish and show up in IsPreloaded().
    EXPECT_FALSE(s->preload());
    Run(0.5);
    EXPECT_FALSE(s->IsPreloaded());
    auto e = AddElement("e", {s});
    ASSERT_TRUE(StartVoice(*e));
    EXPECT_TRUE(s->IsPreloaded());
    auto mix = Run(0.3);
    EXPECT_GT(rms(mix, 0, 0.1, 0.3), 0.1);
}

TEST_F(SampleLoading, CurrentDataIsNotLoadedAgainANewVersionIs) {
    auto s = AddSample("s", sineFile(0.2, platform::AudioFormat::Wave), "wav", false);
    int preloaded = 0;
    s->On("preloaded", counter(&preloaded));
    ASSERT_TRUE(Preload(*s));
    EXPECT_EQ(preloaded, 1);
    int called = 0;
    // False means that no request was queued, since the version held is the one wanted. The
    // callback still runs, before preload() returns, so a caller may wait on it without looking at
    // the result.
    EXPECT_FALSE(s->preload([&] { ++called; }, true));
    EXPECT_EQ(called, 1);  // at once
    // Currency is judged by comparing VersionString with the version of the data held. Changing
    // the string alone makes the data stale, and wwwVersionString follows only once the new load
    // has succeeded.
    s->VersionString = "v2";
    EXPECT_TRUE(s->preload([&] { ++called; }, true));
    ASSERT_TRUE(RunUntil([&] { return preloaded == 2; }));
    EXPECT_EQ(called, 2);
    EXPECT_EQ(s->wwwVersionString, "v2");
}

TEST_F(SampleLoading, FailedLoadLogsKeepsOlderDataAndStillCallsBack) {
    auto s = AddSample("s", sineFile(0.2, platform::AudioFormat::Wave), "wav", false);
    ASSERT_TRUE(Preload(*s));
    // Holding this pointer keeps the old buffer alive, so a new buffer can't get the same address
    // and the equality below really means that the data wasn't replaced.
    auto before = s->loadedData;
    fs::remove(dir / "a" / "s.wav");
    s->VersionString = "v2";
    platform::LogCapture log;
    int called = 0, preloaded = 0;
    s->On("preloaded", counter(&preloaded));
    ASSERT_TRUE(s->preload([&] { ++called; }, true));
    // "preloaded" marks the end of a load, whether or not it worked: here the file is gone and the
    // event still arrives. A listener must look at the data itself to know whether it has any.
    ASSERT_TRUE(RunUntil([&] { return preloaded == 1; }));
    EXPECT_EQ(called, 1);
    EXPECT_TRUE(log.Contains("preload: error loading file...")) << log.Text();
    EXPECT_TRUE(log.Contains("ms to load from URL: file://")) << log.Text();
    EXPECT_EQ(s->loadedData, before);
    // The data held is still the old version's, so the next preload tries again.
    EXPECT_EQ(s->wwwVersionString, "v1");
}

TEST_F(SampleLoading, BrokenFilesMakeNoVoiceAndOthersPlayOn) {
    auto good = AddSample("good", sineFile(3, platform::AudioFormat::Wave), "wav", false);
    auto wav = sineFile(1, platform::AudioFormat::Wave);
    auto ogg = sineFile(1, platform::AudioFormat::OggVorbis);
    // The fixed seed makes the noise the same on each run, so a decoder can't accept it by chance
    // on one run and refuse it on the next.
    std::mt19937 random(5);
    std::vector<std::uint8_t> noise(4000);
    for (auto& b : noise)
        b = static_cast<std::uint8_t>(random());
    struct Row {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::string ext;
    };
    const Row rows[] = {
        {"empty file", {}, "wav"},
        {"wave cut inside its header", {wav.begin(), wav.begin() + 20}, "wav"},
        {"ogg cut inside its first page", {ogg.begin(), ogg.begin() + 30}, "ogg"},
        {"noise named ogg", noise, "ogg"},
        {"noise named mp3", noise, "mp3"},
    };
    auto player = AddElement("player", {good});
    ASSERT_TRUE(StartVoice(*player));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A capture for each row keeps the "could not decode" line of an earlier row from ending
        // the wait below too soon.
        platform::LogCapture log;
        auto bad =
            AddSample(std::string("bad") + std::to_string(&row - rows), row.bytes, row.ext, false);
        auto e = AddElement(std::string("e ") + row.name, {bad});
        e->Play(0, false);
        // makeSound succeeds even for bytes that can't be decoded, because it only asks for the
        // voice. The failure shows later, when the request queue delivers the data.
        ASSERT_TRUE(e->makeSound(e->Playlist[0].get(), true, nullptr));
        ASSERT_TRUE(RunUntil([&] { return log.Contains("could not decode"); })) << log.Text();
        // The good voice lasts 3 s and the five rows render 0.2 s each, 1 s in all, so it must
        // still be heard in each row. This shows that a failed decode doesn't disturb the mix.
        auto mix = Run(0.2);
        EXPECT_TRUE(e->activeSounds.empty());
        EXPECT_FALSE(bad->IsPlaying());
        EXPECT_EQ(player->activeSounds.size(), 1u);
        EXPECT_GT(rms(mix, 0, 0, 0.2), 0.1);
    }
}

TEST_F(SampleLoading, VoiceHaltedWhileItsSampleLoadsNeverSounds) {
    auto s = AddSample("late", sineFile(0.5, platform::AudioFormat::Wave), "wav", false);
    auto e = AddElement("e", {s});
    e->Play(0, false);
    int preloaded = 0;
    s->On("preloaded", counter(&preloaded));
    ASSERT_TRUE(e->makeSound(e->Playlist[0].get(), true, nullptr));
    // Halt comes before the request queue is run, while the voice still waits for its data. The
    // load isn't cancelled by this: "preloaded" still arrives, and only the voice must stay away.
    e->Halt();
    ASSERT_TRUE(RunUntil([&] { return preloaded == 1; }));
    auto mix = Run(0.3);
    EXPECT_TRUE(e->activeSounds.empty());
    EXPECT_TRUE(s->GetActiveSounds().empty());
    EXPECT_LT(rms(mix, 0, 0, 0.3), 1e-6);
}

TEST_F(SampleLoading, ClipsAreReleasedWithTheLastVoiceAndRemadeFromMemory) {
    auto s = AddSample("s", sineFile(0.3, platform::AudioFormat::Wave), "wav", false);
    ASSERT_TRUE(Preload(*s));
    auto e = AddElement("e", {s});
    ASSERT_TRUE(StartVoice(*e));
    ASSERT_TRUE(StartVoice(*e));
    EXPECT_EQ(s->GetActiveSounds().size(), 2u);
    // Two voices of one sample take the two clip slots. The slots are emptied when the voices end,
    // but the file's bytes stay in memory, which is why IsPreloaded() remains true further down.
    EXPECT_TRUE(s->clips[0]);
    Run(0.5);  // both end
    EXPECT_TRUE(e->activeSounds.empty());
    EXPECT_TRUE(s->GetActiveSounds().empty());
    EXPECT_FALSE(s->clips[0] || s->clips[1]);
    EXPECT_TRUE(s->IsPreloaded());
    fs::remove(dir / "a" / "s.wav");  // the next clip comes from memory
    ASSERT_TRUE(StartVoice(*e));
    EXPECT_GT(rms(Run(0.2), 0, 0.05, 0.2), 0.1);
}

TEST_F(SampleLoading, ShippedSoundsetPlaysFromBuiltInResources) {
    auto root = dir / "resources";
    fs::create_directories(root / "Chapters" / "rig" / "a");
    writeBytes(root / "Chapters" / "rig" / "a" / "shipped.ogg",
               sineFile(0.5, platform::AudioFormat::OggVorbis));
    platform::AddResourceRoot(root);
    // The sample has no URL, and its Uuid and Extension give the name shipped.ogg under the
    // resource root. For a bundled soundset preload() has nothing to do, and the voice gets its
    // audio from the resources when it starts.
    chapter->isBundled = true;
    auto s = std::make_shared<SoundSample>();
    s->Uuid = s->Title = "shipped";
    s->Extension = "ogg";
    chapter->AddSample(s);
    EXPECT_FALSE(s->preload());
    auto e = AddElement("e", {s});
    ASSERT_TRUE(StartVoice(*e));
    EXPECT_GT(rms(Run(0.3), 0, 0.1, 0.3), 0.1);
}

TEST_F(SampleLoading, TenMinuteOggStreamsAndUsesTheOtherSlotWhenPlayedTwice) {
    constexpr int kStreamRate = 22050;
    auto s =
        AddSample("music", sineFile(600, platform::AudioFormat::OggVorbis, kStreamRate, 220, 0.3),
                  "ogg", false, 600000);
    ASSERT_TRUE(s->stream);
    auto e = AddElement("e", {s});
    ASSERT_TRUE(StartVoice(*e));
    int firstSlot = s->currentClip;
    auto mix = Run(3.0);
    EXPECT_GT(rms(mix, 0, 1, 3), 0.05);
    // A few seconds of decoded audio at most (the whole clip would be 600 s),
    // at the mixer's rate, which clips are converted to.
    std::int64_t fewSecondsBytes = 4LL * engine::AudioOutput()->SampleRate() * sizeof(float);
    // At a mixer rate of 48000, for example, the bound is 4 * 48000 * 4 = 768000 bytes, while 600
    // s of mono audio held whole would take 115200000.
    EXPECT_LT(engine::AudioOutput()->HeldPcmBytes(), fewSecondsBytes);
    ASSERT_TRUE(StartVoice(*e));
    // With two slots, 1 - firstSlot is the other one: 0 gives 1 and 1 gives 0. The first voice is
    // still playing, so its clip must not be taken over.
    EXPECT_EQ(s->currentClip, 1 - firstSlot);
    ASSERT_TRUE(s->clips[0] && s->clips[1]);
    EXPECT_NE(s->clips[0], s->clips[1]);
    Run(1.0);
    EXPECT_EQ(e->activeSounds.size(), 2u);
    EXPECT_LT(engine::AudioOutput()->HeldPcmBytes(), 2 * fewSecondsBytes);
}

// Each voice of a streaming sample streams from its own decoder over the same
// bytes: the file is read for the first voice only, however the voices overlap.
TEST_F(SampleLoading, AStreamingSampleReadsItsFileOnceForAllItsVoices) {
    auto s = AddSample("long", sineFile(12, platform::AudioFormat::OggVorbis, 22050, 220, 0.3),
                       "ogg", false, 12000);
    ASSERT_TRUE(s->stream);
    auto e = AddElement("e", {s});
    // The capture starts before the first voice, so that the one expected load is in the log as
    // well.
    platform::LogCapture log;
    ASSERT_TRUE(StartVoice(*e));
    fs::remove(dir / "a" / "long.ogg");  // later voices cannot read it again
    ASSERT_TRUE(StartVoice(*e));         // overlapping: the other clip slot
    Run(0.5);
    e->Halt();
    ASSERT_TRUE(StartVoice(*e));  // after the others ended
    EXPECT_GT(rms(Run(1.0), 0, 0.5, 1.0), 0.05);
    std::string text = log.Text();
    // The first and last positions of the message agree only if it isn't repeated, so a second
    // read of the file would make them differ.
    EXPECT_EQ(text.find("preload: loading from URL"), text.rfind("preload: loading from URL"))
        << text;
    EXPECT_EQ(text.find("disposing of existing www instance"), std::string::npos) << text;
}

class CreatorCache : public AudioRig {
protected:
    void SetUp() override {
        AudioRig::SetUp();
        engine::Settings().IS_SOUNDSET_CREATOR = true;
        // The closing slash matters: the cached file's name is appended directly to this string.
        engine::Settings().editorMediaDir = (dir / "SoundsetCreator" / "Cache").string() + "/";
        fs::create_directories(engine::Settings().editorMediaDir);
        // The device id goes into the cached file's name, so it is fixed here to let a test work
        // out that name.
        engine::Settings().deviceUuid = [] { return std::string("device-1"); };
        fs::create_directories(dir / "web");
    }
    // A dynamic sample whose "web" copy is a local file, with FilePathOverride
    // as the controller sets it.
    std::shared_ptr<SoundSample> WebSample(const std::vector<std::uint8_t>& bytes) {
        writeBytes(dir / "web" / "x.ogg", bytes);
        auto s = std::make_shared<SoundSample>();
        s->Uuid = s->Title = "x";
        // The upper-case ending is deliberate. Extension must come out as "ogg", while the digest
        // for the cache name takes this path with its case unchanged.
        s->FilePathOverride = "remote/x.OGG";
        s->URL = QuorvaneUtils::FILE_URL_PREFIX + (dir / "web" / "x.ogg").string();
        s->VersionString = "v2";
        chapter->AddSample(s);
        return s;
    }
};

TEST_F(CreatorCache, FileIsNamedByTheDigestOfPathAndDevice) {
    auto s = WebSample({1, 2, 3});
    EXPECT_EQ(s->Extension, "ogg");
    EXPECT_EQ(s->CachedFilePath(), engine::Settings().editorMediaDir +
                                       QuorvaneUtils::Md5Sum("remote/x.OGGdevice-1") + ".ogg");
}

TEST_F(CreatorCache, WhereEachPreloadComesFrom) {
    auto web = sineFile(0.3, platform::AudioFormat::OggVorbis, kRate, 440);
    // The two tones differ in pitch, so their bytes differ and comparing loadedData with either
    // one tells where a preload came from.
    auto cachedBytes = sineFile(0.3, platform::AudioFormat::OggVorbis, kRate, 880);
    struct Row {
        const char* name;
        bool cached;
        const char* hash;  // null: no side file
        bool fromWeb;
    };
    const Row rows[] = {
        {"nothing cached: from the web", false, nullptr, true},
        {"cache current: from the cache", true, "v2", false},
        {"no side file: the cache counts as current", true, nullptr, false},
        {"side file of another version: from the web again", true, "v1", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        platform::LogCapture log;
        auto s = WebSample(web);
        fs::path cache = s->CachedFilePath(), hash = s->CachedFilePath() + ".hash";
        // A load from the web writes both the cached file and its side file, so what the row
        // before left behind is removed before this row sets up its own state.
        fs::remove(cache);
        fs::remove(hash);
        if (row.cached) writeBytes(cache, cachedBytes);
        if (row.hash) platform::WriteFileAtomic(hash, row.hash);
        ASSERT_TRUE(Preload(*s));
        EXPECT_EQ(*s->loadedData, row.fromWeb ? web : cachedBytes);
        if (row.fromWeb) {
            // A web load must refresh both files together. With a new cached file but the old
            // version beside it, the next preload would go to the web again.
            EXPECT_EQ(platform::ReadFileBytes(cache).value_or(std::vector<std::uint8_t>{}), web);
            EXPECT_EQ(text(hash), "v2");
        }
        // The message belongs to a cached file that was found and refused, which is the last row
        // only. With nothing cached, the web is used without it.
        EXPECT_EQ(log.Contains("not current, reloading"), row.cached && row.fromWeb) << log.Text();
        // Each row adds a sample with the Uuid "x", so the old one has to leave the chapter first.
        chapter->Samples.clear();
    }
}

TEST_F(CreatorCache, CurrentStreamingSampleIsNotPreloaded) {
    auto s = WebSample(sineFile(0.3, platform::AudioFormat::OggVorbis));
    s->Duration = 20000;
    // Duration was set after AddSample, so Init runs again to let the sample take it into account;
    // 20000 ms is above the streaming limit.
    s->Init(chapter.get());
    // One byte is enough: whether the cache is current depends on the file being there and on its
    // side file, and nothing decodes it here.
    writeBytes(s->CachedFilePath(), {1});
    platform::WriteFileAtomic(s->CachedFilePath() + ".hash", "v2");
    EXPECT_FALSE(s->preload());
    fs::remove(s->CachedFilePath() + ".hash");
    fs::remove(s->CachedFilePath());
    EXPECT_TRUE(s->preload());  // not cached: streaming samples still load in this mode
    ASSERT_TRUE(RunUntil([&] { return s->IsPreloaded(); }));
}

}  // namespace
}  // namespace enginetest
