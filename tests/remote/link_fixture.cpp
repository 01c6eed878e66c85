/*
 * Builds and dismantles a complete player around each link test. SetUp clears the process-wide
 * state, installs the hooks that connect controller, conductor, request queue and link handling,
 * and then starts the controller. Tests fill the static catalogue with soundsets made in memory or
 * with entries backed by a file, and address their items through encoded link paths. Since most of
 * this state is static, TearDown has to undo it, or it would leak into the next test.
 */
#include "tests/remote/link_fixture.h"

#include <filesystem>

#include "engine/conductor.h"
#include "engine/element_parameter.h"
#include "engine/engine_settings.h"
#include "engine/mood.h"
#include "engine/sfx_element.h"
#include "library/library_host.h"
#include "net/quorvane_utils.h"
#include "net/threaded_job.h"
#include "platform/crypto.h"
#include "platform/files.h"
#include "platform/prefs.h"

namespace remotetest {

// The order matters: the data path and preferences come first, then the resets, then the host
// functions and hooks, and the controller's Start last, so that it finds everything in place.
void LinkPlayerTest::SetUp() {
    platform::SetPersistentDataPath(scratch.Path());
    platform::Prefs::Open(scratch / "prefs.sqlite3");
    Quorvane::ResetStatics();
    engine::Settings() = engine::EngineSettings{};
    ChapterManager::Reset();
    ChapterManager::InitDirs();
    library::Host() = {};
    library::Host().playerDataVersion = [] { return std::string("1.2.1"); };
    library::Host().buildType = [] { return std::string("velmar"); };
    // Captures the fixture to count the stops that Stops() reports. TearDown empties the host
    // again, so this function doesn't outlive the fixture it points to.
    library::Host().stopAll = [this] {
        ++stops;
        Quorvane::Stop();
    };
    // Reads the catalogue on every call, so soundsets added after SetUp are included. Entries
    // without a loaded document are skipped, and the pointers stay owned by their entries.
    Conductor::loadedChapters = [] {
        std::vector<Chapter*> loaded;
        for (auto& co : ChapterManager::chapterOptions)
            if (co->chapter) loaded.push_back(co->chapter.get());
        return loaded;
    };
    QuorvaneHooks& hooks = Quorvane::hooks;
    hooks.initRequestQueues = [] { QuorvaneUtils::Init(); };
    hooks.webRequestPump = [] { QuorvaneUtils::Update(); };
    hooks.createConductor = [] { Conductor::Create(); };
    hooks.conductorUpdate = [] {
        // The conductor is created through a hook and destroyed in TearDown, so it may be absent
        // when this runs.
        if (Conductor* c = Conductor::Instance()) c->Update();
    };
    hooks.conductorStop = [] {
        if (Conductor* c = Conductor::Instance()) c->Stop();
    };
    hooks.processUriRequest = ChapterManager::ProcessUriRequest;
    controller = std::make_unique<Quorvane>(scene);
    controller->Start();
}

void LinkPlayerTest::TearDown() {
    ChapterManager::Reset();
    controller.reset();
    Conductor::Destroy();
    Conductor::loadedChapters = nullptr;
    QuorvaneUtils::Shutdown();
    JobHost::Reset();
    library::Host() = {};
    Quorvane::ResetStatics();
    platform::Prefs::Close();
}

// Every mood gets a parameter for every element: two elements and three moods make six parameters,
// all playing at volume 0.8.
std::shared_ptr<Chapter> LinkPlayerTest::AddSoundset(const std::string& slug,
                                                     const std::vector<std::string>& elements,
                                                     const std::vector<std::string>& moods) {
    auto chapter = std::make_shared<Chapter>();
    chapter->Slug = slug;
    chapter->Title = "Soundset " + slug;
    chapter->InitialGain = 1;
    for (auto& name : elements) {
        auto e = std::make_shared<SFXElement>();
        e->Slug = name;
        e->Title = "Element " + name;
        e->InitialGain = 0.5f;
        e->RepeatPlaylist = true;
        auto entry = std::make_shared<PlaylistEntry>();  // no sample: plays silently
        entry->Uuid = name + "-entry";
        e->Playlist.push_back(entry);
        chapter->SfxElements.push_back(e);
    }
    for (auto& title : moods) {
        auto m = std::make_shared<Mood>();
        m->Title = title;
        for (auto& name : elements) {
            auto p = std::make_shared<ElementParameter>();
            p->ElementSlug = name;
            p->Volume = 0.8f;
            p->Plays = true;
            m->ElementParameters.push_back(p);
        }
        chapter->Moods.push_back(m);
    }
    auto co = std::make_shared<ChapterOptions>();
    co->Slug = slug;
    co->Title = chapter->Title;
    co->IsBundled = true;
    co->chapter = chapter;
    // Runs when elements, moods and the owning entry are complete. It takes a plain pointer to the
    // entry, which the catalogue keeps alive from the next line on.
    chapter->Init(co.get());
    ChapterManager::chapterOptions.push_back(co);
    return chapter;
}

// Slug and mood titles are inserted without escaping, so they must not contain characters such as
// & or <.
std::string LinkPlayerTest::DocumentXml(const std::string& slug,
                                        const std::vector<std::string>& moods) {
    std::string xml = "<?xml version=\"1.0\"?>\n<Chapter><Title>Soundset " + slug +
                      "</Title><Slug>" + slug + "</Slug><Moods>";
    for (auto& m : moods)
        xml += "<Mood><Title>" + m + "</Title><ElementParameters/></Mood>";
    return xml + "</Moods></Chapter>\n";
}

std::shared_ptr<ChapterOptions> LinkPlayerTest::AddEntry(const std::string& slug, bool installed,
                                                         const std::string& documentXml) {
    auto co = std::make_shared<ChapterOptions>();
    co->Slug = slug;
    co->Title = "Soundset " + slug;
    // The .invalid domain is reserved and never resolves, so an attempted download can't reach a
    // real host.
    co->DownloadURL = "http://example.invalid/" + slug;
    if (installed) {
        // The document is only written to disk here. The entry's chapter stays unset, so
        // loadedChapters passes over it until something loads it. WriteFileAtomic returns an error
        // text, and an empty one means success.
        std::filesystem::create_directories(co->folder());
        EXPECT_EQ(platform::WriteFileAtomic(co->folder() + "/chapter.xml", documentXml), "");
    }
    ChapterManager::chapterOptions.push_back(co);
    return co;
}

// Slug and item are joined with "::" and encoded as one path segment: "a" and "bcd" with action
// "play" give /elements/YTo6YmNk/play/. The URL-safe alphabet has no slash, so the encoded part
// can't split the path.
std::string LinkPlayerTest::ElementPath(const std::string& slug, const std::string& item,
                                        const std::string& action) {
    return "/elements/" + platform::Base64UrlEncode(slug + "::" + item) + "/" + action + "/";
}

std::string LinkPlayerTest::MoodPath(const std::string& slug, const std::string& item,
                                     const std::string& action) {
    return "/moods/" + platform::Base64UrlEncode(slug + "::" + item) + "/" + action + "/";
}

// Null when there is no conductor or no current mood. The pointer is borrowed, so it must not be
// kept across a mood change.
Mood* LinkPlayerTest::CurrentMood() const {
    Conductor* c = Conductor::Instance();
    return c ? c->currentMood.get() : nullptr;
}

}  // namespace remotetest
