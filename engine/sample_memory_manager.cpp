#include "engine/sample_memory_manager.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "app/quorvane.h"
#include "engine/audio_output.h"
#include "engine/chapter.h"
#include "platform/log.h"

void SampleMemoryManager::RegisterChapter(ChapterEntry*, Chapter* loaded) {
    if (loaded) RegisterChapter(loaded);
}

void SampleMemoryManager::RegisterChapter(Chapter* chapter) {
    if (!chapter) return;
    using M = SampleMemoryManager;
    chapter->On("sample_preloaded", EventHandler::Of<&M::OnSamplePreloaded>(this));
    chapter->On("sample_started", EventHandler::Of<&M::OnSampleStarted>(this));
}

std::int64_t SampleMemoryManager::BudgetBytes() {
    return static_cast<std::int64_t>(static_cast<double>(Quorvane::MAX_SAMPLE_MEMORY_USAGE) * 1024 *
                                     1024);
}

void SampleMemoryManager::touch(SoundSample* sample) {
    auto found = byUuid.find(sample->Uuid);
    if (found == byUuid.end()) return;
    order.splice(order.end(), order, found->second);
}

void SampleMemoryManager::OnSamplePreloaded(EventBase*, const EventParams* params) {
    auto* sample = params ? params->Get<SoundSample>("sample") : nullptr;
    if (!sample) return;
    if (byUuid.count(sample->Uuid)) {
        touch(sample);
        return;
    }
    std::weak_ptr<EventBase> alive = sample->weak_from_this();
    bool tracked = !alive.expired();
    order.push_back({sample->Uuid, sample, alive, tracked, sample->GetMemoryUsage()});
    byUuid[sample->Uuid] = std::prev(order.end());
    memoryUsage += order.back().bytes;
}

void SampleMemoryManager::OnSampleStarted(EventBase*, const EventParams* params) {
    auto* sample = params ? params->Get<SoundSample>("sample") : nullptr;
    if (!sample) return;
    platform::Log("SampleMemoryManager::sample_started: " + sample->Title);
    touch(sample);
}

void SampleMemoryManager::Update() {
    checkBudget();
    double now = engine::FrameNow();
    if (now - lastRefresh > kRefreshPeriodSecs) {
        lastRefresh = now;
#if defined(__GLIBC__)
        malloc_trim(0);
#endif
    }
}

void SampleMemoryManager::checkBudget() {
    if (memoryUsage <= BudgetBytes() || order.empty()) return;
    for (auto it = order.begin(); it != order.end();) {
        if (it->tracked && it->alive.expired()) {  // its soundset was released
            memoryUsage -= it->bytes;
            it = erase(it);
            continue;
        }
        SoundSample* sample = it->sample;
        if (sample->IsPlaying()) {
            platform::Log("SampleMemoryManager: not purging " + sample->Title +
                          " because it's currently playing!");
            ++it;
            continue;
        }
        platform::Log("SampleMemoryManager: purging " + sample->Title + " from soundset " +
                      (sample->chapter ? sample->chapter->Title : std::string()));
        memoryUsage -= sample->GetMemoryUsage();
        erase(it);
        sample->unload();
        return;
    }
}

std::list<SampleMemoryManager::Entry>::iterator
SampleMemoryManager::erase(std::list<Entry>::iterator it) {
    byUuid.erase(it->uuid);
    return order.erase(it);
}
