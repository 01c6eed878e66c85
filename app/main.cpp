// The quorvane program: parses the command line, opens the data folder and
// preferences, and runs the controller's frame loop until an orderly quit.

#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <locale>
#include <memory>
#include <string>
#include <vector>

#include "account/mixpanel.h"
#include "app/command_line.h"
#include "app/links_wiring.h"
#include "app/main_window_wiring.h"
#include "app/online_screen_wiring.h"
#include "app/program_log.h"
#include "app/quorvane.h"
#include "app/subsystem_hooks.h"
#include "app/tools.h"
#include "app/tools/devices_tool.h"
#include "app/tools/link_tool.h"
#include "engine/audio_output.h"
#include "engine/conductor.h"
#include "engine/output_device.h"
#include "engine/sample_memory_manager.h"
#include "net/quorvane_utils.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "platform/scene.h"
#include "platform/sdl/audio_output.h"
#include "remote/uri_server.h"
#include "screens/notifications.h"
#include "screens/quor_ui.h"
#include "ui/interface_session.h"

namespace {
platform::Scene* runningScene = nullptr;
// Long enough to read a notice about the link port.
constexpr float kLinkNoticeSecs = 20;
constexpr float kOutputDeviceNoticeSecs = 10;

// Ends the frame loop instead of the process, so runPlayer still goes through its orderly
// teardown.
extern "C" void onSignal(int) {
    if (runningScene) runningScene->Quit();
}

// The system output's options: binaural rendering from the command line,
// else from the "hrtf" preference, else as the system decides.
platform::AudioDeviceOptions audioOptions(const CommandLine& cl) {
    platform::AudioDeviceOptions options;
    std::string mode = cl.hrtf.value_or(platform::Prefs::GetString("hrtf", "auto"));
    if (!ParseHrtfMode(mode, options.hrtf))
        platform::Log("Audio: the \"hrtf\" preference \"" + mode +
                      "\" is not auto, on or off; using auto");
    return options;
}

// The analytics super-properties follow the window's size.
void reportDisplay(platform::GuiHost& host, platform::Vec2& shown) {
    // The caller starts `shown` at -1 by -1, which matches no real size, so the first frame
    // reports; after that a report goes out when the width or height differs.
    platform::Vec2 px = host.PixelSize();
    if (px.x == shown.x && px.y == shown.y) return;
    shown = px;
    Mixpanel::SetDisplay(static_cast<int>(px.x), static_cast<int>(px.y), false,
                         host.Offscreen() ? "Offscreen" : "Window");
}

// The resource folders that exist, in the order they are searched.
std::string resourceFolders() {
    std::string list;
    for (const auto& root : platform::ResourceRoots()) {
        std::error_code ec;
        if (std::filesystem::is_directory(root, ec))
            list += (list.empty() ? "" : ", ") + root.string();
    }
    return list.empty() ? "nowhere (no resource folder exists)" : list;
}

int runPlayer(const CommandLine& cl) {
    auto dataDir = platform::ResolveDataDir(cl.dataDir);
    std::error_code ec;
    std::filesystem::create_directories(dataDir, ec);
    if (ec) {
        std::fprintf(stderr, "quorvane: could not create the data folder %s: %s\n", dataDir.c_str(),
                     ec.message().c_str());
        return 1;
    }
    platform::SetPersistentDataPath(dataDir);
    platform::Log("Quorvane " + Quorvane::PLAYER_VERSION + ": data folder " + dataDir.string());
    platform::Log("Quorvane: built-in resources from " + resourceFolders());
    platform::Prefs::Open(dataDir / "prefs.sqlite3");

    platform::Scene scene(platform::Scene::Clock::Real);
    runningScene = &scene;
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);

    ConnectSubsystemHooks();
    // The chosen output device: --audio-device (kept), else the kept choice.
    engine::RestoreOutputDeviceChoice();
    if (cl.audioDevice) {
        auto device = tools::OutputDeviceNamed(*cl.audioDevice);
        if (!device) {
            std::fprintf(
                stderr, "quorvane: there is no audio device %s (\"quorvane devices\" lists them)\n",
                platform::Printable(*cl.audioDevice).c_str());
            runningScene = nullptr;
            platform::Prefs::Close();
            return 2;
        }
        engine::ChooseOutputDevice(*device);
    }
    engine::SetOutputDeviceNotice([headless = cl.headless](const std::string& message) {
        Notifications::Notify(message, kOutputDeviceNoticeSecs);
        if (headless) std::fprintf(stderr, "quorvane: %s\n", message.c_str());
    });
    // The system output (SDL's dummy driver when there is none); streamed
    // voices are topped up once a frame, and the mix follows the chosen device.
    engine::OpenAudioOutput(audioOptions(cl));
    scene.AddComponent("audio", platform::order::kComponents, [&scene] {
        if (auto* device = engine::AudioOutput()) device->Update();
        engine::FollowOutputDevice(scene.Time());
    });
    auto controller = std::make_unique<Quorvane>(scene, cl.online);
    std::unique_ptr<LinkComponents> links;
    std::unique_ptr<tools::PlayerPresence> presence;
    std::vector<std::string> linkNotices;
    if (!cl.online) {
        // "quorvane link" tells from it that this player takes links.
        presence = std::make_unique<tools::PlayerPresence>(dataDir);
        if (!presence->Held())
            platform::Log("Quorvane: another player already uses the data folder " +
                          dataDir.string());
        std::string changed;
        int port = ResolveLinkServerPort(cl.linkPort, changed);
        links = std::make_unique<LinkComponents>(*controller, LinkServerPrefix(port));
        for (const std::string& notice : {changed, links->Notice()})
            if (!notice.empty()) linkNotices.push_back(notice);
    }
    // Without a window the notices are for the terminal.
    if (cl.headless && !cl.screenshot)
        for (const std::string& notice : linkNotices)
            std::fprintf(stderr, "quorvane: %s\n", notice.c_str());
    std::unique_ptr<QuorUI> mainWindow;
    std::unique_ptr<InterfaceSession> interface;
    if (!cl.headless || cl.screenshot) {
        InterfaceOptions options;
        options.gallery = cl.uiGallery;
        options.screenshot = cl.screenshot;
        options.runForSecs = cl.runForSecs;
        if (cl.online && !cl.uiGallery) {
            options.playerScreen = OnlinePlayerScreen();
        } else if (!cl.uiGallery) {
            mainWindow = std::make_unique<QuorUI>(MainWindowServices());
            for (const std::string& notice : linkNotices)
                Notifications::Notify(notice, kLinkNoticeSecs);
            options.playerFrame = [&] { mainWindow->Update(); };
            options.playerGui = [&] { mainWindow->OnGUI(); };
        }
        interface = InterfaceSession::Open(options);
        if (interface)
            scene.AddComponent("display", platform::order::kInterface,
                               [&, shown = platform::Vec2{-1, -1}]() mutable {
                                   reportDisplay(interface->Host(), shown);
                               });
        if (interface)
            scene.AddComponent("interface", platform::order::kInterface, [&] {
                interface->Frame();
                if (interface->QuitRequested()) scene.Quit();
            });
    }
    scene.Run(cl.runForSecs);
    bool screenshotOk = !cl.screenshot || (interface && interface->Finish());
    if (cl.screenshot && screenshotOk)
        std::printf("Wrote the screenshot to %s\n",
                    std::filesystem::absolute(*cl.screenshot).c_str());
    else if (cl.screenshot)
        std::fprintf(stderr, "quorvane: could not write the screenshot %s%s\n",
                     cl.screenshot->c_str(), LogHint().c_str());
    interface.reset();
    mainWindow.reset();
    platform::Log("Quorvane: quitting");
    controller->OnApplicationQuit();
    links.reset();
    presence.reset();
    controller.reset();
    // Cached replies still being written land before the process ends.
    QuorvaneUtils::Shutdown();
    engine::CloseAudioOutput();
    engine::SetOutputDeviceNotice(nullptr);
    runningScene = nullptr;
    platform::Prefs::Close();
    return screenshotOk ? 0 : 1;
}
}  // namespace

// Numbers and dates are written and read with a point as decimal separator,
// whatever the user's locale.
static void useInvariantCulture() {
    platform::Log("Current runtime culture: " + std::locale().name());
    std::locale::global(std::locale::classic());
    std::setlocale(LC_ALL, "C");
    platform::Log("Changed runtime culture to: " + std::locale().name());
}

// OpenAL Soft writes its own warnings to standard error; they are for the
// terminal only with --verbose (a level the user set stays as it is). ALSA's
// library prints its errors there too: they go to the log.
static void quietAudioLibraries(const CommandLine& cl) {
    if (!cl.verbose) setenv("ALSOFT_LOGLEVEL", "0", 0);
    platform::sdl::RouteAlsaMessagesToLog();
}

int main(int argc, char** argv) {
    platform::SetSystemAudioOutput(platform::sdl::OpenAudioOutput);
    platform::SetSystemAudioOutputDevices(platform::sdl::ListAudioOutputDevices);
    CommandLine cl = ParseCommandLine(argc, argv);
    if (!cl.error.empty()) {
        std::fprintf(stderr, "%s\n", platform::Printable(cl.error).c_str());
        return 2;
    }
    if (cl.help) {
        std::fputs(HelpText(cl.helpTopic).c_str(), stdout);
        return 0;
    }
    if (cl.version) {
        std::printf("quorvane %s\n", Quorvane::PLAYER_VERSION.c_str());
        return 0;
    }
    if (UsesService(cl)) {
        if (std::string problem = Quorvane::EnvironmentProblem(); !problem.empty()) {
            std::fprintf(stderr, "quorvane: %s\n", problem.c_str());
            return 2;
        }
    }
    if (!OpenLog(cl)) return 1;
    quietAudioLibraries(cl);
    useInvariantCulture();
    if (!cl.tool.empty()) return RunTool(cl);
    if (cl.installDesktopEntry) return tools::InstallDesktopEntry(cl.dataDir);
    return runPlayer(cl);
}
