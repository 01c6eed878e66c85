// Download, verification and installation of a 200 MB soundset from the
// local test service, against curl fetching the same files (as many at once
// as our queue runs) and md5sum reading them back, in the same run. Also the
// longest frame of the loop during our download against the longest idle
// frame. A timed program: each side runs a few times and the best run counts.
//
//   download_bench [--files N] [--mb-per-file M | --bytes-per-file B] [--runs R] [--fps F]
//
// Many small files (--files 10000 --bytes-per-file 4096) measure the cost of
// each request rather than the transfer rate.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "library/chapter_manager.h"
#include "library/chapter_options.h"
#include "library/soundset_manifest.h"
#include "net/quorvane_utils.h"
#include "net/threaded_job.h"
#include "net/user_messages.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/scene.h"
#include "platform/web_request.h"
#include "tests/support/test_service.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double secsSince(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// Fills a file with xorshift output, repeatable for a given seed. The odd multiplier gives
// different seeds different starting states; a state of zero would stay zero, since shifts and
// xors can't leave it.
void writeRandomFile(const fs::path& p, size_t size, std::uint32_t seed) {
    // The extra word covers sizes that are not a multiple of four; only size bytes are written, so
    // 2000 bytes use 500 of the 501 words.
    std::vector<std::uint32_t> words(size / 4 + 1);
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& w : words) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        w = x;
    }
    fs::create_directories(p.parent_path());
    // The temporary stream closes at the end of this statement, so the data has left its buffer
    // before anything reads the file.
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(words.data()), std::streamsize(size));
}

// CPU time of the calling thread alone, without sleep or preemption. Only the difference between
// two readings on the same thread means anything.
double threadCpuSecs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

struct Options {
    int files = 50;
    int mbPerFile = 4;
    long bytesPerFile = 0;  // when set, instead of mbPerFile (many small files)
    int runs = 3;
    int fps = 24;  // the player's frame rate; more shows what the once-a-frame pump costs
};

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        int v = std::atoi(argv[i + 1]);
        if (a == "--files") o.files = v;
        if (a == "--mb-per-file") o.mbPerFile = v;
        if (a == "--bytes-per-file") o.bytesPerFile = std::atol(argv[i + 1]);
        if (a == "--runs") o.runs = v;
        if (a == "--fps") o.fps = v;
    }
    return o;
}

// curl fetching every file (one at a time over one connection, or `parallel`
// at once), then md5sum over them. The URLs and names go in a config file
// and a list, so ten thousand files fit.
double baselineSecs(const testsupport::TestService& service, const fs::path& source,
                    const fs::path& out, int parallel) {
    fs::remove_all(out);
    fs::create_directories(out);
    std::vector<std::string> names;
    for (auto& e : fs::recursive_directory_iterator(source))
        if (e.is_regular_file()) names.push_back(fs::relative(e.path(), source).generic_string());
    fs::path config = out.parent_path() / "curl.cfg", list = out.parent_path() / "names.txt";
    {
        std::ofstream cfg(config), names0(list, std::ios::binary);
        for (auto& n : names) {
            cfg << "url = \"" << service.FilesUrl("s") << n << "\"\noutput = \"" << n << "\"\n";
            names0 << n << '\0';
        }
    }
    std::string cmd = "cd '" + out.string() + "' && curl -sS --create-dirs";
    if (parallel > 1) cmd += " -Z --parallel-max " + std::to_string(parallel);
    cmd += " -K '" + config.string() + "' && xargs -0 md5sum < '" + list.string() + "' > /dev/null";
    auto t = Clock::now();
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "baseline command failed\n");
    return secsSince(t);
}

struct OurRun {
    double secs = 0;
    // Stays 0 if no frame saw the download reach that point.
    double downloadedSecs = 0;  // until every file had arrived and been checked
    double longestFrameMs = 0;
    double idleLongestFrameMs = 0;
    double longestFrameCpuMs = 0;
    double idleLongestFrameCpuMs = 0;
    bool installed = false;
};

// Runs frames of 1/fps s: a virtual-clock scene stepped by hand, timed, then
// a sleep for the rest of the frame as the real loop paces itself.
struct FrameLoop {
    platform::Scene& scene;
    double frameSecs;
    double longestMs = 0;     // wall clock
    double longestCpuMs = 0;  // the main thread's CPU time
    void frame() {
        auto t = Clock::now();
        double cpu = threadCpuSecs();
        QuorvaneUtils::Update();
        scene.Step(frameSecs);
        double ms = secsSince(t) * 1000;
        longestMs = std::max(longestMs, ms);
        longestCpuMs = std::max(longestCpuMs, (threadCpuSecs() - cpu) * 1000);
        // The rest of the frame as the real loop spends it (Scene::Run).
        scene.IdleUntil(t + std::chrono::duration_cast<Clock::duration>(
                                std::chrono::duration<double>(frameSecs)));
    }
};

OurRun ourSecs(const testsupport::TestService& service, const fs::path& dataDir, int fps) {
    fs::remove_all(dataDir);
    platform::SetPersistentDataPath(dataDir);
    platform::Scene scene(platform::Scene::Clock::Virtual);
    QuorvaneUtils::Init();
    ChapterManager::InitDirs();
    QuorvaneUtils::CacheDir = [] { return ChapterManager::CACHE_DIR; };
    std::string installedNote;
    net::UserMessages::SetSink({[](const std::string& t, const std::string& x) {
                                    std::fprintf(stderr, "%s %s\n", t.c_str(), x.c_str());
                                },
                                [&](const std::string& n) { installedNote = n; }});
    auto co = std::make_shared<ChapterOptions>();
    co->Slug = "s";
    co->Title = "Bench";
    co->ManifestURL = service.ManifestUrl("s");
    FrameLoop loop{scene, 1.0 / fps};
    for (int i = 0; i < 24; ++i)
        loop.frame();
    OurRun run;
    run.idleLongestFrameMs = loop.longestMs;
    run.idleLongestFrameCpuMs = loop.longestCpuMs;
    loop.longestMs = loop.longestCpuMs = 0;
    auto t = Clock::now();
    co->CommenceDownload();
    while (co->IsDownloading() && secsSince(t) < 600) {
        loop.frame();
        if (run.downloadedSecs == 0 && co->IsInstalling()) run.downloadedSecs = secsSince(t);
    }
    run.secs = secsSince(t);
    run.longestFrameMs = loop.longestMs;
    run.longestFrameCpuMs = loop.longestCpuMs;
    run.installed = installedNote == "Bench is installed";
    net::UserMessages::SetSink({});
    QuorvaneUtils::Shutdown();
    JobHost::Reset();
    return run;
}

}  // namespace

// "min / median / max" of `v`.
std::string spread(std::vector<double> v, const char* format) {
    std::sort(v.begin(), v.end());
    char text[128];
    std::snprintf(text, sizeof text,
                  (std::string(format) + " / " + format + " / " + format).c_str(), v.front(),
                  v[v.size() / 2], v.back());
    return text;
}

int main(int argc, char** argv) {
    Options o = parse(argc, argv);
    platform::SetLogToStderr(false);
    fs::path root =
        fs::temp_directory_path() / ("quorvane-download-bench-" + std::to_string(::getpid()));
    fs::path source = root / "source";
    size_t fileBytes = o.bytesPerFile > 0 ? size_t(o.bytesPerFile) : size_t(o.mbPerFile) << 20;
    writeRandomFile(source / "chapter.xml", 2000, 7);
    for (int i = 0; i < o.files; ++i)
        writeRandomFile(source / "a" / ("sample" + std::to_string(i) + ".ogg"), fileBytes,
                        std::uint32_t(i + 1));
    testsupport::TestService service;
    service.ServeSoundset("s", source);
    std::string error;
    service.ServeManifest("s", SoundsetManifest::ForFolder(source, service.FilesUrl("s"), error));
    double total = double(o.files) * double(fileBytes) / 1e6;  // MB
    int files = o.files + 1;
    int parallel = QuorvaneUtils::maxConcurrentRequests / 2;

    std::vector<double> serial, base, ours, toSerial, toBase, filesPerSec, oursFilesPerSec,
        serialFilesPerSec, pause;
    double longest = 0, idle = 0, longestCpu = 0, idleCpu = 0;
    bool allInstalled = true;
    for (int r = 0; r < o.runs; ++r) {
        double s1 = baselineSecs(service, source, root / "curl", 1);
        double sN = baselineSecs(service, source, root / "curl", parallel);
        OurRun run = ourSecs(service, root / "data", o.fps);
        allInstalled = allInstalled && run.installed;
        serial.push_back(s1);
        base.push_back(sN);
        ours.push_back(run.secs);
        toSerial.push_back(s1 / run.secs);
        toBase.push_back(sN / run.secs);
        oursFilesPerSec.push_back(files / run.secs);
        serialFilesPerSec.push_back(files / s1);
        filesPerSec.push_back(files / sN);
        pause.push_back(run.secs - run.downloadedSecs);
        std::printf("run %d: curl one at a time %.3f s, curl %d at once %.3f s; ours: files in "
                    "%.3f s, installed at %.3f s\n",
                    r, s1, parallel, sN, run.downloadedSecs, run.secs);
        longest = std::max(longest, run.longestFrameMs);
        idle = std::max(idle, run.idleLongestFrameMs);
        longestCpu = std::max(longestCpu, run.longestFrameCpuMs);
        idleCpu = std::max(idleCpu, run.idleLongestFrameCpuMs);
    }
    std::printf("soundset: %d files, %.1f MB; frame loop at %d frames per second; %d runs, "
                "figures min / median / max\n",
                files, total, o.fps, o.runs);
    std::printf("curl (one at a time) + md5sum: %s s, %s files/s\n", spread(serial, "%.3f").c_str(),
                spread(serialFilesPerSec, "%.0f").c_str());
    std::printf("curl (%d at once) + md5sum:    %s s, %s files/s\n", parallel,
                spread(base, "%.3f").c_str(), spread(filesPerSec, "%.0f").c_str());
    std::printf("download + verify + install:   %s s, %s files/s%s\n", spread(ours, "%.3f").c_str(),
                spread(oursFilesPerSec, "%.0f").c_str(), allInstalled ? "" : "  (NOT INSTALLED)");
    std::printf("from the last file in to installed: %s s\n", spread(pause, "%.3f").c_str());
    std::printf("speed ratio (curl time / ours, same run): %s against curl one at a time, %s "
                "against curl %d at once (target >= 0.9)\n",
                spread(toSerial, "%.2f").c_str(), spread(toBase, "%.2f").c_str(), parallel);
    std::printf("longest frame (main-thread CPU): %.2f ms during the download, %.2f ms idle: "
                "%.2f ms over idle (target <= 5)\n",
                longestCpu, idleCpu, longestCpu - idleCpu);
    std::printf("longest frame (wall clock, includes preemption on a busy machine): %.2f ms "
                "during the download, %.2f ms idle\n",
                longest, idle);
    fs::remove_all(root);
    return allInstalled ? 0 : 1;
}
