#pragma once
// The element kind that plays its playlist by itself while active: it picks
// the next entry (in order, at random or shuffled) and schedules the one
// after it, after the entry's length plus a random wait, with optional
// overlap and cross-fades. Music and sound-effect elements are this class
// unchanged; one-shots build on it. Main thread only. Times are fixed-step
// seconds; every random draw is seeded by the element.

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
    // Starts the element. `waitTime` >= 0 delays the first entry by that
    // much; a negative one draws the element's own start delay. Within the
    // fade of a stop the old schedule resumes and the volume fades back up.
    void Play(float waitTime, bool sendMixpanelEvent) override;
    // Stops as every element does; a cross-faded element keeps handing over
    // from take to take under its 5 s fade-out, so that it fades as one bed
    // instead of its last take ending early on its own fade.
    void Stop() override;
    void Halt() override;
    // Ends the sounding entries with a 5 s fade; the next one starts at the next tick.
    void SkipToNextPlaylistItem() override;
    // The element's version; when it halted any voice, the next entry starts at once.
    int HaltStaleSounds() override;
    // Jumps `numSecs` ahead: voices and, while active, the schedule.
    void Skip(float numSecs) override;
    // The element update, then the trigger of the next entry when it is due
    // (never while every entry's sample has failed).
    void Update() override;
    // Plays `entry` at full automatic volume (with the cross-fade of equal
    // negative waits); `callback` runs once the voice is ready, or at once
    // when the entry has no sample (it counts as played).
    void PlayEntry(PlaylistEntry* entry, std::function<void(PlaylistEntry*)> callback) override;
    using Element::PlayEntry;
    // Seconds until the next entry while active, else the remaining voice time.
    float TimeToWait() override;
    // The share of the current wait that has passed, 0..1.
    float WaitPercent() override;
    // The next entry in the element's order and advances the position; null
    // for an empty playlist or when a non-repeating playlist has ended
    // (which clears the schedule).
    virtual PlaylistEntry* nextSample();
    // Triggers nextSample(); stops the element when the playlist has ended.
    virtual void playNextSample(std::function<void(PlaylistEntry*)> callback);
    // Seconds from the trigger of `entry` to the next trigger, at least 1;
    // for a cross-fade, the entry's length less the overlap.
    virtual float getDelay(PlaylistEntry* entry);
    virtual int GetPlaylistPosition() const { return playlistPosition; }
    // Sets `pos` when it is inside the playlist, else 0.
    virtual void SetPlaylistPosition(int pos);
    // The entry at the current position (through shuffledOrder when
    // shuffling), or null when inactive or past the end.
    virtual PlaylistEntry* GetActivePlaylistEntry() const;
    // A new shuffled order; its first entry is never the previous pass's last.
    virtual void shufflePlaylist();

protected:
    // Uniform draws in [min, max] (integers: [min, max)) seeded by the element.
    float drawRange(float min, float max);
    int drawIntRange(int min, int max);
    // The length of `entry` for scheduling: its clip's real length once
    // known, else its sample's Duration, or 3 s when unknown.
    static float entryLengthSecs(const PlaylistEntry* entry);
    // Whether the sample of `entry` could not be loaded or decoded.
    static bool entryFailed(const PlaylistEntry* entry);
    bool everyEntryFailed() const;
    // Equal negative waits: the next entry starts that long before this one ends.
    bool isCrossFade() const { return MinTriggerWait == MaxTriggerWait && MinTriggerWait < 0; }
    // The overlap of a cross-fade, seconds >= 0: the negative wait, at most
    // half the entry's length; 0 when the element does not cross-fade.
    float crossFadeSecs(const PlaylistEntry* entry) const;
    // Ends the oldest sounding voices beyond the newest `count`, each fading
    // out over 50 ms or what is left of its own fade-out, whichever is longer.
    void keepNewestVoices(size_t count);
    // Gives a cross-faded voice its fades before it first sounds.
    void prepareVoice(ActiveSound& voice) override;

private:
    float startDelay();
    // A mood brings the element in from silence: it fades in with the mood's
    // cross-fade (a cross-faded element by its first entry's own fade-in).
    void enterFromSilence();
    // Fixed-step time until which a stopped cross-faded element still starts
    // its next takes; 0: none.
    float handOverUntil = 0;
    // Resumes the schedule of a stop still fading, else schedules the first
    // entry `delaySecs` from now at full automatic volume.
    void resumeOrSchedule(float delaySecs);
};
