/*
 * Builds the table of calls through which the main window reaches the controller, the conductor
 * and the account session. Most entries are lambdas that look up the static state when called, so
 * the window sees the present values and the table can be filled before those objects exist.
 */
#include "app/main_window_wiring.h"

#include "app/quorvane.h"
#include "engine/conductor.h"
#include "engine/sample_memory_manager.h"
#include "library/chapter_manager.h"
#include "net/account_session.h"
#include "platform/device.h"

screens::PlayerServices MainWindowServices() {
    screens::PlayerServices s;
    s.conductor = [] { return Conductor::Instance(); };
    s.memoryBudget = [] { return Quorvane::sampleMemoryManager.get(); };
    // The address of the controller's own variable, not a copy, so the window and the controller
    // share one volume.
    s.mainVolume = &Quorvane::mainVolume;
    s.stop = [] { Quorvane::Stop(); };
    s.isMobileDevice = [] { return Quorvane::IsMobileDevice(); };
    s.debugMode = [] { return Quorvane::DEBUG; };
    s.isLoggedIn = [] { return net::IsLoggedIn(); };
    s.isAppStoreBuild = [] { return Quorvane::IsAppStoreBuild(); };
    s.installMode = [] { return platform::InstallMode(); };
    s.urlRoot = [] { return Quorvane::URL_ROOT; };
    s.playerVersion = [] { return Quorvane::PLAYER_VERSION; };
    s.openUrl = [](const std::string& url) { Quorvane::OpenURL(url); };
    s.copyToClipboard = [](const std::string& text) { Quorvane::CopyToClipboard(text); };
    s.linkFor = [](const std::string& action) { return ChapterManager::GetURI(action); };
    // The link server, or the watched link folder alone when the server could
    // not start (its links then take the desktop scheme).
    s.linkServing = [] { return Quorvane::Instance && Quorvane::Instance->isURIModeEnabled(); };
    return s;
}
