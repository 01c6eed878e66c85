#pragma once
// The blocking HTTP client of the online player's service calls: each Get or
// Post runs on a small pool of worker threads, and its result reaches the
// caller's callback on one of those threads, never on the main thread. A
// callback that touches shared state hands the result over to the main
// thread itself.
//
// HTTPS servers are trusted when the system trust store vouches for them, or
// when their chain's only fault is an untrusted root that is one of the extra
// roots (`rootCerts`; see ValidateServerCertificate). The host name and the
// validity periods are always checked.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/blocking_http.h"
#include "platform/certificates.h"
#include "platform/scene.h"
#include "platform/web_request.h"

// One request and what became of it. Copyable; the request and the reply are
// shared, read-only.
struct RequestState {
    std::shared_ptr<const platform::BlockingHttpRequest> webRequest;
    // The reply, or null when none arrived (refused, failed, timed out). A
    // reply with a status of 400 or more is kept and also sets errorMessage.
    std::shared_ptr<const platform::BlockingHttpResponse> webResponse;
    std::optional<std::string> errorMessage;
    bool timedOut = false;

    // The reply body as text, white space trimmed at both ends ("" without one).
    std::string ResponseText() const;
    // The HTTP status of the reply, 0 without one.
    long StatusCode() const;
    // Method, URL (secrets blanked) and outcome, for log lines; never the body.
    std::string Describe() const;
};

class WebAsync {
public:
    using Callback = std::function<void(const RequestState&)>;

    // Seconds a request may take, from its start to its last byte.
    static constexpr int TIMEOUT = 60;

    // A client trusting `roots` besides the system store (none without).
    // Replaces the class-wide `rootCerts` used by every client's requests.
    // With `debug`, every request and reply is logged (secrets blanked).
    WebAsync();
    explicit WebAsync(std::vector<platform::Certificate> roots, bool debug = false);

    // Starts a GET of `url`; `callback` (may be empty) gets the outcome.
    void Get(const std::string& url, Callback callback);
    // Starts a POST of `postData` as "application/x-www-form-urlencoded".
    void Post(const std::string& url, std::vector<std::uint8_t> postData, Callback callback);
    // Starts a POST of the fields of `form`, URL-encoded in their order.
    void Post(const std::string& url, const platform::WebForm& form, Callback callback);

    // Posts `form` like Post, but `onMain` runs on the main thread, in a frame
    // of `scene` after the reply (a task of the scene; dropped with it). For
    // callers whose result touches main-thread state, such as a sign-in.
    // Main thread only.
    void PostAndHandOver(const std::string& url, const platform::WebForm& form, Callback onMain,
                         platform::Scene& scene);

    // The limit of requests started afterwards; TIMEOUT seconds by default.
    void SetTimeout(std::chrono::milliseconds limit) { timeout = limit; }

    // Whether a reply to the latest request has arrived, and its state so far.
    bool isResponseCompleted() const;
    RequestState requestState() const;

    // Whether to accept a server whose chain the system trust store refused:
    // only when its sole fault is an untrusted root that is one of
    // `rootCerts`, the very certificate (same DER bytes) or one with the same
    // public key; never by name alone. Safe on any thread.
    static bool ValidateServerCertificate(const platform::ServerCertificateReport& report);
    static std::vector<platform::Certificate> rootCerts();

    // The body of a form POST: "name=value" pairs, URL-encoded, joined by "&".
    static std::vector<std::uint8_t> EncodeForm(const platform::WebForm& form);

    // Ends every transfer in flight and drops queued ones without calling
    // their callbacks, then stops the worker threads (at exit; requests
    // started afterwards start the workers again).
    static void Shutdown();

private:
    struct Shared;
    void Start(const char* operation, platform::BlockingHttpRequest request, Callback callback);

    bool debug = false;
    std::chrono::milliseconds timeout{TIMEOUT * 1000};
    std::shared_ptr<Shared> shared;
};
