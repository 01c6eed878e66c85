// The soundset search over a 2000-soundset catalogue against a linear scan
// of the same lower-cased texts, measured in the same run on the same terms.
// Per kind of term: microseconds per Find, the scan over Find, the mean
// result length, and the cost of the soundset list's filter pass over a
// result (is each soundset listed?). For the index: keys, nodes, heap bytes
// once built, the time to start indexing every soundset, how many frames the
// indexing took (one text per frame per soundset, so 1 + 6 moods + 12
// elements + the frame that ends each) and the longest of those frames. A
// summary table ends the run.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "library/chapter_options.h"
#include "library/soundset_search_engine.h"
#include "platform/log.h"
#include "platform/scene.h"

namespace {

using Clock = std::chrono::steady_clock;
using Entry = std::shared_ptr<ChapterOptions>;

constexpr int kSoundsets = 2000;

const char* const kWords[] = {
    "dark",   "forest",   "ancient", "temple",  "storm",   "tavern",  "harbour", "crypt",
    "dragon", "mountain", "river",   "village", "castle",  "swamp",   "desert",  "winter",
    "goblin", "market",   "battle",  "ghost",   "library", "mine",    "ship",    "sewer",
    "palace", "ruins",    "shadow",  "crystal", "thunder", "whisper", "iron",    "golden",
    "frozen", "burning",  "hollow",  "silent",  "raging",  "misty",   "sunken",  "wild",
    "night",  "dawn",     "rain",    "wind",    "fire",    "bells",   "drums",   "choir",
    "wolves", "ravens",   "horses",  "crowd",   "waves",   "chains",  "torches", "steps",
};
constexpr size_t kWordCount = sizeof kWords / sizeof kWords[0];

struct Catalogue {
    std::vector<Entry> entries;
    std::vector<std::vector<std::u16string>> texts;  // lower-cased, per entry
};

Catalogue makeCatalogue() {
    std::mt19937 rng(20261224);
    auto word = [&] { return std::string(kWords[rng() % kWordCount]); };
    auto name = [&](int words) {
        std::string s = word();
        for (int i = 1; i < words; ++i) {
            s += ' ';  // not `" " + word()`, which GCC 12 warns about wrongly (-Wrestrict)
            s += word();
        }
        s[0] = static_cast<char>(s[0] - 32);
        return s;
    };
    Catalogue c;
    for (int i = 0; i < kSoundsets; ++i) {
        auto co = std::make_shared<ChapterOptions>();
        co->Title = name(2) + " " + std::to_string(i);
        co->Slug = "set-" + std::to_string(i);
        for (int m = 0; m < 6; ++m)
            co->Moods.push_back(name(2));
        for (int e = 0; e < 12; ++e)
            co->Elements.push_back(name(1 + static_cast<int>(rng() % 2)));
        std::vector<std::u16string> texts{SoundsetSearchEngine::LowerUtf16(co->Title)};
        for (auto& t : co->Moods)
            texts.push_back(SoundsetSearchEngine::LowerUtf16(t));
        for (auto& t : co->Elements)
            texts.push_back(SoundsetSearchEngine::LowerUtf16(t));
        c.entries.push_back(co);
        c.texts.push_back(std::move(texts));
    }
    return c;
}

// The baseline: every text of every soundset searched for the term.
size_t linearScan(const Catalogue& c, const std::u16string& term, std::vector<Entry>& out) {
    out.clear();
    for (size_t i = 0; i < c.entries.size(); ++i)
        for (auto& text : c.texts[i])
            if (text.find(term) != std::u16string::npos) {
                out.push_back(c.entries[i]);
                break;
            }
    return out.size();
}

template <class F> double microsPerCall(F&& f, int calls) {
    auto start = Clock::now();
    for (int i = 0; i < calls; ++i)
        f(i);
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / calls;
}

// Terms of a kind: "fragment" = 3 to 6 letters from inside a word, "word" =
// a whole word, "letter" = one letter (the largest results), "none" = not in
// any text.
std::vector<std::string> terms(const std::string& kind) {
    std::mt19937 rng(7);
    std::vector<std::string> out;
    for (int i = 0; i < 64; ++i) {
        std::string w = kWords[rng() % kWordCount];
        if (kind == "word")
            out.push_back(w);
        else if (kind == "letter")
            out.push_back(w.substr(rng() % w.size(), 1));
        else if (kind == "none")
            out.push_back("qx" + w.substr(0, 2));
        else {
            size_t len = std::min<size_t>(w.size(), 3 + rng() % 4);
            out.push_back(w.substr(rng() % (w.size() - len + 1), len));
        }
    }
    return out;
}

// Figures of the last run of each kind, for the summary printed at the end.
struct Figures {
    double results = 0, searchUs = 0, scanUs = 0, filterUs = 0;
};
std::map<std::string, Figures> figures;
struct IndexFigures {
    int frames = 0, keys = 0;
    size_t nodes = 0;
    double longestFrameMs = 0, addAllMs = 0, heapBytes = 0, treeBytes = 0;
} indexFigures;

// Bytes in use on the heap (small blocks and mapped ones).
double heapInUse() {
    struct mallinfo2 m = mallinfo2();
    return static_cast<double>(m.uordblks + m.hblkhd);
}

// What the soundset list does with a result every pass: for each soundset of
// the catalogue, whether it is listed.
template <class Result> size_t filterPass(const Catalogue& c, const Result& r) {
    size_t shown = 0;
    for (auto& co : c.entries)
        shown += r.Contains(co.get());
    return shown;
}

void BM_Search(benchmark::State& state, const std::string& kind) {
    platform::SetLogToStderr(false);
    Catalogue catalogue = makeCatalogue();
    platform::Scene scene(platform::Scene::Clock::Virtual);
    double heapBefore = heapInUse();
    auto engine = std::make_unique<SoundsetSearchEngine>(&scene);
    auto addStart = Clock::now();
    for (auto& co : catalogue.entries)
        engine->AddSoundset(co);
    double addAllMs = std::chrono::duration<double, std::milli>(Clock::now() - addStart).count();
    int frames = 0;
    double longestFrameMs = 0;
    while (engine->Pending() > 0) {
        auto start = Clock::now();
        scene.Step(0.02);
        longestFrameMs =
            std::max(longestFrameMs,
                     std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        ++frames;
    }
    double heapBytes = heapInUse() - heapBefore;
    std::vector<std::string> list = terms(kind);
    std::vector<std::u16string> lowered;
    for (auto& t : list)
        lowered.push_back(SoundsetSearchEngine::LowerUtf16(t));

    double ours = 0, scan = 0, filter = 0, results = 0;
    std::vector<Entry> scratch;
    for (auto _ : state) {
        ours = microsPerCall(
            [&](int i) { benchmark::DoNotOptimize(engine->Find(list[i % list.size()])); }, 512);
        scan = microsPerCall(
            [&](int i) {
                benchmark::DoNotOptimize(
                    linearScan(catalogue, lowered[i % lowered.size()], scratch));
            },
            64);
        auto result = engine->Find(list[0]);
        filter =
            microsPerCall([&](int) { benchmark::DoNotOptimize(filterPass(catalogue, result)); }, 4);
    }
    for (auto& t : list)
        results += static_cast<double>(engine->Find(t).size());
    results /= static_cast<double>(list.size());
    state.counters["search_us"] = ours;
    state.counters["scan_us"] = scan;
    state.counters["scan_over_search"] = scan / ours;
    state.counters["filter_us"] = filter;
    state.counters["results"] = results;
    figures[kind] = {results, ours, scan, filter};
    indexFigures = {frames,
                    engine->searchDict.N,
                    engine->searchDict.NodeCount(),
                    longestFrameMs,
                    addAllMs,
                    heapBytes,
                    static_cast<double>(engine->searchDict.MemoryBytes())};
}

BENCHMARK_CAPTURE(BM_Search, letter, std::string("letter"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Search, fragment, std::string("fragment"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Search, word, std::string("word"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Search, none, std::string("none"))->Unit(benchmark::kMillisecond);

void printSummary() {
    std::printf("\nSearch over %d soundsets, 64 terms of each kind, in microseconds per call\n",
                kSoundsets);
    std::printf("%-9s %8s %10s %10s %12s %12s\n", "term", "results", "Find", "scan", "scan/Find",
                "list filter");
    for (const char* kind : {"letter", "fragment", "word", "none"}) {
        auto it = figures.find(kind);
        if (it == figures.end()) continue;
        const Figures& f = it->second;
        std::printf("%-9s %8.0f %10.2f %10.1f %12.1f %12.1f\n", kind, f.results, f.searchUs,
                    f.scanUs, f.scanUs / f.searchUs, f.filterUs);
    }
    const IndexFigures& x = indexFigures;
    std::printf("Index: %d keys, %zu nodes, %.2f MB on the heap (the tree's arrays %.2f MB);\n"
                "AddSoundset of all %d: %.1f ms; indexing %d frames, longest %.2f ms\n",
                x.keys, x.nodes, x.heapBytes / 1e6, x.treeBytes / 1e6, kSoundsets, x.addAllMs,
                x.frames, x.longestFrameMs);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printSummary();
    return 0;
}
