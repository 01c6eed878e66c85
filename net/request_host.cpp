/*
 * Keeps one scene object in a function-local static. Get() builds or replaces it on demand, while
 * the queries only look at it and never create one.
 */
#include "net/request_host.h"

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

void RequestHost::Create() {
    auto& h = host();
    // Destroyed before its successor is built, so two hosts never exist together.
    h.reset();
    h = std::make_unique<platform::SceneObject>("www");
    // Before the tasks, so a runner sees its transfer's completion in the same frame.
    h->AddComponent(
        "WebRequestPump", [] { platform::PumpWebRequests(); }, platform::order::kComponents);
}

void RequestHost::Destroy() {
    host().reset();
}
