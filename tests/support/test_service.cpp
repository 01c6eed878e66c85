/*
 * Plays the web service that the player under test talks to. The catalogue and sign-in handlers
 * run on the HTTP server's threads and share tables, counters and copies of the last request with
 * the test's own calls, under one mutex. Files and manifests are handed to the server directly. A
 * catalogue request can be parked on a condition variable until the test releases it. File faults
 * change the server's settings for one path, and clearing them needs the folder remembered for the
 * slug, so serve the soundset first.
 */
#include "tests/support/test_service.h"

#include <chrono>
#include <fstream>
#include <iterator>

namespace testsupport {

namespace fs = std::filesystem;

namespace {

// A file that can't be opened gives an empty string, just as an empty file does.
std::string readWhole(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const char* const kHtmlPage = "<!DOCTYPE html>\n<html><head><title>Sign in</title></head>"
                              "<body><p>Please sign in to continue.</p></body></html>\n";

}  // namespace

TestService::TestService() {
    http.Handle("/account/chapters/", [this](const Request& r) { return catalogue(r); });
    http.Handle(SignInPath(), [this](const Request& r) { return signIn(r); });
}

std::vector<std::pair<std::string, std::string>> TestService::Environment() const {
    // The port brings its own colon, ":40123" for port 40123, so it can follow the domain
    // directly.
    return {{"QUORVANE_SCHEME", "http"},
            {"QUORVANE_DOMAIN", "127.0.0.1"},
            {"QUORVANE_PORT", std::string(":").append(std::to_string(Port()))}};
}

void TestService::SetCatalogue(const std::string& key, std::string responseXml) {
    std::scoped_lock lock(mutex);
    catalogues[key] = std::move(responseXml);
}

int TestService::CatalogueHits() const {
    std::scoped_lock lock(mutex);
    return catalogueHits;
}

std::multimap<std::string, std::string> TestService::LastCatalogueQuery() const {
    std::scoped_lock lock(mutex);
    return lastCatalogueQuery;
}

TestService::~TestService() {
    {
        std::scoped_lock lock(mutex);
        // Set under the mutex, so a handler can't find it false and then miss the notification.
        // Waking comes before http.Stop() so that held handlers don't sit out their minute while
        // the server stops.
        stopping = true;
    }
    catalogueReleased.notify_all();
    http.Stop();
}

void TestService::HoldCatalogue(const std::string& key) {
    std::scoped_lock lock(mutex);
    // Set, not added to: two calls before a request arrives still hold one request.
    holdNext[key] = 1;
}

void TestService::ReleaseCatalogue(const std::string& key) {
    {
        std::scoped_lock lock(mutex);
        // Also cancels a hold that no request has met yet, so a release that comes early isn't
        // lost.
        holdNext[key] = 0;
        // A count rather than a flag: a waiter that arrived at 2 goes on once it reads 3, while a
        // request held afterwards starts from 3 and needs a release of its own.
        ++releasedKeys[key];
    }
    catalogueReleased.notify_all();
}

int TestService::CataloguesHeld(const std::string& key) const {
    std::scoped_lock lock(mutex);
    auto it = waitingKeys.find(key);
    return it == waitingKeys.end() ? 0 : it->second;
}

TestService::Reply TestService::catalogue(const Request& request) {
    std::unique_lock lock(mutex);
    // Counted and recorded before the wait, so a test sees a request that is still held.
    ++catalogueHits;
    lastCatalogueQuery = request.params;
    std::string key = request.Param("key");
    if (holdNext[key] > 0) {
        --holdNext[key];
        ++waitingKeys[key];
        int release = releasedKeys[key];
        // The wait gives up the mutex, so SetCatalogue and ReleaseCatalogue can run meanwhile. The
        // reply is looked up afterwards and is therefore the newest one.
        catalogueReleased.wait_for(lock, std::chrono::minutes(1),
                                   [&] { return stopping || releasedKeys[key] != release; });
        --waitingKeys[key];
    }
    auto it = catalogues.find(key);
    if (it == catalogues.end()) it = catalogues.find("");
    if (it == catalogues.end()) return {404, "no catalogue", "text/plain"};
    return {200, it->second, "text/xml"};
}

void TestService::ServeSoundset(const std::string& slug, const fs::path& dir) {
    {
        std::scoped_lock lock(mutex);
        soundsetDirs[slug] = dir;
    }
    for (auto& entry : fs::recursive_directory_iterator(dir)) {
        if (!entry.is_regular_file()) continue;
        // Generic form has forward slashes on every platform, as the URL needs.
        std::string rel = fs::relative(entry.path(), dir).generic_string();
        http.ServeFile(FilePath(slug, rel), entry.path());
    }
    // The document gets a second path here. InjectFault works on the "/files/" path and leaves
    // this one alone.
    if (fs::exists(dir / "chapter.xml"))
        http.ServeFile("/chapter/" + slug + "/chapter.xml", dir / "chapter.xml");
}

void TestService::ServeManifest(const std::string& slug, std::string manifestXml) {
    http.Serve("/manifests/" + slug + ".xml", std::move(manifestXml), "text/xml");
}

std::string TestService::FilesUrl(const std::string& slug) const {
    return http.Url("/files/" + slug + "/");
}

std::string TestService::ManifestUrl(const std::string& slug) const {
    return http.Url("/manifests/" + slug + ".xml");
}

std::string TestService::FilePath(const std::string& slug, const std::string& filename) const {
    return "/files/" + slug + "/" + filename;
}

void TestService::InjectFault(const std::string& slug, const std::string& filename, Fault fault) {
    std::string path = FilePath(slug, filename);
    fs::path file;
    {
        std::scoped_lock lock(mutex);
        file = soundsetDirs[slug] / filename;
    }
    switch (fault) {
    case Fault::Error:
        // 1,048,576 failing replies stand in for "every attempt"; ClearFault sets the count back
        // to 0.
        http.FailNext(path, 1 << 20);
        break;
    case Fault::DropMidBody:
        http.DropHalfway(path);
        break;
    case Fault::WrongBytes: {
        std::string body = readWhole(file);
        // An empty file has no byte to change, so it gets one and is then a byte too long.
        if (body.empty()) body.push_back('x');
        // XOR with a nonzero value is sure to change the byte: 0x41 becomes 0x1b. In a body of 10
        // bytes it is the one at index 5.
        body[body.size() / 2] = char(body[body.size() / 2] ^ 0x5a);
        http.Serve(path, body);
        break;
    }
    case Fault::Slow:
        http.Trickle(path, 4096);
        break;
    case Fault::Oversize: {
        std::string body = readWhole(file);
        // 100 bytes become 204; the tail makes even an empty file too long.
        http.Serve(path, body + body + "tail");
        break;
    }
    case Fault::HtmlPage:
        http.Serve(path, kHtmlPage, "text/html");
        break;
    }
}

void TestService::ClearFault(const std::string& slug, const std::string& filename) {
    std::string path = FilePath(slug, filename);
    // Resets each kind of fault without asking which was set; serving the file again then replaces
    // a body that a fault put in its place.
    http.FailNext(path, 0);
    http.DropHalfway(path, false);
    http.Trickle(path, 0);
    std::scoped_lock lock(mutex);
    http.ServeFile(path, soundsetDirs[slug] / filename);
}

void TestService::AddAccount(const std::string& email, const std::string& password,
                             const std::string& key, const std::string& distinctId) {
    std::scoped_lock lock(mutex);
    accounts[email] = {password, key, distinctId};
}

int TestService::SignInHits() const {
    std::scoped_lock lock(mutex);
    return signInHits;
}

std::multimap<std::string, std::string> TestService::LastSignInForm() const {
    std::scoped_lock lock(mutex);
    return lastSignInForm;
}

// The service's reply to the sign-in form, as the player reads it by path.
TestService::Reply TestService::signIn(const Request& request) {
    std::scoped_lock lock(mutex);
    // Comes before the checks, so refused requests are counted and recorded too.
    ++signInHits;
    lastSignInForm = request.params;
    // Refusals of the form go out with status 200, so the client has to look for the Error element
    // in the body.
    auto error = [](const std::string& text) {
        return Reply{200, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Response>\n  <Error>" +
                              text + "</Error>\n</Response>\n"};
    };
    if (request.method != "POST") return {405, "POST only", "text/plain"};
    // An empty value counts as missing, and the first gap in this order is named: without email
    // and password the reply names email.
    for (const char* field : {"uuid", "email", "password", "device_name", "version"})
        if (request.Param(field).empty()) return error(std::string("Missing field ") + field);
    auto it = accounts.find(request.Param("email"));
    if (it == accounts.end() || it->second.password != request.Param("password"))
        return error("Invalid email or password");
    return {200, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Response>\n  <Key>" +
                     it->second.key + "</Key>\n  <MixpanelDistinctID>" + it->second.distinctId +
                     "</MixpanelDistinctID>\n</Response>\n"};
}

}  // namespace testsupport
