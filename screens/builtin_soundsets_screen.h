#pragma once
// The player's first screen until the soundset library arrives: one card per
// built-in soundset with a button per mood (the playing one glows), "Stop
// all", the main volume and what plays now. GUI thread only.

#include <memory>

#include "screens/builtin_soundsets.h"
#include "ui/gui/gui.h"

class QuorUIControl;
class QuorUIHorizontalSlider;
class QuorUILayout;

namespace screens {

class BuiltinSoundsetsScreen {
public:
    // The soundsets of FindBuiltinSoundsetFolders().
    explicit BuiltinSoundsetsScreen(PlayerServices services);
    // The catalogue's soundsets (the player's screen).
    static std::unique_ptr<BuiltinSoundsetsScreen> FromCatalogue(PlayerServices services);
    BuiltinSoundsetsScreen(const std::vector<fs::path>& folders, PlayerServices services);
    ~BuiltinSoundsetsScreen();

    // Draws the screen in `screen` (GUI units); call on every GUI pass. The
    // first call hands the soundsets to the conductor.
    void OnGUI(platform::Rect screen);
    BuiltinSoundsets& Soundsets() { return soundsets; }

private:
    struct CatalogueTag {};
    BuiltinSoundsetsScreen(CatalogueTag, PlayerServices services);
    void loadSkin();
    std::shared_ptr<QuorUILayout> build(platform::Rect screen);
    std::shared_ptr<QuorUIControl> controlBar();
    std::shared_ptr<QuorUIControl> card(const std::shared_ptr<Chapter>& chapter, float width,
                                        float gapAfter);

    BuiltinSoundsets soundsets;
    platform::Skin skin;
    std::shared_ptr<QuorUIHorizontalSlider> volume;  // in the tree being drawn
};

}  // namespace screens
