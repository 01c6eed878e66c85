#pragma once
// A one-shot: an element that plays one playlist entry per trigger (door
// slams, sword clashes), at the one-shot volume, with no repetition of its
// own; triggers overlap. Shown as an image button with a picture per state.
// Main thread only.

#include <functional>
#include <string>

#include "engine/auto_trigger_element.h"
#include "platform/gui_style.h"
#include "platform/image.h"

class OneshotElement : public AutoTriggerElement {
public:
    enum class ButtonState { Normal = 0, Hover = 1, Active = 2 };

    // The interface's scale factor (1 when unset): above 1 the hi-res images are used.
    static std::function<float()> guiScale;
    // Loads a picture from `url` for a soundset that is not built in (the
    // interface wires the request queue); `done` receives it, or null.
    static std::function<void(const std::string& url, std::function<void(platform::Picture)> done)>
        requestImage;
    // In the soundset-creator mode: whether the command handler acts for the
    // game master, whose triggers are reported to the analytics service.
    static std::function<bool()> actingForGameMaster;

    // ---- Document field ----
    bool IsGlobalOneshot = false;  // offered with every loaded soundset

    // ---- Run-time state ----
    platform::Picture textureNormal, textureHover, textureActive;  // null: no image

    // ---- Operations ----
    // The auto-trigger initialisation, then loadTextures().
    void Init(Chapter* chapter) override;
    // Triggers once: plays the entry at the current position on top of any
    // voice still sounding, at the one-shot volume, then advances.
    void Play(float waitTime, bool sendMixpanelEvent) override;
    // Keeps the schedule out of reach: a one-shot never plays by itself.
    void Update() override;
    // The remaining time of its voices.
    float TimeToWait() override { return GetSampleTimeRemaining(); }
    // `button` with the images as its backgrounds (hover and active fall
    // back to the normal image); unchanged without a normal image.
    virtual platform::Style getGUIStyle(const platform::Style& button) const;
    // Picks each state's image file by the interface scale and loads it.
    virtual void loadTextures();
    // "stopped" is emitted once per activation: the sample's stop ends the
    // one-shot, and the clean-up after its last voice would report it again.
    using EventBase::Emit;
    void Emit(const std::string& event_name, const EventParams* params) override;

    // The image of `state` (null when none).
    platform::Picture& texture(ButtonState state);
    // The image file name of `state` at interface scale `scale`.
    std::string textureFile(ButtonState state, float scale) const;

private:
    bool stopReported = false;
    void onSampleStopped(EventBase* sender);
    void sendPlayedEvent(const PlaylistEntry& entry);
};
