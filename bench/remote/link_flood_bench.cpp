// Links from eight programs at once against a running player (catalogue,
// conductor, audio output, link server): 10 000 well-formed links, and
// between them one refused request in ten (an unknown path, or a foreign
// Host). Reports whether every well-formed link was carried out exactly once
// and in each client's order, the requests per second, and the frame loop's
// longest frame during the flood against its longest idle frame in the same
// run (the baseline).
//
// Then the link server alone while 50 connections each trickle a byte a
// second: the time a proper link takes to be answered, against the same
// link with nothing else connected (the baseline), in the same run.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/links_wiring.h"
#include "app/quorvane.h"
#include "app/subsystem_hooks.h"
#include "engine/audio_output.h"
#include "engine/chapter.h"
#include "engine/element.h"
#include "library/chapter_manager.h"
#include "net/threaded_job.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "platform/scene.h"
#include "platform/sdl/audio_output.h"
#include "remote/uri_server.h"

namespace {
using Clock = std::chrono::steady_clock;
constexpr int kClients = 8;
constexpr int kLinksPerClient = 1250;  // well-formed ones; refused requests come on top
constexpr double kSettleSecs = 3;      // the catalogue's samples and images
constexpr double kIdleSecs = 5;
// Ends the flood even if a link never arrives, since the normal end waits for the full count.
constexpr double kFloodLimitSecs = 120;

// The clock belongs to the calling thread, so two readings can be subtracted only if the same
// thread took both.
double threadCpuSecs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

// The longest span from the first to the last component of a frame, in wall
// time and in the main thread's processor time (which other processes on a
// busy machine do not stretch).
struct FrameTimer {
    Clock::time_point start;
    double startCpu = 0;
    double longestSecs = 0, longestCpuSecs = 0;
    // The lowest and highest order values put the two components around all others. Both capture
    // `this`, so the timer must stay at its address for as long as the scene runs frames.
    void Attach(platform::Scene& scene) {
        scene.AddComponent("frame-start", INT_MIN, [this] {
            start = Clock::now();
            startCpu = threadCpuSecs();
        });
        scene.AddComponent("frame-end", INT_MAX, [this] {
            longestSecs =
                std::max(longestSecs, std::chrono::duration<double>(Clock::now() - start).count());
            longestCpuSecs = std::max(longestCpuSecs, threadCpuSecs() - startCpu);
        });
    }
    // When called in mid-frame, `start` is kept, so the current frame is still measured in full
    // and counts towards the new period.
    void Reset() { longestSecs = longestCpuSecs = 0; }
};

// Filled on the main thread before the client's thread starts. During the flood that thread alone
// uses it, and `failures` is read only after the join, so no lock is needed.
struct Client {
    std::string elementId;           // what tells this client's links apart
    std::vector<std::string> urls;   // in sending order
    std::vector<std::string> links;  // the well-formed ones, in path form
    int failures = 0;                // requests without the expected answer
};

// Returning the full size tells curl the data was consumed; a smaller number would abort the
// transfer. Without a callback curl would write the bodies to standard output.
size_t ignoreBody(char*, size_t size, size_t count, void*) {
    return size * count;
}

// Sends one client's requests one after the other on a single handle, each only after the previous
// one has ended, which is what gives the links a defined order to check. The residues 5 and 15
// must agree with those in makeClients.
void sendAll(Client& client, const std::string& foreignEvery) {
    CURL* curl = curl_easy_init();
    curl_slist* foreign = curl_slist_append(nullptr, foreignEvery.c_str());
    // An empty string turns off proxies, including those named in the environment, so the requests
    // go straight to the local server.
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    // Keeps curl from using signals for its timeouts, which is needed when several threads run
    // transfers.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, ignoreBody);
    for (size_t i = 0; i < client.urls.size(); ++i) {
        bool refused = i % 20 == 5;
        curl_easy_setopt(curl, CURLOPT_URL, client.urls[i].c_str());
        // The handle keeps its options between requests, so the header has to be cleared again or
        // every later request would carry the foreign Host.
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, refused ? foreign : nullptr);
        // Stays 0 when the transfer itself fails, which matches none of the expected codes and so
        // counts as a failure.
        long status = 0;
        if (curl_easy_perform(curl) == CURLE_OK)
            curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        bool unknownPath = i % 20 == 15;
        long expected = refused ? 403 : unknownPath ? 404 : 200;
        if (status != expected) ++client.failures;
    }
    // curl does not copy the header list, so it is freed only after the last request.
    curl_slist_free_all(foreign);
    curl_easy_cleanup(curl);
}

// Client c plays and stops one element of its own, with and without the final "/".
std::vector<Client> makeClients(const std::vector<Element*>& elements, const std::string& prefix) {
    std::vector<Client> clients(kClients);
    for (int c = 0; c < kClients; ++c) {
        Element* e = elements[static_cast<size_t>(c) % elements.size()];
        std::string play = ChapterManager::GetURI(e, "play");
        std::string stop = ChapterManager::GetURI(e, "stop");
        clients[c].elementId = play.substr(prefix.size() + 9, play.size() - prefix.size() - 15);
        for (int i = 0; clients[c].links.size() < kLinksPerClient; ++i) {
            std::string url = (i / 2) % 2 ? stop : play;
            if (i % 4 >= 2) url.pop_back();  // without the final "/"
            if (i % 20 == 15) url = prefix + "elements/" + clients[c].elementId + "/pause/";
            clients[c].urls.push_back(url);
            if (i % 20 != 5 && i % 20 != 15)
                clients[c].links.push_back(url.substr(prefix.size() - 1));  // from the root "/"
        }
    }
    return clients;
}

void BM_LinkFlood(benchmark::State& state) {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    platform::SetSystemAudioOutput(platform::sdl::OpenAudioOutput);
    auto dir = std::filesystem::temp_directory_path() / "quorvane-bench-link-flood";
    std::filesystem::remove_all(dir);
    platform::SetPersistentDataPath(dir);
    platform::Prefs::Open(dir / "prefs.sqlite3");
    platform::SetLogToStderr(false);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    for (auto _ : state) {
        Quorvane::ResetStatics();
        ConnectSubsystemHooks();
        engine::OpenAudioOutput({});
        {
            platform::Scene scene(platform::Scene::Clock::Real);
            scene.AddComponent("audio", platform::order::kComponents, [] {
                if (auto* device = engine::AudioOutput()) device->Update();
            });
            auto controller = std::make_unique<Quorvane>(scene);
            auto links = std::make_unique<LinkComponents>(*controller, "http://localhost:0/");
            FrameTimer timer;
            timer.Attach(scene);

            // Phases, one frame at a time: the catalogue and its built-in
            // soundsets' documents load, the player idles, then the flood.
            enum class Phase { Loading, Settling, Idle, Flood } phase = Phase::Loading;
            auto phaseStart = Clock::now();
            std::vector<Client> clients;
            std::vector<std::string> carried;  // main thread only
            size_t expected = 0;
            double idleSecs = 0, idleCpuSecs = 0, floodSecs = 0;
            std::atomic<int> running{kClients};
            std::vector<std::thread> threads;
            auto process = Quorvane::hooks.processUriRequest;
            // The links' own share of each frame, and its largest value.
            double linkSecsThisFrame = 0, linkSecsLongest = 0;
            scene.AddComponent("link-time", INT_MIN + 1, [&] { linkSecsThisFrame = 0; });
            auto record = [&](const std::string& url) {
                auto start = Clock::now();
                bool again = process && process(url);
                linkSecsThisFrame += std::chrono::duration<double>(Clock::now() - start).count();
                linkSecsLongest = std::max(linkSecsLongest, linkSecsThisFrame);
                if (!again) carried.push_back(url);
                return again;
            };
            scene.AddComponent("bench", platform::order::kInterface + 1, [&] {
                double elapsed = std::chrono::duration<double>(Clock::now() - phaseStart).count();
                if (phase == Phase::Loading) {
                    std::vector<Element*> elements;
                    for (auto& co : ChapterManager::chapterOptions)
                        if (co->chapter)
                            for (auto& e : co->chapter->NonOneshotElements())
                                elements.push_back(e.get());
                    if (ChapterManager::hasLoaded && elements.size() >= kClients) {
                        elements.resize(kClients);
                        clients = makeClients(elements, links->Server().Prefix);
                        // The elements' clips are read and decoded in the
                        // background when the flood first plays them.
                        for (auto& c : clients)
                            expected += c.links.size();
                        phase = Phase::Settling;
                        phaseStart = Clock::now();
                    } else if (elapsed > 30) {
                        scene.Quit();
                    }
                } else if (phase == Phase::Settling && elapsed > kSettleSecs) {
                    phase = Phase::Idle;
                    phaseStart = Clock::now();
                    timer.Reset();
                } else if (phase == Phase::Idle && elapsed > kIdleSecs) {
                    idleSecs = timer.longestSecs;
                    idleCpuSecs = timer.longestCpuSecs;
                    Quorvane::hooks.processUriRequest = record;
                    phase = Phase::Flood;
                    phaseStart = Clock::now();
                    for (auto& c : clients)
                        threads.emplace_back([&c, &running] {
                            sendAll(c, "Host: rebind.attacker.example");
                            --running;
                        });
                    timer.Reset();
                } else if (phase == Phase::Flood && ((running == 0 && carried.size() >= expected) ||
                                                     elapsed > kFloodLimitSecs)) {
                    floodSecs = elapsed;
                    scene.Quit();
                }
            });
            scene.Run();
            for (auto& t : threads)
                t.join();
            if (clients.empty()) {
                state.SkipWithError("no soundset loaded");
                break;
            }

            int outOfOrder = 0, failures = 0;
            size_t ofClients = 0;
            for (auto& c : clients) {
                std::vector<std::string> mine;
                for (auto& url : carried)
                    if (url.find("/" + c.elementId + "/") != std::string::npos) mine.push_back(url);
                ofClients += mine.size();
                if (mine != c.links) ++outOfOrder;
                failures += c.failures;
            }
            state.counters["idle_longest_frame_ms"] = idleSecs * 1e3;
            state.counters["flood_longest_frame_ms"] = timer.longestSecs * 1e3;
            state.counters["over_idle_ms"] = (timer.longestSecs - idleSecs) * 1e3;
            state.counters["links_longest_share_of_a_frame_ms"] = linkSecsLongest * 1e3;
            state.counters["idle_longest_frame_cpu_ms"] = idleCpuSecs * 1e3;
            state.counters["flood_longest_frame_cpu_ms"] = timer.longestCpuSecs * 1e3;
            state.counters["cpu_over_idle_ms"] = (timer.longestCpuSecs - idleCpuSecs) * 1e3;
            size_t requests = 0;
            for (auto& c : clients)
                requests += c.urls.size();
            state.counters["requests_per_s"] = requests / floodSecs;
            state.counters["links_expected"] = static_cast<double>(expected);
            state.counters["links_carried_out"] = static_cast<double>(carried.size());
            state.counters["links_of_clients"] = static_cast<double>(ofClients);
            state.counters["clients_out_of_order"] = outOfOrder;
            state.counters["unexpected_answers"] = failures;
            std::printf("links: %zu expected, %zu carried out (%zu of the clients'), %d clients "
                        "out of order, %d unexpected answers, %.0f requests/s\n"
                        "longest frame: idle %.2f ms (%.2f ms of processor time), during the "
                        "flood %.2f ms (%.2f ms), of which links %.2f ms\n",
                        expected, carried.size(), ofClients, outOfOrder, failures,
                        requests / floodSecs, idleSecs * 1e3, idleCpuSecs * 1e3,
                        timer.longestSecs * 1e3, timer.longestCpuSecs * 1e3, linkSecsLongest * 1e3);
            if (carried.size() != expected || outOfOrder || failures)
                state.SkipWithError("links lost, repeated, reordered or wrongly answered");

            Quorvane::hooks.processUriRequest = process;
            links.reset();
            controller.reset();
            JobHost::Reset();
        }
        engine::CloseAudioOutput();
        ChapterManager::Reset();
    }
    curl_global_cleanup();
    platform::Prefs::Close();
    std::filesystem::remove_all(dir);
}
constexpr int kTricklers = 50;
constexpr int kTimedLinks = 40;
constexpr auto kLinkSpacing = std::chrono::milliseconds(100);  // 4 s: past the 2 s head deadline

int connectLoopback(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Connections that each send one byte a second of a request that never
// ends, and connect again when the server answers or closes them.
class Tricklers {
public:
    explicit Tricklers(int port) : thread([this, port] { run(port); }) {}
    ~Tricklers() {
        {
            std::scoped_lock guard(lock);
            stopping = true;
        }
        wake.notify_all();
        thread.join();
    }

private:
    void run(int port) {
        static const std::string kHead = "GET /stop-all/ HTTP/1.1\r\nHost: localhost\r\nX-Pad: ";
        std::vector<std::pair<int, size_t>> conns(kTricklers, {-1, 0});
        std::unique_lock guard(lock);
        while (!stopping) {
            for (auto& [fd, sent] : conns) {
                pollfd p{fd, POLLIN, 0};
                if (fd >= 0 && ::poll(&p, 1, 0) > 0) {  // answered (408) or closed
                    ::close(fd);
                    fd = -1;
                }
                if (fd < 0) {
                    fd = connectLoopback(port);
                    sent = 0;
                }
                char byte = sent < kHead.size() ? kHead[sent] : 'a';
                if (fd >= 0 && ::send(fd, &byte, 1, MSG_NOSIGNAL) == 1) ++sent;
            }
            wake.wait_for(guard, std::chrono::seconds(1), [this] { return stopping; });
        }
        for (auto& [fd, sent] : conns)
            if (fd >= 0) ::close(fd);
    }

    std::mutex lock;
    std::condition_variable wake;
    bool stopping = false;
    std::thread thread;
};

// Seconds from sending a proper link on a new connection to its answer; 60
// when it gets none.
double timeOneLink(CURL* curl) {
    auto start = Clock::now();
    long status = 0;
    if (curl_easy_perform(curl) == CURLE_OK)
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    double secs = std::chrono::duration<double>(Clock::now() - start).count();
    return status == 200 ? secs : 60;
}

std::vector<double> timeLinks(CURL* curl) {
    std::vector<double> secs;
    for (int i = 0; i < kTimedLinks; ++i) {
        secs.push_back(timeOneLink(curl));
        std::this_thread::sleep_for(kLinkSpacing);
    }
    std::sort(secs.begin(), secs.end());
    return secs;
}

void BM_LinkWhileTrickling(benchmark::State& state) {
    platform::SetLogToStderr(false);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    for (auto _ : state) {
        std::atomic<int> queued{0};
        URIServer server([&](const std::string&) { ++queued; });
        server.Prefix = "http://localhost:0/";
        server.Start();
        if (!server.Running()) {
            state.SkipWithError("the link server could not start");
            break;
        }
        std::string url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/stop-all/";
        CURL* curl = curl_easy_init();
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_PROXY, "");
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
        curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, ignoreBody);

        std::vector<double> alone = timeLinks(curl);
        std::vector<double> trickled;
        {
            Tricklers tricklers(server.Port());
            auto waitStart = Clock::now();
            while (server.ConnectionsAccepted() < static_cast<std::uint64_t>(kTricklers) &&
                   Clock::now() - waitStart < std::chrono::seconds(10))
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            trickled = timeLinks(curl);
        }
        curl_easy_cleanup(curl);
        server.OnDisable();

        double aloneMedian = alone[alone.size() / 2];
        state.counters["alone_median_ms"] = aloneMedian * 1e3;
        state.counters["trickled_median_ms"] = trickled[trickled.size() / 2] * 1e3;
        state.counters["trickled_max_ms"] = trickled.back() * 1e3;
        state.counters["max_over_alone_median"] = trickled.back() / aloneMedian;
        std::printf("a proper link with %d connections trickling a byte a second: median %.2f ms, "
                    "longest %.2f ms (alone: median %.2f ms, longest %.2f ms); %d links queued\n",
                    kTricklers, trickled[trickled.size() / 2] * 1e3, trickled.back() * 1e3,
                    aloneMedian * 1e3, alone.back() * 1e3, queued.load());
        if (queued != 2 * kTimedLinks)
            state.SkipWithError("a proper link went unanswered or was queued twice");
    }
    curl_global_cleanup();
}
}  // namespace

BENCHMARK(BM_LinkFlood)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LinkWhileTrickling)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
