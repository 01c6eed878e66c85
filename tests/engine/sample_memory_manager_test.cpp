// The memory budget: least recently used first, one purge per tick, never a
// sounding sample, and the order kept by preloads and starts.

#include "platform/log.h"
#include "tests/engine/memory_budget_rig.h"

namespace enginetest {
namespace {

using MemoryBudget = MemoryBudgetRig;

TEST_F(MemoryBudget, OldestOfThreeEightyMegabyteSamplesIsPurgedAloneOnTheNextTick) {
    // The default budget is 200 * 1024 * 1024 bytes. Three samples of 80 MB need 251658240 and
    // exceed it, while two need 167772160 and fit, so a single purge is enough.
    EXPECT_EQ(SampleMemoryManager::BudgetBytes(), 209715200);
    constexpr std::size_t k80MB = 80u * 1024 * 1024;
    // Declarators in one declaration are initialized from left to right, so "a" is loaded first
    // and is the least recently used.
    auto a = Loaded("a", k80MB), b = Loaded("b", k80MB), c = Loaded("c", k80MB);
    EXPECT_EQ(manager->GetSampleCount(), 3);
    EXPECT_EQ(manager->GetSampleMemoryUsage(), 3 * static_cast<std::int64_t>(k80MB));
    platform::LogCapture log;
    manager->Update();
    EXPECT_TRUE(log.Contains("SampleMemoryManager: purging a from soundset Rig")) << log.Text();
    EXPECT_FALSE(a->IsPreloaded());
    EXPECT_TRUE(b->IsPreloaded());
    EXPECT_TRUE(c->IsPreloaded());
    EXPECT_EQ(manager->GetSampleCount(), 2);
    manager->Update();  // within budget now
    EXPECT_TRUE(b->IsPreloaded());
    EXPECT_EQ(manager->GetSampleMemoryUsage(), 2 * static_cast<std::int64_t>(k80MB));
}

TEST_F(MemoryBudget, PreloadsAndStartsMakeASampleRecent) {
    engine::Settings().MAX_SAMPLE_MEMORY_USAGE = 0.001f;  // 1048 bytes
    auto a = Loaded("a", 600), b = Loaded("b", 600);
    // The event alone moves "a" behind "b" in the order. Its 600 bytes must not be added again, so
    // the usage stays at 1200 and not 1800; that is still over 1048, and "b" goes.
    a->Emit("preloaded");  // loaded again: most recent, counted once
    EXPECT_EQ(manager->GetSampleMemoryUsage(), 1200);
    manager->Update();
    EXPECT_TRUE(a->IsPreloaded());
    EXPECT_FALSE(b->IsPreloaded());

    auto c = Loaded("c", 600);
    platform::LogCapture log;
    // "c" was loaded after "a", but starting "a" makes it the more recent of the two. The pair
    // holds 1200 bytes again, so the next tick purges "c".
    a->Emit("started");
    EXPECT_TRUE(log.Contains("SampleMemoryManager::sample_started: a"));
    manager->Update();
    EXPECT_TRUE(a->IsPreloaded());
    EXPECT_FALSE(c->IsPreloaded());
}

TEST_F(MemoryBudget, SoundingSampleIsNeverPurged) {
    auto s = AddSample("playing", sineFile(1.0, platform::AudioFormat::Wave), "wav", false);
    ASSERT_TRUE(Preload(*s));
    // Half of the sample's own size, turned into megabytes for the setting, puts this one sample
    // over budget whatever the size of the file.
    engine::Settings().MAX_SAMPLE_MEMORY_USAGE =
        static_cast<float>(s->GetMemoryUsage() / 2) / (1024.0f * 1024.0f);
    auto e = AddElement("e", {s});
    ASSERT_TRUE(StartVoice(*e));
    platform::LogCapture log;
    // The manager is updated on each tick while the voice sounds, so it gets many chances to purge
    // the sample and must refuse each time.
    Run(0.5, [&](double) { manager->Update(); });
    EXPECT_TRUE(
        log.Contains("SampleMemoryManager: not purging playing because it's currently playing!"))
        << log.Text();
    EXPECT_TRUE(s->IsPreloaded());
    // The voice lasts 1 s: this part covers 0.5 to 0.8 s, still inside the clip, and the 0.5 s
    // after it runs past the end. The next update may then purge.
    EXPECT_GT(rms(Run(0.3), 0, 0, 0.3), 0.1);
    Run(0.5);  // the voice ends
    manager->Update();
    EXPECT_FALSE(s->IsPreloaded());
    EXPECT_EQ(manager->GetSampleCount(), 0);
}

TEST_F(MemoryBudget, ReleasedSoundsetsLeaveTheDictionary) {
    engine::Settings().MAX_SAMPLE_MEMORY_USAGE = 0.001f;
    auto a = Loaded("a", 2000);
    auto b = Loaded("b", 2000);
    // The chapter and the variable `a` both own the sample, so both references must go before it
    // is really released.
    chapter->Samples.erase(chapter->Samples.begin());  // "a" goes with its soundset
    a.reset();
    manager->Update();
    // "b" alone holds 2000 bytes, more than the 1048 allowed, so it goes in the same tick. If the
    // released "a" still counted as the oldest entry, it would use up that tick's one purge and
    // "b" would remain.
    EXPECT_FALSE(b->IsPreloaded());
    EXPECT_EQ(manager->GetSampleCount(), 0);
    EXPECT_EQ(manager->GetSampleMemoryUsage(), 0);
}

TEST_F(MemoryBudget, UsageIsTheSumOfTheBytesHeldAndThePurgeWorksFromIt) {
    engine::Settings().MAX_SAMPLE_MEMORY_USAGE = 0.001f;  // 1048 bytes
    // Only the size matters to the budget, so the buffer is simply filled with zeros.
    auto data = [](std::size_t bytes) {
        return std::make_shared<const std::vector<std::uint8_t>>(bytes);
    };
    std::vector<std::shared_ptr<Chapter>> others;
    // Another loaded soundset, registered with the budget.
    auto otherChapter = [&](const std::string& title) {
        auto c = std::make_shared<Chapter>();
        c->Title = c->Slug = title;
        c->Init(nullptr);
        manager->RegisterChapter(c.get());
        // `others` keeps the chapter alive after build returns, so that its samples stay
        // registered while the ticks run.
        others.push_back(c);
        return c;
    };
    struct Row {
        const char* name;
        // Builds the samples; the usage is checked after each of its steps.
        std::function<std::vector<std::shared_ptr<SoundSample>>(const std::function<void()>&)>
            build;
    };
    const Row rows[] = {
        {"a failed load, then a good one",
         [&](const std::function<void()>& check) {
             auto s = Loaded("flaky", 0);
             // No data followed by "preloaded" is what a failed load looks like. It must count as
             // 0 bytes, and the good load after it as 5000.
             s->loadedData.reset();
             s->Emit("preloaded");
             check();
             s->loadedData = data(5000);
             s->Emit("preloaded");
             check();
             return std::vector{s};
         }},
        {"two soundsets holding a sample with the same Uuid",
         [&](const std::function<void()>& check) {
             auto first = Loaded("shared", 600);
             check();
             auto second = std::make_shared<SoundSample>();
             second->Uuid = second->Title = "shared";
             // Both samples have to be counted: 600 + 1500 = 2100. Bookkeeping by Uuid alone would
             // let one replace the other.
             otherChapter("Other")->AddSample(second);
             second->loadedData = data(1500);
             second->Emit("preloaded");
             check();
             return std::vector{first, second};
         }},
        {"a reload growing from 600 to 6000 bytes",
         [&](const std::function<void()>& check) {
             auto s = Loaded("growing", 600);
             check();
             // The reload replaces the old bytes, so the usage must become 6000, neither the stale
             // 600 nor the sum 6600.
             s->loadedData = data(6000);
             s->Emit("preloaded");
             check();
             return std::vector{s};
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts with a fresh manager and an empty count. The lambdas read `manager` when
        // they are called, so otherChapter registers with this new one.
        manager = std::make_shared<SampleMemoryManager>();
        manager->RegisterChapter(chapter.get());
        std::vector<std::shared_ptr<SoundSample>> samples;
        auto held = [&] {
            std::int64_t sum = 0;
            for (auto& s : samples)
                sum += s->GetMemoryUsage();
            return sum;
        };
        // `samples` is still empty while build runs, so held() can't be used here. The check adds
        // up what the chapters own instead.
        samples = row.build([&] {
            std::int64_t sum = 0;
            for (auto& s : chapter->Samples)
                sum += s->GetMemoryUsage();
            for (auto& c : others)
                for (auto& s : c->Samples)
                    sum += s->GetMemoryUsage();
            EXPECT_EQ(manager->GetSampleMemoryUsage(), sum);
        });
        // Without this, a row that never exceeded the budget would pass the purge checks below
        // without testing them.
        ASSERT_GT(held(), SampleMemoryManager::BudgetBytes());
        // One purge per tick means that several may be needed: for the shared Uuid the first takes
        // the 600 bytes, leaving 1500, still over 1048, and the second takes the rest.
        for (int tick = 0; tick < 3; ++tick)
            manager->Update();
        EXPECT_LE(held(), SampleMemoryManager::BudgetBytes());
        EXPECT_EQ(manager->GetSampleMemoryUsage(), held());
        for (auto& s : samples)
            s->unload();
        // The next row's check sums over these containers, so they must be empty before it starts.
        chapter->Samples.clear();
        others.clear();
    }
}

}  // namespace
}  // namespace enginetest
