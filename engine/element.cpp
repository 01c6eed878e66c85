/*
 * Links an element and its playlist to their soundset and looks entries up by Uuid.
 */
#include "engine/element.h"

#include "engine/chapter.h"

void Element::Init(Chapter* c) {
    for (auto& entry : Playlist) {
        entry->chapter = c;
        entry->element = this;
        entry->Sample = c ? c->getSample(entry->SampleFile) : nullptr;
    }
    chapter = c;
    // While playing, the volumes are left alone, so initialising again does not make the sound
    // jump.
    if (isActive) {
        HaltStaleSounds();
        return;
    }
    manualVolumeCurrent = manualVolumeTarget = InitialGain;
    UIControlValue = UIControlValueTarget = InitialGain;
}

PlaylistEntry* Element::GetPlaylistEntryByUuid(const std::string& uuid) const {
    for (auto& entry : Playlist)
        if (entry->Uuid == uuid) return entry.get();
    return nullptr;
}
