// The whole player process playing a dense mood live: "Dense night", N
// re-triggering layers made here from the built-in night forest's music and
// sound-effect elements (layer k is a copy of element k mod 7), played by
// `quorvane play` through SDL's dummy audio driver in real time. A timed
// program: it prints the process's CPU (a share of one core) split into the
// main thread, the audio thread and the rest (the decoding workers), its
// proportional set size near the end, and the voices the player reports;
// each figure as min / median / max over the runs.
//
//   dense_night_bench [--layers N]... [--runs R] [--secs S] [--keep DIR]
//                     [--build DIR]
//
// --build DIR plays the quorvane and the night forest of another build
// folder (an older build, for figures before and after a change).
// --keep DIR makes the soundsets in DIR (dense-night-N) and leaves them there,
// for playing or profiling by hand.
// The CPU counts from --warm-up seconds (default 5: loading and the first
// decodes) to the end of the run; the whole run's figure is printed too.

#include <dirent.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/chapter.h"
#include "engine/chapter_xml.h"
#include "engine/mood.h"
#include "platform/log.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Options {
    std::vector<int> layers;
    int runs = 3;
    double secs = 30;
    double warmUpSecs = 5;
    std::string keepIn;                      // --keep DIR: the soundsets are made there and kept
    std::string build = QUORVANE_BUILD_DIR;  // --build DIR: whose player and forest
};

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        if (a == "--layers")
            o.layers.push_back(std::atoi(argv[i + 1]));
        else if (a == "--runs")
            o.runs = std::max(1, std::atoi(argv[i + 1]));
        else if (a == "--secs")
            o.secs = std::max(2.0, std::atof(argv[i + 1]));
        else if (a == "--warm-up")
            o.warmUpSecs = std::max(0.0, std::atof(argv[i + 1]));
        else if (a == "--keep")
            o.keepIn = argv[i + 1];
        else if (a == "--build")
            o.build = argv[i + 1];
    }
    if (o.layers.empty()) o.layers = {64, 4};
    return o;
}

std::string readText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A copy of the night forest in `dir` whose document holds `layers` layers
// and one mood, "Dense night", playing all of them.
bool makeDenseNight(const fs::path& source, const fs::path& dir, int layers) {
    const std::string text = readText(source / "chapter.xml");
    std::string error;
    auto dense = engine::ReadChapterDocument(text, &error);
    if (!dense) {
        std::fprintf(stderr, "dense_night_bench: %s: %s\n", source.c_str(), error.c_str());
        return false;
    }
    dense->MusicElements.clear();
    dense->SfxElements.clear();
    dense->OneshotElements.clear();
    dense->Moods.clear();
    auto mood = std::make_shared<Mood>();
    mood->Title = "Dense night";
    for (int k = 0; k < layers; ++k) {
        // A fresh copy of the document gives fresh elements to rename.
        auto copy = engine::ReadChapterDocument(text, &error);
        const std::size_t music = copy->MusicElements.size();
        const std::size_t kinds = music + copy->SfxElements.size();
        const std::size_t pick = static_cast<std::size_t>(k) % kinds;
        std::shared_ptr<Element> e;
        if (pick < music) {
            e = copy->MusicElements[pick];
            dense->MusicElements.push_back(copy->MusicElements[pick]);
        } else {
            e = copy->SfxElements[pick - music];
            dense->SfxElements.push_back(copy->SfxElements[pick - music]);
        }
        e->Slug.append("-").append(std::to_string(k));
        e->Title.append(" ").append(std::to_string(k));
        auto p = std::make_shared<ElementParameter>();
        p->ElementSlug = e->Slug;
        p->Volume = 0.7f;
        p->Plays = true;
        mood->ElementParameters.push_back(p);
    }
    dense->Moods.push_back(mood);
    fs::create_directories(dir);
    fs::create_directory_symlink(fs::absolute(source / "a"), dir / "a");
    std::ofstream(dir / "chapter.xml", std::ios::binary) << engine::WriteChapterDocument(*dense);
    return true;
}

struct Sample {
    double main = 0, audio = 0, other = 0;  // CPU seconds
};

// CPU seconds of every thread of `pid`, by kind: the main thread, SDL's
// audio thread, and the rest.
Sample threadCpu(pid_t pid) {
    Sample s;
    const long tick = sysconf(_SC_CLK_TCK);
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR* d = opendir(dir.c_str());
    if (!d) return s;
    while (dirent* entry = readdir(d)) {
        if (entry->d_name[0] == '.') continue;
        std::string stat = readText(dir + "/" + entry->d_name + "/stat");
        auto open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::string comm = stat.substr(open + 1, close - open - 1);
        std::istringstream rest(stat.substr(close + 2));
        std::string field;
        double utime = 0, stime = 0;
        // Fields after the name: state is 3rd; utime 14th, stime 15th of the line.
        for (int i = 3; i <= 15 && rest >> field; ++i) {
            if (i == 14) utime = std::atof(field.c_str());
            if (i == 15) stime = std::atof(field.c_str());
        }
        double secs = (utime + stime) / static_cast<double>(tick);
        if (std::atoi(entry->d_name) == pid)
            s.main += secs;
        else if (comm.rfind("SDLAudio", 0) == 0)
            s.audio += secs;
        else
            s.other += secs;
    }
    closedir(d);
    return s;
}

double pssMb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("Pss:", 0) == 0) return std::atof(line.c_str() + 4) / 1024;
    return 0;
}

struct Run {
    double steadyCpu = 0, mainCpu = 0, audioCpu = 0, otherCpu = 0, wholeCpu = 0;  // % of a core
    double pss = 0;                                                               // MB
    double voices = 0, mostVoices = 0;
    bool ok = false;
};

Run playOnce(const fs::path& player, const fs::path& soundset, const Options& o) {
    Run run;
    int out[2];
    if (pipe(out) != 0) return run;
    std::string secs = std::to_string(o.secs);
    auto started = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("QUORVANE_QUIET_LOG", "1", 1);
        execl(player.c_str(), player.c_str(), "play", soundset.c_str(), "--mood", "Dense night",
              "--run-for", secs.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    auto at = [&](double t) {
        std::this_thread::sleep_until(started + std::chrono::duration<double>(t));
    };
    at(o.warmUpSecs);
    Sample from = threadCpu(pid);
    auto fromTime = Clock::now();
    at(o.secs - 0.5);
    Sample to = threadCpu(pid);
    auto toTime = Clock::now();
    run.pss = pssMb(pid);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    double whole = std::chrono::duration<double>(Clock::now() - started).count();
    double span = std::chrono::duration<double>(toTime - fromTime).count();
    run.mainCpu = 100 * (to.main - from.main) / span;
    run.audioCpu = 100 * (to.audio - from.audio) / span;
    run.otherCpu = 100 * (to.other - from.other) / span;
    run.steadyCpu = run.mainCpu + run.audioCpu + run.otherCpu;
    run.wholeCpu = 100 *
                   (static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                    1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec)) /
                   whole;
    // "... N voices on average, M at most" (quorvane play's summary of a live run).
    if (auto p = text.find(" voices on average"); p != std::string::npos) {
        auto s = text.rfind(' ', p - 1);
        run.voices = std::atof(text.c_str() + s + 1);
        auto m = text.find(", ", p);
        if (m != std::string::npos) run.mostVoices = std::atof(text.c_str() + m + 2);
    }
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!run.ok) std::fprintf(stderr, "dense_night_bench: the player failed: %s\n", text.c_str());
    return run;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void printRow(const char* name, std::vector<double> v, const char* unit) {
    std::sort(v.begin(), v.end());
    std::printf("  %-28s %8.2f / %8.2f / %8.2f %s\n", name, v.front(), v[v.size() / 2], v.back(),
                unit);
}

}  // namespace

int main(int argc, char** argv) {
    Options o = parse(argc, argv);
    platform::SetLogToStderr(false);
    const fs::path build = o.build;
    const fs::path player = build / "app" / "quorvane";
    const fs::path forest = build / "assets" / "Chapters" / "night-forest";
    if (!fs::exists(player) || !fs::exists(forest / "chapter.xml")) {
        std::fprintf(stderr, "dense_night_bench: build quorvane and builtin_content first (%s)\n",
                     player.c_str());
        return 2;
    }
    fs::path root = o.keepIn.empty() ? fs::temp_directory_path() /
                                           ("quorvane-dense-night-" + std::to_string(::getpid()))
                                     : fs::path(o.keepIn);
    if (!o.keepIn.empty()) fs::remove_all(root);
    bool ok = true;
    std::vector<std::pair<double, double>> pssByVoices;  // (voices, PSS MB) of each layer count
    std::printf("quorvane play, live through SDL's dummy driver, %.0f s a run, CPU from %.0f s; "
                "min / median / max of %d runs\n",
                o.secs, o.warmUpSecs, o.runs);
    for (int layers : o.layers) {
        fs::path dir = root / ("dense-night-" + std::to_string(layers));
        if (!makeDenseNight(forest, dir, layers)) return 2;
        std::map<std::string, std::vector<double>> rows;
        for (int r = 0; r < o.runs; ++r) {
            Run run = playOnce(player, dir, o);
            ok = ok && run.ok;
            rows["process CPU"].push_back(run.steadyCpu);
            rows["main thread"].push_back(run.mainCpu);
            rows["audio thread"].push_back(run.audioCpu);
            rows["other threads"].push_back(run.otherCpu);
            rows["whole run"].push_back(run.wholeCpu);
            rows["PSS"].push_back(run.pss);
            rows["voices (mean)"].push_back(run.voices);
            rows["voices (most)"].push_back(run.mostVoices);
        }
        pssByVoices.emplace_back(median(rows["voices (mean)"]), median(rows["PSS"]));
        std::printf("%d layers:\n", layers);
        for (const char* name :
             {"process CPU", "main thread", "audio thread", "other threads", "whole run"})
            printRow(name, rows[name], "% of a core");
        printRow("PSS", rows["PSS"], "MB");
        printRow("voices (mean)", rows["voices (mean)"], "");
        printRow("voices (most)", rows["voices (most)"], "");
    }
    // What each voice more costs: the medians of the most and the fewest layers.
    std::sort(pssByVoices.begin(), pssByVoices.end());
    if (pssByVoices.size() >= 2 && pssByVoices.back().first > pssByVoices.front().first)
        std::printf("PSS per voice more (medians, %.0f against %.0f voices): %.3f MB\n",
                    pssByVoices.back().first, pssByVoices.front().first,
                    (pssByVoices.back().second - pssByVoices.front().second) /
                        (pssByVoices.back().first - pssByVoices.front().first));
    if (o.keepIn.empty()) fs::remove_all(root);
    return ok ? 0 : 1;
}
