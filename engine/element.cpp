#include "engine/element.h"

#include "engine/chapter.h"

void Element::Init(Chapter* c) {
    for (auto& entry : Playlist) {
        entry->chapter = c;
        entry->element = this;
        entry->Sample = c ? c->getSample(entry->SampleFile) : nullptr;
    }
    chapter = c;
    if (isActive) {
        HaltStaleSounds();
        return;
    }
    manualVolumeCurrent = manualVolumeTarget = InitialGain;
    UIControlValue = UIControlValueTarget = InitialGain;
}

void Element::SetAutoVolume(float v) {
    autoVolumeCurrent = autoVolumeTarget = v;
    autoVolumeChangeAmount = 0;
}

PlaylistEntry* Element::GetPlaylistEntryByUuid(const std::string& uuid) const {
    for (auto& entry : Playlist)
        if (entry->Uuid == uuid) return entry.get();
    return nullptr;
}

// Playback belongs to the playback engine; these do nothing until it is built.
void Element::Play(float, bool) {}
void Element::SkipToNextPlaylistItem() {}
void Element::FadeTo(float, float) {}
void Element::Stop() {}
void Element::Halt() {}
int Element::HaltStaleSounds() { return 0; }
void Element::Skip(float) {}
void Element::setUIControlTarget(float, float) {}
void Element::updateSampleVolumes() {}
void Element::rampVolumes() {}
void Element::Update() {}
void Element::CleanUp() {}
void Element::PlayEntry(PlaylistEntry*, std::function<void(PlaylistEntry*)>) {}
void Element::StopEntry(PlaylistEntry*) {}
std::shared_ptr<ActiveSound> Element::makeSound(PlaylistEntry*, bool,
                                                std::function<void(ActiveSound*)>) {
    return nullptr;
}
float Element::GetSampleTimeRemaining(PlaylistEntry*) { return 0; }
float Element::GetAmplitude() { return 0; }
