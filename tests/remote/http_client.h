#pragma once
// A real HTTP client for the link server's tests: libcurl for ordinary
// requests and a raw socket for clients that misbehave.

#include <string>
#include <vector>

namespace remotetest {

struct Reply {
    long status = 0;  // 0: no reply
    std::string body;
    std::string error;  // libcurl's message when the transfer failed
};

// One request through libcurl, no proxy, giving up after `timeoutSecs`.
// `headers` are "Name: value" lines added to (or replacing) curl's own.
Reply Request(const std::string& url, const std::string& method = "GET",
              const std::vector<std::string>& headers = {}, double timeoutSecs = 10);

// A TCP connection to 127.0.0.1:`port` that sends what the test says.
class RawClient {
public:
    explicit RawClient(int port);
    ~RawClient();
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool Connected() const { return fd >= 0; }
    // False once the server has closed the connection or reset it.
    bool Send(const std::string& bytes);
    // Waits up to `secs` for the server to answer or close; true when it did.
    bool WaitReadable(double secs);
    // Everything the server sends until it closes (or `secs` pass).
    std::string ReadAll(double secs);

private:
    int fd = -1;
};

}  // namespace remotetest
