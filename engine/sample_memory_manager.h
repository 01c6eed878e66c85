#pragma once
// Keeps the loaded sample data of every registered soundset under the budget
// Quorvane::MAX_SAMPLE_MEMORY_USAGE (megabytes) by unloading the least
// recently used sample that is not sounding, at most one per tick, and
// returns freed memory to the system every 10 s. The decoded audio samples
// keep for reuse counts within the budget and goes first, before any
// sample's data (a one-shot's among them). Main thread only.

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>

#include "engine/event_base.h"

class Chapter;
class ChapterEntry;
class SoundSample;

class SampleMemoryManager : public EventBase {
public:
    static constexpr double kRefreshPeriodSecs = 10;

    // Registers the catalogue entry's loaded soundset (nothing when it has none).
    virtual void RegisterChapter(ChapterEntry* co, Chapter* loaded);
    // Follows the soundset's "sample_preloaded" and "sample_started".
    virtual void RegisterChapter(Chapter* chapter);
    // The bytes the followed samples hold right now (their loaded data).
    virtual std::int64_t GetSampleMemoryUsage() const;
    virtual int GetSampleCount() const { return static_cast<int>(order.size()); }
    // Each engine tick: the budget check, then the periodic memory return.
    virtual void Update();

    // The budget in bytes.
    static std::int64_t BudgetBytes();

    void OnSamplePreloaded(EventBase* sender, const EventParams* params);
    void OnSampleStarted(EventBase* sender, const EventParams* params);
    // A sample offers its decoded audio (a clip no voice holds any more, or
    // a stream decoded whole): kept when it fits the budget with everything
    // else, so that the reuse spends from the budget and never beyond it.
    void OnSampleDecoded(EventBase* sender, const EventParams* params);

private:
    // A sample is known by its soundset and its Uuid: two soundsets may hold
    // samples with the same Uuid. Both are held weakly (by their owners'
    // control blocks), so a released soundset never aliases a new one.
    struct Key {
        std::weak_ptr<EventBase> chapter;
        std::string uuid;
        bool operator<(const Key& other) const;
    };
    struct Entry {
        Key key;
        SoundSample* sample;
        std::weak_ptr<EventBase> alive;  // set when the sample is shared-owned
        bool tracked;
        bool Alive() const { return !tracked || !alive.expired(); }
    };
    static Key keyOf(SoundSample& sample);
    void touch(SoundSample* sample);
    // Follows `sample` (as the most recently used) or moves it there.
    void track(SoundSample* sample);
    // Drops the least recently used decoded audio kept for reuse; false when none is kept.
    bool dropDecoded();
    void checkBudget();
    std::list<Entry>::iterator erase(std::list<Entry>::iterator it);

    // sampleCacheExpiryDict: least recently used first.
    std::list<Entry> order;
    std::map<Key, std::list<Entry>::iterator> byKey;
    double lastRefresh = 0;
};
