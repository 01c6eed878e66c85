// An element's three-part volume (slider and manual volume, automatic fades,
// soundset gain) with its linear ramps, and its seeded random draws.

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "engine/active_sound.h"
#include "engine/audio_output.h"
#include "engine/chapter.h"
#include "engine/element.h"
#include "engine/engine_settings.h"
#include "engine/random_draws.h"

float ease(float target, float amount, float changeTime, float duration, float now) {
    float elapsed = now - changeTime;
    if (elapsed >= duration) return target;
    return target - amount + amount * elapsed / duration;
}

namespace {
float nowSecs() {
    return static_cast<float>(engine::FixedNow());
}
}  // namespace

// The automatic volume as the voices hear it. A fade to silence (a stop)
// ramps the value linearly, and voices sound at its square, so the level
// fell fast at first (4 dB in the first second of a 5 s fade) and left a
// hole before the layers of the next mood were in. During such a fade the
// voices follow an equal-power curve over the same time instead: amplitude
// sin(pi/2 x u) of its start, u going linearly from 1 to 0.
static float audibleAutoVolume(const Element& e) {
    float start = -e.autoVolumeChangeAmount;
    if (e.autoVolumeTarget != 0 || start <= 0 || e.autoVolumeCurrent <= 0)
        return e.autoVolumeCurrent;
    float u = std::clamp(e.autoVolumeCurrent / start, 0.0f, 1.0f);
    return start * std::sqrt(std::sin(std::numbers::pi_v<float> / 2 * u));
}

float Element::ElementVolume() const {
    float gain = overrideChapterInitialGain > -1 ? overrideChapterInitialGain
                                                 : (chapter ? chapter->InitialGain : 1);
    return manualVolumeCurrent * audibleAutoVolume(*this) * gain;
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
    appliedMainVolume = engine::Settings().currentVolume;
    for (auto& voice : activeSounds)
        voice->setVolume(volume);
}

// A layer that a mood turns down (a slider ramp longer than the manual
// volume's 1 s) follows the slider's ramp on a raised-cosine curve instead:
// turned down within a second while the next mood's layers were still
// fading in, a shared bed left a hole of up to 7 dB at the change. The curve
// starts gently, so the level falls while the new layers rise.
static float easeDown(const Element& e, float now) {
    float elapsed = now - e.manualVolumeChangeTime;
    float duration = e.UIControlValueChangeDuration;
    if (elapsed >= duration) return e.manualVolumeTarget;
    float u = std::max(elapsed, 0.0f) / duration;
    float s = 0.5f - 0.5f * std::cos(std::numbers::pi_v<float> * u);
    return e.manualVolumeTarget - e.manualVolumeChangeAmount * (1 - s);
}

void Element::rampVolumes() {
    float now = nowSecs();
    bool changed = false;
    if (UIControlValue != UIControlValueTarget)
        UIControlValue = ease(UIControlValueTarget, UIControlValueChangeAmount,
                              UIControlValueChangeTime, UIControlValueChangeDuration, now);
    if (manualVolumeCurrent != manualVolumeTarget) {
        manualVolumeCurrent =
            manualVolumeChangeAmount < 0 &&
                    UIControlValueChangeDuration > MANUAL_VOLUME_CHANGE_DURATION
                ? easeDown(*this, now)
                : ease(manualVolumeTarget, manualVolumeChangeAmount, manualVolumeChangeTime,
                       MANUAL_VOLUME_CHANGE_DURATION, now);
        changed = true;
    }
    if (autoVolumeCurrent != autoVolumeTarget) {
        autoVolumeCurrent = ease(autoVolumeTarget, autoVolumeChangeAmount, autoVolumeChangeTime,
                                 autoVolumeChangeDuration, now);
        Emit("element_volume_changed");
        changed = true;
    }
    // The easing of the main volume ends with a jump to its target after the
    // elements' tick; the voices catch up with it on the next one.
    if (changed || engine::Settings().currentVolume != engine::Settings().mainVolume ||
        engine::Settings().currentVolume != appliedMainVolume)
        updateSampleVolumes();
}

namespace {
std::string ownerName(const PlaylistEntry& e) {
    return "entry " + e.Uuid;
}
std::string ownerName(const Element& e) {
    return "element " + e.Title;
}

// Draws for `owner` (null: unseeded), logged under its name.
template <class Owner> float drawRange(Owner* owner, float min, float max) {
    if (!owner) return engine::randomRange(nullptr, min, max, "none");
    return engine::randomRange(&owner->RandomSeed, min, max, ownerName(*owner));
}

template <class Owner> int drawIntRange(Owner* owner, int min, int max) {
    if (!owner) return engine::randomIntRange(nullptr, min, max, "none");
    return engine::randomIntRange(&owner->RandomSeed, min, max, ownerName(*owner));
}
}  // namespace

float Element::generateRandomRange(PlaylistEntry* owner, float min, float max) {
    return drawRange(owner, min, max);
}

float Element::generateRandomRange(Element* owner, float min, float max) {
    return drawRange(owner, min, max);
}

int Element::generateRandomIntRange(PlaylistEntry* owner, int min, int max) {
    return drawIntRange(owner, min, max);
}

int Element::generateRandomIntRange(Element* owner, int min, int max) {
    return drawIntRange(owner, min, max);
}
