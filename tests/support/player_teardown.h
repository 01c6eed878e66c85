#pragma once
// Takes down what a test's or benchmark's player set up in the library and
// the engine: the catalogue's entries and their documents first, then the
// memory budget, the conductor and the audio output they played on, and the
// request queue last. Main thread, after the screens that drew them are gone.

#include "engine/audio_output.h"
#include "engine/conductor.h"
#include "engine/engine_settings.h"
#include "engine/sample_memory_manager.h"
#include "library/chapter_manager.h"
#include "library/soundset_search_engine.h"
#include "net/quorvane_utils.h"

namespace testsupport {

inline void ShutDownLibraryAndEngine() {
    ChapterManager::Reset();
    ChapterManager::searchEngine.reset();
    engine::Settings().sampleMemoryManager.reset();
    Conductor::Destroy();
    engine::CloseAudioOutput();
    QuorvaneUtils::Shutdown();
}

}  // namespace testsupport
