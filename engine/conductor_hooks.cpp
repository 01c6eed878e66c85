// The conductor's and the one-shot shortcuts' places in the controller's
// start-up and frame loop.

#include "app/quorvane.h"
#include "engine/conductor.h"
#include "engine/oneshot_key_manager.h"

namespace engine {

void ConnectConductorHooks() {
    QuorvaneHooks& hooks = Quorvane::hooks;
    hooks.createConductor = [] { Conductor::Create(); };
    hooks.createOneshotKeyManager = [] { OneshotKeyManager::Create(); };
    hooks.conductorUpdate = [] {
        if (Conductor* c = Conductor::Instance()) c->Update();
    };
    hooks.conductorStop = [] {
        if (Conductor* c = Conductor::Instance()) c->Stop();
    };
    hooks.haltSounds = [] {
        if (Conductor* c = Conductor::Instance()) c->HaltSounds();
    };
    hooks.onOneshotVolumeChange = [] {
        if (Conductor* c = Conductor::Instance()) c->OnOneshotVolumeChange();
    };
}

}  // namespace engine
