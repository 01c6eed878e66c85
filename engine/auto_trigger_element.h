#pragma once
// The element kind that plays its playlist by itself while active: it picks
// the next entry (in order, at random or shuffled) and schedules the one
// after it. Music and sound-effect elements are this class unchanged;
// one-shots build on it. Main thread only.
//
// The scheduling operations are filled in by the scheduler; until then they
// keep the plain element's behaviour or do nothing, as documented below.

#include <array>
#include <string_view>
#include <utility>

#include "engine/element.h"

// How an element walks its playlist; the document names the members.
enum class PlaylistOrder { none = 0, inorder = 1, random = 2, shuffle = 3 };

// The members' names as documents write them.
inline constexpr std::array<std::pair<std::string_view, PlaylistOrder>, 4> kPlaylistOrderNames = {{
    {"none", PlaylistOrder::none},
    {"inorder", PlaylistOrder::inorder},
    {"random", PlaylistOrder::random},
    {"shuffle", PlaylistOrder::shuffle},
}};

class AutoTriggerElement : public Element {
public:
    // ---- Document fields (times in seconds) ----
    bool AllowPlaylistOverlap = false;
    bool RepeatPlaylist = false;
    float StartDelay = 0;
    float MinStartDelay = 0;
    float MaxStartDelay = 0;
    float MinTriggerWait = 0;
    float MaxTriggerWait = 0;
    PlaylistOrder RandomisePlaylist = PlaylistOrder::none;

    // ---- Run-time state (fixed-step time, seconds) ----
    float lastPlayTime = 0;
    float nextPlayTime = 0;  // 0: no schedule exists
    bool waitingToPlayNextSample = false;
    int playlistPosition = 0;  // next entry, in playlist order or in shuffledOrder

    // ---- Operations ----
    // The element initialisation; then, in shuffle mode, a shuffle when there
    // is no shuffled order of the playlist's length; an order of none
    // becomes inorder.
    void Init(Chapter* chapter) override;
    // Sets `pos` when it is inside the playlist, else 0.
    virtual int GetPlaylistPosition() const { return playlistPosition; }
    virtual void SetPlaylistPosition(int pos);
    // The entry at the current position (through shuffledOrder when
    // shuffling), or null when inactive or past the end.
    virtual PlaylistEntry* GetActivePlaylistEntry() const;
    // Scheduling: not built yet. nextSample and getDelay return nothing/0,
    // shufflePlaylist leaves the order as it is.
    virtual PlaylistEntry* nextSample();
    virtual void playNextSample(std::function<void(PlaylistEntry*)> callback);
    virtual float getDelay(PlaylistEntry* entry);
    virtual void shufflePlaylist();
};
