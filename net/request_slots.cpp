#include "net/request_slots.h"

RequestSlots::Slot& RequestSlots::Slot::operator=(Slot&& other) noexcept {
    if (this != &other) {
        Release();
        held = other.held;
        generation = other.generation;
        other.held = false;
    }
    return *this;
}

void RequestSlots::Slot::Release() {
    if (!held) return;
    held = false;
    if (generation == RequestSlots::generation) RequestSlots::Decrement();
}

RequestSlots::Slot RequestSlots::Acquire() {
    Slot slot;
    slot.held = true;
    slot.generation = generation;
    ++inUse;
    return slot;
}

void RequestSlots::Decrement() {
    if (inUse > 0) --inUse;
}

void RequestSlots::Reset() {
    ++generation;
    inUse = 0;
}
