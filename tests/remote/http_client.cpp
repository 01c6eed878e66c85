/*
 * Gives tests two ways to talk to an HTTP server. Request performs a whole exchange through
 * libcurl and returns status, body and error text in a Reply. RawClient opens a loopback socket
 * and passes bytes as they are, which allows partial or malformed requests. Failures come back as
 * values, not exceptions: a status of 0 with an error text, a negative descriptor, or false.
 */
#include "tests/remote/http_client.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace remotetest {
namespace {
// libcurl's global setup has to come before its other calls. A static object runs it before main
// and cleans up at exit.
struct CurlGlobal {
    CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
    ~CurlGlobal() { curl_global_cleanup(); }
};
const CurlGlobal curlGlobal;

// libcurl may deliver a body in several pieces, so each is appended. Returning any other count
// than it passed in would abort the transfer.
size_t appendBody(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}
}  // namespace

Reply Request(const std::string& url, const std::string& method,
              const std::vector<std::string>& headers, double timeoutSecs) {
    Reply reply;
    CURL* curl = curl_easy_init();
    curl_slist* list = nullptr;
    for (const auto& h : headers)
        list = curl_slist_append(list, h.c_str());
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeoutSecs * 1000));
    // NOBODY makes libcurl send HEAD and not wait for a body. Setting only the method name would
    // leave it waiting for the bytes that Content-Length announces.
    if (method == "HEAD")
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    else if (method != "GET")
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
    CURLcode rc = curl_easy_perform(curl);
    // An HTTP error is still a completed transfer: a 404 gives status 404 and an empty error.
    if (rc == CURLE_OK)
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    else
        reply.error = curl_easy_strerror(rc);
    // libcurl doesn't copy the header list, so it can be freed only after the transfer.
    curl_slist_free_all(list);
    curl_easy_cleanup(curl);
    return reply;
}

RawClient::RawClient(int port) {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        fd = -1;
    }
}

RawClient::~RawClient() {
    if (fd >= 0) ::close(fd);
}

bool RawClient::Send(const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        // send may take only part of the data, so the loop continues from the offset. MSG_NOSIGNAL
        // turns a closed peer into an error return instead of a SIGPIPE that would end the test
        // process.
        ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

bool RawClient::WaitReadable(double secs) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(secs * 1000)) > 0;
}

std::string RawClient::ReadAll(double secs) {
    std::string out;
    // One deadline covers the whole read, so a server that trickles bytes can't extend it.
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(secs);
    char buf[4096];
    for (;;) {
        double left = std::chrono::duration<double>(end - std::chrono::steady_clock::now()).count();
        if (left <= 0 || !WaitReadable(left)) break;
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

}  // namespace remotetest
