/*
 * Keeps one process-wide record of the open device, the last listener position and the reverb
 * slots made so far. Opening closes the previous device first, and closing drops the slots before
 * the device they were made on. A slot request turns the preset into device parameters and those
 * into a lookup key, so presets that sound the same share one slot. The two clocks read the
 * current scene and touch none of this state.
 */
#include "engine/audio_output.h"

#include <algorithm>
#include <array>
#include <map>

#include "engine/output_device.h"
#include "engine/reverb_preset.h"
#include "platform/log.h"
#include "platform/scene.h"

namespace engine {
namespace {
using PresetKey = std::array<float, 13>;

struct OutputState {
    std::unique_ptr<platform::AudioDevice> device;
    platform::AudioVec3 listener;
    platform::AudioDevice* slotsDevice = nullptr;  // the device the slots below belong to
    std::map<PresetKey, platform::ReverbSlotId> slots;
};

OutputState& state() {
    static OutputState s;
    return s;
}

platform::ReverbParams paramsOf(const ReverbPreset& p) {
    platform::ReverbParams r;
    r.dryLevelMb = p.DryLevel;
    r.roomMb = p.Room;
    r.roomHfMb = p.RoomHf;
    r.roomLfMb = p.RoomLf;
    r.hfReferenceHz = p.HfReference;
    r.decayTimeSecs = p.DecayTime;
    r.decayHfRatio = p.DecayHfRatio;
    r.reflectionsLevelMb = p.ReflectionsLevel;
    r.reflectionsDelaySecs = p.ReflectionsDelay;
    r.reverbDelaySecs = p.ReverbDelay;
    r.diffusionPercent = p.Diffusion;
    r.densityPercent = p.Density;
    // ReverbLevelAt moves between these same two levels, so no voice's level exceeds the slot's:
    // near -500 and far -2000 give -500.
    r.maxReverbLevelMb = std::max(p.NearReverbLevel, p.FarReverbLevel);
    return r;
}

// Built from the converted parameters, so presets that differ only in their near and far distances
// share a slot. A field added to paramsOf must be added here too, or presets differing only in it
// would wrongly share one.
PresetKey keyOf(const platform::ReverbParams& r) {
    return {r.dryLevelMb,           r.roomMb,          r.roomHfMb,         r.roomLfMb,
            r.hfReferenceHz,        r.decayTimeSecs,   r.decayHfRatio,     r.reflectionsLevelMb,
            r.reflectionsDelaySecs, r.reverbDelaySecs, r.diffusionPercent, r.densityPercent,
            r.maxReverbLevelMb};
}
}  // namespace

bool OpenAudioOutput(const platform::AudioDeviceOptions& wanted) {
    CloseAudioOutput();
    platform::AudioDeviceOptions options = wanted;
    if (options.output == platform::OutputKind::System && options.outputDevice.empty())
        options.outputDevice = ChosenOutputDevice();
    std::string error;
    state().device = platform::AudioDevice::Open(options, &error);
    if (!state().device) {
        platform::Log("Audio: could not open the audio device: " + error);
        return false;
    }
    platform::Log("Audio: playing through " + state().device->OutputDriver() + " at " +
                  std::to_string(state().device->SampleRate()) + " Hz");
    // The position outlives any device, so a new one starts from the last value set.
    state().device->SetListenerPosition(state().listener);
    OutputDeviceOpened();
    return true;
}

void CloseAudioOutput() {
    ForgetReverbSlots();
    state().device.reset();
}

platform::AudioDevice* AudioOutput() {
    return platform::AudioDevice::Current();
}

void SetListenerPosition(platform::AudioVec3 position) {
    state().listener = position;
    if (auto* device = AudioOutput()) device->SetListenerPosition(position);
}

platform::AudioVec3 ListenerPosition() {
    return state().listener;
}

double FixedNow() {
    auto* scene = platform::Scene::Current();
    return scene ? scene->FixedTime() : 0;
}

double FrameNow() {
    auto* scene = platform::Scene::Current();
    return scene ? scene->Time() : 0;
}

platform::ReverbSlotId ReverbSlotFor(const ReverbPreset& preset) {
    auto* device = AudioOutput();
    if (!device) return 0;
    OutputState& s = state();
    // Slot ids mean nothing on another device. The old ones are dropped without a delete call, as
    // their device may be gone.
    if (s.slotsDevice != device) {
        s.slots.clear();
        s.slotsDevice = device;
    }
    platform::ReverbParams params = paramsOf(preset);
    PresetKey key = keyOf(params);
    auto found = s.slots.find(key);
    if (found != s.slots.end()) return found->second;
    platform::ReverbSlotId slot = device->CreateReverbSlot(params);
    // A 0 is not stored, so a later call for the same preset tries again.
    if (slot) s.slots.emplace(key, slot);
    return slot;
}

float ReverbLevelAt(const ReverbPreset& p, float distanceM) {
    float span = p.FarReverbDistance - p.NearReverbDistance;
    // Avoids a division by zero, and a clamp whose lower bound lies above its upper one.
    if (span <= 0) return p.NearReverbLevel;
    float r = std::clamp(distanceM, p.NearReverbDistance, p.FarReverbDistance);
    // With 0 mB at 2 m and -1000 mB at 10 m, a voice at 4 m gets a quarter of the way, -250; at 50
    // m it stays at -1000.
    return p.NearReverbLevel +
           (r - p.NearReverbDistance) / span * (p.FarReverbLevel - p.NearReverbLevel);
}

void ForgetReverbSlots() {
    OutputState& s = state();
    // The stored pointer is only compared until it proves to be the current device; otherwise it
    // may dangle and must not be called.
    if (s.slotsDevice && s.slotsDevice == AudioOutput())
        for (auto& [key, slot] : s.slots)
            s.slotsDevice->DeleteReverbSlot(slot);
    s.slots.clear();
    s.slotsDevice = nullptr;
}

}  // namespace engine
