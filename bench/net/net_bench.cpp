// The request queue against the curl command line, and the file digest
// against the openssl command line, each measured in the same run on the
// same data. Counters: speeds in GB/s and the ratio ours / theirs.
//
// Both sides of the request comparison get the same terms: the server runs in
// a child process, both run as many transfers at once as the queue's remote
// limit, and both discard each body once it has arrived.

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "net/quorvane_utils.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/scene.h"
#include "platform/web_request.h"
#include "tests/support/test_http_server.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kFiles = 200;
constexpr size_t kFileBytes = 1 << 20;
constexpr size_t kDigestBytes = 500ull << 20;

std::string randomBytes(size_t n, std::mt19937_64& rng) {
    std::string s(n, '\0');
    for (size_t i = 0; i + 8 <= n; i += 8) {
        auto v = rng();
        std::memcpy(&s[i], &v, 8);
    }
    return s;
}

long minorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

double secondsSince(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

fs::path benchDir() {
    fs::path dir = fs::temp_directory_path() / "quorvane-bench-net";
    fs::create_directories(dir);
    return dir;
}

// Fetches every URL through the queue, dropping each body once it has
// arrived, as curl's output to /dev/null does. Returns the bytes received.
size_t fetchThroughQueue(platform::Scene& scene, const std::vector<std::string>& urls) {
    size_t done = 0, total = 0;
    for (auto& url : urls)
        QuorvaneUtils::QueueWWWCallback(url, [&](WWW& www) {
            ++done;
            total += www.Bytes().size();
        });
    auto limit = Clock::now() + std::chrono::minutes(2);
    while (done < urls.size() && Clock::now() < limit) {
        QuorvaneUtils::Update();
        scene.Step(0.001);
    }
    return total;
}

// The test server with `kFiles` random files, in a child process so that its
// threads do not compete with the frame loop inside ours. Stops on Stop().
class ServerProcess {
public:
    ServerProcess() {
        int toParent[2], toChild[2];
        if (::pipe(toParent) != 0 || ::pipe(toChild) != 0) return;
        pid = ::fork();
        if (pid == 0) {
            ::close(toParent[0]);
            ::close(toChild[1]);
            serve(toParent[1], toChild[0]);
            ::_exit(0);
        }
        ::close(toParent[1]);
        ::close(toChild[0]);
        stop = toChild[1];
        if (::read(toParent[0], &port, sizeof port) != sizeof port) port = 0;
        ::close(toParent[0]);
    }
    ~ServerProcess() { Stop(); }
    int Port() const { return port; }
    void Stop() {
        if (stop >= 0) ::close(stop);  // the child reads end-of-file and exits
        stop = -1;
        if (pid > 0) ::waitpid(pid, nullptr, 0);
        pid = -1;
    }

private:
    static void serve(int portOut, int stopIn) {
        testsupport::TestHttpServer server;
        std::mt19937_64 rng(42);
        for (int i = 0; i < kFiles; ++i)
            server.Serve("/files/" + std::to_string(i) + ".ogg", randomBytes(kFileBytes, rng));
        int p = server.Port();
        if (::write(portOut, &p, sizeof p) != sizeof p) return;
        char c;
        while (::read(stopIn, &c, 1) > 0) {
        }
    }
    pid_t pid = -1;
    int port = 0;
    int stop = -1;
};

void BM_QueueAgainstCurlCommandLine(benchmark::State& state) {
    platform::SetLogToStderr(false);
    ServerProcess server;
    if (server.Port() == 0) {
        state.SkipWithError("the server process did not start");
        return;
    }
    platform::Scene scene(platform::Scene::Clock::Virtual);
    QuorvaneUtils::Init();
    // Remote requests run at most half the limit at once: curl gets as many.
    const int parallel = QuorvaneUtils::maxConcurrentRequests / 2;
    std::vector<std::string> urls;
    fs::path config = benchDir() / "curl.cfg";
    {
        std::ofstream cfg(config);
        for (int i = 0; i < kFiles; ++i) {
            urls.push_back("http://127.0.0.1:" + std::to_string(server.Port()) + "/files/" +
                           std::to_string(i) + ".ogg");
            cfg << "url = \"" << urls.back() << "\"\noutput = \"/dev/null\"\n";
        }
    }
    std::string curlCommand = "curl -s -f --parallel --parallel-immediate --parallel-max " +
                              std::to_string(parallel) + " -K " + config.string();
    double queueSecs = 0, curlSecs = 0;
    size_t bytes = 0;
    long faults = 0;
    for (auto _ : state) {
        auto t = Clock::now();
        faults -= minorFaults();
        bytes += fetchThroughQueue(scene, urls);
        faults += minorFaults();
        queueSecs += secondsSince(t);
        t = Clock::now();
        if (std::system(curlCommand.c_str()) != 0) state.SkipWithError("curl failed");
        curlSecs += secondsSince(t);
    }
    double perRun = double(kFiles) * double(kFileBytes);
    if (bytes != perRun * double(state.iterations())) state.SkipWithError("replies missing");
    double runs = double(state.iterations());
    state.counters["parallel"] = parallel;
    state.counters["queue_GBps"] = perRun * runs / queueSecs / 1e9;
    state.counters["curl_GBps"] = perRun * runs / curlSecs / 1e9;
    state.counters["ratio"] = curlSecs / queueSecs;
    state.counters["page_faults"] = double(faults) / runs;
    QuorvaneUtils::Shutdown();
    scene.Step(0.001);
    platform::CloseIdleWebConnections();
}

void BM_Md5SumFileAgainstOpensslCommandLine(benchmark::State& state) {
    platform::SetLogToStderr(false);
    fs::path file = benchDir() / "digest.bin";
    if (!fs::exists(file) || fs::file_size(file) != kDigestBytes) {
        std::mt19937_64 rng(7);
        std::ofstream out(file, std::ios::binary);
        for (size_t done = 0; done < kDigestBytes; done += kFileBytes)
            out << randomBytes(kFileBytes, rng);
    }
    std::string command = "openssl md5 " + file.string() + " > /dev/null";
    std::system(command.c_str());  // both read from the page cache
    double oursSecs = 0, opensslSecs = 0;
    for (auto _ : state) {
        auto t = Clock::now();
        benchmark::DoNotOptimize(QuorvaneUtils::Md5SumFile(file.string()));
        oursSecs += secondsSince(t);
        t = Clock::now();
        if (std::system(command.c_str()) != 0) state.SkipWithError("openssl failed");
        opensslSecs += secondsSince(t);
    }
    double total = double(kDigestBytes) * double(state.iterations());
    state.counters["ours_GBps"] = total / oursSecs / 1e9;
    state.counters["openssl_GBps"] = total / opensslSecs / 1e9;
    state.counters["ratio"] = opensslSecs / oursSecs;
}

}  // namespace

// A loaded machine preempts the busy frame loop now and then: the median of
// several repetitions is the figure to read.
BENCHMARK(BM_QueueAgainstCurlCommandLine)
    ->Iterations(3)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Md5SumFileAgainstOpensslCommandLine)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
