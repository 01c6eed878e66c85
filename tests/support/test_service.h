#pragma once
// The service's side of the player's contracts for tests, over real HTTP on
// 127.0.0.1 (ephemeral port): catalogues per account key under
// "account/chapters/", soundset documents under "chapter/<slug>/", manifests
// and files served from folders, the sign-in form under "account/get-key/",
// and injected faults on any file. More routes are added with Route(). The player reaches it
// through Environment() or UrlRoot(). Every member is safe on any thread.

#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/test_http_server.h"

namespace testsupport {

class TestService {
public:
    using Request = TestHttpServer::Request;
    using Reply = TestHttpServer::Reply;
    using Handler = TestHttpServer::Handler;

    TestService();
    ~TestService();

    int Port() const { return http.Port(); }
    // "http://127.0.0.1:PORT/", as the player builds URL_ROOT from the
    // variables of Environment().
    std::string UrlRoot() const { return http.Url("/"); }
    // QUORVANE_SCHEME, QUORVANE_DOMAIN and QUORVANE_PORT for this service.
    std::vector<std::pair<std::string, std::string>> Environment() const;
    // The server underneath, for faults on any path (FailNext, DropHalfway,
    // Trickle, Hold, ...) and hit counts.
    TestHttpServer& Http() { return http; }

    // Any further route: every path starting with `prefix` ("/account/get-key/").
    void Route(const std::string& prefix, Handler handler) { http.Handle(prefix, handler); }

    // ---- Catalogue ----
    // The reply ("Response" XML) for requests carrying account key `key`
    // ("" is the signed-out device; unknown keys get the signed-out reply).
    void SetCatalogue(const std::string& key, std::string responseXml);
    // The next catalogue request carrying `key` waits until
    // ReleaseCatalogue(key) (or the service goes; at most a minute) and then
    // gets the reply set by then; later ones are answered at once.
    void HoldCatalogue(const std::string& key);
    void ReleaseCatalogue(const std::string& key);
    // Catalogue requests of `key` waiting now.
    int CataloguesHeld(const std::string& key) const;
    // Catalogue requests so far, and the query of the last one.
    int CatalogueHits() const;
    std::multimap<std::string, std::string> LastCatalogueQuery() const;

    // ---- Soundsets ----
    // Serves every file under `dir` at FilesUrl(slug) + its relative path,
    // and its "chapter.xml" as the document at "chapter/<slug>/chapter.xml".
    void ServeSoundset(const std::string& slug, const std::filesystem::path& dir);
    // Serves `manifestXml` at ManifestUrl(slug).
    void ServeManifest(const std::string& slug, std::string manifestXml);
    std::string FilesUrl(const std::string& slug) const;  // ends in "/"
    std::string ManifestUrl(const std::string& slug) const;
    // The server path of one served file ("/files/<slug>/<filename>").
    std::string FilePath(const std::string& slug, const std::string& filename) const;

    // What a file's request gets instead of its bytes.
    enum class Fault {
        Error,        // HTTP 500, every attempt
        DropMidBody,  // the whole length announced, half sent, connection closed
        WrongBytes,   // the right length, one byte changed
        Slow,         // sent at a trickle (see Http().Trickle for the rate)
        Oversize,     // the body followed by as many bytes again
        HtmlPage,     // a small HTML page with status 200
    };
    void InjectFault(const std::string& slug, const std::string& filename, Fault fault);
    // Serves the file as it is again.
    void ClearFault(const std::string& slug, const std::string& filename);

    // ---- Sign-in ("account/get-key/") ----
    // An account the sign-in form accepts: the e-mail address and password
    // it takes, the key and analytics distinct id it answers. A post with an
    // unknown address, a wrong password or a missing field gets an "Error"
    // reply; faults come from Http() on SignInPath().
    void AddAccount(const std::string& email, const std::string& password, const std::string& key,
                    const std::string& distinctId = "");
    static constexpr const char* SignInPath() { return "/account/get-key/"; }
    // Sign-in posts so far, and the decoded form fields of the last one.
    int SignInHits() const;
    std::multimap<std::string, std::string> LastSignInForm() const;

private:
    struct Account {
        std::string password, key, distinctId;
    };
    Reply catalogue(const Request& request);
    Reply signIn(const Request& request);

    mutable std::mutex mutex;
    std::condition_variable catalogueReleased;
    std::map<std::string, int> holdNext;      // requests of a key still to hold
    std::map<std::string, int> releasedKeys;  // releases of a key so far
    std::map<std::string, int> waitingKeys;
    bool stopping = false;
    std::map<std::string, std::string> catalogues;
    std::map<std::string, std::filesystem::path> soundsetDirs;
    int catalogueHits = 0;
    std::multimap<std::string, std::string> lastCatalogueQuery;
    std::map<std::string, Account> accounts;  // by e-mail address
    int signInHits = 0;
    std::multimap<std::string, std::string> lastSignInForm;
    // Last, so its threads stop before the members they use go.
    TestHttpServer http;
};

}  // namespace testsupport
