#pragma once
// The main window with its panels: custom moods saved the way the program
// saves them, the panels' process-wide state reset, and helpers that find a
// row's buttons by what is drawn beside them.

#include <string>

#include "tests/screens/main_window_fixture.h"

class Chapter;
class Element;
class OneshotElement;

namespace paneltest {

using mwtest::DrawCommand;
using platform::Rect;

class PanelsTest : public mwtest::MainWindowTest {
protected:
    void TearDown() override;
    // Opens the window on the built-in catalogue and waits for the samples.
    void OpenPlayer(mwtest::WindowOptions options = {});
    // Closes and opens again on the same data folder (a restart).
    void Restart(mwtest::WindowOptions options = {});

    Chapter& Current();
    Element& ElementNamed(const std::string& title);
    OneshotElement& OneshotNamed(const std::string& title);
    std::vector<std::string> MoodTitles();

    // The text `label` ("Play", "Stop") nearest left of the title `title`
    // (its last drawing: dialogs draw last).
    const DrawCommand* RowButton(const std::string& title, const std::string& label) const;
    // The pictures drawn on the row of the text `text`, left to right, right of it.
    std::vector<const DrawCommand*> RowPictures(const std::string& text) const;
    // The first picture drawn below the text `text` within `dx` of its centre.
    const DrawCommand* PictureBelow(const std::string& text, float dx) const;
    void ClickRect(Rect r) { ClickAt(r.x + r.width / 2, r.y + r.height / 2); }
    // Two clicks `gapSecs` apart.
    void DoubleClick(Rect r, double gapSecs);
    // Saves what plays as `name` through the add button and the dialog.
    void SaveMoodAs(const std::string& name);
};

}  // namespace paneltest
