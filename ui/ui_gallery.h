#pragma once
// The toolkit gallery (quorvane --ui-gallery): every widget in a scrolling
// layout, a modal dialog with a form, for people who work on the skins.
// GUI thread only.

#include <string>

#include "ui/gui/gui.h"

class UIGallery {
public:
    UIGallery();
    // Draws the gallery in `screen` (GUI units); call on every GUI pass.
    void OnGUI(platform::Rect screen);
    void OpenDialog();
    bool DialogOpen() const;

    int repeatCount = 0;
    int clicks = 0;
    std::string lastAction = "Nothing pressed yet";
    float ringCutoff = 0.65f;

private:
    std::shared_ptr<class QuorUILayout> build(platform::Rect screen);
    std::shared_ptr<class QuorUIControl> dialogTree();

    platform::Skin mainSkin;
    platform::Skin dialogSkin;
    platform::Picture landscape;
    platform::Picture swatch;
};
