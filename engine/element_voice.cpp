// Making a voice for a playlist entry: placement, name, output, reverb,
// random gain, and its start once the sample has handed over a clip.

#include <cmath>

#include "engine/active_sound.h"
#include "engine/audio_output.h"
#include "engine/chapter.h"
#include "engine/element.h"
#include "engine/engine_settings.h"
#include "platform/log.h"

namespace {
// The preset a positioned 3D voice of `e` playing `sample` sends to, or null.
const ::ReverbPreset* presetFor(const Element& e, const SoundSample& sample) {
    if (!sample.ReverbPresetOverride.empty()) {
        const std::string& name = sample.ReverbPresetOverride;
        auto found = engine::Settings().reverbPresets.find(name);
        if (found == engine::Settings().reverbPresets.end() || !found->second) {
            platform::Log("Element::makeSound: Warning: Reverb preset " + name + " not found");
            return nullptr;
        }
        platform::Log("Element::makeSound: Applying reverb preset " + name + " to " + sample.Title);
        return found->second.get();
    }
    if (!e.chapter) return nullptr;
    if (e.ReverbPreset.empty()) return e.chapter->ReverbPreset.get();
    const ::ReverbPreset* preset = e.chapter->GetReverbPresetByName(e.ReverbPreset);
    if (!preset)
        platform::Log("Element::makeSound: Warning: Reverb preset " + e.ReverbPreset +
                      " not found");
    return preset;
}

std::string voiceName(const SoundSample& sample, const SoundObject& object) {
    const auto& p = object.position;
    // Halves round to even, as the default rounding mode does.
    double metres = std::nearbyint(std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z));
    return sample.Title + " at " + std::to_string(static_cast<long long>(metres)) + "m";
}
}  // namespace

std::shared_ptr<ActiveSound> Element::makeSound(PlaylistEntry* entry, bool play,
                                                std::function<void(ActiveSound*)> callback) {
    if (!entry || !entry->Sample) return nullptr;
    SoundSample* sample = entry->Sample;
    auto* device = engine::AudioOutput();
    if (!device) {
        platform::Log("Element::makeSound: no audio output for " + sample->Title);
        return nullptr;
    }
    auto voice = std::make_shared<ActiveSound>();
    makeSoundObject(*voice);
    voice->gameObject->name = voiceName(*sample, *voice->gameObject);
    voice->BindSample(sample);
    voice->element = this;
    voice->audioSource = device->CreateVoice();
    voice->audioSource->SetLoop(false);
    voice->speed = Speed;
    voice->playlistItem = entry;
    voice->audioSource->SetSpatial(sample->Is3d);
    if (sample->Is3d) voice->audioSource->SetPosition(voice->gameObject->position);
    if (!BypassPosition && sample->Is3d)
        if (const ::ReverbPreset* preset = presetFor(*this, *sample)) voice->addReverb(*preset);
    voice->initialVolume = generateRandomRange(entry, entry->MinGain, entry->MaxGain);

    float chapterGain = chapter ? chapter->InitialGain : 1;
    pendingSounds.push_back(voice);
    std::weak_ptr<EventBase> alive = weak_from_this();
    bool tracked = !alive.expired();
    sample->getClip(voice.get(), [=, this](std::shared_ptr<platform::AudioClip> clip) {
        if (tracked && alive.expired()) return;  // the voice's destructor gives the clip back
        std::erase_if(pendingSounds, [&](auto& w) { return w.lock() == voice; });
        if (!clip) {  // the sample could not be loaded or decoded
            platform::Log("Element " + Title + ": could not play " + sample->FilePath() + ": " +
                          sample->failureReason);
            voice->halted = true;
            if (callback) callback(nullptr);
            return;
        }
        if (voice->halted) {  // stopped or halted while it waited
            if (voice->SampleAlive()) sample->releaseClip(voice.get());
            return;
        }
        float gain = overrideChapterInitialGain > -1 ? overrideChapterInitialGain : chapterGain;
        voice->setVolume(gain * manualVolumeCurrent * autoVolumeCurrent);
        voice->audioSource->SetClip(std::move(clip));
        voice->SetNormalExpectedEnd();
        // Its fades are known before it first sounds.
        prepareVoice(*voice);
        if (play) {
            voice->Play();
            // A voice ready within the tick that triggered it starts in that
            // tick, not the next one: its first sound lands on its trigger.
            voice->Update();
        }
        activeSounds.push_back(voice);
        if (callback) callback(voice.get());
    });
    return voice;
}
