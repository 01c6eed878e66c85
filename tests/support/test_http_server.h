#pragma once
// An HTTP server on 127.0.0.1 (ephemeral port) for tests, with faults that a
// test chooses per path: a number of failing replies, a delay, a transfer
// dropped half way, replies held until released. Paths nobody served answer
// 404. Every member is safe on any thread.

#include <memory>
#include <string>

namespace testsupport {

class TestHttpServer {
public:
    // Starts listening at once; requests are answered on a pool of threads.
    TestHttpServer();
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    int Port() const;
    // "http://127.0.0.1:PORT" + path.
    std::string Url(const std::string& path) const;

    // Answers GET and POST of `path` with `body`.
    void Serve(const std::string& path, std::string body,
               std::string contentType = "application/octet-stream");
    // The next `count` requests of `path` answer `status` instead.
    void FailNext(const std::string& path, int count, int status = 500);
    // Waits `secs` before answering `path`.
    void Delay(const std::string& path, double secs);
    // Announces the whole body of `path`, sends half of it and closes.
    void DropHalfway(const std::string& path, bool on = true);
    // Announces the whole body of `path`, sends half of it and waits for
    // Release before sending the rest.
    void PauseHalfway(const std::string& path);
    // Requests of `path` wait until Release (or Stop; at most a minute).
    void Hold(const std::string& path);
    // Lets held and paused requests of `path` go on.
    void Release(const std::string& path);

    // Requests of `path` received so far, in flight now, and at most at once.
    int Hits(const std::string& path) const;
    int InFlight(const std::string& path) const;
    int MaxInFlight(const std::string& path) const;
    // The body of the last request of `path` (form posts).
    std::string LastRequestBody(const std::string& path) const;

    // Stops listening and releases held requests; the port then refuses.
    void Stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

}  // namespace testsupport
