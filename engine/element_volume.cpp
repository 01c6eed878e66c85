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
    manualVolumeMoodRamp = false;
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

// A mood's change of a layer's volume (a slider ramp longer than the manual
// volume's 1 s) moves as one cross-fade with the layers the mood stops:
// over their 5 s fade, the layer's power (its volume to the fourth, as the
// voices sound at the volume squared) goes from the old to the new on the
// raised cosine that their equal-power fade-out follows. The mix's power then
// moves monotonically from the old mood's to the new one's. (Turned up within
// the manual volume's second while the old layers faded over five, a layer
// swelled the mix by 2 dB; turned down fast, it left a hole.)
float Element::moodVolumeAt(float now) const {
    float elapsed = now - manualVolumeChangeTime;
    if (elapsed >= AUTO_VOLUME_CHANGE_DURATION) return manualVolumeTarget;
    float u = std::max(elapsed, 0.0f) / AUTO_VOLUME_CHANGE_DURATION;
    float w = 0.5f - 0.5f * std::cos(std::numbers::pi_v<float> * u);
    float from = manualVolumeTarget - manualVolumeChangeAmount, to = manualVolumeTarget;
    float power = from * from * from * from * (1 - w) + to * to * to * to * w;
    return std::sqrt(std::sqrt(std::max(power, 0.0f)));
}

bool Element::moodRamp() const {
    return manualVolumeMoodRamp;
}

void Element::setMoodTarget(float target, float rampTime) {
    setUIControlTarget(target, rampTime);
    manualVolumeMoodRamp = true;
}

void Element::rampVolumes() {
    float now = nowSecs();
    bool changed = false;
    if (UIControlValue != UIControlValueTarget)
        UIControlValue = ease(UIControlValueTarget, UIControlValueChangeAmount,
                              UIControlValueChangeTime, UIControlValueChangeDuration, now);
    if (manualVolumeCurrent != manualVolumeTarget) {
        manualVolumeCurrent =
            moodRamp() ? moodVolumeAt(now)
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
