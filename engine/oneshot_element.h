#pragma once
// A one-shot: an element that plays one playlist entry per trigger, shown as
// an image button. Main thread only. Triggering and the button images are
// filled in with the one-shot player and its buttons.

#include "engine/auto_trigger_element.h"

class OneshotElement : public AutoTriggerElement {
public:
    enum class ButtonState { Normal = 0, Hover = 1, Active = 2 };

    // ---- Document field ----
    bool IsGlobalOneshot = false;  // offered with every loaded soundset

    // ---- Operations ----
    // The auto-trigger initialisation, then loadTextures().
    void Init(Chapter* chapter) override;
    // Loads the button images; not built yet (does nothing).
    virtual void loadTextures();
};
