// The catalogue refresh: the list URL, the fallbacks, reading the reply,
// the version checks, merging into the entries in memory and the folder
// migration.

#include <algorithm>
#include <filesystem>
#include <set>

#include "engine/chapter.h"
#include "engine/chapter_xml.h"
#include "engine/conductor.h"
#include "engine/engine_settings.h"
#include "engine/sample_memory_manager.h"
#include "library/chapter_manager.h"
#include "library/library_host.h"
#include "net/account_session.h"
#include "net/quorvane_utils.h"
#include "net/user_messages.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/random.h"
#include "platform/web_request.h"

using platform::Log;

namespace fs = std::filesystem;

namespace {

// Set by a failed minimum-version check: this player is retired until it restarts.
bool refreshRetired = false;

// Refreshes are numbered as they start. A reply is applied only when it is
// newer than the last one applied, and only for the account and key it was
// asked with: a late reply of a signed-out device, of another account or of
// an older refresh would otherwise replace the catalogue and sweep the
// folders of soundsets the account holds.
std::uint64_t lastRefreshStarted = 0;
std::uint64_t lastReplyApplied = 0;

struct RefreshAsked {
    std::uint64_t serial = 0;
    std::string key, user;
};

// Why a reply asked as `asked` must not be applied now; "" when it may.
std::string staleReason(const RefreshAsked& asked) {
    if (asked.key != net::AuthKey() || asked.user != net::UserName())
        return asked.key.empty() ? "the catalogue asked for a signed-out device"
                                 : "the catalogue asked for the account " + asked.user;
    if (asked.serial <= lastReplyApplied) return "a catalogue reply older than the one applied";
    return "";
}

// A value outside the three cases also ends up as BuiltIn. That is the cautious result, because
// updateChaptersDirs deletes stale folders only for Live.
CatalogueSource toCatalogueSource(QuorvaneUtils::ReplySource source) {
    switch (source) {
    case QuorvaneUtils::ReplySource::Network:
        return CatalogueSource::Live;
    case QuorvaneUtils::ReplySource::Cache:
        return CatalogueSource::Cache;
    case QuorvaneUtils::ReplySource::Resource:
        break;
    }
    return CatalogueSource::BuiltIn;
}

const char* sourceName(CatalogueSource source) {
    switch (source) {
    case CatalogueSource::Live:
        return "the service";
    case CatalogueSource::Cache:
        return "the cached copy";
    case CatalogueSource::BuiltIn:
        break;
    }
    return "the built-in catalogue";
}

// Entries whose slug would leave the folders it names are left out, and so
// are repeats of a slug: they would share one folder and one document.
std::vector<ChapterOptionsPtr> safeEntries(const std::vector<ChapterOptionsPtr>& chapters) {
    // The reply's order is kept and the first entry of a slug wins: slugs a, b, a give a, b. Null
    // entries are dropped here, which lets the later loops over the catalogue dereference every
    // entry unchecked.
    std::vector<ChapterOptionsPtr> out;
    std::set<std::string> seen;
    for (auto& co : chapters) {
        if (!co) continue;
        if (!ChapterOptions::IsSafeSlug(co->Slug)) {
            Log("CompleteRefresh: ignoring a soundset with an unusable slug: \"" + co->Slug + "\"");
            continue;
        }
        // insert() reports false in its second member when the slug was already in the set.
        if (!seen.insert(co->Slug).second) {
            Log("CompleteRefresh: ignoring a second soundset with the slug " + co->Slug);
            continue;
        }
        out.push_back(co);
    }
    return out;
}

// Linear search that returns null when the slug is absent. The list must hold no null entries,
// which safeEntries ensures for catalogues accepted here.
ChapterOptionsPtr findBySlug(const std::vector<ChapterOptionsPtr>& list, const std::string& slug) {
    for (auto& co : list)
        if (co->Slug == slug) return co;
    return nullptr;
}

// The handler is a static method, so it learns which entry loaded from the event's sender, not
// from this subscription.
void subscribe(const ChapterOptionsPtr& co) {
    co->On("chapter_loaded",
           EventHandler::Function(co.get(),
                                  reinterpret_cast<const void*>(&ChapterManager::OnChapterLoaded),
                                  &ChapterManager::OnChapterLoaded));
}

// An entry that left the catalogue: its download stops and its sounds end.
void retire(const ChapterOptionsPtr& old) {
    if (old->IsDownloading()) old->CancelDownload();
    // An entry can hold two documents, the current one and the one it overwrote. Either may be
    // null, and both have to be silenced.
    for (auto* doc : {old->chapter.get(), old->overwrittenChapter.get()}) {
        if (!doc) continue;
        // The conductor must let go of a mood belonging to this document before the halt, or it
        // would go on treating a mood of a removed soundset as the current one.
        if (Conductor* conductor = Conductor::Instance())
            if (conductor->currentMood && conductor->currentMood->GetChapter() == doc)
                conductor->currentMood.reset();
        doc->Halt();
    }
}

}  // namespace

void ChapterManager::mergeEntry(const ChapterOptionsPtr& co,
                                const std::vector<ChapterOptionsPtr>& old, bool forced) {
    if (auto previous = findBySlug(old, co->Slug)) {
        co->chapter = previous->chapter;
        co->overwrittenChapter = previous->overwrittenChapter;
        co->isDownloaded = previous->isDownloaded;
        if (previous->IsInstalling()) {
            // The old entry finishes its installation without its documents,
            // which are the new entry's now.
            previous->chapter = nullptr;
            previous->overwrittenChapter = nullptr;
            finishingInstalls.push_back(previous);
        } else if (previous->IsDownloading()) {
            previous->CancelDownload();
            co->CommenceDownload();
        }
        if (co->overwrittenChapter) co->overwrittenChapter->chapterOptions = co.get();
        if (co->chapter) {
            co->chapter->chapterOptions = co.get();
            co->Init(true);
        }
    }
    subscribe(co);
    if (co->chapter) {
        if (forced) co->chapter->RestoreCustomMoods(co->customMoods);
        co->chapter->SetUpdateAvailable();
        return;
    }
    co->Init();
    if (auto& memory = engine::Settings().sampleMemoryManager)
        memory->RegisterChapter(co.get(), co->chapter.get());
}

namespace {

void showFirstRunDialogs(const std::string& latestVersion) {
    library::LibraryHost& host = library::Host();
    if (!library::IsMobileDevice() && host.updateAvailable && host.updateAvailable() &&
        host.showNewVersionDialog) {
        // The login window waits until the version dialog calls back. The sign-in state is tested
        // again at that point, since it can change while the dialog is open.
        host.showNewVersionDialog(latestVersion, [] {
            if (!net::IsLoggedIn() && library::Host().showLogin) library::Host().showLogin();
        });
    }
    // Asked after the version dialog may have opened, so that the login window is not put on top
    // of it. A host without this callback counts as having no dialog open.
    bool dialogActive = host.dialogActive && host.dialogActive();
    if (!net::IsLoggedIn() && !dialogActive && host.showLogin) host.showLogin();
}

}  // namespace

bool ChapterManager::RefreshRetired() {
    return refreshRetired;
}

void ChapterManager::resetRefreshState() {
    refreshRetired = false;
    lastRefreshStarted = 0;
    lastReplyApplied = 0;
}

// The result depends on forceRefresh, which must be set before the call. With build type "beta"
// the path is account/chapters/beta/VERSION/; with an empty one the segment is left out together
// with its slash. The text contains the account key, so it has to pass through RedactUrl before it
// is logged.
std::string ChapterManager::ChapterListURL() {
    std::string buildType = library::BuildType();
    return library::UrlRoot() + "account/chapters/" + (buildType.empty() ? "" : buildType + "/") +
           library::PlayerDataVersion() + "/?uuid=" + platform::EscapeURL(net::DeviceUuid()) +
           "&key=" + platform::EscapeURL(net::AuthKey()) + "&platform=" + library::OsType() +
           (forceRefresh ? "&force=1" : "");
}

void ChapterManager::CommenceRefresh(bool force) {
    if (refreshRetired) {
        Log("ChapterManager::CommenceRefresh: this player version is no longer supported; not "
            "refreshing");
        return;
    }
    isRefreshing = true;
    forceRefresh = force;
    std::string listUrl = ChapterListURL();
    Log("ChapterManager::CommenceRefresh: loading chapter data from " +
        platform::RedactUrl(listUrl));
    static platform::Random random;
    std::string url = listUrl + "&version=" + std::to_string(random.NextFloat());
    std::string hashable = listUrl + library::PlayerVersion();
    RefreshAsked asked{++lastRefreshStarted, net::AuthKey(), net::UserName()};
    QuorvaneUtils::WWWElseFileElseResourceSourcedReader(
        url, WWWFormPtr{}, hashable, BUNDLED_DATA_DIR + "chapterlist",
        [asked](std::optional<std::string> text, QuorvaneUtils::ReplySource source,
                const std::string& networkError) {
            if (std::string why = staleReason(asked); !why.empty())
                return dropReply(asked.serial, why);
            lastReplyApplied = asked.serial;
            refreshNetworkError = networkError;
            CompleteRefresh(std::move(text), toCatalogueSource(source));
        },
        true);
}

void ChapterManager::dropReply(std::uint64_t serial, const std::string& why) {
    Log("CompleteRefresh: dropping " + why + "; nothing is changed or deleted");
    if (serial != lastRefreshStarted) return;  // a newer refresh is still on its way
    // This was the last refresh asked: the account signed in now has none.
    isRefreshing = false;
    if (library::Host().refresh)
        library::Host().refresh(false);
    else
        CommenceRefresh(false);
}

void ChapterManager::CompleteRefresh(std::optional<std::string> sr, CatalogueSource source) {
    // No text means that the service, the cached copy and the built-in catalogue all failed to
    // supply one.
    if (!sr) {
        if (net::IsLoggedIn()) {
            Log("Unable to load soundset data. Logging out to avoid getting stuck in a loop.");
            // Signing out first bounds the retry: if the next attempt fails too, IsLoggedIn() is
            // false and the error message below is shown instead of another round.
            net::Logout();
            // Cleared before the new refresh starts, because CommenceRefresh sets it to true and
            // clearing it afterwards would hide the running refresh.
            isRefreshing = false;
            if (library::Host().refresh)
                library::Host().refresh(true);
            else
                CommenceRefresh(true);
            return;
        }
        net::UserMessages::ShowError("Attention!",
                                     "Quorvane was not able to load its SoundSet data. Please "
                                     "check your internet connection.");
        isRefreshing = false;
        if (library::Host().expectChapterListUpdate) library::Host().expectChapterListUpdate();
        return;
    }
    acceptReply(*sr, source);
    // acceptReply has several early returns; clearing the flag here covers all of them.
    isRefreshing = false;
}

void ChapterManager::acceptReply(const std::string& text, CatalogueSource source) {
    // An unchanged text is skipped before any parsing, so entries and running downloads stay
    // untouched. A forced refresh merges even an identical reply.
    std::string digest = QuorvaneUtils::Md5Sum(text);
    if (digest == xmlHash && !forceRefresh) return;

    platform::XmlError error;
    // On a parse error nothing has been changed yet: the old catalogue stays in use, and xmlHash
    // is not updated, so the same text would be read again next time.
    auto reply = platform::ReadXmlDocument(text, ChapterOptionsResponse::Xml(), &error);
    if (!reply) {
        Log("CompleteRefresh: Error reading XML response: " + error.ToString());
        return;
    }
    Log("CompleteRefresh: catalogue of " + std::to_string(reply->Chapters.size()) +
        " soundsets from " + sourceName(source));
    if (library::Host().setLatestVersion) library::Host().setLatestVersion(reply->LatestVersion);
    if (!hasLoaded) showFirstRunDialogs(reply->LatestVersion);
    xmlHash = digest;

    // Without a host callback every version passes. A failed check returns before chapterOptions
    // is touched, so the entries in memory remain.
    bool supported = !library::Host().checkMinimumVersion ||
                     library::Host().checkMinimumVersion(reply->MinimumVersion);
    if (!supported) {
        Log("CompleteRefresh: Failed minimum version check. Min version is " +
            reply->MinimumVersion);
        // No refresh runs again in this process: the sign-out below would
        // otherwise meet the same check and repeat the message for ever.
        refreshRetired = true;
        net::Logout();
        net::UserMessages::ShowError(
            "Attention!", "The version of Quorvane you are using (" + library::PlayerVersion() +
                              ") is no longer supported. Please upgrade to the latest version at " +
                              library::Host().productHost + ".");
        return;
    }

    customSettingsRestored = false;
    // The old entries must live until the end of this method, since merging and retiring both read
    // them.
    std::vector<ChapterOptionsPtr> old = std::move(chapterOptions);
    chapterOptions = safeEntries(reply->Chapters);
    // The stored reply gets the filtered list too, so currentResponse and chapterOptions share the
    // same entry objects.
    reply->Chapters = chapterOptions;
    // Folders are moved before mergeEntry initialises the entries, so their installed files are
    // already in the current layout by then.
    updateChaptersDirs(source);

    for (auto& co : chapterOptions)
        mergeEntry(co, old, forceRefresh);
    // With old slugs a, b and new slugs b, c, the loop above merges b and starts c afresh, and
    // this one retires a.
    for (auto& previous : old)
        if (!findBySlug(chapterOptions, previous->Slug)) retire(previous);
    // Installations that ended without the success path (a failed move).
    std::erase_if(finishingInstalls,
                  [](const ChapterOptionsPtr& p) { return !p->IsDownloading(); });
    // The activated entry is the new one of the same soundset.
    if (auto activated = _activatedChapter.lock())
        _activatedChapter = findBySlug(chapterOptions, activated->Slug);

    // Settings are applied only after merging, when the new entries hold their documents; the
    // update count follows so that it reflects the result.
    RestoreCustomSettings();
    UpdateNumChapterUpdates();
    currentResponse = reply;
    currentSource = source;
    initSoundsetCategories();

    if (!hasLoaded) {
        // Set last, so a first reply that fails to parse or fails the version check leaves the
        // first-run steps for a later one. The link watcher starts once, when there is a catalogue
        // to look links up in.
        hasLoaded = true;
        if (library::Host().initURIWatcher) library::Host().initURIWatcher();
    }
}

void ChapterManager::OnChapterLoaded(EventBase* sender, const EventParams* params) {
    // Both pointers may be null: the cast fails for a sender of another type, and the event may
    // carry no chapter. The settings check and the count below run regardless.
    auto* co = dynamic_cast<ChapterOptions*>(sender);
    Chapter* loaded = params ? params->Get<Chapter>("chapter") : nullptr;
    if (co && loaded)
        if (auto& memory = engine::Settings().sampleMemoryManager)
            memory->RegisterChapter(co, loaded);
    CheckRestoreCustomSettings();
    // The count changes with every document that arrives, whether or not
    // saved settings were applied.
    UpdateNumChapterUpdates();
    // Only the current soundset has its samples loaded ahead; the others would take up memory
    // without being in use.
    if (auto current = GetCurrentSoundset(); current && current.get() == co && loaded)
        loaded->PreloadSamples();
}

// ---- Folder migration ----

void ChapterManager::updateChaptersDirs(CatalogueSource source) {
    Log("Update chapter dirs");
    Log("updateChapterDirs: migrating old chapter dirs...");
    for (auto& co : chapterOptions) {
        std::string from = co->oldFolder();
        std::string to = co->folder();
        std::error_code ec;
        if (!fs::is_directory(from, ec)) continue;
        if (fs::exists(to, ec)) {
            // The current layout wins; the old copy is left where it is.
            Log("  not moving '" + from + "': '" + to + "' exists");
            continue;
        }
        Log("  moving '" + from + "' to '" + to + "'");
        fs::rename(from, to, ec);
        if (ec) Log("Error: updateChapterDirs: unable to move '" + from + "': " + ec.message());
    }

    if (keepStaleFolders) return;
    // Only the service's own reply says what the account holds: the cached
    // copy or the built-in catalogue would delete every soundset installed
    // since they were made.
    if (source != CatalogueSource::Live) {
        if (net::IsLoggedIn())
            Log("updateChapterDirs: keeping every folder: the catalogue came from " +
                std::string(sourceName(source)));
        return;
    }
    sweepStaleFolders(net::IsLoggedIn() && !chapterOptions.empty());
}

namespace {

// The soundsets replies of the service have listed on this machine, one slug
// a line, in DATA_DIR: the only soundsets whose folders the sweep may delete.
std::string knownSlugsFile() {
    return ChapterManager::DATA_DIR + ".service-soundsets";
}

std::set<std::string> readKnownSlugs() {
    std::set<std::string> slugs;
    auto text = platform::ReadFileText(knownSlugsFile());
    if (!text) return slugs;
    size_t start = 0;
    while (start < text->size()) {
        size_t end = text->find('\n', start);
        if (end == std::string::npos) end = text->size();
        if (end > start) slugs.insert(text->substr(start, end - start));
        start = end + 1;
    }
    return slugs;
}

void writeKnownSlugs(const std::set<std::string>& slugs) {
    std::string text;
    for (auto& s : slugs)
        if (s.find_first_of("\r\n") == std::string::npos) text += s + "\n";
    if (std::string error = platform::WriteFileAtomic(knownSlugsFile(), text); !error.empty())
        Log("Error: updateChapterDirs: " + error);
}

// The installation folder of the soundset `slug` (its hashed slug).
std::string folderOfSlug(const std::string& slug) {
    ChapterOptions probe;
    probe.Slug = slug;
    return fs::path(probe.folder()).lexically_normal().string();
}

}  // namespace

// The sweep's rule: a folder under DATA_DIR is deleted only when it is the
// hashed-slug folder of a soundset that an earlier reply of the service
// listed and this one does not. Every other folder (the archive, soundsets
// made on this machine, anything put there by hand, links) is left alone.
void ChapterManager::sweepStaleFolders(bool sweep) {
    std::set<std::string> known = readKnownSlugs();
    std::set<std::string> listed;
    for (auto& co : chapterOptions)
        listed.insert(co->Slug);
    std::set<std::string> remembered = listed;
    if (sweep) Log("Removing invalid dirs, because we are logged in!");
    for (auto& slug : known) {
        if (listed.count(slug) || !ChapterOptions::IsSafeSlug(slug)) continue;
        std::string path = folderOfSlug(slug);
        std::error_code ec;
        auto type = fs::symlink_status(path, ec).type();
        if (type == fs::file_type::not_found) continue;
        if (!sweep || type != fs::file_type::directory) {
            remembered.insert(slug);  // for a later sweep
            continue;
        }
        Log("Removing invalid dir: " + path);
        QuorvaneUtils::AsyncDelete(path, [path](std::optional<std::string> err) {
            if (err) Log("Error: updateChapterDirs: unable to delete " + path + ": " + *err);
        });
    }
    if (remembered != known) writeKnownSlugs(remembered);
}

// ---- The reply's field tables ----

namespace {

// Built on first use and then shared, which avoids depending on the initialisation order of
// globals in other source files.
const platform::XmlClass<Campaign>& campaignXml() {
    static const platform::XmlClass<Campaign> cls = [] {
        platform::XmlClass<Campaign> c("Campaign");
        c.Text("Name", &Campaign::Name);
        // The slugs repeat directly inside the campaign, without a container.
        c.Field(
            "Soundset",
            [](Campaign& o, const platform::XmlNode& n, platform::XmlError&) {
                std::string scratch;
                // Each element appends one slug, and a nil element appends an empty one. The
                // vector stores its own string, so nothing refers to scratch after the return.
                o.Soundset.emplace_back(n.IsNil() ? std::string_view() : n.Text(scratch));
                return true;
            },
            [](const Campaign& o, platform::XmlWriteNode& w) {
                // Writes one element per slug, the same repeated form that the reader above takes
                // in.
                for (auto& s : o.Soundset)
                    w.AppendChild("Soundset").SetText(s);
            });
        return c;
    }();
    return cls;
}

// The catalogue's soundsets. One entry that does not read (a value of the
// wrong type) is left out with a log line: it must not hide the others.
bool readChapters(ChapterOptionsResponse& o, const platform::XmlNode& n, platform::XmlError&) {
    const auto& item = ChapterOptions::Xml();
    for (platform::XmlNode i = n.FirstChild(); i; i = i.NextSibling()) {
        if (!i.NameIs(item.ElementName())) continue;
        auto co = std::make_shared<ChapterOptions>();
        platform::XmlError err;
        if (item.ReadFields(*co, i, err)) {
            o.Chapters.push_back(std::move(co));
            continue;
        }
        std::string slug, scratch;
        for (platform::XmlNode f = i.FirstChild(); f; f = f.NextSibling())
            if (f.NameIs("Slug")) slug = std::string(f.Text(scratch));
        Log("CompleteRefresh: ignoring the soundset \"" + slug + "\": element \"" + err.element +
            "\": " + err.message);
    }
    return true;
}

void writeChapters(const ChapterOptionsResponse& o, platform::XmlWriteNode& w) {
    const auto& item = ChapterOptions::Xml();
    platform::XmlWriteNode list = w.AppendChild("Chapters");
    for (auto& co : o.Chapters) {
        platform::XmlWriteNode child = list.AppendChild(item.ElementName());
        item.WriteFields(*co, child);
    }
}

}  // namespace

const platform::XmlClass<ChapterOptionsResponse>& ChapterOptionsResponse::Xml() {
    static const platform::XmlClass<ChapterOptionsResponse> cls = [] {
        platform::XmlClass<ChapterOptionsResponse> c("Response");
        c.Field("Chapters", readChapters, writeChapters)
            .List<Campaign>("Campaigns", &ChapterOptionsResponse::Campaigns, campaignXml())
            .Text("LatestVersion", &ChapterOptionsResponse::LatestVersion)
            .Text("MinimumVersion", &ChapterOptionsResponse::MinimumVersion);
        return c;
    }();
    return cls;
}
