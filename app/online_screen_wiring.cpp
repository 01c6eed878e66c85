/*
 * Builds the online player's interface and draws it as one GUI function, with the status overlay
 * on top of the player screen. Status texts and the spinner arrive from the controller through two
 * hooks, while the screen's buttons go back to it through the services table. The overlay is
 * updated once a frame by a scene object, separately from the drawing.
 */
#include "app/online_screen_wiring.h"

#include <memory>

#include "app/online_wiring.h"
#include "app/quorvane.h"
#include "library/chapter_manager.h"
#include "online/minion_ui_ctrl.h"
#include "platform/scene.h"
#include "remote/editor_client.h"
#include "remote/editor_ui.h"
#include "ui/gui/gui.h"

namespace {

// Members are destroyed in reverse order, so `frames`, whose component uses the overlay, goes
// first. That component captures `this`, so the object must not move.
struct OnlineInterface {
    EditorUI overlay;
    std::unique_ptr<MinionUiCtrl> screen;
    std::unique_ptr<platform::SceneObject> frames;

    OnlineInterface() {
        online::MinionServices services;
        services.unlinkDevice = [] { Quorvane::unlinkDevice(); };
        services.setPlayerStatus = [](const std::string& s) { Quorvane::SetPlayerStatus(s); };
        services.openUrl = [](const std::string& url) { Quorvane::OpenURL(url); };
        // Copied once here, unlike the callables around it.
        services.urlRoot = Quorvane::URL_ROOT;
        services.userError = [] {
            EditorClient* client = OnlineSocketClient();
            return client ? client->userError : std::string();
        };
        screen = std::make_unique<MinionUiCtrl>(std::move(services));
        auto skin = gui::LoadSkin("online");
        overlay.mainSkin = skin.skin;
        overlay.drawUi = true;
        overlay.editorVersion = Quorvane::EDITOR_VERSION;
        overlay.preloadedSamples = [] { return ChapterManager::GetPreloadedSampleCount(); };
        overlay.Start();
        frames = std::make_unique<platform::SceneObject>("EditorUI");
        frames->AddComponent("EditorUI", [this] {
            overlay.deviceName = Quorvane::DEVICE_NAME;
            platform::Scene* scene = platform::Scene::Current();
            overlay.Update(scene ? scene->DeltaTime() : 0);
        });
    }

    void OnGUI(platform::Rect r) {
        screen->OnGUI(r);
        // The overlay draws at its own depth; the earlier one is restored for whatever is drawn
        // next.
        int depth = gui::GetDepth();
        gui::SetDepth(MinionUiCtrl::kOverlayDepth);
        overlay.OnGUI(r);
        gui::SetDepth(depth);
    }
};

}  // namespace

std::function<void(platform::Rect)> OnlinePlayerScreen() {
    Quorvane::hooks.showOverlayStatus = [](const std::string& s) { EditorUI::SetStatus(s); };
    Quorvane::hooks.setOverlaySpinner = [](bool on) { EditorUI::showSpinner = on; };
    // std::function needs a copyable target, which a unique_ptr is not. Through the shared_ptr all
    // copies of the function use one interface.
    auto made = std::make_shared<std::unique_ptr<OnlineInterface>>();
    return [made](platform::Rect r) {
        if (!*made) *made = std::make_unique<OnlineInterface>();
        (*made)->OnGUI(r);
    };
}
