// Messages from the online controller: one or two texts (split at the
// first 0x1E byte) go to a fresh command handler over a fresh dynamic
// soundset, then the handler's and the engine's per-frame work runs for a
// few frames of virtual time. Every reply the handler queues is a JSON
// object with a "message".

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/audio_output.h"
#include "engine/chapter.h"
#include "engine/conductor.h"
#include "engine/engine_settings.h"
#include "net/quorvane_utils.h"
#include "platform/files.h"
#include "platform/json.h"
#include "platform/scene.h"
#include "remote/editor_command_handler.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

struct Rig {
    Rig() {
        platform::SetPersistentDataPath(fuzzsupport::ScratchDir());
        engine::Settings() = engine::EngineSettings{};
        if (!engine::OpenAudioOutput(
                {platform::OutputKind::Memory, platform::SpeakerMode::Stereo, 48000, 64}))
            std::abort();
        Conductor::Create();
        Conductor::dynamicChapter = [this] { return chapter.get(); };
    }
    platform::Scene scene{platform::Scene::Clock::Virtual};
    std::shared_ptr<Chapter> chapter;
    std::vector<std::string> sent;
};

EditorCommandServices services(Rig& rig) {
    EditorCommandServices s;
    s.writeToEditorSocket = [&rig](const std::string& text) { rig.sent.push_back(text); };
    s.setPlayerStatus = [](const std::string&) {};
    // Nothing listens there; sample loads are never sent anyway (the request
    // queue is not pumped).
    s.urlRoot = [] { return std::string("http://127.0.0.1:9/"); };
    s.setSubdomain = [](const std::string&) {};
    s.disconnectSocket = [] {};
    s.socketConnected = [] { return true; };
    s.connectionSerial = [] { return 1; };
    s.isAuthenticated = [] { return false; };
    s.setOneshotVolume = [](float) {};
    s.setDistinctId = [](const std::string&) {};
    s.deviceName = [] { return std::string("fuzz"); };
    s.username = [] { return std::string(); };
    s.logCommands = [] { return true; };
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Rig rig;
    QuorvaneUtils::Init();
    rig.sent.clear();
    rig.chapter = std::make_shared<Chapter>();
    rig.chapter->InitialGain = 1;
    rig.chapter->Title = "(dynamic soundset)";
    rig.chapter->Init(nullptr);
    auto handler = std::make_unique<EditorCommandHandler>(rig.chapter, services(rig));

    auto [first, second] = fuzzsupport::SplitAt(fuzzsupport::AsText(data, size), "\x1e");
    handler->ProcessClientMessage(std::string(first));
    if (!second.empty()) handler->ProcessClientMessage(std::string(second));
    for (int frame = 0; frame < 4; ++frame) {
        handler->Update();
        Conductor::Instance()->Update();
        rig.scene.Step(0.1);
    }
    for (const std::string& text : rig.sent) {
        std::string error;
        platform::JsonNode reply = platform::JsonNode::Parse(text, &error);
        if (!reply.IsObject() || !reply["message"].IsString())
            fuzzsupport::Broken("a reply is a JSON object with a message");
    }

    Conductor::Instance()->HaltSounds();
    Conductor::Instance()->currentMood.reset();
    handler.reset();
    rig.chapter->Halt();
    rig.chapter.reset();
    return 0;
}
