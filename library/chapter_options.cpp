// A catalogue entry: its paths, its document and its background.

#include "library/chapter_options.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "engine/chapter.h"
#include "engine/chapter_xml.h"
#include "engine/engine_settings.h"
#include "engine/mood.h"
#include "library/chapter_manager.h"
#include "library/library_host.h"
#include "net/account_session.h"
#include "net/quorvane_utils.h"
#include "net/user_messages.h"
#include "platform/files.h"
#include "platform/image.h"
#include "platform/log.h"

using platform::Log;

namespace {

namespace fs = std::filesystem;

// The error_code overload turns a failed query into false instead of an exception, so a path that
// cannot be examined counts as absent.
bool exists(const std::string& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

// Stricter than exists(): a folder that happens to carry the name gives false, and so does a
// failed query.
bool isFile(const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// The entry's document will not come: the custom settings waiting for every
// installed document need not wait for this one.
void markLoadFailed(ChapterOptions& co) {
    // Set before the check below, so anything that looks at this entry from there already sees the
    // failure.
    co.loadFailed = true;
    // Only the entry the manager currently lists under this slug triggers the check. One that was
    // replaced while its load was still running just records its own failure.
    if (ChapterManager::GetChapterBySlug(co.Slug).get() == &co)
        ChapterManager::CheckRestoreCustomSettings();
}

// Background URLs of the built-in catalogue name a resource: "bundled://" + its path.
const char* const kBundledScheme = "bundled://";

// Resources are looked up without their extension. "images/forest.jpg" becomes "images/forest",
// while in "v1.2/forest" the last dot is followed by a slash, belongs to a folder name and is
// kept. Null comes back when the resource is missing or does not decode.
std::shared_ptr<Texture> bundledTexture(std::string resource) {
    std::string::size_type dot = resource.rfind('.');
    if (dot != std::string::npos && resource.find('/', dot) == std::string::npos)
        resource.erase(dot);
    // Tested after the extension is cut: a path that still holds ".." gives null and no resource
    // is looked up.
    if (resource.find("..") != std::string::npos) return nullptr;
    auto bytes = platform::LoadResourceBytes(resource);
    if (!bytes) return nullptr;
    auto decoded = platform::DecodeImage(*bytes);
    if (!decoded.picture) {
        Log("ChapterOptions: built-in picture " + resource + " does not decode: " + decoded.error);
        return nullptr;
    }
    auto texture = std::make_shared<Texture>();
    // The bytes may be moved only now, because DecodeImage above still had to read them.
    texture->encoded = std::move(*bytes);
    texture->picture = decoded.picture;
    return texture;
}

}  // namespace

ChapterOptions::~ChapterOptions() = default;

// The table is built once, on the first call, and every caller gets a reference to the same one.
// The quoted names are those used in the catalogue document, so they have to change together with
// it and not with the C++ fields.
const platform::XmlClass<ChapterOptions>& ChapterOptions::Xml() {
    static const platform::XmlClass<ChapterOptions> cls = [] {
        platform::XmlClass<ChapterOptions> c("ChapterOptions");
        c.Text("Title", &ChapterOptions::Title)
            .Text("Slug", &ChapterOptions::Slug)
            .Text("Status", &ChapterOptions::Status)
            .Text("Licensor", &ChapterOptions::Licensor)
            .Bool("IsBundled", &ChapterOptions::IsBundled)
            .Text("BackgroundImage", &ChapterOptions::BackgroundImage)
            .Text("InactiveBackgroundImage", &ChapterOptions::InactiveBackgroundImage)
            .TextList("Moods", &ChapterOptions::Moods, "Mood")
            .TextList("Elements", &ChapterOptions::Elements, "Element")
            .Text("DownloadURL", &ChapterOptions::DownloadURL)
            .Text("ManifestURL", &ChapterOptions::ManifestURL)
            .Text("MobileManifestURL", &ChapterOptions::MobileManifestURL)
            .Long("DownloadSize", &ChapterOptions::DownloadSize)
            .Long("MobileDownloadSize", &ChapterOptions::MobileDownloadSize)
            .Date("DownloadUpdated", &ChapterOptions::DownloadUpdated);
        return c;
    }();
    return cls;
}

bool ChapterOptions::IsSafeSlug(std::string_view slug) {
    if (slug.empty() || slug == "." || slug == "..") return false;
    // The length 3 has to be given: without it the view would end at the NUL in the literal, and
    // only the two slashes would be searched for.
    return slug.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

// ---- Paths ----

std::string ChapterOptions::hashSlug() const {
    // The folder name depends on the data version and the kind of device. A new
    // PlayerDataVersion() therefore leads to a different folder, and data stored under the
    // previous version is no longer found through folder().
    return QuorvaneUtils::Md5Sum(Slug + library::PlayerDataVersion() +
                                 (library::IsMobileDevice() ? "mob" : ""));
}

std::string ChapterOptions::folder() const {
    return ChapterManager::DATA_DIR + hashSlug();
}

std::string ChapterOptions::oldFolder() const {
    // Differs from folder() in two ways: the device's UUID is part of the hashed text, and mobile
    // data sits in a "mob/" subfolder instead of having "mob" hashed in.
    return ChapterManager::DATA_DIR + (library::IsMobileDevice() ? "mob/" : "") +
           QuorvaneUtils::Md5Sum(net::DeviceUuid() + Slug + library::PlayerDataVersion());
}

std::string ChapterOptions::XMLPath() const {
    // With slug "forest", build type "beta" and a mobile device the result is the root plus
    // "chapter/forest/beta/chapter.xml?mob=1". An empty build type drops its segment together with
    // the slash.
    if (engine::Settings().GET_FROM_WEB) {
        std::string buildType = library::BuildType();
        return library::UrlRoot() + "chapter/" + Slug + "/" +
               (buildType.empty() ? "" : buildType + "/") + "chapter.xml" +
               (library::IsMobileDevice() ? "?mob=1" : "");
    }
    return QuorvaneUtils::FILE_URL_PREFIX + folder() + "/chapter.xml";
}

// ---- Entry state ----

void ChapterOptions::setIsBundled() {
    // The value read from the catalogue is discarded. The flag becomes true only if the program's
    // resources hold a document for this slug and that document parses. The parsed result is not
    // kept; LoadChapter() reads it again.
    IsBundled = false;
    if (!IsSafeSlug(Slug)) return;
    std::optional<std::string> text =
        platform::LoadResourceText(ChapterManager::BUNDLED_DATA_DIR + Slug + "/chapter");
    if (!text) return;
    std::string error;
    if (engine::ReadChapterDocument(*text, &error)) {
        IsBundled = true;
        return;
    }
    Log("setIsBundled: " + Slug + ": error deserializing chapter: " + error);
    Log(*text);
}

void ChapterOptions::setIsDownloaded() {
    // Reads IsBundled, so setIsBundled() has to run first, as Init() does.
    isDownloaded = IsBundled || isFile(folder() + "/chapter.xml");
}

void ChapterOptions::Init(bool soft_reload) {
    // The order matters: both flags are needed by IsPlayable(), which chooses the picture in
    // prepBackgroundTexture() and the branch below.
    setIsBundled();
    setIsDownloaded();
    prepBackgroundTexture();
    if (IsPlayable()) {
        // A hard reload stops the old document but keeps it in overwrittenChapter, so Update() can
        // go on serving it. The chapter field stays null until LoadChapter() succeeds, which for a
        // document read by request is after Init() has returned. Another hard reload replaces the
        // document held in overwrittenChapter.
        if (chapter && !soft_reload) {
            chapter->Stop();
            overwrittenChapter = chapter;
            chapter = nullptr;
            LoadChapter();
        } else if (!chapter) {
            LoadChapter();
        }
    } else if (chapter) {
        // The entry has stopped being playable, for instance after ClearData(), so its document is
        // halted and released without a replacement.
        chapter->Halt();
        chapter = nullptr;
    }
}

void ChapterOptions::LoadChapter() {
    // Cleared at the start, so the flag describes this attempt and not an earlier one.
    loadFailed = false;
    // Two ways to load: a downloaded document, or any document with GET_FROM_WEB, goes through a
    // request and finishes in PostLoadChapterFromWeb(). A built-in one is read here, and chapter
    // is already set when the method returns.
    if (!IsBundled || engine::Settings().GET_FROM_WEB) {
        std::string path = XMLPath();
        Log("LoadChapter: " + Title +
            ": getting chapter data from a URL: " + platform::RedactUrl(path));
        std::weak_ptr<EventBase> self = weak_from_this();
        QuorvaneUtils::QueueWWWCallback(path, [self](platform::WebRequest& www) {
            // An entry replaced meanwhile has nobody left to load for.
            if (auto entry = std::static_pointer_cast<ChapterOptions>(self.lock()))
                entry->PostLoadChapterFromWeb(www);
        });
        return;
    }
    std::optional<std::string> text =
        platform::LoadResourceText(ChapterManager::BUNDLED_DATA_DIR + Slug + "/chapter");
    if (!text) {
        markLoadFailed(*this);
        net::UserMessages::Notify("Couldn't load " + Title + " xml");
        return;
    }
    std::string error;
    std::shared_ptr<Chapter> loaded = engine::ReadChapterDocument(*text, &error);
    if (!loaded) {
        markLoadFailed(*this);
        Log("LoadChapter: " + Title + ": error deserializing chapter: " + error);
        return;
    }
    // Stored before Init() and the event, so code reached from either finds the document through
    // this entry.
    chapter = loaded;
    chapter->Init(this);
    EventParams params("chapter", chapter.get());
    Emit("chapter_loaded", &params);
}

void ChapterOptions::PostLoadChapterFromWeb(platform::WebRequest& www) {
    if (engine::Settings().DEBUG) Log("Loaded chapter data from " + platform::RedactUrl(www.Url()));
    // A failed request is shown to the user, since the connection may be the cause. A document
    // that arrives but does not parse is only logged. Both mark the load as failed.
    if (!www.Error().empty()) {
        markLoadFailed(*this);
        Log("PostLoadChapterFromWeb: Error: " + www.Error());
        net::UserMessages::ShowError("Attention!",
                                     "Quorvane cannot load it's chapter data.  Please check your "
                                     "internet connection.");
        return;
    }
    std::string error;
    std::shared_ptr<Chapter> loaded = engine::ReadChapterDocument(www.Text(), &error);
    if (!loaded) {
        markLoadFailed(*this);
        // The entry stays without a document; the file is left for a new download.
        Log("PostLoadChapterFromWeb: " + Title + ": error deserializing chapter: " + error);
        return;
    }
    chapter = loaded;
    chapter->Init(this);
    EventParams params("chapter", chapter.get());
    Emit("chapter_loaded", &params);
}

void ChapterOptions::Update(Chapter* callingChapter) {
    // Forwards the update to the document a hard reload replaced. When that document is itself the
    // caller, forwarding would call back into an update already running, so it is skipped.
    if (overwrittenChapter && overwrittenChapter.get() != callingChapter)
        overwrittenChapter->Update();
}

// ---- Background image ----

std::string ChapterOptions::bgURL() const {
    bool playable = IsPlayable();
    // A picture in the installed folder wins over the catalogue's. The flag is also true for
    // built-in entries, which may have no such folder, so the file is tested before its URL is
    // returned.
    if (isDownloaded) {
        std::string file = folder() + (playable ? "/c/active.jpg" : "/c/inactive.jpg");
        if (isFile(file)) return QuorvaneUtils::FILE_URL_PREFIX + file;
    }
    std::string url = playable ? BackgroundImage : InactiveBackgroundImage;
    // An empty URL is passed on unchanged, because prepBackgroundTexture() takes empty to mean
    // that there is no picture.
    return url.empty() ? url : library::WithBasicAuth(url);
}

void ChapterOptions::prepBackgroundTexture() {
    // Used only to name the fallback resource. Slug "forest" gives the hash of "forest" while
    // playable and of "forest-inactive" otherwise, so the two states have separate fallback
    // pictures.
    std::string name = Slug + (IsPlayable() ? "" : "-inactive");
    std::string url = bgURL();
    if (url.empty()) return;
    // A picture the program ships with is read from its resources at once.
    if (url.rfind(kBundledScheme, 0) == 0) {
        setBackgroundTexture(bundledTexture(url.substr(std::strlen(kBundledScheme))));
        return;
    }
    // Built-in pictures have been handled above and do not depend on this; the others are skipped
    // until the utilities are initialised.
    if (!QuorvaneUtils::Initialised()) return;
    std::weak_ptr<EventBase> self = weak_from_this();
    QuorvaneUtils::CacheElseWWWElseResourceTexture(
        url, ChapterManager::BUNDLED_DATA_DIR + "images/" + QuorvaneUtils::Md5Sum(name),
        [self](std::shared_ptr<Texture> t) {
            if (auto entry = std::static_pointer_cast<ChapterOptions>(self.lock()))
                entry->setBackgroundTexture(std::move(t));
        });
}

void ChapterOptions::setBackgroundTexture(std::shared_ptr<Texture> t) {
    if (!t) return;
    // Tested on arrival and not on request: by the time a picture comes in, the user may have
    // activated another entry, whose background must not be replaced.
    if (ChapterManager::GetActivatedChapter().get() == this) {
        if (library::Host().setMainBackground) library::Host().setMainBackground(std::move(t));
    }
    // Otherwise the picture is dropped here, unless it is the main window's
    // placeholder, which the window keeps.
}

void ChapterOptions::Activate(bool force) {
    // Activating the entry that is already active does nothing, unless force asks for its picture
    // again; samples are not preloaded a second time.
    if (ChapterManager::GetActivatedChapter().get() != this) {
        // Activated first: a built-in background arrives at once and is
        // only shown for the activated entry.
        ChapterManager::_activatedChapter =
            std::static_pointer_cast<ChapterOptions>(weak_from_this().lock());
        prepBackgroundTexture();
        // A document that is still loading is null here, so nothing is preloaded for it by this
        // call.
        if (chapter) chapter->PreloadSamples();
    } else if (force) {
        prepBackgroundTexture();
    }
}

// ---- Download size ----

std::int64_t ChapterOptions::getDownloadSize() const {
    return library::IsMobileDevice() ? MobileDownloadSize : DownloadSize;
}

// Divides by 1000 until the value is below 1000 or the unit is GB. 1536000 becomes 1536, then
// 1.536, and prints as "1.5MB"; 999 stays "999.0B"; 2500000000000 stops at "2500.0GB".
std::string ChapterOptions::getFormattedDownloadSize() const {
    static const char* const units[] = {"B", "KB", "MB", "GB"};
    double size = double(getDownloadSize());
    int unit = 0;
    while (size >= 1000 && unit < 3) {
        size /= 1000;
        ++unit;
    }
    // "#.0": one decimal, no leading zero below 1 (".5KB", ".0B").
    char text[64];
    std::snprintf(text, sizeof text, "%.1f", size);
    std::string s = text;
    if (s.rfind("0.", 0) == 0)
        s.erase(0, 1);
    else if (s.rfind("-0.", 0) == 0)
        s.erase(1, 1);
    return s + units[unit];
}

// ---- Data ----

bool ChapterOptions::HasData() const {
    // The slug is checked only for the download folder, where it is used as it stands; folder()
    // uses a hash. Without the check an empty slug would test DOWNLOAD_DIR itself.
    return exists(folder()) || (IsSafeSlug(Slug) && exists(ChapterManager::DOWNLOAD_DIR + Slug));
}

void ChapterOptions::ClearData() {
    net::UserMessages::Notify("Deleting all data for " + Title);
    // Halted before the folder its files live in is removed.
    if (chapter) chapter->Halt();
    std::error_code ec;
    if (exists(folder())) {
        fs::remove_all(folder(), ec);
        if (ec) Log("ClearData: unable to delete " + folder() + ": " + ec.message());
    }
    // Cancelling leaves the files on disk, so the download folder is deleted separately below.
    if (IsDownloading()) CancelDownload();
    std::string download = ChapterManager::DOWNLOAD_DIR + Slug;
    if (IsSafeSlug(Slug) && exists(download)) {
        QuorvaneUtils::AsyncDelete(download, [download](std::optional<std::string> error) {
            if (error) Log("Error: ClearData: unable to delete " + download + ": " + *error);
        });
    }
    // Works out the state again from what is left. A downloaded entry whose chapter.xml is gone
    // loses its document, while a built-in one stays playable and is loaded anew.
    Init();
    ChapterManager::initSoundsetCategories();
}
