/*
 * Builds a complete player around a virtual clock and takes it down again, so that a test can
 * click, press keys and listen without a sound device. Open sets up settings, preferences,
 * harness, engine and catalogue in that order, then hands the window its services as callbacks
 * into the fixture. Each harness frame updates the window, and the engine component renders as
 * much audio as the clock advanced and appends it to the mix. The find and click helpers work on
 * the draw list of the last repaint. Close undoes it all and must run before the fixture dies,
 * because the callbacks hold its address.
 */
#include "tests/screens/main_window_fixture.h"

#include <SDL2/SDL.h>

#include <cmath>

#include "engine/audio_output.h"
#include "engine/chapter.h"
#include "engine/conductor.h"
#include "engine/engine_settings.h"
#include "engine/sample_memory_manager.h"
#include "library/chapter_manager.h"
#include "library/soundset_search_engine.h"
#include "net/account_session.h"
#include "net/quorvane_utils.h"
#include "platform/files.h"
#include "platform/prefs.h"
#include "platform/web_request.h"
#include "screens/chapter_panel.h"
#include "screens/notifications.h"
#include "tests/support/player_teardown.h"
#include "tests/support/pump.h"

namespace mwtest {

namespace {
// Used both to open the output and to turn frame time into sample counts; the two must agree or
// the mix would run faster or slower than the clock.
constexpr int kRate = 48000;
constexpr const char* kPrivacyKey = "3ced4f3b-82d6-43cf-863d-a3ddac453733";
}  // namespace

// Starts with Close, so a test may call it repeatedly, for example once per window size. The
// scratch folder stays the same between those calls.
void MainWindowTest::Open(WindowOptions o) {
    Close();
    // Settings are global to the process, so they go back to their defaults before anything reads
    // them.
    engine::Settings() = engine::EngineSettings{};
    platform::SetPersistentDataPath(dir);
    platform::Prefs::Open(dir / "prefs.sqlite3");
    // Deletes the key instead of skipping it, because an earlier Open in the same test may have
    // stored a 1 in the same file.
    if (o.privacyAccepted)
        platform::Prefs::SetInt(kPrivacyKey, 1);
    else
        platform::Prefs::DeleteKey(kPrivacyKey);
    harness = std::make_unique<uitest::Harness>(o.width, o.height, o.dpi, o.window);
    QuorvaneUtils::Init();
    ASSERT_TRUE(engine::OpenAudioOutput(
        {platform::OutputKind::Memory, platform::SpeakerMode::Stereo, kRate, 512}));
    Conductor::Create();
    engine::Settings().sampleMemoryManager = std::make_shared<SampleMemoryManager>();
    ChapterManager::Reset();
    ChapterManager::InitDirs();
    ChapterManager::searchEngine = std::make_shared<SoundsetSearchEngine>(&harness->Scene());
    // The pointers are borrowed: the catalogue entries own the chapters. Entries without a chapter
    // are left out, so callers get no null.
    Conductor::loadedChapters = [] {
        std::vector<Chapter*> loaded;
        for (auto& co : ChapterManager::chapterOptions)
            if (co->chapter) loaded.push_back(co->chapter.get());
        return loaded;
    };
    QuorUI::ResetStatics();
    ChapterPanel::ResetStatics();

    screens::PlayerServices s;
    s.conductor = [] { return Conductor::Instance(); };
    s.memoryBudget = [] { return engine::Settings().sampleMemoryManager.get(); };
    s.mainVolume = &engine::Settings().mainVolume;
    s.stop = [] {
        engine::Settings().isStopped = true;
        if (Conductor* c = Conductor::Instance()) c->Stop();
    };
    // This and the sign-in callbacks read the fixture's flags on each call, so a test can change
    // them while the window is open. The window and the account session share signedIn and cannot
    // disagree.
    s.linkServing = [this] { return linkServing; };
    s.isLoggedIn = [this] { return signedIn; };
    net::AccountSession session;
    session.authKey = [this] { return std::string(signedIn ? "test-key" : ""); };
    session.userName = [this] { return std::string(signedIn ? "gm" : ""); };
    net::SetAccountSession(session);
    s.linkFor = [](const std::string& action) { return "http://127.0.0.1:8888/" + action + "/"; };
    s.copyToClipboard = [this](const std::string& text) { clipboard = text; };
    s.openUrl = [this](const std::string& url) { openedUrls.push_back(url); };
    s.urlRoot = [] { return std::string("https://service.test/"); };
    s.playerVersion = [] { return std::string("1.4.0"); };
    s.openSettings = [this] { ++settingsOpened; };
    ui = std::make_unique<QuorUI>(std::move(s));
    harness->scaledFrame = [this] { ui->Update(); };
    harness->scaledGui = [this] { ui->OnGUI(); };
    // The conductor is updated before rendering, so what it changes in a frame is heard in that
    // frame's block. At 24 frames a second a block is 48000 / 24 = 2000 sample frames; when time
    // stands still it is 0.
    harness->Scene().AddComponent("engine", platform::order::kController, [this] {
        QuorvaneUtils::Update();
        Conductor::Instance()->Update();
        auto block = engine::AudioOutput()->Render(
            static_cast<int>(std::lround(harness->Scene().DeltaTime() * kRate)));
        mix.insert(mix.end(), block.begin(), block.end());
    });
    if (o.loadCatalogue) LoadCatalogue();
}

void MainWindowTest::LoadCatalogue() {
    auto text = platform::LoadResourceText("Chapters/chapterlist");
    ASSERT_TRUE(text.has_value());
    ChapterManager::CompleteRefresh(*text, CatalogueSource::BuiltIn);
    ASSERT_TRUE(ChapterManager::hasLoaded);
}

void MainWindowTest::Close() {
    // A null harness means nothing is open, which makes a second Close, such as the one in
    // TearDown, do nothing.
    if (!harness) return;
    // The window goes first, while the engine and harness it uses still exist. The harness's frame
    // hooks use ui, so no frame may run from here on.
    ui.reset();
    testsupport::ShutDownLibraryAndEngine();
    harness.reset();
    platform::CloseIdleWebConnections();
    Conductor::loadedChapters = nullptr;
    net::SetAccountSession({});
    QuorUI::ResetStatics();
    Notifications::Clear();
    platform::Prefs::Close();
}

// There is no limit in virtual time, since with frameSecs 0 the clock would never reach one; the
// 60 s of real time end a wait that gets nowhere.
bool MainWindowTest::FramesUntil(const std::function<bool()>& done, double frameSecs) {
    return testsupport::PumpUntil(harness->Scene(), done,
                                  {.limitSecs = testsupport::kNoVirtualLimit,
                                   .frameSecs = frameSecs,
                                   .beforeFrame = [this] { harness->Runner().Frame(); },
                                   .realLimitSecs = 60});
}

bool MainWindowTest::WaitForSamples() {
    // One frame first, so that loading asked for just before can begin and is not mistaken for
    // finished.
    harness->Frame();
    return FramesUntil([] {
        for (auto& co : ChapterManager::chapterOptions)
            if (co->chapter && co->chapter->IsPreloading()) return false;
        return true;
    });
}

std::vector<float> MainWindowTest::Run(double secs) {
    // Frames run by other helpers also add to the mix; clearing it limits the result to this call.
    // Run(4.5) makes 108 frames.
    mix.clear();
    harness->Frames(static_cast<int>(std::lround(secs * 24)));
    return mix;
}

double MainWindowTest::Rms(const std::vector<float>& samples) {
    double sum = 0;
    for (float v : samples)
        sum += static_cast<double>(v) * v;
    // Empty input gives 0 instead of a division by zero.
    return samples.empty() ? 0 : std::sqrt(sum / static_cast<double>(samples.size()));
}

std::shared_ptr<ChapterOptions> MainWindowTest::Soundset(const std::string& title) const {
    for (auto& co : ChapterManager::chapterOptions)
        if (co->Title == title) return co;
    return nullptr;
}

namespace {
// `shown` is `text`, or `text` cut to fit its box and ended with "…".
bool shows(const std::string& shown, const std::string& text) {
    if (shown == text) return true;
    static const std::string kEllipsis = "\u2026";
    // The ellipsis alone is refused, as its empty beginning would match every text.
    if (!shown.ends_with(kEllipsis) || shown.size() <= kEllipsis.size()) return false;
    std::string kept = shown.substr(0, shown.size() - kEllipsis.size());
    // Something must really have been cut: "The Sto…" stands for "The Stormy", but "Stop…" does
    // not stand for "Stop".
    return text.size() > kept.size() && text.rfind(kept, 0) == 0;
}
}  // namespace

// The result points into the draw list, so take what you need from it before the next frame.
const DrawCommand* MainWindowTest::FindText(const std::string& text) const {
    for (const auto& c : harness->DrawList())
        if (c.kind == DrawCommand::Kind::Text && shows(c.text, text)) return &c;
    return nullptr;
}

const DrawCommand* MainWindowTest::FindLastText(const std::string& text) const {
    const DrawCommand* last = nullptr;
    for (const auto& c : harness->DrawList())
        if (c.kind == DrawCommand::Kind::Text && shows(c.text, text)) last = &c;
    return last;
}

void MainWindowTest::ClickLastText(const std::string& text) {
    const DrawCommand* c = FindLastText(text);
    ASSERT_NE(c, nullptr) << text;
    harness->Click(c->rect.x + c->rect.width / 2, c->rect.y + c->rect.height / 2);
}

std::vector<std::string> MainWindowTest::Texts() const {
    std::vector<std::string> out;
    for (const auto& c : harness->DrawList())
        if (c.kind == DrawCommand::Kind::Text) out.push_back(c.text);
    return out;
}

void MainWindowTest::ClickText(const std::string& text) {
    const DrawCommand* c = FindText(text);
    ASSERT_NE(c, nullptr) << text;
    Rect r = c->rect;
    harness->Click(r.x + r.width / 2, r.y + r.height / 2);
}

void MainWindowTest::PressKey(int sdlKey, int mods) {
    // A frame runs between press and release, so the window sees the key held before it goes up.
    harness->KeyDown(sdlKey, mods);
    harness->Frame();
    harness->KeyUp(sdlKey, mods);
    harness->Frame();
}

}  // namespace mwtest
