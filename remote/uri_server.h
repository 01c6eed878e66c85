#pragma once
// The local link server: a small HTTP server on the loopback interface that
// other programs on this computer call to start and stop moods and elements.
// A well-formed link path is answered "Ok" at once and handed to the link
// queue; every other path gets "404 - Not found". Connections are read
// concurrently on the server's own thread, so a slow client holds only
// itself; complete requests are handled one at a time, in the order they
// became complete. Requests a web page sends from the browser (a foreign
// Host, a foreign Origin or Referer, a cross-site fetch, a same-site fetch
// that names no page on this computer) are refused with 403, so visiting a
// page starts nothing.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/http_listener.h"
#include "platform/regex.h"

// One route of the server.
struct URIMapping {
    std::string url_match;       // matched against the raw URL (path and query)
    std::string method = "GET";  // recorded, not compared with the request's method
    std::function<void(const platform::HttpRequest&, platform::HttpResponse&)> handler;
    platform::Regex compiled{url_match};
};

class URIServer {
public:
    // Where links are handed over (the controller's ReceiveURIRequest); called
    // on the server's thread.
    using LinkReceiver = std::function<void(const std::string&)>;

    // The listening prefix: scheme, loopback host, port and root path. Port 0
    // takes a free port, and Start writes the port taken back into it.
    std::string Prefix = "http://localhost:8888/";
    // The listener's limits on each connection; read by Start.
    platform::HttpListenerLimits Limits;

    static URIServer* Instance;

    explicit URIServer(LinkReceiver receiver);
    ~URIServer();  // OnDisable
    URIServer(const URIServer&) = delete;
    URIServer& operator=(const URIServer&) = delete;

    // Registers the routes, starts the listener and the listening thread. A
    // port that cannot be taken is logged and the program goes on without a
    // server (Running() stays false). Main thread.
    void Start();
    // Stops the listening thread and the listener. Main thread.
    void OnDisable();
    bool Running() const { return running; }
    // Why the last Start left no server ("" after a successful one).
    const std::string& StartError() const { return startError; }
    // The port listened on (0 when not running).
    int Port() const;
    // Connections the listener has taken so far.
    std::uint64_t ConnectionsAccepted() const;

    void handleURIAction(const platform::HttpRequest& request, platform::HttpResponse& response);
    static void WriteTextResponse(platform::HttpResponse& response, const std::string& text,
                                  int status_code = 200);
    static void DefaultHandler(const platform::HttpRequest& request,
                               platform::HttpResponse& response);
    // The listening thread's body.
    void Listen();

    // Whether a request may come from a web page in a browser rather than from
    // a program on this computer: a Host that is not a loopback name, an
    // Origin or Referer that names no loopback origin, a cross-site fetch, or
    // a same-site fetch with neither a loopback Origin nor a loopback Referer.
    static bool IsFromForeignSite(const platform::HttpRequest& request);
    // The port of a prefix such as "http://localhost:8888/"; -1 when it has none.
    static int PrefixPort(const std::string& prefix);

private:
    void serve(const platform::HttpRequest& request, platform::HttpResponse& response);

    LinkReceiver receiver;
    std::unique_ptr<platform::HttpListener> Listener;
    std::thread ServerThread;
    std::vector<URIMapping> handlers;
    bool running = false;
    std::string startError;
    static std::timed_mutex handlerMutex;
};
