/*
 * Serves link requests over HTTP on a thread of its own. Start builds the route list, binds the
 * listener and launches the thread; Listen then passes requests to serve, which refuses those from
 * foreign pages, takes handlerMutex and runs the first route whose pattern matches. The link route
 * answers before it calls the receiver, so the caller learns only that the link was accepted.
 * OnDisable has to stop the listener and join the thread before the listener is destroyed, because
 * the thread uses it until Serve returns.
 */
#include "remote/uri_server.h"

#include <chrono>

#include "platform/log.h"

using platform::HttpRequest;
using platform::HttpResponse;
using platform::Log;

URIServer* URIServer::Instance = nullptr;
// Static, so handlers of several servers in one process also take turns.
std::timed_mutex URIServer::handlerMutex;

namespace {
// A request that cannot get the mutex within this time is answered 404 and its link is dropped.
constexpr auto kHandlerLockWait = std::chrono::milliseconds(1000);

std::string lowerAscii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Empty text gives false, so "localhost:" with no digits after the colon is not accepted as a host
// and port.
bool allDigits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// "localhost", "127.0.0.1" or "[::1]", optionally followed by ":" and a port.
bool isLoopbackAuthority(std::string_view hostPort) {
    std::string text = lowerAscii(std::string(hostPort));
    for (std::string_view name : {"localhost", "127.0.0.1", "[::1]"}) {
        if (text == name) return true;
        // For "localhost:8888" the character after the name is ":" and the rest is "8888", so it
        // matches. "localhost.example" fails because "." follows the name.
        if (text.size() > name.size() + 1 && text.compare(0, name.size(), name) == 0 &&
            text[name.size()] == ':' && allDigits(std::string_view(text).substr(name.size() + 1)))
            return true;
    }
    return false;
}

// An Origin ("http://localhost:8888") or a Referer ("http://127.0.0.1:3000/deck")
// naming a page on this computer. `isUrl`: a path, query or fragment may follow.
bool isLoopbackPage(std::string_view text, bool isUrl) {
    std::string lower = lowerAscii(std::string(text));
    for (std::string_view scheme : {"http://", "https://"}) {
        // Text without either scheme falls through to false, including the Origin value "null"
        // that browsers send for pages with no usable origin.
        if (std::string_view(lower).substr(0, scheme.size()) != scheme) continue;
        std::string_view rest = std::string_view(lower).substr(scheme.size());
        if (isUrl) rest = rest.substr(0, rest.find_first_of("/?#"));
        return isLoopbackAuthority(rest);
    }
    return false;
}
}  // namespace

URIServer::URIServer(LinkReceiver r) : receiver(std::move(r)) {
    Instance = this;
}

URIServer::~URIServer() {
    OnDisable();
    if (Instance == this) Instance = nullptr;
}

int URIServer::PrefixPort(const std::string& prefix) {
    auto hostStart = prefix.find("://");
    if (hostStart == std::string::npos) return -1;
    hostStart += 3;
    auto pathStart = prefix.find('/', hostStart);
    std::string authority = prefix.substr(hostStart, pathStart - hostStart);
    auto colon = authority.rfind(':');
    // A "]" after the last colon means that the colon belongs to an IPv6 address, as in "[::1]",
    // and no port was given.
    if (colon == std::string::npos || authority.find(']', colon) != std::string::npos) return -1;
    std::string port = authority.substr(colon + 1);
    // At most five digits reach std::stoi, so it cannot overflow; 65536 to 99999 are rejected
    // below.
    if (!allDigits(port) || port.size() > 5) return -1;
    int value = std::stoi(port);
    return value <= 65535 ? value : -1;
}

void URIServer::Start() {
    if (running) return;
    auto act = [this](const HttpRequest& req, HttpResponse& res) { handleURIAction(req, res); };
    // Start may run again after OnDisable; without this the routes would be registered twice.
    handlers.clear();
    // The final slash is optional here but required for "/stop-all/". Both patterns are anchored
    // and tested against the raw URL, so a query string after the path prevents a match.
    handlers.push_back({"^/(elements|moods)/(.*?)/(play|stop)(/?)$", "GET", act});
    handlers.push_back({"^/stop-all/$", "GET", act});

    startError.clear();
    int port = PrefixPort(Prefix);
    if (port < 0) {
        startError = "the prefix " + Prefix + " names no port";
        Log("URIServer: " + startError + "; no link server");
        return;
    }
    Listener = platform::MakeHttpListener(Limits);
    Log("Starting URI server...");
    if (std::string error = Listener->Bind(port); !error.empty()) {
        startError = error;
        Log("URIServer: " + error + "; carrying on without the link server");
        Listener.reset();
        return;
    }
    if (port == 0) {
        auto colon = Prefix.rfind(":0/");
        Prefix.replace(colon + 1, 1, std::to_string(Listener->Port()));
    }
    running = true;
    ServerThread = std::thread([this] { Listen(); });
}

void URIServer::OnDisable() {
    // Start leaves no listener when it fails, and a second call finds none, so both cases end
    // here.
    if (!Listener) return;
    Log("Stopping server...");
    Listener->Stop();
    if (ServerThread.joinable()) ServerThread.join();
    Listener.reset();
    running = false;
}

int URIServer::Port() const {
    return running && Listener ? Listener->Port() : 0;
}

std::uint64_t URIServer::ConnectionsAccepted() const {
    return Listener ? Listener->ConnectionsAccepted() : 0;
}

void URIServer::Listen() {
    Listener->Serve([this](const HttpRequest& req, HttpResponse& res) {
        try {
            serve(req, res);
        } catch (const std::exception& e) {
            // Answering this one request failed; the next one is served as usual.
            Log(std::string("URIServer::Listen: ") + e.what());
            // When the receiver throws, "Ok" is already in the response; this replaces it with the
            // 404.
            DefaultHandler(req, res);
        }
    });
}

void URIServer::serve(const HttpRequest& req, HttpResponse& res) {
    Log("Got a request: url=" + req.rawUrl + ", method=" + req.method);
    // Checked before the mutex is requested, so a refused request never waits for a running
    // handler.
    if (IsFromForeignSite(req)) {
        Log("URIServer: refused a request sent on behalf of another site (Host: " +
            req.Header("Host").value_or("") + ", Origin: " + req.Header("Origin").value_or("") +
            ", Referer: " + req.Header("Referer").value_or("") +
            ", Sec-Fetch-Site: " + req.Header("Sec-Fetch-Site").value_or("") + ")");
        WriteTextResponse(res, "403 - Forbidden", 403);
        return;
    }
    std::unique_lock lock(handlerMutex, std::defer_lock);
    if (!lock.try_lock_for(kHandlerLockWait)) {
        DefaultHandler(req, res);
        return;
    }
    for (const URIMapping& route : handlers) {
        platform::LogDebug("Checking url against regex '" + route.url_match + "'");
        if (route.compiled.IsMatch(req.rawUrl)) {
            platform::LogDebug("Found a match!");
            // The mutex stays held while the handler and the receiver run, so a slow receiver
            // delays the requests waiting for it.
            route.handler(req, res);
            return;
        }
    }
    lock.unlock();
    DefaultHandler(req, res);
}

void URIServer::handleURIAction(const HttpRequest& req, HttpResponse& res) {
    Log("handleURIAction: url=" + req.rawUrl);
    WriteTextResponse(res, "Ok");
    // The receiver gets the raw URL with its leading slash; an empty receiver is skipped.
    if (receiver) receiver(req.rawUrl);
}

void URIServer::WriteTextResponse(HttpResponse& res, const std::string& text, int status_code) {
    Log("WriteTextResponse: returning '" + text + "' with status code " +
        std::to_string(status_code));
    res.status = status_code;
    res.body = text;
    res.contentType = "text/plain; charset=utf-8";
}

void URIServer::DefaultHandler(const HttpRequest&, HttpResponse& res) {
    WriteTextResponse(res, "404 - Not found", 404);
}

bool URIServer::IsFromForeignSite(const HttpRequest& req) {
    // A program that sends no Host (HTTP/1.0) is no browser: browsers always do.
    if (auto host = req.Header("Host"); host && !isLoopbackAuthority(*host)) return true;
    // A page elsewhere names itself in Origin, in Referer (browsers without
    // fetch metadata, e.g. for an image tag), or both.
    auto origin = req.Header("Origin");
    auto referer = req.Header("Referer");
    // A missing header proves nothing and passes; one that is present must name a loopback page.
    if (origin && !isLoopbackPage(*origin, false)) return true;
    if (referer && !isLoopbackPage(*referer, true)) return true;
    auto site = req.Header("Sec-Fetch-Site");
    std::string fetchSite = site ? lowerAscii(*site) : "";
    if (fetchSite == "cross-site") return true;
    // "same-site" also covers other sites of the same domain; it is a page on
    // this computer (a tool on another local port) only when one says so.
    if (fetchSite == "same-site" && !origin && !referer) return true;
    return false;
}
