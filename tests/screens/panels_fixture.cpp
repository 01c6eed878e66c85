/*
 * Opens the main window on a soundset for the panel tests and finds their buttons in what was
 * drawn. The panels keep state in statics that outlive a window, so it is cleared before a window
 * opens and again after the test. Lookups start from a text in the harness's draw list and pick
 * other entries by their position relative to it, so a frame must have been drawn first. The
 * pointers they return belong to that list.
 */
#include "tests/screens/panels_fixture.h"

#include <algorithm>
#include <cmath>

#include "engine/chapter.h"
#include "engine/element.h"
#include "engine/mood.h"
#include "library/chapter_manager.h"
#include "library/custom_settings.h"
#include "screens/element_panel.h"
#include "screens/oneshot_panel.h"
#include "screens/settings_dialog.h"
#include "ui/dialog_manager.h"
#include "ui/double_click_tracker.h"
#include "ui/form_state_manager.h"
#include "ui/layout_manager.h"

namespace paneltest {

namespace {
float centreY(const DrawCommand& c) {
    return c.rect.y + c.rect.height / 2;
}
float centreX(const DrawCommand& c) {
    return c.rect.x + c.rect.width / 2;
}

// Clears what the panels and dialogs remember between windows, so that neither the next test nor a
// Restart starts from old state.
void resetPanels() {
    ElementPanel::ResetStatics();
    OneshotPanel::ResetStatics();
    SettingsDialog::currentSpeakerModeName.clear();
    DoubleClickTracker::ForgetAll();
    LayoutManager::layoutCache.clear();
    DialogManager::HideActiveDialog();
    FormStateManager::resetAll();
    library::ResetCustomSettingsState();
}
}  // namespace

// The window goes first, while the save hook is still set; then the hook and the statics are
// cleared for the next test.
void PanelsTest::TearDown() {
    MainWindowTest::TearDown();
    Chapter::saveCustomSettings = nullptr;
    resetPanels();
}

void PanelsTest::OpenPlayer(mwtest::WindowOptions options) {
    resetPanels();
    // As the program saves them: every change to the moods at once.
    Chapter::saveCustomSettings = [](Chapter&) { ChapterManager::SaveCustomSettings(); };
    Open(options);
    ASSERT_TRUE(WaitForSamples());
    harness->Frames(12);
}

// Stands in for quitting and starting again: the window closes and the statics are cleared, but
// TearDown is not run, so a test can check what was saved.
void PanelsTest::Restart(mwtest::WindowOptions options) {
    Close();
    OpenPlayer(options);
}

Chapter& PanelsTest::Current() {
    auto current = ChapterManager::GetCurrentSoundset();
    EXPECT_TRUE(current && current->chapter);
    return *current->chapter;
}

Element& PanelsTest::ElementNamed(const std::string& title) {
    for (const auto& e : Current().Elements())
        if (e->Title == title) return *e;
    // The failure is recorded and the first element returned, because a reference has to refer to
    // something. The test goes on but is marked failed.
    ADD_FAILURE() << "no element " << title;
    return *Current().Elements().front();
}

OneshotElement& PanelsTest::OneshotNamed(const std::string& title) {
    for (const auto& e : Current().OneshotElements)
        if (e->Title == title) return *e;
    ADD_FAILURE() << "no one-shot " << title;
    return *Current().OneshotElements.front();
}

std::vector<std::string> PanelsTest::MoodTitles() {
    std::vector<std::string> titles;
    for (const auto& m : Current().Moods)
        titles.push_back(m->Title);
    return titles;
}

// Takes the nearest matching label to the left of the title. Centres may differ by up to 40 in
// height, which keeps out the same label in other rows.
const DrawCommand* PanelsTest::RowButton(const std::string& title, const std::string& label) const {
    const DrawCommand* t = FindLastText(title);
    if (!t) return nullptr;
    const DrawCommand* best = nullptr;
    for (const auto& c : harness->DrawList()) {
        if (c.kind != DrawCommand::Kind::Text || c.text != label || c.rect.x >= t->rect.x) continue;
        if (std::fabs(centreY(c) - centreY(*t)) > 40) continue;
        if (!best || c.rect.x > best->rect.x) best = &c;
    }
    return best;
}

std::vector<const DrawCommand*> PanelsTest::RowPictures(const std::string& text) const {
    std::vector<const DrawCommand*> out;
    const DrawCommand* t = FindText(text);
    if (!t) return out;
    for (const auto& c : harness->DrawList())
        if (c.kind == DrawCommand::Kind::Image && c.rect.x > t->rect.x &&
            std::fabs(centreY(c) - centreY(*t)) < 20)
            out.push_back(&c);
    std::sort(out.begin(), out.end(),
              [](const DrawCommand* a, const DrawCommand* b) { return a->rect.x < b->rect.x; });
    return out;
}

// Returns the first match in drawing order, which need not be the nearest one.
const DrawCommand* PanelsTest::PictureBelow(const std::string& text, float dx) const {
    const DrawCommand* t = FindText(text);
    if (!t) return nullptr;
    for (const auto& c : harness->DrawList())
        if (c.kind == DrawCommand::Kind::Image && c.rect.y > t->rect.yMax() &&
            std::fabs(centreX(c) - centreX(*t)) < dx)
            return &c;
    return nullptr;
}

// The gap is split over three frames. With 0.3 s the second press comes 0.2 s after the first and
// the second release at 0.3 s.
void PanelsTest::DoubleClick(Rect r, double gapSecs) {
    float x = r.x + r.width / 2, y = r.y + r.height / 2;
    harness->MouseDown(x, y);
    harness->Frame(gapSecs / 3);
    harness->MouseUp(x, y);
    harness->Frame(gapSecs / 3);
    harness->MouseDown(x, y);
    harness->Frame(gapSecs / 3);
    harness->MouseUp(x, y);
    harness->Frame();
}

// Something other than a one-shot must be playing, or the add button opens no dialog. How the
// dialog ends is left to the caller, since a refused or existing name keeps it from simply
// closing.
void PanelsTest::SaveMoodAs(const std::string& name) {
    harness->Frames(6);  // the list is rebuilt with what plays now
    const DrawCommand* add = PictureBelow(Current().Moods.back()->Title, 120);
    ASSERT_NE(add, nullptr) << "the add button";
    ClickRect(add->rect);
    harness->Frame();
    ASSERT_EQ(DialogManager::GetActiveDialog(), "CustomMoodDialog");
    harness->Text(name);
    harness->Frames(2);
    ClickText("Save");
    harness->Frames(2);
}

}  // namespace paneltest
