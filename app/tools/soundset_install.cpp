/*
 * Installs or updates soundsets from the command line by running the application's own scene
 * without waiting on a thread. RunInstallTool prepares the data folder and preferences, then
 * builds the scene, the controller and an Installer, and runs the scene until the Installer quits
 * it. The Installer's Update runs in the scene's loop and moves a small state machine on: wait for
 * the catalogue, perhaps for the installed documents, then take one slug after another from the
 * queue. Results of a download arrive as user messages, which the Installer catches. Failures are
 * collected and printed after everything has been shut down.
 */
#include "app/tools/soundset_install.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>

#include "app/quorvane.h"
#include "engine/chapter.h"
#include "library/chapter_manager.h"
#include "library/chapter_options.h"
#include "net/user_messages.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "platform/scene.h"
#include "platform/xml.h"

namespace tools {
namespace {

namespace fs = std::filesystem;

// How long the catalogue, and then the installed documents, may take.
constexpr double kCatalogueSecs = 60;
// Used twice: for all installed documents together before looking for updates, and afresh for each
// installed soundset taken from the queue.
constexpr double kDocumentsSecs = 20;
constexpr double kBarIntervalSecs = 0.5;

struct Options {
    std::vector<std::string> slugs;
    bool allUpdates = false;
    bool reinstall = false;  // fetch a soundset again even when it is current
    std::optional<std::string> dataDir;
};

// Reads from the third word on, after the tool and its subcommand. A --data-dir with no value
// after it falls through to the test for unknown options and is refused like one. Without a slug,
// --all-updates is required.
std::optional<Options> parse(const std::vector<std::string>& args) {
    Options o;
    for (size_t i = 2; i < args.size(); ++i) {
        if (args[i] == "--all-updates")
            o.allUpdates = true;
        else if (args[i] == "--reinstall")
            o.reinstall = true;
        else if (args[i] == "--data-dir" && i + 1 < args.size())
            o.dataDir = args[++i];
        else if (args[i].starts_with("--"))
            return std::nullopt;
        else
            o.slugs.push_back(args[i]);
    }
    if (o.slugs.empty() && !o.allUpdates) return std::nullopt;
    return o;
}

// "[#####.....]  50%  1234 KB/s  ETA 12 s" for a percentage of 0 to 100.
std::string bar(int percent, int rate, int eta) {
    constexpr int kWidth = 30;
    // Needs 0 to 100: 50 fills 15 of the 30 places, while more than 100 would make the count of
    // dots negative and, as a size_t, enormous. drawProgress keeps other values away.
    int filled = percent * kWidth / 100;
    std::string s(1, '[');
    s.append(size_t(filled), '#').append(size_t(kWidth - filled), '.').append("] ");
    char tail[96];
    std::snprintf(tail, sizeof tail, "%3d%%  %d KB/s  ETA %d s", percent, rate, eta);
    return s + tail;
}

// Installs the soundsets one after the other from the frame loop.
class Installer {
public:
    Installer(platform::Scene& s, Options o) : scene(s), options(std::move(o)) {
        tty = ::isatty(STDOUT_FILENO) != 0;
        // Both callbacks capture this object, so they must be taken out again before it goes; the
        // destructor does so. Errors overwrite each other, while notes are all kept, because watch
        // searches them for the outcome.
        net::UserMessages::SetSink({
            [this](const std::string& dialogTitle, const std::string& text) {
                lastError = dialogTitle + " " + text;
            },
            [this](const std::string& text) {
                notes.push_back(text);
                // On a terminal the note is padded to 70 columns to cover the progress line it
                // overwrites. Forgetting the last line makes the next progress line print even if
                // its text has not changed.
                std::printf(tty ? "\r%-70s\n" : "%s\n", platform::Printable("  " + text).c_str());
                lastLine.clear();
            },
        });
        component = scene.AddComponent("soundset install", platform::order::kComponents,
                                       [this] { Update(); });
    }
    ~Installer() {
        scene.RemoveComponent(component);
        net::UserMessages::SetSink({});
    }

    const std::vector<std::string>& Failed() const { return failed; }
    const std::vector<std::string>& Reasons() const { return reasons; }

private:
    // Catalogue leads to Documents with --all-updates, else straight to Next. Next takes a slug
    // and goes to Installed or Downloading, which return to Next on success and failure alike; an
    // empty queue leads to Done.
    enum class Stage { Catalogue, Documents, Next, Installed, Downloading, Done };

    void Update() {
        double now = scene.Time();
        switch (stage) {
        case Stage::Catalogue:
            // The refresh may not have begun in the first frames, so "not refreshing" alone does
            // not mean it has ended. Only after one has been seen does its end without a catalogue
            // count as failure.
            sawRefresh = sawRefresh || ChapterManager::isRefreshing;
            if (ChapterManager::hasLoaded && !ChapterManager::isRefreshing) {
                stage = options.allUpdates ? Stage::Documents : Stage::Next;
                since = now;
                queue = options.slugs;
            } else if ((sawRefresh && !ChapterManager::isRefreshing) || now > kCatalogueSecs) {
                // A refresh that ended without a catalogue is not retried here.
                failAll(unreachable("the catalogue could not be loaded"));
            }
            return;
        case Stage::Documents:
            // When the time is up the work goes on with the documents that did load; the others
            // are not considered for an update.
            if (documentsLoaded() || now - since > kDocumentsSecs) {
                addUpdates();
                stage = Stage::Next;
            }
            return;
        case Stage::Next:
            return startNext(now);
        case Stage::Installed:
            return checkInstalled(now);
        case Stage::Downloading:
            return watch(now);
        case Stage::Done:
            return;
        }
    }

    static bool documentsLoaded() {
        for (auto& co : ChapterManager::chapterOptions)
            if (co->isDownloaded && !co->IsBundled && !co->chapter) return false;
        return true;
    }

    void addUpdates() {
        // Updates go behind the slugs named on the command line, and a slug already queued is not
        // added twice.
        for (auto& co : ChapterManager::chapterOptions)
            if (co->isDownloaded && !co->IsBundled && co->chapter && co->chapter->UpdateAvailable &&
                std::find(queue.begin(), queue.end(), co->Slug) == queue.end())
                queue.push_back(co->Slug);
        if (ChapterManager::currentSource != CatalogueSource::Live) {
            // A catalogue not from the service tells nothing of updates.
            current.clear();
            fail(unreachable("could not check for updates"));
            return;
        }
        if (queue.empty()) std::printf("Every installed soundset is up to date.\n");
    }

    // `what` and why: the service could not be reached, with the request's error.
    static std::string unreachable(const std::string& what) {
        return what + ": " + whyUnreachable();
    }
    static std::string whyUnreachable() {
        const std::string& error = ChapterManager::refreshNetworkError;
        return "the service could not be reached" + (error.empty() ? "" : " (" + error + ")");
    }

    // Why `current` has no catalogue entry: it is not offered, or the
    // catalogue at hand is only the cached or built-in one.
    static std::string notInCatalogue() {
        switch (ChapterManager::currentSource) {
        case CatalogueSource::Live:
            break;
        case CatalogueSource::Cache:
            return "not in the cached catalogue, used because " + whyUnreachable();
        case CatalogueSource::BuiltIn:
            return "not in the built-in catalogue, used because " + whyUnreachable();
        }
        return "not in the catalogue";
    }

    void startNext(double now) {
        if (queue.empty()) {
            stage = Stage::Done;
            scene.Quit();
            return;
        }
        // Taken off the queue before any check, so a slug that fails or needs nothing cannot come
        // round again.
        current = queue.front();
        queue.erase(queue.begin());
        // An empty title means that no download has begun for this slug; fail then leaves its
        // message to the final summary.
        title.clear();
        auto co = ChapterManager::GetChapterBySlug(current);
        if (!co) return fail(notInCatalogue());
        // The stage stays at Next, so the following frame goes on with the next slug.
        if (co->IsBundled) {
            std::printf("%s is built in; nothing to install\n",
                        platform::Printable(current).c_str());
            return;
        }
        if (co->ManifestURL.empty() && co->MobileManifestURL.empty())
            return fail("has nothing to download");
        if (co->isDownloaded && !co->IsBundled && !options.reinstall) {
            // Whether it is current is known once its document has loaded.
            stage = Stage::Installed;
            since = now;
            return checkInstalled(now);
        }
        download(*co);
    }

    // An installed soundset whose document is current is not fetched again.
    void checkInstalled(double now) {
        auto co = ChapterManager::GetChapterBySlug(current);
        if (!co) return fail(notInCatalogue());
        // Keeps waiting while the document is neither loaded nor given up. If it fails or the time
        // runs out, the soundset is downloaded again, as it is when an update is available.
        if (!co->chapter && !co->loadFailed && now - since <= kDocumentsSecs) return;
        if (co->chapter && !co->chapter->UpdateAvailable) {
            std::string version = platform::Printable(versionOf(*co->chapter));
            if (ChapterManager::currentSource != CatalogueSource::Live) {
                // Current by a catalogue not from the service tells nothing.
                std::printf("%s is installed (version %s)\n", platform::Printable(current).c_str(),
                            version.c_str());
                // The slug moves into the message and `current` is emptied, so the summary reads
                // "... is installed, but ..." without "failed:" in front. It still counts as a
                // failure for the exit status.
                std::string slug = current;
                current.clear();
                fail(slug + " is installed, but " + unreachable("could not check for an update"));
                return;
            }
            std::printf("%s is installed and up to date (version %s)\n",
                        platform::Printable(current).c_str(), version.c_str());
            stage = Stage::Next;
            return;
        }
        download(*co);
    }

    // The document's own version, else the date its content last changed.
    static std::string versionOf(const Chapter& doc) {
        return doc.Version.empty() ? platform::FormatXsDateTime(doc.DownloadUpdated) : doc.Version;
    }

    void download(ChapterOptions& co) {
        title = co.Title;
        // Must come before CommenceDownload: messages left from the previous soundset would be
        // taken for this one's outcome, and clearing later could lose what the call itself
        // reports.
        notes.clear();
        lastError.clear();
        std::printf("%s (%s)\n", platform::Printable(title).c_str(),
                    platform::Printable(current).c_str());
        co.CommenceDownload();
        stage = Stage::Downloading;
        lastBar = -1;
    }

    void watch(double now) {
        // A catalogue refresh may replace the entry; the download moves with it.
        auto co = ChapterManager::GetChapterBySlug(current);
        if (co && co->IsDownloading()) {
            if (now - lastBar >= kBarIntervalSecs) {
                lastBar = now;
                drawProgress(*co);
            }
            return;
        }
        bool installed = false;
        // Success is recognised only by the exact note: for the title "Harbour" it must read
        // "Harbour is installed". The end of the download alone does not prove it.
        for (auto& n : notes)
            installed = installed || n == title + " is installed";
        if (tty) std::printf("\n");
        if (installed) {
            std::printf("  installed\n");
        } else {
            // The last error comes first; without one, the first note about a failed manifest
            // serves, and after that a general sentence.
            std::string why = lastError;
            for (auto& n : notes)
                if (why.empty() && n.starts_with("Failed to retrieve manifest")) why = n;
            fail(why.empty() ? "the download did not finish" : why);
            return;
        }
        stage = Stage::Next;
    }

    void drawProgress(ChapterOptions& co) {
        // Besides percentages the value carries states: below 0 nothing can be measured yet, and
        // above 100 the download is over and the files are being processed.
        int p = co.DownloadProgress();
        std::string line = p < 0 ? "  fetching..."
                           : p > 100
                               ? "  verifying and installing..."
                               : "  " + bar(p, co.GetDownloadAvgBitrate(), co.GetDownloadETA());
        // Keeps output that goes to a file or pipe from filling with identical lines.
        if (line == lastLine) return;
        lastLine = line;
        std::printf(tty ? "\r%-70s" : "%s\n", line.c_str());
        // The terminal line ends without a newline, so it could otherwise sit in the buffer
        // unseen.
        std::fflush(stdout);
    }

    void fail(const std::string& why) {
        // Under the progress of a download; the summary on the error output
        // names every failure.
        if (!title.empty()) std::printf("  FAILED: %s\n", platform::Printable(why).c_str());
        failed.push_back(current);
        reasons.push_back(why);
        stage = Stage::Next;
    }

    void failAll(const std::string& why) {
        // Works from the options because the queue is filled only once the catalogue is there.
        // With no slug named, the option itself is entered, so that the run does not end with
        // status 0.
        for (auto& s : options.slugs) {
            failed.push_back(s);
            reasons.push_back(why);
        }
        if (options.allUpdates && options.slugs.empty()) {
            failed.push_back("--all-updates");
            reasons.push_back(why);
        }
        stage = Stage::Done;
        scene.Quit();
    }

    platform::Scene& scene;
    Options options;
    platform::ComponentId component = 0;
    Stage stage = Stage::Catalogue;
    bool tty = false;
    bool sawRefresh = false;  // a catalogue refresh has been seen under way
    double since = 0;
    double lastBar = -1;
    std::string lastLine;
    std::vector<std::string> queue;
    std::string current, title, lastError;
    std::vector<std::string> notes;
    // Parallel lists: entry i of one belongs to entry i of the other, so they must always be
    // extended together.
    std::vector<std::string> failed, reasons;
};

}  // namespace

int RunInstallTool(const std::vector<std::string>& args) {
    auto options = parse(args);
    if (!options) {
        std::fprintf(stderr, "quorvane soundset install: needs SLUG... or --all-updates (see "
                             "quorvane soundset install --help)\n");
        return 2;
    }
    fs::path dataDir = platform::ResolveDataDir(options->dataDir);
    std::error_code ec;
    fs::create_directories(dataDir, ec);
    if (ec) {
        std::fprintf(stderr, "quorvane soundset install: could not create %s: %s\n",
                     dataDir.c_str(), ec.message().c_str());
        return 2;
    }
    // The data path and the preferences are set before the controller is built, so that it starts
    // on the chosen folder.
    platform::SetPersistentDataPath(dataDir);
    platform::Prefs::Open(dataDir / "prefs.sqlite3");
    std::vector<std::string> failed, reasons;
    {
        // The order of these three matters: they are destroyed in reverse, so the Installer can
        // still remove its component from a living scene. Its results are copied out first,
        // because it ends with this block.
        platform::Scene scene(platform::Scene::Clock::Real);
        auto controller = std::make_unique<Quorvane>(scene, false);
        Installer installer(scene, *options);
        scene.Run();
        failed = installer.Failed();
        reasons = installer.Reasons();
        controller->OnApplicationQuit();
    }
    // Closed only after the block, when the controller and the scene that might still use the
    // preferences are gone.
    platform::Prefs::Close();
    for (size_t i = 0; i < failed.size(); ++i)
        std::fprintf(stderr, "quorvane soundset install: %s%s%s\n",
                     platform::Printable(failed[i]).c_str(),
                     failed[i].empty() ? "" : " failed: ", platform::Printable(reasons[i]).c_str());
    // 0 when nothing failed and 1 when something did; 2 is kept for bad arguments and an unusable
    // data folder.
    return failed.empty() ? 0 : 1;
}

}  // namespace tools
