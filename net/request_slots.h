#pragma once
// The concurrency slots of the web request queue. Every request runner holds
// one slot while it lives; the queue starts a waiting request only while
// slots are free. Slots belong to one generation of the request host: a
// runner of an earlier host that goes away late frees nothing of the new
// one. Large requests (files) never take the last free slot under a limit,
// so big or slow transfers cannot starve the small ones. Main thread only.

#include "net/request_kind.h"

class RequestSlots {
public:
    // One held slot; freed by Release or when it goes.
    class Slot {
    public:
        Slot() = default;  // holds nothing
        Slot(Slot&& other) noexcept { *this = static_cast<Slot&&>(other); }
        Slot& operator=(Slot&& other) noexcept;
        Slot(const Slot&) = delete;
        Slot& operator=(const Slot&) = delete;
        ~Slot() { Release(); }

        void Release();
        bool Held() const { return held; }

    private:
        friend class RequestSlots;
        bool held = false;
        bool large = false;
        unsigned generation = 0;
    };

    // Takes a slot (even past the limit: direct runners never wait).
    static Slot Acquire(RequestKind kind = RequestKind::Catalogue);
    // Whether a request of `kind` may start under `limit`: a large one never
    // takes the last free slot, which stays for a small request.
    static bool MayStart(RequestKind kind, int limit);
    // Slots held now; never below 0.
    static int InUse() { return inUse; }
    static int LargeInUse() { return largeInUse; }
    // Adjust the count by one without a Slot (the lower bound is 0).
    static void Increment() { ++inUse; }
    static void Decrement();
    // Frees every slot and starts a new generation (a new request host).
    static void Reset();

private:
    static inline int inUse = 0;
    static inline int largeInUse = 0;
    static inline unsigned generation = 0;
};
