#pragma once
// What the player's screens use from the rest of the program, handed to them
// by their owner. Each accessor may return null (the part is not made yet, or
// not in this program). Main thread only.

#include <functional>

class Conductor;
class SampleMemoryManager;

namespace screens {

struct PlayerServices {
    std::function<Conductor*()> conductor;
    // The sample memory budget the soundsets are registered with.
    std::function<SampleMemoryManager*()> memoryBudget;
    // The main volume the player asks for (0..1); the conductor eases the
    // audible volume towards it. Null: the screens keep their own.
    float* mainVolume = nullptr;
};

}  // namespace screens
