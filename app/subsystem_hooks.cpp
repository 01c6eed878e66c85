/*
 * Sets the analytics sink, then stores small captureless lambdas in the shared Quorvane::hooks
 * table. The lambdas do their work only when a hook is called: the create hooks build the sample
 * memory manager, conductor and one-shot key manager, and the other conductor hooks look up the
 * current instance on each call. RunTool also calls this function before it runs a library
 * subcommand.
 */
#include "app/subsystem_hooks.h"

#include "account/mixpanel_sink.h"
#include "app/account_wiring.h"
#include "app/library_wiring.h"
#include "app/links_wiring.h"
#include "app/online_wiring.h"
#include "app/quorvane.h"
#include "engine/conductor.h"
#include "engine/oneshot_key_manager.h"
#include "engine/sample_memory_manager.h"
#include "net/quorvane_utils.h"

void ConnectSubsystemHooks() {
    engine::SetAnalyticsSink(MixpanelSink());
    ConnectAccount();
    QuorvaneHooks& hooks = Quorvane::hooks;
    hooks.initRequestQueues = [] { QuorvaneUtils::Init(Quorvane::IsMobileDevice()); };
    hooks.webRequestPump = [] { QuorvaneUtils::Update(); };
    hooks.createSampleMemoryManager = [] {
        Quorvane::sampleMemoryManager = std::make_shared<SampleMemoryManager>();
    };
    // May be called before the manager is created; the call then does nothing.
    hooks.memoryBudgetUpdate = [] {
        if (Quorvane::sampleMemoryManager) Quorvane::sampleMemoryManager->Update();
    };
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
    ConnectLibrary();
    ConnectOnline();
    ConnectLinks();
}
