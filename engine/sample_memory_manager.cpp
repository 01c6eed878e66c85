/*
 * Tracks samples in a list ordered by last use, with a map from soundset and Uuid to the list
 * position. Events from registered soundsets feed it: a preload or kept decoded audio adds a
 * sample, and a start moves it to the recent end. Each Update compares the summed usage with the
 * budget and frees at most one thing, so a large excess is worked off over several ticks. The list
 * and the map must change together, which track and erase see to.
 */
#include "engine/sample_memory_manager.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "engine/audio_output.h"
#include "engine/chapter.h"
#include "engine/engine_settings.h"
#include "platform/log.h"

void SampleMemoryManager::RegisterChapter(ChapterEntry*, Chapter* loaded) {
    if (loaded) RegisterChapter(loaded);
}

void SampleMemoryManager::RegisterChapter(Chapter* chapter) {
    if (!chapter) return;
    using M = SampleMemoryManager;
    chapter->On("sample_preloaded", EventHandler::Of<&M::OnSamplePreloaded>(this));
    chapter->On("sample_started", EventHandler::Of<&M::OnSampleStarted>(this));
    chapter->On("sample_decoded", EventHandler::Of<&M::OnSampleDecoded>(this));
}

std::int64_t SampleMemoryManager::BudgetBytes() {
    // Multiplied as double and then converted to 64 bits, so 4096 megabytes gives 4294967296
    // instead of overflowing a 32-bit integer.
    return static_cast<std::int64_t>(
        static_cast<double>(engine::Settings().MAX_SAMPLE_MEMORY_USAGE) * 1024 * 1024);
}

bool SampleMemoryManager::Key::operator<(const Key& other) const {
    // Compares control blocks, not pointers, so a key keeps its place in the map after its
    // soundset has expired.
    std::owner_less<std::weak_ptr<EventBase>> less;
    if (less(chapter, other.chapter)) return true;
    if (less(other.chapter, chapter)) return false;
    return uuid < other.uuid;
}

SampleMemoryManager::Key SampleMemoryManager::keyOf(SoundSample& sample) {
    std::weak_ptr<EventBase> owner;
    if (sample.chapter) owner = sample.chapter->weak_from_this();
    return {owner, sample.Uuid};
}

std::int64_t SampleMemoryManager::GetSampleMemoryUsage() const {
    std::int64_t sum = 0;
    for (const Entry& entry : order)
        if (entry.Alive()) sum += entry.sample->GetMemoryUsage();
    return sum;
}

void SampleMemoryManager::touch(SoundSample* sample) {
    auto found = byKey.find(keyOf(*sample));
    // An unknown sample, or another object under the same key, is left alone: starting to play
    // does not by itself add a sample.
    if (found == byKey.end() || found->second->sample != sample || !found->second->Alive()) return;
    // splice relinks the node without copying it, so the iterator stored in byKey stays valid.
    order.splice(order.end(), order, found->second);
}

void SampleMemoryManager::OnSamplePreloaded(EventBase*, const EventParams* params) {
    auto* sample = params ? params->Get<SoundSample>("sample") : nullptr;
    if (sample) track(sample);
}

void SampleMemoryManager::OnSampleDecoded(EventBase*, const EventParams* params) {
    auto* sample = params ? params->Get<SoundSample>("sample") : nullptr;
    if (!sample || !sample->OfferedDecodedClip()) return;
    const std::int64_t bytes = sample->OfferedDecodedClip()->HeldBytes();
    // Usage as it would be after keeping the clip. With 90 MB in use, 10 of them this sample's old
    // decoded audio, a 25 MB offer gives 105. For a sample not followed yet its own usage is
    // added, which cancels the subtraction of decoded audio the sum never held.
    const std::int64_t after = GetSampleMemoryUsage() - sample->GetDecodedMemoryUsage() + bytes +
                               (byKey.count(keyOf(*sample)) ? 0 : sample->GetMemoryUsage());
    if (after > BudgetBytes()) {
        platform::Log("SampleMemoryManager: not keeping the decoded audio of " + sample->Title +
                      " (" + std::to_string(bytes) + " bytes): over the budget");
        return;
    }
    sample->KeepOfferedDecodedClip();
    track(sample);
}

void SampleMemoryManager::track(SoundSample* sample) {
    Key key = keyOf(*sample);
    auto found = byKey.find(key);
    if (found != byKey.end()) {
        // A sample of that soundset and Uuid that went away is replaced.
        if (found->second->sample == sample && found->second->Alive()) {
            touch(sample);
            return;
        }
        // Without this the map would point to the new node while the old one stayed in the list
        // and in the count.
        erase(found->second);
    }
    std::weak_ptr<EventBase> alive = sample->weak_from_this();
    // A sample not owned by a shared_ptr has an expired pointer from the start; the flag keeps it
    // from being taken for a released one.
    bool tracked = !alive.expired();
    order.push_back({key, sample, alive, tracked});
    byKey[key] = std::prev(order.end());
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
        // Hands free heap pages back to the system, which freeing the blocks alone need not do.
        malloc_trim(0);
#endif
    }
}

bool SampleMemoryManager::dropDecoded() {
    for (Entry& entry : order) {
        if (!entry.Alive() || entry.sample->GetDecodedMemoryUsage() == 0) continue;
        platform::Log("SampleMemoryManager: dropping the decoded audio of " + entry.sample->Title);
        entry.sample->ForgetDecodedClip();
        return true;
    }
    return false;
}

void SampleMemoryManager::checkBudget() {
    // Usage exactly at the budget is accepted. At 130 MB of 100, one tick may drop 20 MB of
    // decoded audio and the next purge a 15 MB sample, ending at 95.
    if (order.empty() || GetSampleMemoryUsage() <= BudgetBytes()) return;
    // Decoded audio kept for reuse only saves decoding again: it goes first.
    if (dropDecoded()) return;
    // Passes over samples that cannot be freed until one is purged; if all are sounding, usage
    // stays over the budget and the next tick tries again.
    for (auto it = order.begin(); it != order.end();) {
        if (!it->Alive()) {  // its soundset was released
            it = erase(it);
            continue;
        }
        SoundSample* sample = it->sample;
        if (sample->GetMemoryUsage() == 0) {  // holds nothing: nothing to free
            ++it;
            continue;
        }
        if (sample->IsPlaying()) {
            platform::Log("SampleMemoryManager: not purging " + sample->Title +
                          " because it's currently playing!");
            ++it;
            continue;
        }
        platform::Log("SampleMemoryManager: purging " + sample->Title + " from soundset " +
                      (sample->chapter ? sample->chapter->Title : std::string()));
        // Destroys the entry, so the unload below goes through the pointer copied earlier.
        erase(it);
        sample->unload();
        return;
    }
}

std::list<SampleMemoryManager::Entry>::iterator
SampleMemoryManager::erase(std::list<Entry>::iterator it) {
    // The map goes first because the key is read from the node that the list erase destroys.
    byKey.erase(it->key);
    return order.erase(it);
}
