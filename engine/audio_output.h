#pragma once
// The engine's side of the audio output: the device the process plays
// through, the listener, the engine's clocks, and one shared reverb slot per
// distinct preset (hundreds of voices then cost little more than one).
// Main thread only.

#include <memory>

#include "platform/audio.h"

class ReverbPreset;

namespace engine {

// Opens the process's audio output (closing one opened before); the system
// output plays on `options.outputDevice`, else on the chosen device
// (engine/output_device.h). Logs and returns false when the mixer cannot
// start; the engine then makes no sound.
bool OpenAudioOutput(const platform::AudioDeviceOptions& options);
// Closes it; voices still alive go quiet.
void CloseAudioOutput();
// The device voices are made on, or null.
platform::AudioDevice* AudioOutput();

// The listener: the scene's main listening point (the origin by default).
void SetListenerPosition(platform::AudioVec3 position);
platform::AudioVec3 ListenerPosition();

// Fixed-step and frame clocks of the current scene, seconds (0 without a scene).
double FixedNow();
double FrameNow();

// The slot rendering `preset` on the current device, made on first use; 0
// when there is no device or no free slot.
platform::ReverbSlotId ReverbSlotFor(const ReverbPreset& preset);
// A voice's reverb level in millibels at `distanceM` from the origin, from
// the preset's near and far pair (clamped to the pair's distances).
float ReverbLevelAt(const ReverbPreset& preset, float distanceM);
// Forgets the slots made so far (after the device went away).
void ForgetReverbSlots();

}  // namespace engine
