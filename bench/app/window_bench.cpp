// What the player's window costs, whole process: the program plays "Busy
// common room" (started by a link file, no input) for a while, with its
// window drawn offscreen (SDL's dummy video and audio drivers), in a real
// window under Xvfb at 1280 × 800 and at interface size 150 (the X server's
// CPU counted too), against the headless player playing the same mood in
// the same run; and the idle window, start-up included, against the idle
// headless player. Each case runs from a fresh data folder (privacy policy
// accepted) a few times; CPU is user + system time of every thread as a
// share of one core over the run's wall time, with min / median / max.
// Regions and frames come from the interface's closing log line.
//
//   window_bench [--runs N] [--secs S] [--program PATH] [--cases a,b,...]
//
// Cases: headless, dummy, xvfb, xvfb150, headless-idle, dummy-idle (the
// Xvfb cases are skipped when Xvfb is not installed).

#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/prefs.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kPrivacyKey = "3ced4f3b-82d6-43cf-863d-a3ddac453733";
// "stormy-tavern::Busy common room", base64url without padding.
constexpr const char* kLink = "moods/c3Rvcm15LXRhdmVybjo6QnVzeSBjb21tb24gcm9vbQ/play/";

struct Case {
    std::string name;
    std::string what;
    bool window = true;
    bool xvfb = false;
    int zoom = 100;
    bool playing = true;
    std::string baseline;  // the case this one is compared with
};

const std::vector<Case> kCases = {
    {"headless", "headless player, playing", false, false, 100, true, ""},
    {"dummy", "window, dummy drivers (offscreen), playing", true, false, 100, true, "headless"},
    {"xvfb", "window under Xvfb 1280x800, playing", true, true, 100, true, "headless"},
    {"xvfb150", "window under Xvfb, interface size 150, playing", true, true, 150, true,
     "headless"},
    {"headless-idle", "headless player, idle", false, false, 100, false, ""},
    {"dummy-idle", "window, dummy drivers, idle, start-up included", true, false, 100, false,
     "headless-idle"},
};

struct Options {
    int runs = 3;
    double secs = 30;
    std::string program = QUORVANE_PROGRAM;
    std::vector<std::string> cases;
};

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i], v = argv[i + 1];
        if (a == "--runs") o.runs = std::max(1, std::atoi(v.c_str()));
        if (a == "--secs") o.secs = std::max(1.0, std::atof(v.c_str()));
        if (a == "--program") o.program = v;
        if (a == "--cases") {
            std::stringstream s(v);
            for (std::string c; std::getline(s, c, ',');)
                o.cases.push_back(c);
        }
    }
    if (o.cases.empty())
        for (const auto& c : kCases)
            o.cases.push_back(c.name);
    return o;
}

std::optional<fs::path> findProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        fs::path candidate = fs::path(dir) / name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

pid_t spawn(const std::vector<std::string>& args, const std::map<std::string, std::string>& env) {
    std::vector<std::string> vars;
    for (char** e = environ; *e; ++e) {
        std::string var = *e;
        if (!env.count(var.substr(0, var.find('=')))) vars.push_back(var);
    }
    for (const auto& [k, v] : env)
        vars.push_back(k + "=" + v);
    std::vector<char*> argv, envp;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto& v : vars)
        envp.push_back(const_cast<char*>(v.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// User + system seconds of a running process, from /proc.
double procCpuSecs(pid_t pid) {
    std::ifstream in(std::string("/proc/").append(std::to_string(pid)).append("/stat"));
    std::string text((std::istreambuf_iterator<char>(in)), {});
    auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::stringstream fields(text.substr(close + 2));
    std::vector<std::string> f;
    for (std::string s; fields >> s;)
        f.push_back(s);
    // After the name: state is field 3; utime and stime are fields 14 and 15.
    if (f.size() < 13) return 0;
    return (std::atof(f[11].c_str()) + std::atof(f[12].c_str())) / sysconf(_SC_CLK_TCK);
}

class XServer {
public:
    // Built with append: GCC 12 warns falsely about operator+ on a literal.
    XServer(const fs::path& xvfb, int number)
        : display(std::string(":").append(std::to_string(number))) {
        pid = spawn(
            {xvfb.string(), display, "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset"},
            {});
        fs::path socket =
            fs::path("/tmp/.X11-unix") / std::string("X").append(std::to_string(number));
        for (int i = 0; i < 200 && pid > 0 && !fs::exists(socket); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        up = pid > 0 && fs::exists(socket);
    }
    ~XServer() {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    bool up = false;
    pid_t pid = -1;
    std::string display;
};

struct Run {
    double cpuPercent = 0;  // of one core, the program (and Xvfb)
    double regions = 0;     // a drawn frame
    double drawnPerSec = 0;
    bool ok = false;
};

// "Interface: F frames, D drawn, R regions and P pixels a drawn frame".
void readInterfaceLine(const fs::path& log, double secs, Run& run) {
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
        auto at = line.find("Interface: ");
        if (at == std::string::npos || line.find("regions") == std::string::npos) continue;
        long frames = 0, drawn = 0;
        double regions = 0, pixels = 0;
        if (std::sscanf(line.c_str() + at, "Interface: %ld frames, %ld drawn, %lf regions and %lf",
                        &frames, &drawn, &regions, &pixels) == 4) {
            run.regions = regions;
            run.drawnPerSec = static_cast<double>(drawn) / secs;
        }
    }
}

Run runOnce(const Options& o, const Case& c, const fs::path& root, int index,
            const std::optional<fs::path>& xvfb) {
    Run run;
    fs::path data = root / (c.name + "-").append(std::to_string(index));
    fs::remove_all(data);
    fs::create_directories(data / "URI");
    platform::Prefs::Open(data / "prefs.sqlite3");
    platform::Prefs::SetInt(kPrivacyKey, 1);
    platform::Prefs::SetInt("guiZoomLevel", c.zoom);
    platform::Prefs::Flush();
    platform::Prefs::Close();
    if (c.playing) std::ofstream(data / "URI" / "busy-common-room") << kLink;

    std::map<std::string, std::string> env{{"SDL_AUDIODRIVER", "dummy"},
                                           {"QUORVANE_QUIET_LOG", "1"}};
    std::optional<XServer> x;
    if (c.xvfb) {
        x.emplace(*xvfb, 300 + (getpid() + index) % 300);
        if (!x->up) return run;
        env["DISPLAY"] = x->display;
        env["SDL_VIDEODRIVER"] = "x11";
    } else {
        env["SDL_VIDEODRIVER"] = "dummy";
    }
    std::vector<std::string> args{
        o.program,    "--data-dir",           data.string(), "--run-for", std::to_string(o.secs),
        "--log-file", (data / "log").string()};
    if (!c.window) args.push_back("--headless");
    double xStart = x ? procCpuSecs(x->pid) : 0;
    auto start = Clock::now();
    pid_t pid = spawn(args, env);
    if (pid < 0) return run;
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    double wall = std::chrono::duration<double>(Clock::now() - start).count();
    double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                 static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    if (x) cpu += procCpuSecs(x->pid) - xStart;
    run.cpuPercent = cpu / wall * 100;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    readInterfaceLine(data / "log", o.secs, run);
    fs::remove_all(data);
    return run;
}

struct Spread {
    double min = 0, median = 0, max = 0;
};
Spread spread(std::vector<double> v) {
    if (v.empty()) return {};
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2], v.back()};
}

}  // namespace

int main(int argc, char** argv) {
    Options o = parse(argc, argv);
    if (access(o.program.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "window_bench: no program at %s (--program PATH)\n",
                     o.program.c_str());
        return 1;
    }
    auto xvfb = findProgram("Xvfb");
    fs::path root = fs::temp_directory_path() /
                    std::string("quorvane-window-bench-").append(std::to_string(getpid()));
    std::printf("%d runs of %.0f s each, %s\n", o.runs, o.secs, o.program.c_str());
    std::printf("%-50s %26s %16s %10s %12s\n", "case", "CPU % of a core min/med/max",
                "over baseline", "regions", "drawn/s");
    std::map<std::string, Spread> results;
    bool failed = false;
    for (const auto& name : o.cases) {
        auto it = std::find_if(kCases.begin(), kCases.end(),
                               [&](const Case& c) { return c.name == name; });
        if (it == kCases.end()) {
            std::fprintf(stderr, "window_bench: no case %s\n", name.c_str());
            return 2;
        }
        const Case& c = *it;
        if (c.xvfb && !xvfb) {
            std::printf("%-50s skipped: Xvfb is not installed\n", c.what.c_str());
            continue;
        }
        std::vector<double> cpu, regions, drawn;
        for (int r = 0; r < o.runs; ++r) {
            Run run = runOnce(o, c, root, r, xvfb);
            failed = failed || !run.ok;
            cpu.push_back(run.cpuPercent);
            regions.push_back(run.regions);
            drawn.push_back(run.drawnPerSec);
        }
        Spread s = spread(cpu);
        results[c.name] = s;
        char over[32] = "";
        if (results.count(c.baseline))
            std::snprintf(over, sizeof over, "%+.2f points", s.median - results[c.baseline].median);
        char cpuText[64];
        std::snprintf(cpuText, sizeof cpuText, "%.2f / %.2f / %.2f", s.min, s.median, s.max);
        if (c.window)
            std::printf("%-50s %26s %16s %10.2f %12.1f\n", c.what.c_str(), cpuText, over,
                        spread(regions).median, spread(drawn).median);
        else
            std::printf("%-50s %26s %16s %10s %12s\n", c.what.c_str(), cpuText, over, "-", "-");
        std::fflush(stdout);
    }
    fs::remove_all(root);
    if (failed) std::fprintf(stderr, "window_bench: a run of the program failed\n");
    return failed ? 1 : 0;
}
