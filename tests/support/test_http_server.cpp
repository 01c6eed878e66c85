/*
 * Runs a local HTTP server for tests whose replies can be delayed, held, cut off, slowed or made
 * to fail, path by path. Test threads set switches on a route while the server's worker threads
 * read them and count requests, both under one mutex. A GET or POST goes first to the prefix
 * handlers; otherwise it waits out its delay or hold, and then the reply is chosen: injected
 * failure, 404, or a body with its range and faults applied. Streamed bodies are produced after
 * the request handler has returned, so they take the mutex again for each wait. One condition
 * variable wakes the waiting requests on a release or on shutdown.
 */
#include "tests/support/test_http_server.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace testsupport {

namespace {

// The settings and counters of one path. A route springs up on the first setter call or request
// for its path and is not erased afterwards, so a path that is not served can still have failures,
// delays and counts. In the numeric fault fields zero means the fault is off.
struct Route {
    bool served = false;
    std::string body;
    std::string contentType;
    // Takes precedence over body, and because it is read anew for each request, a test can change
    // the file between two requests and see a new entity tag.
    std::filesystem::path file;  // when set, the body is read from it per request
    int failuresLeft = 0;
    int failStatus = 500;
    double delaySecs = 0;
    bool dropHalfway = false;
    bool pauseHalfway = false;
    bool held = false;
    double trickleBytesPerSec = 0;
    // Optional because 0 is a real setting: the reply then falls silent before the first byte of
    // its body.
    std::optional<size_t> silentAfter;
    std::uint64_t falseLength = 0;
    std::uint64_t chunkedBytes = 0;
    int hits = 0;
    // Requests between arrival and the choice of their reply, including those being delayed or
    // held. A body that is still streaming is no longer counted.
    int inFlight = 0;
    int maxInFlight = 0;
    std::string lastRequestBody;
    std::string lastRequestTarget;
    bool ignoreRange = false;
    int rangeHits = 0;
    std::string lastRange, lastIfRange;
};

// What a request asks of a body beyond the whole of it.
struct Wanted {
    std::string range;    // the Range header, "" for the whole body
    std::string ifRange;  // the If-Range header
};

// The entity tag of a body: its MD5, quoted.
std::string etagOf(const std::string& body) {
    // An MD5 digest has 16 bytes, so the tag has 32 hex digits and two quotes, 34 characters in
    // all. Equal bodies get equal tags, whichever path serves them.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(body.data(), body.size(), digest, &n, EVP_md5(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string tag = "\"";
    for (unsigned i = 0; i < n; ++i)
        tag.append(1, hex[digest[i] >> 4]).append(1, hex[digest[i] & 15]);
    return tag + "\"";
}

// Serves the part of `body` that "Range: bytes=FIRST-[LAST]" asks for, as a
// server that speaks ranges does: 206 with Content-Range, 416 past the end,
// the whole body when If-Range names another version. Returns false when
// the whole body is to be sent; `body` is cut to the part otherwise.
bool applyRange(const Wanted& wanted, const std::string& etag, std::string& body,
                httplib::Response& res) {
    // Falling back to the whole body leaves status and headers untouched, so the caller can go on
    // as if no range had been asked for.
    if (!wanted.range.starts_with("bytes=")) return false;
    if (!wanted.ifRange.empty() && wanted.ifRange != etag) return false;
    std::string spec = wanted.range.substr(6);
    size_t dash = spec.find('-');
    // A list of several ranges would need a multipart reply, so it gets the whole body instead.
    if (dash == std::string::npos || spec.find(',') != std::string::npos) return false;
    size_t first = std::stoull("0" + spec.substr(0, dash));
    size_t last = dash + 1 < spec.size() ? std::stoull(spec.substr(dash + 1)) : body.size() - 1;
    // This test must come before the clamp below: for an empty body, size() - 1 wraps round to the
    // largest size_t, and first >= 0 catches that case here.
    if (first >= body.size() || last < first) {
        res.status = 416;
        res.set_header("Content-Range", "bytes */" + std::to_string(body.size()));
        body.clear();
        return true;
    }
    last = std::min(last, body.size() - 1);
    res.status = 206;
    res.set_header("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) +
                                        "/" + std::to_string(body.size()));
    body = body.substr(first, last - first + 1);
    return true;
}

// Enough workers that held requests never starve the others.
constexpr size_t kWorkers = 64;

}  // namespace

// State shared by the test's threads, the accept thread and the workers. The mutex guards routes,
// handlers and stopping; port and listenSocket are set up by the constructor before the accept
// thread starts.
struct TestHttpServer::Impl {
    httplib::Server server;
    std::thread thread;
    int port = 0;
    int listenSocket = -1;
    mutable std::mutex mutex;
    // One condition variable serves waits on different paths and for different reasons, so it is
    // signalled with notify_all and each waiter checks its own condition again.
    std::condition_variable released;
    std::map<std::string, Route> routes;
    std::map<std::string, Handler> handlers;  // by path prefix
    bool stopping = false;

    bool handleByPrefix(const httplib::Request& req, httplib::Response& res);

    void handle(const httplib::Request& req, httplib::Response& res);
    void wait(std::unique_lock<std::mutex>& lock, const std::string& path, double delaySecs);
    void answer(const std::string& path, Route& route, const Wanted& wanted,
                httplib::Response& res);
    void answerRest(const std::string& path, Route& route, httplib::Response& res);
    void waitForResume(const std::string& path);
    bool answerFault(const std::string& path, Route& route, httplib::Response& res);
    // Waits `secs` or until the server stops; false when it stops.
    bool pause(double secs) {
        // wait_for returns the value of the condition, so true means stopping and the result is
        // negated. A Release() on some path wakes this wait but does not shorten it.
        std::unique_lock lock(mutex);
        return !released.wait_for(lock, std::chrono::duration<double>(secs),
                                  [&] { return stopping; });
    }
    // Blocks until Release() clears silentAfter, for at most a minute. It returns false only when
    // the server stops; when the minute runs out it returns true and the rest of the body is sent.
    bool silenced(const std::string& path) {
        std::unique_lock lock(mutex);
        auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        released.wait_until(lock, limit, [&] { return stopping || !routes[path].silentAfter; });
        return !stopping;
    }
};

// The slow, silent, lying and endless replies. Returns false when `route`
// has none of them.
bool TestHttpServer::Impl::answerFault(const std::string& path, Route& route,
                                       httplib::Response& res) {
    // The providers below run after this method has returned and without the lock, so they share
    // ownership of a copy of the body rather than refer to the route. A later Serve() does not
    // alter a reply already under way. The checks run in order, so a route with several faults set
    // shows the first one.
    auto body = std::make_shared<std::string>(route.body);
    if (route.trickleBytesPerSec > 0) {
        // At 20 bytes per second the gap is 0.05 s. The first byte goes out at once, so a body of
        // 100 bytes takes 99 gaps, about 4.95 s.
        double gap = 1 / route.trickleBytesPerSec;
        res.set_content_provider(body->size(), route.contentType,
                                 [this, body, gap](size_t offset, size_t, httplib::DataSink& sink) {
                                     if (offset > 0 && !pause(gap)) return false;
                                     sink.write(body->data() + offset, 1);
                                     return true;
                                 });
        return true;
    }
    if (route.silentAfter) {
        // Capped at the body size: a limit at or past the end sends the whole body with no
        // silence, since the provider is not asked for more once everything has been written.
        size_t first = std::min(*route.silentAfter, body->size());
        res.set_content_provider(
            body->size(), route.contentType,
            [this, body, first, path](size_t offset, size_t length, httplib::DataSink& sink) {
                if (offset < first) {
                    // Stops exactly at the limit even when the library asks for more, so that the
                    // next call begins at offset == first and goes silent there.
                    sink.write(body->data() + offset, std::min(length, first - offset));
                    return true;
                }
                if (!silenced(path)) return false;
                sink.write(body->data() + offset, std::min(length, body->size() - offset));
                return true;
            });
        return true;
    }
    if (route.falseLength > 0) {
        res.set_content_provider(route.falseLength, route.contentType,
                                 [body](size_t offset, size_t length, httplib::DataSink& sink) {
                                     // With a body of 10 bytes and an announced length of 100, the
                                     // client gets 10 bytes and then the connection ends, 90 bytes
                                     // short of the Content-Length.
                                     if (offset >= body->size())
                                         return false;  // closes the connection
                                     sink.write(body->data() + offset,
                                                std::min(length, body->size() - offset));
                                     return true;
                                 });
        return true;
    }
    if (route.chunkedBytes > 0) {
        auto total = route.chunkedBytes;
        // The provider keeps its own count of bytes, on the heap because it must last from one
        // call to the next. For 150000 bytes the chunks are 65536, 65536 and 18928, and the call
        // after that ends the body.
        auto sent = std::make_shared<std::uint64_t>(0);
        res.set_chunked_content_provider(
            route.contentType, [this, total, sent](size_t, httplib::DataSink& sink) {
                static const std::string chunk(64 * 1024, 'c');
                if (*sent >= total) {
                    sink.done();
                    return true;
                }
                {
                    // Taken only to look at stopping and given up before the write, so a slow
                    // client does not block the other requests. Without this check a very long
                    // body could hold up shutdown.
                    std::scoped_lock lock(mutex);
                    if (stopping) return false;
                }
                size_t n = size_t(std::min<std::uint64_t>(chunk.size(), total - *sent));
                *sent += n;
                return sink.write(chunk.data(), n);
            });
        return true;
    }
    return false;
}

// Called with the mutex held; the waits give it up while they sleep, so other requests and setters
// can proceed. The delay runs in full unless the server stops, and only then is the hold looked
// at. A hold lasts a minute at most, so a forgotten Release() does not hang a test for good.
void TestHttpServer::Impl::wait(std::unique_lock<std::mutex>& lock, const std::string& path,
                                double delaySecs) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(delaySecs);
    released.wait_until(lock, until, [&] { return stopping; });
    auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    released.wait_until(lock, limit, [&] { return stopping || !routes[path].held; });
}

// Runs on a worker in the middle of a body, when the lock is not held, so it takes the lock
// itself. It returns on release, on shutdown or after a minute, and the caller sends the second
// half in each case.
void TestHttpServer::Impl::waitForResume(const std::string& path) {
    std::unique_lock lock(mutex);
    auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    released.wait_until(lock, limit, [&] { return stopping || !routes[path].pauseHalfway; });
}

namespace {
std::optional<std::string> readWhole(const std::filesystem::path& file) {
    // Opening at the end makes tellg() give the file's size. An empty file yields an empty body,
    // not nullopt; a file that shrinks before the read is done fails the last check and yields
    // nullopt.
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    if (!in) return std::nullopt;
    std::string body(size_t(in.tellg()), '\0');
    in.seekg(0);
    in.read(body.data(), std::streamsize(body.size()));
    if (!in) return std::nullopt;
    return body;
}
}  // namespace

// Answers from the handler with the longest matching prefix and returns false when the request is
// left to the routes. Such replies skip the delays, holds and faults, and only the hit count and
// the last request body are recorded.
bool TestHttpServer::Impl::handleByPrefix(const httplib::Request& req, httplib::Response& res) {
    Handler handler;
    {
        std::scoped_lock lock(mutex);
        auto exact = routes.find(req.path);
        // Injected failures on an exact path go ahead of a prefix handler even if nothing is
        // served there. Once they are used up, the handler answers that path again.
        if (exact != routes.end() && (exact->second.served || exact->second.failuresLeft > 0))
            return false;
        size_t best = 0;
        for (auto& [prefix, h] : handlers)
            if (req.path.starts_with(prefix) && prefix.size() >= best) {
                best = prefix.size();
                handler = h;
            }
        if (!handler) return false;
        Route& route = routes[req.path];
        ++route.hits;
        route.lastRequestBody = req.body;
    }
    Request r{req.method, req.path, {}, req.body};
    for (auto& [k, v] : req.params)
        r.params.emplace(k, v);
    // Works on a copy of the handler with the mutex given up, so a handler may take its time or
    // call this server's own methods without deadlock.
    Reply reply = handler(r);
    res.status = reply.status;
    res.set_content(reply.body, reply.contentType);
    return true;
}

// Must be called with the mutex held, and returns with it held. The order matters: failures are
// used up first, even on a path that is not served, and a file is read only for a request that
// gets past both checks.
void TestHttpServer::Impl::answer(const std::string& path, Route& route, const Wanted& wanted,
                                  httplib::Response& res) {
    if (route.failuresLeft > 0) {
        --route.failuresLeft;
        res.status = route.failStatus;
        res.set_content("injected failure", "text/plain");
        return;
    }
    if (!route.served) {
        res.status = 404;
        res.set_content("Not Found", "text/plain");
        return;
    }
    if (!route.file.empty()) {
        // Read outside the lock, so large files do not hold up other requests.
        // The caller holds `mutex`.
        Route copy = route;
        // The caller's unique_lock still counts itself as the owner here, so the mutex has to be
        // locked again before this method returns.
        mutex.unlock();
        auto body = readWhole(copy.file);
        mutex.lock();
        if (!body) {
            res.status = 404;
            res.set_content("Not Found", "text/plain");
            return;
        }
        copy.body = std::move(*body);
        // With the file cleared, the call below takes the path for a body in memory and does not
        // come back here. The copy has no failures left at this point, so nothing is counted down
        // twice.
        copy.file.clear();
        answer(path, copy, wanted, res);
        return;
    }
    std::string etag = etagOf(route.body);
    res.set_header("ETag", etag);
    if (!route.ignoreRange && !wanted.range.empty()) {
        // The part is cut from a copy, so the stored body stays whole for later requests. The tag
        // was taken from the whole body beforehand, and a resumed download can match it with
        // If-Range.
        std::string part = route.body;
        if (applyRange(wanted, etag, part, res)) {
            if (res.status == 416) return res.set_content("", route.contentType.c_str());
            // The faults then act on the part rather than the whole: with DropHalfway, a range of
            // 100 bytes breaks off after 50 of them.
            Route cut = route;
            cut.body = std::move(part);
            return answerRest(path, cut, res);
        }
    }
    answerRest(path, route, res);
}

// The faults and the plain reply, once the body to send is known.
void TestHttpServer::Impl::answerRest(const std::string& path, Route& route,
                                      httplib::Response& res) {
    if (answerFault(path, route, res)) return;
    if (route.dropHalfway || route.pauseHalfway) {
        auto body = std::make_shared<std::string>(route.body);
        // Rounds down: a body of 101 bytes breaks after 50, and one of a single byte breaks before
        // anything is sent. When both switches are on, dropping wins.
        size_t half = body->size() / 2;
        bool drop = route.dropHalfway;
        res.set_content_provider(
            body->size(), route.contentType,
            [this, body, half, drop, path](size_t offset, size_t length, httplib::DataSink& sink) {
                if (offset >= half) {
                    if (drop) return false;  // closes the connection
                    waitForResume(path);
                    sink.write(body->data() + offset, std::min(length, body->size() - offset));
                    return true;
                }
                sink.write(body->data() + offset, std::min(length, half - offset));
                return true;
            });
        return;
    }
    res.set_content(route.body, route.contentType.c_str());
}

// Runs on a worker thread for each GET or POST and keeps the lock from the counting to the choice
// of reply, except while waiting or reading a file.
void TestHttpServer::Impl::handle(const httplib::Request& req, httplib::Response& res) {
    if (handleByPrefix(req, res)) return;
    Wanted wanted{req.get_header_value("Range"), req.get_header_value("If-Range")};
    // The ranges are answered here, from the route's body (see applyRange);
    // the library must not cut the reply a second time.
    const_cast<httplib::Request&>(req).ranges.clear();
    std::unique_lock lock(mutex);
    // The lookup creates the route if needed, so requests to paths that were never set up are
    // counted before they get their 404. The reference stays good across the waits, because
    // std::map does not move its elements.
    Route& route = routes[req.path];
    ++route.hits;
    ++route.inFlight;
    route.maxInFlight = std::max(route.maxInFlight, route.inFlight);
    route.lastRequestBody = req.body;
    route.lastRequestTarget = req.target;
    // Counted even when the route ignores ranges, so a test can tell that the client asked.
    // Requests without a range leave the last values as they were.
    if (!wanted.range.empty()) {
        ++route.rangeHits;
        route.lastRange = wanted.range;
        route.lastIfRange = wanted.ifRange;
    }
    wait(lock, req.path, route.delaySecs);
    answer(req.path, routes[req.path], wanted, res);
    --routes[req.path].inFlight;
}

TestHttpServer::TestHttpServer() : impl(std::make_unique<Impl>()) {
    auto* i = impl.get();
    // The library takes ownership of the pool. Each held, delayed or paused request occupies one
    // worker, which is why the pool is large.
    i->server.new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
    i->server.set_keep_alive_max_count(100000);
    // As servers for many small replies do: without it each reply on a kept
    // connection waits for the client's delayed acknowledgement (40 ms).
    i->server.set_tcp_nodelay(true);
    // The library calls this with the socket it creates for listening. Setting a callback replaces
    // the default options, so they are applied here by hand, and the descriptor is kept for the
    // second listen() below.
    i->server.set_socket_options([i](socket_t sock) {
        httplib::default_socket_options(sock);
        i->listenSocket = sock;
    });
    auto handler = [i](const httplib::Request& req, httplib::Response& res) {
        i->handle(req, res);
    };
    i->server.Get(".*", handler);
    i->server.Post(".*", handler);
    // Binding also listens, so connections made before the accept loop runs wait in the backlog.
    i->port = i->server.bind_to_any_port("127.0.0.1");
    // The library listens with a backlog of 5: more connections at once would
    // wait a second for the SYN to be sent again. Listening again raises it.
    if (i->listenSocket >= 0) ::listen(i->listenSocket, SOMAXCONN);
    i->thread = std::thread([i] { i->server.listen_after_bind(); });
    // A stop() that comes before the accept loop runs would be lost.
    for (int n = 0; n < 5000 && !i->server.is_running(); ++n)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TestHttpServer::~TestHttpServer() {
    Stop();
}

// May be called more than once, as the destructor does after an explicit stop. The flag is set and
// the waiters are woken before the join, because the accept thread finishes only after the workers
// have, and a held request would keep one busy.
void TestHttpServer::Stop() {
    {
        std::scoped_lock lock(impl->mutex);
        impl->stopping = true;
    }
    impl->released.notify_all();
    impl->server.stop();
    if (impl->thread.joinable()) impl->thread.join();
}

int TestHttpServer::Port() const {
    return impl->port;
}

std::string TestHttpServer::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(impl->port) + path;
}

// Replaces the body and drops any file set earlier, but leaves the counters and faults of the path
// alone, so a fault can be set before or after this call.
void TestHttpServer::Serve(const std::string& path, std::string body, std::string contentType) {
    std::scoped_lock lock(impl->mutex);
    Route& r = impl->routes[path];
    r.served = true;
    r.body = std::move(body);
    r.file.clear();
    r.contentType = std::move(contentType);
}

void TestHttpServer::ServeFile(const std::string& path, std::filesystem::path file) {
    std::scoped_lock lock(impl->mutex);
    Route& r = impl->routes[path];
    r.served = true;
    r.file = std::move(file);
    r.contentType = "application/octet-stream";
}

// Setting the same prefix again replaces its handler. A request already being answered goes on
// with the copy it took.
void TestHttpServer::Handle(const std::string& prefix, Handler handler) {
    std::scoped_lock lock(impl->mutex);
    impl->handlers[prefix] = std::move(handler);
}

// The count replaces what is left of an earlier one; it is not added to it.
void TestHttpServer::FailNext(const std::string& path, int count, int status) {
    std::scoped_lock lock(impl->mutex);
    impl->routes[path].failuresLeft = count;
    impl->routes[path].failStatus = status;
}

void TestHttpServer::Delay(const std::string& path, double secs) {
    std::scoped_lock lock(impl->mutex);
    impl->routes[path].delaySecs = secs;
}

void TestHttpServer::DropHalfway(const std::string& path, bool on) {
    std::scoped_lock lock(impl->mutex);
    impl->routes[path].dropHalfway = on;
}

void TestHttpServer::PauseHalfway(const std::string& path) {
    std::scoped_lock lock(impl->mutex);
    impl->routes[path].pauseHalfway = true;
}

// Affects requests that have not got past their wait yet. Replies already chosen go on.
void TestHttpServer::Hold(const std::string& path) {
    std::scoped_lock lock(impl->mutex);
    impl->routes[path].held = true;
}

// Lifts a hold, a halfway pause and a silence together, for waiting requests and later ones alike;
// to hold the path again, the switch must be set again. The change is made under the lock before
// the wake-up, so a request about to sleep cannot miss it.
void TestHttpServer::Release(const std::string& path) {
    {
        std::scoped_lock lock(impl->mutex);
        impl->routes[path].held = false;
        impl->routes[path].pauseHalfway = false;
        impl->routes[path].silentAfter.reset();
    }
    impl->released.notify_all();
}

void TestHttpServer::Trickle(const std::string& path, double bytesPerSec) {
    std::scoped_lock lock(impl->mutex);
    impl->routes[path].trickleBytesPerSec = bytesPerSec;
}

void TestHttpServer::SilentAfter(const std::string& path, size_t bytes) {
    std::scoped_lock lock(impl->mutex);
    impl->routes[path].silentAfter = bytes;
}

void TestHttpServer::FalseLength(const std::string& path, std::uint64_t announced) {
    std::scoped_lock lock(impl->mutex);
    impl->routes[path].falseLength = announced;
}

void TestHttpServer::ServeChunked(const std::string& path, std::uint64_t bytes) {
    std::scoped_lock lock(impl->mutex);
    Route& r = impl->routes[path];
    r.served = true;
    r.file.clear();
    r.chunkedBytes = bytes;
    r.contentType = "application/octet-stream";
}

void TestHttpServer::IgnoreRange(const std::string& path, bool on) {
    std::scoped_lock lock(impl->mutex);
    impl->routes[path].ignoreRange = on;
}

// Looks the path up with find() rather than [], as the other readers here do, so asking about an
// unknown path gives 0 and creates no route.
int TestHttpServer::RangeHits(const std::string& path) const {
    std::scoped_lock lock(impl->mutex);
    auto it = impl->routes.find(path);
    return it == impl->routes.end() ? 0 : it->second.rangeHits;
}

std::pair<std::string, std::string> TestHttpServer::LastRange(const std::string& path) const {
    std::scoped_lock lock(impl->mutex);
    auto it = impl->routes.find(path);
    if (it == impl->routes.end()) return {};
    return {it->second.lastRange, it->second.lastIfRange};
}

int TestHttpServer::Hits(const std::string& path) const {
    std::scoped_lock lock(impl->mutex);
    auto it = impl->routes.find(path);
    return it == impl->routes.end() ? 0 : it->second.hits;
}

int TestHttpServer::InFlight(const std::string& path) const {
    std::scoped_lock lock(impl->mutex);
    auto it = impl->routes.find(path);
    return it == impl->routes.end() ? 0 : it->second.inFlight;
}

// The highest number of requests seen at once since the route was created; it does not go down, so
// it shows afterwards how far a client ran its requests in parallel.
int TestHttpServer::MaxInFlight(const std::string& path) const {
    std::scoped_lock lock(impl->mutex);
    auto it = impl->routes.find(path);
    return it == impl->routes.end() ? 0 : it->second.maxInFlight;
}

std::string TestHttpServer::LastRequestBody(const std::string& path) const {
    std::scoped_lock lock(impl->mutex);
    auto it = impl->routes.find(path);
    return it == impl->routes.end() ? "" : it->second.lastRequestBody;
}

// The target as it was sent, with its query string, whereas routes are looked up by the path
// alone. Requests answered by a prefix handler do not update it.
std::string TestHttpServer::LastRequestTarget(const std::string& path) const {
    std::scoped_lock lock(impl->mutex);
    auto it = impl->routes.find(path);
    return it == impl->routes.end() ? "" : it->second.lastRequestTarget;
}

}  // namespace testsupport
