// The main window redrawn piece by piece through the states one session
// goes through, in one window: at every step the picture built from the
// rectangles that changed is pixel for pixel a full redraw of the same
// frame, and a playing mood redraws only small parts of the screen.

#include "engine/chapter.h"
#include "engine/conductor.h"
#include "engine/mood.h"
#include "library/chapter_manager.h"
#include "screens/notifications.h"
#include "screens/quor_ui.h"
#include "screens/settings_dialog.h"
#include "tests/screens/panels_fixture.h"
#include "ui/dialog_manager.h"

namespace paneltest {
namespace {

class PartialRedrawTest : public PanelsTest {
protected:
    // Runs `frames` frames and compares the picture with a full redraw.
    void Check(const std::string& name, int frames = 1) {
        SCOPED_TRACE(name);
        harness->Frames(frames);
        harness->ExpectSameAsWhole("partial-main-window-" + name);
        ++checks;
    }
    double LastRedrawShare() {
        auto size = harness->Host().PixelSize();
        return harness->Runner().Gui().Stats().regionPixels / (size.x * size.y);
    }
    int checks = 0;
};

TEST_F(PartialRedrawTest, EveryStateOfOneSessionEqualsAFullRedraw) {
    Open({.loadCatalogue = false});
    Check("splash", 3);
    LoadCatalogue();
    Check("cross-fade from the splash", 3);
    ASSERT_TRUE(WaitForSamples());
    Check("soundset shown", 20);

    ClickText(Current().Moods.front()->Title);
    double playingShare = 1;
    for (int i = 0; i < 6; ++i) {
        Check("mood playing " + std::to_string(i), 7);
        if (harness->Runner().Gui().Stats().rasterised)
            playingShare = std::min(playingShare, LastRedrawShare());
    }
    EXPECT_LT(playingShare, 0.05) << "rings and sliders redraw a small part of the screen";

    const DrawCommand* bell = FindText("Tavern bell");
    ASSERT_NE(bell, nullptr);
    harness->MouseMove(bell->rect.x + bell->rect.width / 2, bell->rect.y - 30, false);
    Check("one-shot hovered", 3);
    harness->MouseMove(5, 5, false);
    Check("one-shot left", 3);

    const DrawCommand* rain = FindText("Rain on the shutters");
    ASSERT_NE(rain, nullptr);
    harness->Wheel(rain->rect.x, rain->rect.y, 2);
    Check("element panel scrolled", 2);
    harness->Wheel(rain->rect.x, rain->rect.y, -2);
    Check("element panel scrolled back", 8);

    SettingsDialog::ShowSettingsDialog();
    Check("settings dialog", 3);
    DialogManager::HideActiveDialog();
    Check("settings dialog closed", 3);

    Notifications::Notify("The Stormy Tankard is installed");
    Check("toast", 4);
    QuorUI::EnableURIMode();
    Check("link mode", 3);
    QuorUI::DisableURIMode();
    Check("link mode left", 3);

    ClickText("Moonlit Forest");
    Check("another soundset, fading", 2);
    ASSERT_TRUE(WaitForSamples());
    Check("another soundset", 20);
    EXPECT_EQ(Current().Title, "Moonlit Forest");

    QuorUI::hideChapterPanel = true;
    QuorUI::chapterPanelTransitioning = true;
    Check("soundset list sliding", 3);
    Check("soundset list closed", 30);

    Conductor::Instance()->Stop();
    Check("stopped", 130);
    EXPECT_GT(checks, 20);
}

}  // namespace
}  // namespace paneltest
