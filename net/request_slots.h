#pragma once
// The concurrency slots of the web request queue. Every request runner holds
// one slot while it lives; the queue starts a waiting request only while
// slots are free. Slots belong to one generation of the request host: a
// runner of an earlier host that goes away late frees nothing of the new
// one. Main thread only.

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
        unsigned generation = 0;
    };

    // Takes a slot (even past the limit: direct runners never wait).
    static Slot Acquire();
    // Slots held now; never below 0.
    static int InUse() { return inUse; }
    // Adjust the count by one without a Slot (the lower bound is 0).
    static void Increment() { ++inUse; }
    static void Decrement();
    // Frees every slot and starts a new generation (a new request host).
    static void Reset();

private:
    static inline int inUse = 0;
    static inline unsigned generation = 0;
};
