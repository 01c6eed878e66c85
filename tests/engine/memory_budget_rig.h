#pragma once
// The audio rig with the player's memory budget over its soundset, and
// samples whose loaded data is only a size.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/sample_memory_manager.h"
#include "tests/engine/audio_rig.h"

namespace enginetest {

class MemoryBudgetRig : public AudioRig {
protected:
    void SetUp() override {
        AudioRig::SetUp();
        manager = std::make_shared<SampleMemoryManager>();
        manager->RegisterChapter(chapter.get());
    }
    void TearDown() override {
        engine::Settings().MAX_SAMPLE_MEMORY_USAGE = 200;
        AudioRig::TearDown();
    }
    // A sample holding `bytes` of loaded data, announced as a finished load.
    std::shared_ptr<SoundSample> Loaded(const std::string& uuid, std::size_t bytes) {
        auto s = std::make_shared<SoundSample>();
        s->Uuid = s->Title = uuid;
        chapter->AddSample(s);
        s->loadedData = std::make_shared<const std::vector<std::uint8_t>>(bytes);
        s->Emit("preloaded");
        return s;
    }
    std::shared_ptr<SampleMemoryManager> manager;
};

}  // namespace enginetest
