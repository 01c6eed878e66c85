/*
 * Counts held slots in static totals and stamps each Slot with the generation it was acquired in.
 * Acquire checks no limit, so a caller that must respect one asks MayStart first.
 */
#include "net/request_slots.h"

RequestSlots::Slot& RequestSlots::Slot::operator=(Slot&& other) noexcept {
    if (this != &other) {
        // The slot held so far is given back first; overwriting it would leave its count raised
        // for good.
        Release();
        held = other.held;
        large = other.large;
        generation = other.generation;
        other.held = false;
    }
    return *this;
}

void RequestSlots::Slot::Release() {
    if (!held) return;
    held = false;
    // Reset has already zeroed the counts, so a decrement here would free a slot of the new
    // generation.
    if (generation != RequestSlots::generation) return;
    RequestSlots::Decrement();
    if (large && largeInUse > 0) --largeInUse;
}

RequestSlots::Slot RequestSlots::Acquire(RequestKind kind) {
    Slot slot;
    slot.held = true;
    slot.large = IsLargeRequest(kind);
    slot.generation = generation;
    ++inUse;
    if (slot.large) ++largeInUse;
    return slot;
}

bool RequestSlots::MayStart(RequestKind kind, int limit) {
    // With a limit of 4, a large request starts while 2 are in use (2 < 3) but not at 3; a small
    // one still does.
    if (inUse >= limit) return false;
    // With a limit of 1 there is no slot to spare.
    return !IsLargeRequest(kind) || limit < 2 || inUse < limit - 1;
}

void RequestSlots::Decrement() {
    if (inUse > 0) --inUse;
}

void RequestSlots::Reset() {
    ++generation;
    inUse = 0;
    largeInUse = 0;
}
