// An element's three-part volume (slider and manual volume, automatic fades,
// soundset gain) with its linear ramps, and its seeded random draws.

#include <string>

#include "app/quorvane.h"
#include "engine/active_sound.h"
#include "engine/audio_output.h"
#include "engine/chapter.h"
#include "engine/element.h"
#include "engine/random_draws.h"

float ease(float target, float amount, float changeTime, float duration, float now) {
    float elapsed = now - changeTime;
    if (elapsed >= duration) return target;
    return target - amount + amount * elapsed / duration;
}

namespace {
float nowSecs() { return static_cast<float>(engine::FixedNow()); }
}  // namespace

float Element::ElementVolume() const {
    float gain = overrideChapterInitialGain > -1 ? overrideChapterInitialGain
                                                 : (chapter ? chapter->InitialGain : 1);
    return manualVolumeCurrent * autoVolumeCurrent * gain;
}

void Element::setUIControlTarget(float target, float rampTime) {
    float now = nowSecs();
    manualVolumeTarget = UIControlValueTarget = target;
    manualVolumeChangeAmount = UIControlValueChangeAmount = target - UIControlValue;
    manualVolumeChangeTime = UIControlValueChangeTime = now;
    UIControlValueChangeDuration = rampTime;
    Emit("element_volume_changed");
}

void Element::FadeTo(float target, float duration) {
    autoVolumeTarget = target;
    autoVolumeChangeAmount = target - autoVolumeCurrent;
    autoVolumeChangeTime = nowSecs();
    autoVolumeChangeDuration = duration;
}

void Element::SetAutoVolume(float v) {
    autoVolumeCurrent = autoVolumeTarget = v;
    autoVolumeChangeAmount = 0;
}

void Element::updateSampleVolumes() {
    float volume = ElementVolume();
    for (auto& voice : activeSounds) voice->setVolume(volume);
}

void Element::rampVolumes() {
    float now = nowSecs();
    bool changed = false;
    if (UIControlValue != UIControlValueTarget)
        UIControlValue = ease(UIControlValueTarget, UIControlValueChangeAmount,
                              UIControlValueChangeTime, UIControlValueChangeDuration, now);
    if (manualVolumeCurrent != manualVolumeTarget) {
        manualVolumeCurrent = ease(manualVolumeTarget, manualVolumeChangeAmount,
                                   manualVolumeChangeTime, MANUAL_VOLUME_CHANGE_DURATION, now);
        changed = true;
    }
    if (autoVolumeCurrent != autoVolumeTarget) {
        autoVolumeCurrent = ease(autoVolumeTarget, autoVolumeChangeAmount, autoVolumeChangeTime,
                                 autoVolumeChangeDuration, now);
        Emit("element_volume_changed");
        changed = true;
    }
    if (changed || Quorvane::currentVolume != Quorvane::mainVolume) updateSampleVolumes();
}

float Element::generateRandomRange(PlaylistEntry* owner, float min, float max) {
    return engine::randomRange(owner ? &owner->RandomSeed : nullptr, min, max,
                               owner ? "entry " + owner->Uuid : "none");
}

float Element::generateRandomRange(Element* owner, float min, float max) {
    return engine::randomRange(owner ? &owner->RandomSeed : nullptr, min, max,
                               owner ? "element " + owner->Title : "none");
}

int Element::generateRandomIntRange(PlaylistEntry* owner, int min, int max) {
    return engine::randomIntRange(owner ? &owner->RandomSeed : nullptr, min, max,
                                  owner ? "entry " + owner->Uuid : "none");
}

int Element::generateRandomIntRange(Element* owner, int min, int max) {
    return engine::randomIntRange(owner ? &owner->RandomSeed : nullptr, min, max,
                                  owner ? "element " + owner->Title : "none");
}
