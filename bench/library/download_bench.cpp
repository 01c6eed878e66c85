// Download, verification and installation of a 200 MB soundset from the
// local test service, against curl fetching the same files (as many at once
// as our queue runs) and md5sum reading them back, in the same run. Also the
// longest frame of the loop during our download against the longest idle
// frame. A timed program: each side runs a few times and the best run counts.
//
//   download_bench [--files N] [--mb-per-file M] [--runs R] [--fps F]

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
    int runs = 3;
    int fps = 24;  // the player's frame rate; more shows what the once-a-frame pump costs
};

Options parse(int argc, char** argv) {
    Options o;
    // Arguments are read in pairs: a last flag without a value is ignored, and an unknown flag is
    // skipped together with its value.
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        int v = std::atoi(argv[i + 1]);
        if (a == "--files") o.files = v;
        if (a == "--mb-per-file") o.mbPerFile = v;
        if (a == "--runs") o.runs = v;
        if (a == "--fps") o.fps = v;
    }
    return o;
}

// curl fetching every file (one at a time over one connection, or `parallel`
// at once), then md5sum over them.
double baselineSecs(const testsupport::TestService& service, const fs::path& source,
                    const fs::path& out, int parallel) {
    // Starts each run from an empty folder, so no file from the run before is left to overwrite.
    fs::remove_all(out);
    fs::create_directories(out);
    std::string cmd = "cd '" + out.string() + "' && curl -sS --create-dirs";
    if (parallel > 1) cmd += " -Z --parallel-max " + std::to_string(parallel);
    std::vector<std::string> names;
    // The relative name, such as a/sample3.ogg, serves as the output path, the end of the URL and
    // the md5sum argument, which works because the command first changes into the output folder.
    for (auto& e : fs::recursive_directory_iterator(source))
        if (e.is_regular_file()) names.push_back(fs::relative(e.path(), source).generic_string());
    for (auto& n : names)
        cmd += " -o '" + n + "' '" + service.FilesUrl("s") + n + "'";
    cmd += " && md5sum";
    for (auto& n : names)
        cmd += " '" + n + "'";
    cmd += " > /dev/null";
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
        // The sleep comes after both measurements and so counts in neither. At 24 frames a second
        // a frame has 41.7 ms: 12 ms of work leaves 29.7 ms of sleep. A frame that overruns
        // doesn't sleep, and the next one doesn't make up the loss.
        double rest = frameSecs - ms / 1000;
        if (rest > 0) std::this_thread::sleep_for(std::chrono::duration<double>(rest));
    }
};

// Runs one complete download into an emptied data folder: sets up the services, times some idle
// frames, pumps frames until the download ends, then shuts everything down so that the next run
// can start afresh.
OurRun ourSecs(const testsupport::TestService& service, const fs::path& dataDir, int fps) {
    fs::remove_all(dataDir);
    platform::SetPersistentDataPath(dataDir);
    platform::Scene scene(platform::Scene::Clock::Virtual);
    QuorvaneUtils::Init();
    ChapterManager::InitDirs();
    QuorvaneUtils::CacheDir = [] { return ChapterManager::CACHE_DIR; };
    std::string installedNote;
    // The second handler holds a reference to the local installedNote and keeps only the latest
    // note, so the sink must be replaced before this function returns.
    net::UserMessages::SetSink({[](const std::string& t, const std::string& x) {
                                    std::fprintf(stderr, "%s %s\n", t.c_str(), x.c_str());
                                },
                                [&](const std::string& n) { installedNote = n; }});
    auto co = std::make_shared<ChapterOptions>();
    co->Slug = "s";
    co->Title = "Bench";
    co->ManifestURL = service.ManifestUrl("s");
    FrameLoop loop{scene, 1.0 / fps};
    // These frames run before the download starts and give the idle figures: one second at the
    // default rate, less at a higher one.
    for (int i = 0; i < 24; ++i)
        loop.frame();
    OurRun run;
    run.idleLongestFrameMs = loop.longestMs;
    run.idleLongestFrameCpuMs = loop.longestCpuMs;
    // Without this reset an idle frame could pass for the longest one of the download.
    loop.longestMs = loop.longestCpuMs = 0;
    auto t = Clock::now();
    co->CommenceDownload();
    // Gives up after 600 s, so a stalled download can't hang the program; without the installed
    // note, the run then counts as not installed.
    while (co->IsDownloading() && secsSince(t) < 600) {
        loop.frame();
        // Progress is looked at once a frame, so this time is accurate to about one frame. The
        // test for 0 keeps the first sighting.
        if (run.downloadedSecs == 0 && co->DownloadProgress() == 101)
            run.downloadedSecs = secsSince(t);
    }
    run.secs = secsSince(t);
    run.longestFrameMs = loop.longestMs;
    run.longestFrameCpuMs = loop.longestCpuMs;
    // Depends on the exact wording of the note and on the Title set above; changing either alone
    // makes each run report a failure.
    run.installed = installedNote == "Bench is installed";
    net::UserMessages::SetSink({});
    QuorvaneUtils::Shutdown();
    JobHost::Reset();
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    Options o = parse(argc, argv);
    platform::SetLogToStderr(false);
    fs::path root =
        fs::temp_directory_path() / ("quorvane-download-bench-" + std::to_string(::getpid()));
    fs::path source = root / "source";
    writeRandomFile(source / "chapter.xml", 2000, 7);
    // Seeds start at 1, so the samples differ from one another. The size is widened before the
    // shift, which keeps 2048 MB and more from overflowing an int; 4 becomes 4194304 bytes.
    for (int i = 0; i < o.files; ++i)
        writeRandomFile(source / "a" / ("sample" + std::to_string(i) + ".ogg"),
                        size_t(o.mbPerFile) << 20, std::uint32_t(i + 1));
    testsupport::TestService service;
    service.ServeSoundset("s", source);
    std::string error;
    // The manifest is built from the folder, so the files must all be written by now.
    service.ServeManifest("s", SoundsetManifest::ForFolder(source, service.FilesUrl("s"), error));
    // Counts the samples only, in units of 2^20 bytes; the 2000 bytes of chapter.xml are left out.
    double total = double(o.files) * o.mbPerFile;
    int parallel = QuorvaneUtils::maxConcurrentRequests / 2;

    double bestSerial = 1e9, bestBase = 1e9, bestOurs = 1e9, longest = 0, idle = 0, longestCpu = 0,
           idleCpu = 0;
    bool allInstalled = true;
    // Every round runs all three sides in turn, so a slow spell of the machine is less likely to
    // hit just one. Times keep their minimum, frames their maximum, and the bests may come from
    // different rounds.
    for (int r = 0; r < o.runs; ++r) {
        bestSerial = std::min(bestSerial, baselineSecs(service, source, root / "curl", 1));
        bestBase = std::min(bestBase, baselineSecs(service, source, root / "curl", parallel));
        OurRun run = ourSecs(service, root / "data", o.fps);
        // One run that fails to install is enough to mark the result and make the exit status 1.
        allInstalled = allInstalled && run.installed;
        bestOurs = std::min(bestOurs, run.secs);
        std::printf("run %d: files in %.3f s, installed at %.3f s\n", r, run.downloadedSecs,
                    run.secs);
        longest = std::max(longest, run.longestFrameMs);
        idle = std::max(idle, run.idleLongestFrameMs);
        longestCpu = std::max(longestCpu, run.longestFrameCpuMs);
        idleCpu = std::max(idleCpu, run.idleLongestFrameCpuMs);
    }
    std::printf("soundset: %d files, %.0f MB; frame loop at %d frames per second\n", o.files, total,
                o.fps);
    std::printf("curl (one at a time) + md5sum: %.3f s (%.0f MB/s)\n", bestSerial,
                total / bestSerial);
    std::printf("curl (%d at once) + md5sum:    %.3f s (%.0f MB/s)\n", parallel, bestBase,
                total / bestBase);
    std::printf("download + verify + install:   %.3f s (%.0f MB/s)%s\n", bestOurs, total / bestOurs,
                allInstalled ? "" : "  (NOT INSTALLED)");
    // Above 1 means our side was faster: a baseline of 2.0 s against 2.5 s of ours gives 0.80,
    // just on target.
    std::printf("speed ratio (baseline time / ours, target >= 0.8): %.2f against curl one at a "
                "time, %.2f against curl %d at once\n",
                bestSerial / bestOurs, bestBase / bestOurs, parallel);
    // Compares the worst frame of all runs on each side: 6.5 ms in the download and 2.0 ms idle
    // give 4.5 ms over idle. The result is negative if the worst idle frame was the longer.
    std::printf("longest frame (main-thread CPU): %.2f ms during the download, %.2f ms idle: "
                "%.2f ms over idle (target <= 5)\n",
                longestCpu, idleCpu, longestCpu - idleCpu);
    std::printf("longest frame (wall clock, includes preemption on a busy machine): %.2f ms "
                "during the download, %.2f ms idle\n",
                longest, idle);
    fs::remove_all(root);
    return allInstalled ? 0 : 1;
}
