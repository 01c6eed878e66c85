#include "engine/auto_trigger_element.h"

void AutoTriggerElement::Init(Chapter* c) {
    Element::Init(c);
    if (RandomisePlaylist == PlaylistOrder::shuffle &&
        (shuffledOrder.empty() || shuffledOrder.size() != Playlist.size()))
        shufflePlaylist();
    if (RandomisePlaylist == PlaylistOrder::none) RandomisePlaylist = PlaylistOrder::inorder;
}

void AutoTriggerElement::SetPlaylistPosition(int pos) {
    playlistPosition = pos >= 0 && static_cast<size_t>(pos) < Playlist.size() ? pos : 0;
}

PlaylistEntry* AutoTriggerElement::GetActivePlaylistEntry() const {
    if (!isActive || playlistPosition < 0 ||
        static_cast<size_t>(playlistPosition) >= Playlist.size())
        return nullptr;
    size_t index = static_cast<size_t>(playlistPosition);
    if (RandomisePlaylist == PlaylistOrder::shuffle) {
        if (index >= shuffledOrder.size()) return nullptr;
        int shuffled = shuffledOrder[index];
        if (shuffled < 0 || static_cast<size_t>(shuffled) >= Playlist.size()) return nullptr;
        index = static_cast<size_t>(shuffled);
    }
    return Playlist[index].get();
}

// Scheduling belongs to the scheduler; these do nothing until it is built.
PlaylistEntry* AutoTriggerElement::nextSample() { return nullptr; }
void AutoTriggerElement::playNextSample(std::function<void(PlaylistEntry*)>) {}
float AutoTriggerElement::getDelay(PlaylistEntry*) { return 0; }
void AutoTriggerElement::shufflePlaylist() {}
