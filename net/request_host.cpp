#include "net/request_host.h"

#include <chrono>
#include <memory>

#include "platform/web_request.h"

namespace {
std::unique_ptr<platform::SceneObject>& host() {
    static std::unique_ptr<platform::SceneObject> h;
    return h;
}
}  // namespace

platform::SceneObject& RequestHost::Get() {
    auto& h = host();
    // A live host is replaced too once its scene is no longer the current one, so a reference from
    // an earlier call must not be kept across a scene change.
    if (!h || !h->SceneAlive() || h->GetScene() != platform::Scene::Current()) Create();
    return *h;
}

bool RequestHost::Alive() {
    return host() && host()->SceneAlive();
}

bool RequestHost::InCurrentScene() {
    return Alive() && host()->GetScene() == platform::Scene::Current();
}

bool RequestHost::Exists() {
    return host() != nullptr;
}

namespace {

// Between frames: completes transfers as they end, so a runner hands its
// slot on (and its successor starts) without waiting for the next frame.
void completeUntil(std::chrono::steady_clock::time_point until) {
    while (platform::ActiveWebRequests() > 0 && std::chrono::steady_clock::now() < until)
        if (platform::WaitForWebRequests(until)) platform::PumpWebRequests();
}

}  // namespace

void RequestHost::Create() {
    Destroy();
    auto& h = host();
    h = std::make_unique<platform::SceneObject>("www");
    // Before the tasks, so a runner sees its transfer's completion in the same frame.
    h->AddComponent(
        "WebRequestPump", [] { platform::PumpWebRequests(); }, platform::order::kComponents);
    h->GetScene()->SetIdleHandler(completeUntil);
}

void RequestHost::Destroy() {
    auto& h = host();
    if (h && h->SceneAlive()) h->GetScene()->SetIdleHandler(nullptr);
    h.reset();
}
