// Reading a soundset document into its object graph, against pugixml parsing
// the same bytes alone. The argument is the number of elements; each element
// has two playlist entries and its own sample, and there is one mood per 100
// elements naming ten of them. BM_ReadChapterDocument interleaves a bare
// parse with each read and reports their ratio ("x_pugixml").

#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <string>

#include <pugixml.hpp>

#include "engine/chapter_xml.h"

namespace {

// Builds one element of type E, numbered i, drawing its figures from the shared generator. The
// draws run in a fixed sequence, so adding, dropping or moving one changes every later value in
// the document.
template <class E> std::shared_ptr<E> makeElement(int i, std::mt19937& rng) {
    std::uniform_real_distribution<float> unit(0, 1);
    auto e = std::make_shared<E>();
    e->Slug = "element-" + std::to_string(i);
    e->Title = "Element number " + std::to_string(i);
    e->InitialGain = unit(rng);
    // The angle and distance ranges can't cross: the minimum angle is at most 0 and the maximum at
    // least 0, while the minimum distance is 1 to 2 and the maximum 2 to 12.
    e->MinAngle = -180 * unit(rng);
    e->MaxAngle = 180 * unit(rng);
    e->MinDistance = 1 + unit(rng);
    e->MaxDistance = 10 * unit(rng) + 2;
    e->MinTriggerWait = 5 * unit(rng);
    e->MaxTriggerWait = 30 * unit(rng);
    e->RandomisePlaylist = PlaylistOrder::shuffle;
    // Only every third element has a seed, and only then is this extra number drawn. The generator
    // gives 32 unsigned bits, so the int may be negative.
    if (i % 3 == 0) e->RandomSeed = static_cast<int>(rng());
    for (int k = 0; k < 2; ++k) {
        auto entry = std::make_shared<PlaylistEntry>();
        // Both entries name the one sample that generateDocument adds for the same i; only their
        // Uuids differ, such as entry-7-0 and entry-7-1.
        entry->SampleFile = "sample-" + std::to_string(i);
        entry->Uuid = "entry-" + std::to_string(i) + "-" + std::to_string(k);
        entry->MinGain = 0.5f * unit(rng);
        entry->MaxGain = 0.5f + 0.5f * unit(rng);
        e->Playlist.push_back(entry);
    }
    return e;
}

std::string generateDocument(int elements) {
    // The fixed seed gives both benchmarks the same text for the same argument, so their figures
    // can be compared.
    std::mt19937 rng(20240501);
    Chapter c;
    c.Title = "Generated";
    c.Slug = "generated";
    c.InitialGain = 1;
    for (int i = 0; i < elements; ++i) {
        // Of each five elements two are music, two effects and one a oneshot: 200 elements give
        // 80, 80 and 40.
        if (i % 5 < 2)
            c.MusicElements.push_back(makeElement<MusicElement>(i, rng));
        else if (i % 5 < 4)
            c.SfxElements.push_back(makeElement<SFXElement>(i, rng));
        else
            c.OneshotElements.push_back(makeElement<OneshotElement>(i, rng));
        auto s = std::make_shared<SoundSample>();
        s->Uuid = "sample-" + std::to_string(i);
        s->Title = "Sample " + std::to_string(i);
        s->Extension = "ogg";
        s->Duration = static_cast<int>(rng() % 60000);
        s->Is3d = i % 2 == 0;
        platform::ParseXsDateTime("2024-05-01T10:00:00.125Z", s->Updated);
        c.Samples.push_back(s);
    }
    // Integer division drops a part hundred, so 250 elements give two moods and fewer than 100
    // give none. Mood 1 names element-100 to element-109, which the loop above has already made.
    for (int m = 0; m < elements / 100; ++m) {
        auto mood = std::make_shared<Mood>();
        mood->Title = "Mood " + std::to_string(m);
        for (int k = 0; k < 10; ++k) {
            auto p = std::make_shared<ElementParameter>();
            p->ElementSlug = "element-" + std::to_string(m * 100 + k);
            p->Volume = 0.5f;
            p->Plays = true;
            mood->ElementParameters.push_back(p);
        }
        c.Moods.push_back(mood);
    }
    return engine::WriteChapterDocument(c);
}

// load_buffer parses its own copy, so the text stays intact for the next iteration. The time
// includes that copy and freeing the tree on return.
bool pugixmlParse(const std::string& text) {
    pugi::xml_document doc;
    return static_cast<bool>(doc.load_buffer(text.data(), text.size(),
                                             pugi::parse_default | pugi::parse_ws_pcdata_single,
                                             pugi::encoding_utf8));
}

void BM_PugixmlParse(benchmark::State& state) {
    const std::string text = generateDocument(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(pugixmlParse(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_ReadChapterDocument(benchmark::State& state) {
    const std::string text = generateDocument(static_cast<int>(state.range(0)));
    using Clock = std::chrono::steady_clock;
    Clock::duration ours{}, bare{};
    for (auto _ : state) {
        // The bare parse runs with the benchmark's timer paused, so it counts only in the ratio,
        // through the separate clock readings.
        state.PauseTiming();
        auto t0 = Clock::now();
        benchmark::DoNotOptimize(pugixmlParse(text));
        bare += Clock::now() - t0;
        state.ResumeTiming();
        auto t1 = Clock::now();
        std::string error;
        auto chapter = engine::ReadChapterDocument(text, &error);
        // Taken before the chapter is destroyed at the end of the iteration, so freeing it is in
        // the reported time but not in the ratio.
        ours += Clock::now() - t1;
        if (!chapter) state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(chapter);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.counters["x_pugixml"] =
        std::chrono::duration<double>(ours).count() / std::chrono::duration<double>(bare).count();
    state.counters["doc_kib"] = static_cast<double>(text.size()) / 1024;
}

}  // namespace

BENCHMARK(BM_PugixmlParse)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadChapterDocument)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
