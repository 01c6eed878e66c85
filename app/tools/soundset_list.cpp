/*
 * Sets up the player's data folder, preferences and account for one run, refreshes the catalogue
 * and prints it as a table. RunSoundsetList prepares the static state, fetchCatalogue pumps the
 * request queue and a virtual-clock scene until nothing is pending, and printTable then reads the
 * chapterOptions that the refresh left in ChapterManager. Since that state is process-wide,
 * preferences must be open before the account is read, and the teardown runs whether or not the
 * fetch succeeded.
 */
#include "app/tools/soundset_list.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

#include "engine/chapter.h"
#include "engine/engine_settings.h"
#include "library/chapter_manager.h"
#include "net/account_session.h"
#include "net/quorvane_utils.h"
#include "net/user_messages.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "platform/scene.h"
#include "platform/web_request.h"

namespace tools {
namespace {

namespace fs = std::filesystem;
// Counted in real seconds on the steady clock, not in the scene's virtual time.
constexpr double kWallLimitSecs = 120;

// Where the catalogue came from and, when not from the service, why.
std::string sourceText(CatalogueSource source, const std::string& networkError) {
    // Built ahead of the switch because the cached and built-in answers share it; an error of
    // "timeout" ends the phrase in "(timeout)", an empty one adds no brackets.
    std::string why = "the service could not be reached" +
                      (networkError.empty() ? "" : " (" + platform::Printable(networkError) + ")");
    switch (source) {
    case CatalogueSource::Live:
        return "from the service";
    case CatalogueSource::Cache:
        return "from the cached copy: " + why;
    case CatalogueSource::BuiltIn:
        break;
    }
    return "built in: " + why + " and nothing was cached";
}

// The account of the player's preferences, when the account subsystem has
// not connected its own session.
void connectStoredAccount() {
    // Either value being present means a session is already connected, and replacing it would lose
    // that one.
    if (!net::DeviceUuid().empty() || !net::AuthKey().empty()) return;
    net::SetAccountSession({[] {
                                // The getter may be unset, so it is tested before it is called.
                                auto& uuid = engine::Settings().deviceUuid;
                                return uuid ? uuid() : std::string();
                            },
                            [] { return platform::Prefs::GetString("AuthKey"); },
                            [] { return platform::Prefs::GetString("Username", "anonymous"); },
                            [] {}});
}

// Frames of a virtual clock until the catalogue is in and every installed
// document has loaded or failed; the network and file reads run in real
// time on their own threads.
bool fetchCatalogue(platform::Scene& scene) {
    ChapterManager::CommenceRefresh(false);
    // The end of the refresh is not enough: requests may still be running or waiting in either
    // queue, and their results belong in the table.
    auto idle = [] {
        return !ChapterManager::isRefreshing && QuorvaneUtils::wwwConcurrencyCount() == 0 &&
               QuorvaneUtils::wwwLocalRequestQueue.empty() &&
               QuorvaneUtils::wwwRemoteRequestQueue.empty();
    };
    auto start = std::chrono::steady_clock::now();
    while (!idle()) {
        if (std::chrono::steady_clock::now() - start >
            std::chrono::duration<double>(kWallLimitSecs))
            return false;
        QuorvaneUtils::Update();
        // Virtual time advances by one frame per pass, however long the pass really took; the
        // short sleep keeps the loop from spinning.
        scene.Step(1.0 / platform::Scene::kDefaultFrameRate);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Idle only means that nothing is pending; whether a catalogue came in is a separate question.
    return ChapterManager::hasLoaded;
}

// What the INSTALLED column says of a downloaded soundset.
std::string installedVersion(const ChapterOptions& co) {
    // Downloaded without a chapter object means its document did not load, so there is no version
    // to ask for.
    if (!co.chapter) return "unreadable";
    if (co.chapter->Version.empty()) return "installed";
    return co.chapter->Version;
}

// Adds one space beyond the width so that columns never touch: "ab" at width 4 becomes 5
// characters. The size test comes first because the unsigned subtraction would wrap for a longer
// string.
std::string pad(const std::string& s, size_t width) {
    return s.size() >= width ? s + " " : s + std::string(width - s.size() + 1, ' ');
}

struct Row {
    std::string slug, title, installed, update, size;
};

// Built in, installed (with its version and whether an update is offered),
// or only in the catalogue (with its download size).
Row rowOf(const ChapterOptions& co) {
    using platform::Printable;
    // Tested before isDownloaded, so a bundled soundset never shows a download size or an update.
    if (co.IsBundled) return {Printable(co.Slug), Printable(co.Title), "built in", "-", "-"};
    std::string size = co.getFormattedDownloadSize();
    if (!co.isDownloaded) return {Printable(co.Slug), Printable(co.Title), "-", "-", size};
    bool update = co.chapter && co.chapter->UpdateAvailable;
    return {Printable(co.Slug), Printable(co.Title), Printable(installedVersion(co)),
            update ? "yes" : "no", size};
}

void printTable(std::ostream& out) {
    std::vector<Row> rows;
    rows.push_back({"SLUG", "TITLE", "INSTALLED", "UPDATE", "SIZE"});
    for (auto& co : ChapterManager::chapterOptions)
        rows.push_back(rowOf(*co));
    // The heading is a row too and counts towards the widths. SIZE comes last and is not padded,
    // hence four widths for five columns.
    size_t w[4] = {};
    for (auto& r : rows) {
        w[0] = std::max(w[0], r.slug.size());
        w[1] = std::max(w[1], r.title.size());
        w[2] = std::max(w[2], r.installed.size());
        w[3] = std::max(w[3], r.update.size());
    }
    for (auto& r : rows)
        out << pad(r.slug, w[0]) << pad(r.title, w[1]) << pad(r.installed, w[2])
            << pad(r.update, w[3]) << r.size << "\n";
}

}  // namespace

int RunSoundsetList(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    std::optional<std::string> dataDir;
    // Starts after "soundset" and "list". A --data-dir without a value falls through to the usage
    // error.
    for (size_t i = 2; i < args.size(); ++i) {
        if (args[i] == "--data-dir" && i + 1 < args.size())
            dataDir = args[++i];
        else {
            err << "usage: quorvane soundset list [--data-dir DIR]\n";
            return 2;
        }
    }
    fs::path data = platform::ResolveDataDir(dataDir);
    std::error_code ec;
    fs::create_directories(data, ec);
    platform::SetPersistentDataPath(data);
    platform::Prefs::Open(data / "prefs.sqlite3");
    connectStoredAccount();
    // The sink keeps a reference to the caller's stream, so it has to be replaced before this
    // function returns.
    net::UserMessages::SetSink({[&err](const std::string& title, const std::string& text) {
                                    err << platform::Printable(title + " " + text) << "\n";
                                },
                                [](const std::string&) {}});

    int rc = 0;
    {
        // The inner block destroys the scene before the preferences are closed below.
        platform::Scene scene(platform::Scene::Clock::Virtual);
        QuorvaneUtils::Init();
        ChapterManager::InitDirs();
        QuorvaneUtils::CacheDir = [] { return ChapterManager::CACHE_DIR; };
        // Set before the refresh starts, so that listing deletes no folders, and put back
        // afterwards because it is static.
        ChapterManager::keepStaleFolders = true;
        if (!fetchCatalogue(scene)) {
            err << "quorvane soundset list: no catalogue could be loaded"
                << (ChapterManager::refreshNetworkError.empty()
                        ? std::string()
                        : ": the service could not be reached (" +
                              platform::Printable(ChapterManager::refreshNetworkError) + ")")
                << "\n";
            rc = 1;
        } else {
            out << "Catalogue "
                << sourceText(ChapterManager::currentSource, ChapterManager::refreshNetworkError)
                << ", "
                << (net::IsLoggedIn() ? "signed in as " + platform::Printable(net::UserName())
                                      : "signed out")
                << ", " << ChapterManager::chapterOptions.size() << " soundsets, " << data.string()
                << "\n";
            printTable(out);
        }
        // Reached on success and failure alike, while the scene still exists to run one last
        // frame.
        ChapterManager::Reset();
        ChapterManager::keepStaleFolders = false;
        QuorvaneUtils::Shutdown();
        scene.Step(0.02);
        platform::CloseIdleWebConnections();
    }
    net::UserMessages::SetSink({});
    platform::Prefs::Flush();
    platform::Prefs::Close();
    return rc;
}

}  // namespace tools
