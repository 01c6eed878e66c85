// The mood column: playing and stopping moods by their rows, custom moods a
// user saves, reorders and deletes across restarts, and the link buttons.

#include <SDL2/SDL.h>

#include "engine/chapter.h"
#include "engine/conductor.h"
#include "engine/element.h"
#include "engine/mood.h"
#include "library/chapter_manager.h"
#include "net/account_session.h"
#include "screens/mood_panel.h"
#include "screens/notifications.h"
#include "tests/screens/panels_fixture.h"
#include "ui/dialog_manager.h"
#include "ui/layout_manager.h"

namespace paneltest {
namespace {

// Gives "(none)" both when there is no conductor yet and when it has no current mood, so tests can
// compare titles without checking for null.
std::string currentMood() {
    Conductor* c = Conductor::Instance();
    return c && c->currentMood ? c->currentMood->Title : "(none)";
}

// Adds what the mood tests share on top of the panels fixture: a mix made by hand, the edit
// pictures of a row, and a lookup among custom moods. The pointers handed out are borrowed, from
// the draw list or the current soundset, and should be fetched again after a redraw or a restart.
class MoodPanelTest : public PanelsTest {
protected:
    // Two elements of the soundset playing by hand.
    void PlayTwoElements() {
        // Each button is looked up just before its click, since the click before it may have
        // redrawn the list. A failed ASSERT leaves only this helper, and the calling test goes on.
        for (const char* title : {"Crackling hearth", "Rain on the shutters"}) {
            const DrawCommand* play = RowButton(title, "Play");
            ASSERT_NE(play, nullptr) << title;
            ClickRect(play->rect);
        }
        harness->Frames(6);
        ASSERT_TRUE(ElementNamed("Crackling hearth").isActive);
        ASSERT_TRUE(ElementNamed("Rain on the shutters").isActive);
    }
    // The row's edit pictures (up, down and, for a custom mood, delete).
    std::vector<const DrawCommand*> EditButtons(const std::string& mood) {
        // The frames come first so that the pictures belong to the present mode and order. The
        // result runs from left to right: up, down, then delete if there is one.
        harness->Frames(6);
        return RowPictures(mood);
    }
    // Searches custom moods only, so a soundset's own mood with the same title is not returned.
    // Null means there is none.
    const Mood* Custom(const std::string& title) {
        for (const auto& m : Current().CustomMoods())
            if (m->Title == title) return m.get();
        return nullptr;
    }
};

TEST_F(MoodPanelTest, ARowStartsItsMoodAndASecondClickFadesItOut) {
    OpenPlayer();
    const std::string mood = Current().Moods.front()->Title;
    // Measures silence first, so that the sound heard after the click must come from the mood.
    EXPECT_LT(Rms(Run(1)), 1e-4);
    ClickText(mood);
    EXPECT_EQ(currentMood(), mood);
    EXPECT_GT(Rms(Run(3)), 1e-3) << "the mood is heard";
    harness->Frames(6);
    ClickText(mood);
    EXPECT_EQ(currentMood(), "(none)");
    EXPECT_GT(Rms(Run(1)), 1e-4) << "still fading a second later";
    // With the second already run this makes 5.5 seconds since the click, so the next second is
    // measured after the fade has ended.
    Run(4.5);
    EXPECT_LT(Rms(Run(1)), 1e-4) << "silent once the 5 s fade is over";
}

TEST_F(MoodPanelTest, TheMoodStaysMarkedWhileItsElementsPlayAfterAChangeByHand) {
    OpenPlayer();
    // The background of the mood button showing `title`.
    auto background = [&](const std::string& title) {
        const DrawCommand* t = FindText(title);
        platform::Color none{};
        if (!t) return none;
        // Takes the middle of the title and keeps the last fill that contains it, which is the one
        // drawn on top. Fills of 200 units or more are panel backgrounds and are passed over.
        float cx = t->rect.x + t->rect.width / 2, cy = t->rect.y + t->rect.height / 2;
        platform::Color found = none;
        for (const auto& c : harness->DrawList())
            if (c.kind == DrawCommand::Kind::Fill && c.rect.contains({cx, cy}) &&
                c.rect.width < 200)
                found = c.color;
        return found;
    };
    const auto& moods = Current().Moods;
    const std::string mood = moods.front()->Title, other = moods.back()->Title;
    // The plain look is recorded before anything plays, and later colours are compared with it. No
    // colour value is written into the test.
    const platform::Color unmarked = background(mood);
    ClickText(mood);
    harness->MouseMove(5, 700, false);  // the pointer away: no hover look
    harness->Frames(8);
    const platform::Color marked = background(mood);
    ASSERT_NE(marked, unmarked);
    // An element of the mood changed by hand: the mix is no longer the mood's.
    Element* playing = nullptr;
    for (const auto& e : Current().NonOneshotElements())
        if (e->isActive) playing = e.get();
    ASSERT_NE(playing, nullptr);
    ClickRect(RowButton(playing->Title, "Stop")->rect);
    harness->MouseMove(5, 700, false);
    harness->Frames(16);
    // The conductor has let the mood go, yet the row stays marked. The mark therefore cannot
    // depend on the current mood alone.
    ASSERT_EQ(currentMood(), "(none)");
    EXPECT_EQ(background(mood), marked) << "still marked while its elements play";
    EXPECT_EQ(background(other), unmarked);
    harness->SavePng("moods-left-by-hand-1280x800.png");
    // Element rows have "Stop" labels too, and the dashboard's is the last one drawn. Six seconds
    // then outlast the fade, so nothing of the mood is left playing.
    ClickLastText("Stop");  // the dashboard's
    harness->MouseMove(5, 700, false);
    Run(6);
    harness->Frames(8);
    EXPECT_EQ(background(mood), unmarked) << "not once nothing of it plays";
}

TEST_F(MoodPanelTest, ATitleTooWideForItsButtonEndsInAWholeEllipsis) {
    for (auto [width, height] : {std::pair{1280, 800}, std::pair{800, 480}}) {
        SCOPED_TRACE(width);
        OpenPlayer({.width = width, .height = height});
        Current().Moods.front()->Title = "Wintry night by the öven fire";
        harness->Frames(8);
        const DrawCommand* cut = nullptr;
        // The drawn title is shortened, so it is found by its beginning and not by the full text.
        for (const auto& c : harness->DrawList())
            if (c.kind == DrawCommand::Kind::Text && c.text.rfind("Wintry night", 0) == 0) cut = &c;
        ASSERT_NE(cut, nullptr);
        // The text has to end in the complete ellipsis character. Together with the width check
        // below, this shows that the title was shortened to fit and not just cut off by the clip.
        EXPECT_TRUE(cut->text.ends_with("\u2026")) << cut->text;
        EXPECT_LE(cut->rect.width, cut->clip.width + 0.5f) << "within its button";
        Close();
    }
}

TEST_F(MoodPanelTest, TheAddButtonWaitsForSomethingOtherThanOneshotsToPlay) {
    OpenPlayer();
    const DrawCommand* add = PictureBelow(Current().Moods.back()->Title, 120);
    ASSERT_NE(add, nullptr);
    ClickRect(add->rect);
    EXPECT_EQ(DialogManager::GetActiveDialog(), "") << "nothing plays";
    // A one-shot does make a sound, but a mood has nothing to keep from it, so the button still
    // opens no dialog.
    ClickText("Door slam");
    harness->Frames(6);
    ClickRect(add->rect);
    EXPECT_EQ(DialogManager::GetActiveDialog(), "") << "only a one-shot plays";
}

TEST_F(MoodPanelTest, ACustomMoodIsSavedReorderedAndDeletedAcrossRestarts) {
    OpenPlayer();
    PlayTwoElements();
    // Kept to compare counts later: one more mood after saving, the same number again after
    // deleting.
    auto native = Current().NativeMoods();
    SaveMoodAs("My tavern");
    EXPECT_EQ(DialogManager::GetActiveDialog(), "");
    const Mood* saved = Custom("My tavern");
    ASSERT_NE(saved, nullptr);
    std::vector<std::string> slugs;
    // The snapshot can also list elements that do not play, so only those marked as playing are
    // counted.
    for (const auto& p : saved->ElementParameters)
        if (p->Plays) slugs.push_back(p->ElementSlug);
    EXPECT_EQ(slugs.size(), 2u) << "a snapshot of the two playing elements";
    harness->Frames(6);
    EXPECT_NE(FindText("My tavern"), nullptr) << "listed";

    // From here on the mood comes from storage, and the pointer taken before the restart must not
    // be used again.
    Restart();
    ASSERT_NE(Custom("My tavern"), nullptr) << "survives a restart";
    EXPECT_EQ(MoodTitles().back(), "My tavern");
    ClickText("My tavern");
    EXPECT_EQ(currentMood(), "My tavern");
    EXPECT_GT(Rms(Run(3)), 1e-3) << "the saved mood plays";

    // Mood-edit mode: the custom mood moves up one place, and the order stays.
    QuorUI::isEditingMoods = true;
    auto buttons = EditButtons("My tavern");
    ASSERT_EQ(buttons.size(), 3u) << "up, down and delete";
    ClickRect(buttons[0]->rect);
    std::vector<std::string> moved = MoodTitles();
    ASSERT_EQ(moved.size(), native.size() + 1);
    // A new mood starts at the end of the list. With five native moods it goes from index 5 to
    // index 4, the last but one.
    EXPECT_EQ(moved[moved.size() - 2], "My tavern");
    Restart();
    EXPECT_EQ(MoodTitles(), moved) << "the order survives a restart";

    // Delete asks first; Cancel keeps the mood, Delete removes it for good.
    QuorUI::isEditingMoods = true;
    buttons = EditButtons("My tavern");
    ASSERT_EQ(buttons.size(), 3u);
    ClickRect(buttons[2]->rect);
    harness->Frame();
    EXPECT_EQ(DialogManager::GetActiveDialog(), "GenericConfirmationDialog");
    EXPECT_NE(FindText("Delete the mood \"My tavern\"?"), nullptr) << "it names the mood";
    EXPECT_NE(FindText("Delete"), nullptr);
    harness->SavePng("mood-delete-confirmation-1280x800.png");
    ClickText("Cancel");
    EXPECT_NE(Custom("My tavern"), nullptr);
    // The row is looked up again, because the dialog has been drawn and closed since the buttons
    // were last found.
    buttons = EditButtons("My tavern");
    ClickRect(buttons[2]->rect);
    harness->Frame();
    ClickText("Delete");
    EXPECT_EQ(DialogManager::GetActiveDialog(), "");
    EXPECT_EQ(Custom("My tavern"), nullptr);
    Restart();
    EXPECT_EQ(Custom("My tavern"), nullptr) << "stays deleted";
    EXPECT_EQ(Current().Moods.size(), native.size());
}

TEST_F(MoodPanelTest, ACustomMoodMadeSignedOutIsKeptWhenTheUserSignsIn) {
    OpenPlayer();
    PlayTwoElements();
    SaveMoodAs("My tavern");
    ASSERT_NE(Custom("My tavern"), nullptr);
    // The restart after each change of session loads the moods anew, once signed in and once
    // signed out. A mood stored apart for each account would be missing in one of the two.
    net::SetAccountSession({[] { return std::string("device"); },
                            [] { return std::string("key-1"); },
                            [] { return std::string("gamemaster"); }, nullptr});
    Restart();
    EXPECT_NE(Custom("My tavern"), nullptr) << "signed in";
    net::SetAccountSession({});
    Restart();
    EXPECT_NE(Custom("My tavern"), nullptr) << "signed out again";
}

TEST_F(MoodPanelTest, TypedNamesAreTrimmedCutOrRefusedAndOwnTitlesAskToOverwrite) {
    OpenPlayer();
    PlayTwoElements();
    std::string long35(35, 'x');
    SaveMoodAs(long35);
    EXPECT_NE(Custom(std::string(30, 'x')), nullptr) << "cut to 30 characters";

    // Blanks are trimmed before the name is judged, so three spaces count as no name. The dialog
    // stays open for another try and is closed by hand here.
    SaveMoodAs("   ");
    EXPECT_EQ(DialogManager::GetActiveDialog(), "CustomMoodDialog") << "left open";
    EXPECT_EQ(Notifications::messages.back().message, "You need to enter a name for your new mood");
    DialogManager::HideActiveDialog();

    // A soundset's own title: asked, then a custom mood beside the native one.
    const std::string own = Current().NativeMoods().front()->Title;
    // The spaces around the title show that trimming also comes before the search for an existing
    // mood. Otherwise this name would count as new and no question would appear.
    SaveMoodAs("  " + own + " ");
    EXPECT_NE(FindText("Overwrite existing mood?"), nullptr);
    ClickText("Cancel");
    harness->Frame();
    EXPECT_EQ(DialogManager::GetActiveDialog(), "CustomMoodDialog") << "back to the name";
    // Nothing is typed again: after Cancel the field still holds the name, so Save leads to the
    // same question.
    ClickText("Save");
    harness->Frame();
    ClickText("Overwrite");
    EXPECT_EQ(DialogManager::GetActiveDialog(), "");
    int named = 0;
    for (const auto& m : Current().Moods)
        named += m->Title == own;
    // Overwriting does not touch the soundset's own mood. The custom one is added beside it, so
    // the title now appears twice.
    EXPECT_EQ(named, 2);
    EXPECT_NE(Custom(own), nullptr);
    // The two are the mood cut to 30 letters and the one just saved. The next save replaces the
    // second, so the count stays at two.
    ASSERT_EQ(Current().CustomMoods().size(), 2u);

    // Saving under a custom mood's title replaces that mood.
    SaveMoodAs(own);
    ClickText("Overwrite");
    EXPECT_EQ(Current().CustomMoods().size(), 2u);
}

TEST_F(MoodPanelTest, DeleteRemovesTheMoodItWasAskedForEvenIfTheListMovedMeanwhile) {
    OpenPlayer();
    PlayTwoElements();
    SaveMoodAs("My tavern");
    auto before = Current().NativeMoods();
    QuorUI::isEditingMoods = true;
    auto buttons = EditButtons("My tavern");
    ASSERT_EQ(buttons.size(), 3u);
    ClickRect(buttons[2]->rect);
    harness->Frame();
    ASSERT_EQ(DialogManager::GetActiveDialog(), "GenericConfirmationDialog");
    // While the question shows, the list changes under it.
    int at = static_cast<int>(Current().Moods.size()) - 1;
    // Moves the custom mood up twice. With five native moods it goes from index 5 to 4 and then to
    // 3, and index 5 now holds a native mood. Deleting by the index remembered from the click
    // would remove that one.
    Current().ReorderMoods(at, true);
    Current().ReorderMoods(at - 1, true);
    ClickText("Delete");
    EXPECT_EQ(Custom("My tavern"), nullptr);
    EXPECT_EQ(Current().NativeMoods(), before) << "the soundset's own moods are untouched";
}

TEST_F(MoodPanelTest, TheFirstRowCannotMoveUpNorTheLastDown) {
    OpenPlayer();
    QuorUI::isEditingMoods = true;
    auto before = MoodTitles();
    auto first = EditButtons(before.front());
    auto last = EditButtons(before.back());
    ASSERT_EQ(first.size(), 2u) << "a soundset's own mood has no delete button";
    ASSERT_EQ(last.size(), 2u);
    // The arrow that leads nowhere is drawn at half opacity, and clicking it must leave the order
    // as it was. The other arrow of the first row keeps full opacity and works.
    EXPECT_FLOAT_EQ(first[0]->color.a, 0.5f);
    EXPECT_FLOAT_EQ(last[1]->color.a, 0.5f);
    EXPECT_FLOAT_EQ(first[1]->color.a, 1);
    ClickRect(first[0]->rect);
    ClickRect(last[1]->rect);
    EXPECT_EQ(MoodTitles(), before);
    ClickRect(first[1]->rect);
    EXPECT_EQ(MoodTitles()[1], before[0]) << "down works";
}

TEST_F(MoodPanelTest, InLinkModeRowsCopyTheirMoodsLinkInsteadOfPlaying) {
    OpenPlayer();
    QuorUI::EnableURIMode();
    harness->Frames(3);
    const std::string mood = Current().Moods[1]->Title;
    ClickText(mood);
    EXPECT_EQ(currentMood(), "(none)") << "the row is disabled";
    const DrawCommand* text = FindText(mood);
    ASSERT_NE(text, nullptr);
    EXPECT_NEAR(text->color.a, 0.7f, 0.02f);
    auto links = RowPictures(mood);
    // In link mode the row has a single picture, the link button, in place of the edit pictures.
    ASSERT_EQ(links.size(), 1u);
    ClickRect(links[0]->rect);
    EXPECT_FALSE(clipboard.empty());
    EXPECT_EQ(Notifications::messages.back().message,
              "Link for '" + mood + "' copied to clipboard");
    EXPECT_EQ(currentMood(), "(none)");
    // The link, carried out as the link server hands it over, plays the mood.
    auto at = clipboard.find("moods/");
    ASSERT_NE(at, std::string::npos) << clipboard;
    // Everything before "moods/" is dropped and a slash is put in front, which is the form the
    // link server passes on. The call returns false here although the mood starts, so false must
    // not be read as a failure.
    EXPECT_FALSE(ChapterManager::ProcessUriRequest("/" + clipboard.substr(at)));
    EXPECT_EQ(currentMood(), mood);
    EXPECT_GT(Rms(Run(3)), 1e-3);
}

TEST_F(MoodPanelTest, ChoosingAnotherSoundsetScrollsTheListBackToTheTop) {
    // The window is only 220 units high, so the moods do not all fit and the list can scroll.
    OpenPlayer({.width = 1280, .height = 220});
    const std::string first = Current().Moods.front()->Title;
    const DrawCommand* row = FindText(first);
    ASSERT_NE(row, nullptr);
    // The height is copied out as a number, because the row pointer is replaced after scrolling. A
    // row scrolled out of sight may not be drawn at all, which is why null also counts as scrolled
    // below.
    float top = row->rect.y;
    harness->Wheel(row->rect.x, row->rect.y, 3);
    harness->Frames(6);
    row = FindText(first);
    ASSERT_TRUE(row == nullptr || row->rect.y < top) << "scrolled";
    ClickText("Moonlit Forest");
    ASSERT_TRUE(WaitForSamples());
    harness->Frames(6);
    row = FindText(Current().Moods.front()->Title);
    ASSERT_NE(row, nullptr);
    EXPECT_FLOAT_EQ(row->rect.y, top) << "the new soundset's list starts at the top";
}

}  // namespace
}  // namespace paneltest
