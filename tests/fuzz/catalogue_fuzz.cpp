// Catalogue replies from the service: a reply reads to a catalogue or is
// refused; a catalogue read writes back to a text that reads to the same
// text. Then one or two replies are taken in as the service's (signed in or
// out, by the first byte), merged over each other into the library, and the
// search index is filled: every soundset the library kept has a usable,
// unique slug, a title that starts with a letter or digit finds its
// soundset, and nothing outside the library's folders is touched.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <system_error>

#include "library/chapter_manager.h"
#include "library/library_host.h"
#include "library/soundset_search_engine.h"
#include "net/account_session.h"
#include "net/quorvane_utils.h"
#include "net/threaded_job.h"
#include "net/user_messages.h"
#include "platform/files.h"
#include "platform/prefs.h"
#include "platform/scene.h"
#include "tests/fuzz/fuzz_support.h"

namespace fs = std::filesystem;

namespace {

struct Rig {
    Rig() {
        platform::SetPersistentDataPath(fuzzsupport::ScratchDir());
        platform::Prefs::Open(fuzzsupport::ScratchDir() / "prefs.sqlite3");
        net::UserMessages::SetSink(
            {[](const std::string&, const std::string&) {}, [](const std::string&) {}});
        library::Host().playerVersion = [] { return std::string("1.4.13"); };
        library::Host().playerDataVersion = [] { return std::string("1.2.1"); };
        std::ofstream(sentinel) << "not the library's";
    }
    platform::Scene scene{platform::Scene::Clock::Virtual};
    std::string authKey;
    fs::path sentinel = fuzzsupport::ScratchDir() / "outside.txt";
};

void checkRoundTrip(std::string_view text) {
    platform::XmlError error;
    auto reply = platform::ReadXmlDocument(text, ChapterOptionsResponse::Xml(), &error);
    if (!reply) {
        if (error.ToString().empty()) fuzzsupport::Broken("a refused reply says why");
        return;
    }
    std::string written = platform::WriteXmlDocument(*reply, ChapterOptionsResponse::Xml());
    auto back = platform::ReadXmlDocument(written, ChapterOptionsResponse::Xml(), &error);
    if (!back) fuzzsupport::Broken("a written reply reads back");
    fuzzsupport::ExpectSame("a reply read back writes the same text", written,
                            platform::WriteXmlDocument(*back, ChapterOptionsResponse::Xml()));
}

void checkLibrary() {
    std::set<std::string> slugs;
    for (auto& co : ChapterManager::chapterOptions) {
        if (!ChapterOptions::IsSafeSlug(co->Slug)) fuzzsupport::Broken("kept slugs are usable");
        if (!slugs.insert(co->Slug).second) fuzzsupport::Broken("each slug once");
    }
    auto& search = *ChapterManager::searchEngine;
    if (search.Pending() > 0) return;  // more texts than frames run: not all indexed yet
    for (auto& co : ChapterManager::chapterOptions) {
        std::u16string folded = SoundsetSearchEngine::LowerUtf16(co->Title);
        if (folded.size() < 2 || !SoundsetSearchEngine::IsLetterOrDigit(folded[0])) continue;
        if (!search.Find(co->Title).Contains(co.get()))
            fuzzsupport::Broken("a soundset's title finds it");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Rig rig;
    if (size == 0) return 0;
    rig.authKey = data[0] & 1 ? "key" : "";
    net::SetAccountSession({[] { return std::string("device"); }, [] { return rig.authKey; },
                            [] { return rig.authKey.empty() ? "" : std::string("user"); },
                            [] { rig.authKey.clear(); }});
    auto [first, second] = fuzzsupport::SplitAt(fuzzsupport::AsText(data + 1, size - 1), "\x1e");
    checkRoundTrip(first);
    checkRoundTrip(second);

    QuorvaneUtils::Init();
    ChapterManager::Reset();
    ChapterManager::InitDirs();
    ChapterManager::searchEngine = std::make_shared<SoundsetSearchEngine>(&rig.scene);
    ChapterManager::CompleteRefresh(std::string(first), CatalogueSource::Live);
    if (!second.empty())
        ChapterManager::CompleteRefresh(std::string(second), CatalogueSource::Live);
    for (int frame = 0; frame < 40; ++frame)
        rig.scene.Step(0.02);
    checkLibrary();
    JobHost::Reset();
    ChapterManager::Reset();
    ChapterManager::searchEngine = nullptr;
    if (!fs::exists(rig.sentinel)) fuzzsupport::Broken("nothing outside the library is deleted");
    return 0;
}
