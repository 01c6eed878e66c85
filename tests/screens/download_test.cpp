// A soundset the user does not have yet, downloaded from the list through a
// local test service: the list shows it dull, the main area offers it, the
// install button starts the download, the list's progress bar and the main
// area's percentage follow it, and once installed it plays.

#include <filesystem>
#include <fstream>

#include "engine/chapter.h"
#include "engine/conductor.h"
#include "engine/mood.h"
#include "library/chapter_manager.h"
#include "library/soundset_manifest.h"
#include "platform/files.h"
#include "tests/screens/main_window_fixture.h"
#include "tests/support/test_service.h"

namespace {

namespace fs = std::filesystem;
using gui::detail::DrawCommand;
using mwtest::MainWindowTest;

// Used alike for the folder, the document, the catalogue entry and the served paths, which have to
// agree for the download to be recognised as this soundset.
constexpr const char* kSlug = "frozen-forest";
constexpr const char* kTitle = "The Frozen Forest";

// Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string.
std::string readText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Leaves the text unchanged when from does not occur in it.
void replaceFirst(std::string& s, const std::string& from, const std::string& to) {
    if (auto at = s.find(from); at != std::string::npos) s.replace(at, from.size(), to);
}

class DownloadTest : public MainWindowTest {
protected:
    // A copy of a built-in soundset under a slug the program does not ship,
    // served with its manifest.
    void ServeSoundset() {
        auto doc = platform::FindResource("Chapters/night-forest/chapter");
        ASSERT_TRUE(doc.has_value());
        source = scratch.Path() / "source" / kSlug;
        // Makes the parent only; the recursive copy creates the soundset's own folder.
        fs::create_directories(source.parent_path());
        fs::copy(doc->parent_path(), source, fs::copy_options::recursive);
        std::string xml = readText(source / "chapter.xml");
        replaceFirst(xml, "<Title>Moonlit Forest</Title>",
                     std::string("<Title>") + kTitle + "</Title>");
        replaceFirst(xml, "<Slug>night-forest</Slug>", std::string("<Slug>") + kSlug + "</Slug>");
        // The stream is a temporary, closed at the end of this statement. The new title and slug
        // are therefore on disk before the manifest is made from the folder.
        std::ofstream(source / "chapter.xml", std::ios::binary) << xml;
        std::string error;
        std::string manifest = SoundsetManifest::ForFolder(source, service.FilesUrl(kSlug), error);
        ASSERT_EQ(error, "");
        service.ServeSoundset(kSlug, source);
        service.ServeManifest(kSlug, manifest);
        // Finds the largest file for the test to pause. The first file is taken whatever its size,
        // later ones only if larger, so the first of equals stays. The path is kept relative with
        // forward slashes, as the service's paths need it.
        for (const auto& e : fs::recursive_directory_iterator(source))
            if (e.is_regular_file() && (!largest.empty() ? e.file_size() > largestSize : true)) {
                largest = fs::relative(e.path(), source).generic_string();
                largestSize = e.file_size();
            }
    }

    // The catalogue: the three built-in soundsets and the served one.
    void LoadCatalogueWithDownload() {
        std::string text = platform::LoadResourceText("Chapters/chapterlist").value_or("");
        std::string entry =
            "<ChapterOptions><Title>" + std::string(kTitle) + "</Title><Slug>" + kSlug +
            "</Slug><Status>Live</Status><Licensor>Quorvane</Licensor>"
            "<IsBundled>false</IsBundled><DownloadURL>" +
            service.FilesUrl(kSlug) + "</DownloadURL><ManifestURL>" + service.ManifestUrl(kSlug) +
            "</ManifestURL><MobileManifestURL>" + service.ManifestUrl(kSlug) +
            "</MobileManifestURL><DownloadSize>2900000</DownloadSize>"
            "<MobileDownloadSize>2900000</MobileDownloadSize></ChapterOptions>";
        // The entry goes in just before the closing tag, after the built-in ones. A catalogue that
        // could not be read is an empty text and fails here.
        auto close = text.find("</Chapters>");
        ASSERT_NE(close, std::string::npos);
        text.insert(close, entry);
        ChapterManager::CompleteRefresh(text, CatalogueSource::BuiltIn);
        ASSERT_TRUE(ChapterManager::hasLoaded);
    }

    // Recognises the bar by its texture, its height of 2 and its place within the 142 units of the
    // list. A bar of no width counts as none, so null means nothing is under way.
    const DrawCommand* progressBar() const {
        for (const auto& c : harness->DrawList())
            if (c.kind == DrawCommand::Kind::Image && c.rect.height == 2 && c.rect.x < 142 &&
                c.picture == QuorUI::progressBarTexture && c.rect.width > 0)
                return &c;
        return nullptr;
    }

    testsupport::TestService service;
    fs::path source;
    std::string largest;
    std::uintmax_t largestSize = 0;
};

TEST_F(DownloadTest, InstallFromTheMainAreaShowsProgressThenPlays) {
    Open({.loadCatalogue = false});
    ServeSoundset();
    LoadCatalogueWithDownload();
    harness->Frames(2);
    ClickText(kTitle);
    auto co = Soundset(kTitle);
    ASSERT_TRUE(co);
    ASSERT_FALSE(co->IsPlayable());
    harness->Frame();
    EXPECT_NE(FindText(std::string("Download ") + kTitle + " for free!"), nullptr);
    // The largest file stops halfway, so the download is seen under way.
    service.Http().PauseHalfway(service.FilePath(kSlug, largest));
    const DrawCommand* install = nullptr;
    for (const auto& c : harness->DrawList())
        if (c.kind == DrawCommand::Kind::Text && c.text.rfind("Install this SoundSet (", 0) == 0)
            install = &c;
    ASSERT_NE(install, nullptr);
    EXPECT_EQ(install->text, "Install this SoundSet (2.9MB)");
    ClickAt(install->rect.x + install->rect.width / 2, install->rect.y + install->rect.height / 2);
    ASSERT_TRUE(
        FramesUntil([&] { return co->IsDownloading() && co->DownloadProgress() > 0; }, 0.02))
        << ::testing::PrintToString(Texts());
    // The download waited while the screen stood still, and a still screen
    // runs its passes on every fourth frame only: these two frames must run
    // theirs, so that the draw list shows the progress just reached.
    harness->Runner().Gui().Invalidate();
    harness->Frames(2);
    EXPECT_NE(FindText(std::string("Downloading ") + kTitle), nullptr);
    EXPECT_NE(FindText("Cancel download"), nullptr);
    const DrawCommand* bar = progressBar();
    ASSERT_NE(bar, nullptr) << "the list shows how far the download is";
    EXPECT_LT(bar->rect.width, 142 - 10 - 10);
    harness->SavePng("main-window-download-under-way.png");

    service.Http().Release(service.FilePath(kSlug, largest));
    ASSERT_TRUE(FramesUntil([&] { return co->IsPlayable() && co->chapter != nullptr; }, 0.02))
        << ::testing::PrintToString(Texts());
    harness->Frames(3);
    EXPECT_EQ(progressBar(), nullptr);
    ASSERT_FALSE(co->chapter->Moods.empty());
    const std::string mood = co->chapter->Moods.front()->Title;
    ASSERT_TRUE(FramesUntil([&] { return !co->chapter->IsPreloading(); }, 0.02));
    harness->Frames(12);
    ClickText(mood);
    ASSERT_NE(Conductor::Instance()->currentMood, nullptr);
    EXPECT_EQ(Conductor::Instance()->currentMood->Title, mood);
    EXPECT_GT(Rms(Run(3)), 1e-3) << "the installed soundset plays";
}

}  // namespace
