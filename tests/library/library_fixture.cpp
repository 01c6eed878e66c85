/*
 * Builds a self-contained world for library tests: XML texts for the test server to send, and a
 * fixture that ties the library's shared state to a scratch folder, that server and its own
 * members. The callbacks set in SetUp read those members at each call, so SignIn, SignOut and
 * GoOffline work by changing a member. A test serves a catalogue, calls Refresh, which steps
 * frames until the queues are empty, and then looks at the slugs, dialogs and notifications.
 */
#include "tests/library/library_fixture.h"

#include <sstream>

#include "library/custom_settings.h"

namespace librarytest {

namespace {

// An empty list gives empty text. Items go in unescaped, so they must already be valid XML text.
std::string join(const std::vector<std::string>& items, const char* element) {
    std::string out;
    for (auto& i : items)
        out += std::string("<") + element + ">" + i + "</" + element + ">";
    return out;
}

// Versions compared part by part as numbers ("1.10" is newer than "1.9").
bool atLeast(const std::string& have, const std::string& need) {
    std::istringstream a(have), b(need);
    for (;;) {
        std::string x, y;
        // Both reads run before the test, so a shorter version counts as padded with zeros: "1.4"
        // against "1.4.1" ends in 0 against 1 and is false, while "1.4" against "1.4.0" runs out
        // on both sides and is true.
        bool moreA = bool(std::getline(a, x, '.')), moreB = bool(std::getline(b, y, '.'));
        if (!moreA && !moreB) return true;
        int vx = moreA ? std::stoi(x) : 0, vy = moreB ? std::stoi(y) : 0;
        if (vx != vy) return vx > vy;
    }
}

}  // namespace

std::string CatalogueXml(const std::vector<Soundset>& sets,
                         const std::vector<CampaignRow>& campaigns,
                         const std::string& minimumVersion) {
    std::string xml = "<?xml version=\"1.0\"?>\n<Response><Chapters>";
    for (auto& s : sets)
        xml += "<ChapterOptions><Title>" + s.title + "</Title><Slug>" + s.slug +
               "</Slug><Status>Live</Status><Moods>" + join(s.moods, "Mood") +
               "</Moods><Elements>" + join(s.elements, "Element") +
               "</Elements><DownloadURL>http://example.invalid/" + s.slug +
               "</DownloadURL><ManifestURL>" + s.manifestUrl +
               "</ManifestURL><DownloadSize>1500</DownloadSize>"
               "<MobileDownloadSize>999</MobileDownloadSize><DownloadUpdated>" +
               s.downloadUpdated + "</DownloadUpdated></ChapterOptions>";
    xml += "</Chapters><Campaigns>";
    for (auto& c : campaigns)
        xml += "<Campaign><Name>" + c.name + "</Name>" + join(c.slugs, "Soundset") + "</Campaign>";
    xml += "</Campaigns><LatestVersion>1.4.13</LatestVersion><MinimumVersion>" + minimumVersion +
           "</MinimumVersion></Response>\n";
    return xml;
}

std::string ChapterXml(const std::string& slug, const std::string& title,
                       const std::vector<std::string>& moods, const std::string& downloadUpdated) {
    std::string xml = "<?xml version=\"1.0\"?>\n<Chapter><Title>" + title + "</Title><Slug>" +
                      slug + "</Slug><DownloadUpdated>" + downloadUpdated +
                      "</DownloadUpdated><Moods>";
    for (auto& m : moods)
        xml += "<Mood><Title>" + m + "</Title><ElementParameters/></Mood>";
    xml += "</Moods></Chapter>\n";
    return xml;
}

void LibraryFixture::SetUp() {
    platform::SetPersistentDataPath(dir);
    platform::Prefs::Open(dir / "prefs.sqlite3");
    QuorvaneUtils::Init();
    ChapterManager::Reset();
    ChapterManager::InitDirs();
    QuorvaneUtils::CacheDir = [] { return ChapterManager::CACHE_DIR; };
    ChapterManager::searchEngine = std::make_shared<SoundsetSearchEngine>(&scene);
    urlRoot = server.Url("/");

    library::LibraryHost& host = library::Host();
    host = {};
    host.urlRoot = [this] { return urlRoot; };
    host.playerVersion = [] { return std::string("1.4.13"); };
    host.playerDataVersion = [] { return std::string("1.2.1"); };
    // Compares against minimumSupported, not the playerVersion above. With the default "1.0.0" a
    // catalogue asking for "1.0.0" passes and one asking for "1.1.0" is refused; an empty minimum
    // passes.
    host.checkMinimumVersion = [this](const std::string& v) {
        return v.empty() || atLeast(minimumSupported, v);
    };
    host.refresh = [](bool force) { ChapterManager::CommenceRefresh(force); };

    // Logging out through the session clears the identity and is counted, so a test can tell it
    // from its own SignOut, which leaves logouts alone.
    net::SetAccountSession({[] { return std::string("device-1"); }, [this] { return authKey; },
                            [this] { return userName; },
                            [this] {
                                ++logouts;
                                authKey.clear();
                                userName.clear();
                            }});
    net::UserMessages::SetSink(
        {[this](const std::string& title, const std::string& text) {
             dialogs.push_back(title + "|" + text);
         },
         [this](const std::string& text) { notifications.push_back(text); }});
}

// The engine was given the address of scene, and several hooks point to this fixture. They are
// held outside it, so they are emptied while its members still exist; a later call would reach a
// destroyed object.
void LibraryFixture::TearDown() {
    ChapterManager::Reset();
    ChapterManager::searchEngine = nullptr;
    library::Host() = {};
    net::UserMessages::SetSink({});
    net::SetAccountSession({});
    QuorvaneUtils::Shutdown();
    scene.Step(0.02);
    platform::CloseIdleWebConnections();
    platform::Prefs::Close();
}

std::string LibraryFixture::CataloguePath() const {
    return "/account/chapters/1.2.1/";
}

void LibraryFixture::ServeCatalogue(const std::string& xml) {
    server.Serve(CataloguePath(), xml, "text/xml");
}

bool LibraryFixture::RunUntil(const std::function<bool()>& done) {
    // Replies arrive in real time, so virtual time has no limit and 30 real seconds end a wait
    // that does not succeed. Update runs before each frame to keep queued requests moving.
    return testsupport::PumpUntil(scene, done,
                                  {.limitSecs = testsupport::kNoVirtualLimit,
                                   .beforeFrame = [] { QuorvaneUtils::Update(); },
                                   .realLimitSecs = 30});
}

bool LibraryFixture::Refresh(bool force) {
    ChapterManager::CommenceRefresh(force);
    // The documents of installed soundsets load through the local queue, and
    // the reply's cached copy is written in the background.
    return RunUntil([] {
        // The refresh flag alone is not enough: running requests, waiting requests and cache
        // writes must all be at zero in the same frame.
        return !ChapterManager::isRefreshing && QuorvaneUtils::wwwConcurrencyCount() == 0 &&
               QuorvaneUtils::PendingCacheWrites() == 0 &&
               QuorvaneUtils::wwwLocalRequestQueue.empty() &&
               QuorvaneUtils::wwwRemoteRequestQueue.empty();
    });
}

void LibraryFixture::Frames(int n) {
    for (int i = 0; i < n; ++i) {
        QuorvaneUtils::Update();
        scene.Step(0.02);
    }
}

std::string LibraryFixture::Install(const std::string& slug, const std::string& title,
                                    const std::vector<std::string>& moods) {
    // ChapterOptions works out the folder from the slug, so the test cannot disagree with the
    // library about it. The document's default date equals that of a catalogue row.
    ChapterOptions probe;
    probe.Slug = slug;
    fs::path folder = probe.folder();
    fs::create_directories(folder);
    EXPECT_EQ(platform::WriteFileAtomic(folder / "chapter.xml", ChapterXml(slug, title, moods)),
              "");
    return folder.string();
}

void LibraryFixture::GoOffline() {
    testsupport::TestHttpServer gone;
    // The address outlives the temporary server that gave it. The fixture's own server keeps
    // running.
    urlRoot = gone.Url("/");
    gone.Stop();
}

void LibraryFixture::SignIn(const std::string& user, const std::string& key) {
    userName = user;
    authKey = key;
}

void LibraryFixture::SignOut() {
    userName.clear();
    authKey.clear();
}

std::vector<std::string> LibraryFixture::Slugs() const {
    std::vector<std::string> slugs;
    for (auto& co : ChapterManager::chapterOptions)
        slugs.push_back(co->Slug);
    return slugs;
}

bool LibraryFixture::HasDialog(const std::string& part) const {
    for (auto& d : dialogs)
        if (d.find(part) != std::string::npos) return true;
    return false;
}

bool LibraryFixture::HasNotification(const std::string& part) const {
    for (auto& n : notifications)
        if (n.find(part) != std::string::npos) return true;
    return false;
}

}  // namespace librarytest
