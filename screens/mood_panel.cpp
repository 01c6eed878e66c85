/*
 * Lists the current soundset's moods as a scrolling column, with buttons to play, reorder, delete
 * or link them, and saves what is playing as a custom mood. Draw asks LayoutManager for a list
 * cached under soundset and mode, and builds one from rows when there is none. Rows and dialogs
 * can outlive what they show, so their callbacks hold weak pointers and look things up again when
 * clicked. The add button opens the name dialog, whose Save goes through OnMoodSaveClicked, with a
 * question first if the name is taken, to SaveCustomMood. Draw must note the current mood in
 * lastMood before rows are built, because moodButton reads it.
 */
#include "screens/mood_panel.h"

#include <memory>

#include "engine/chapter.h"
#include "engine/conductor.h"
#include "engine/element.h"
#include "engine/element_parameter.h"
#include "engine/mood.h"
#include "library/chapter_manager.h"
#include "library/chapter_options.h"
#include "platform/log.h"
#include "screens/item_links.h"
#include "screens/notifications.h"
#include "screens/quor_ui.h"
#include "ui/dialog_manager.h"
#include "ui/form_state_manager.h"
#include "ui/layout_manager.h"
#include "ui/quor_ui_button.h"
#include "ui/quor_ui_layout.h"
#include "ui/quor_ui_spacer.h"
#include "ui/quor_ui_text_field.h"
#include "ui/quor_ui_widget.h"

using platform::Rect;
using ChapterPtr = MoodPanel::ChapterPtr;

namespace {
// These names tie layouts to their stored state: ResetScrolling resets the list by kListForm, and
// OnMoodSaveClicked reads the typed name by kAddForm and kNameField. A layout and its reader must
// use the same constant.
constexpr const char* kListForm = "MoodPanel";
constexpr const char* kRowForm = "moodPanelRow";
constexpr const char* kAddForm = "AddCustomMood";
constexpr const char* kNameField = "name";
constexpr const char* kDialogName = "CustomMoodDialog";
constexpr float kDialogWidth = 400;
constexpr float kMoodButtonMinWidth = 100;
constexpr float kMoodButtonMaxWidth = 180;
// The tie line runs under the row's buttons: longer when a delete button ends it.
constexpr float kTieLineX = 50, kTieLineY = 31, kTieLineHeight = 3;
// From x = 50 the line ends at 350 for a custom mood and at 290 for one of the soundset's own.
constexpr float kTieLineCustom = 300, kTieLineNative = 240;
constexpr float kDisabledAlpha = 0.5f;
constexpr float kLinkModeAlpha = 0.7f;

const char* flag(bool b) {
    return b ? "True" : "False";
}

std::shared_ptr<QuorUIButton> iconButton(const std::string& id, const char* style) {
    auto b = std::make_shared<QuorUIButton>("##" + id, style);
    b->setWidthFromContent().setHeightFromContent();
    return b;
}

void disable(QuorUIButton& b, const char* style) {
    b.setStyle(style);
    b.setIsDisabled(true);
    b.setAlpha(kDisabledAlpha);
}

std::shared_ptr<QuorUIControl> tieLine(bool custom) {
    float width = custom ? kTieLineCustom : kTieLineNative;
    return std::make_shared<QuorUICustom>([width](Rect r, bool draw) {
        if (draw)
            gui::Box({r.x + kTieLineX, r.y + kTieLineY, width, kTieLineHeight}, "",
                     gui::GetSkin()->Find("box"));
        // The empty rectangle claims no room in the row, so the buttons added after the line start
        // where they would without it.
        return Rect{};
    });
}

// The mood last played here: left by hand (an element started or stopped),
// it stays marked while elements it plays still sound.
std::weak_ptr<Mood> lastMood;

// One active element that the mood plays is enough, whoever started it. Parameters whose element
// is not in the soundset are passed over, and a mood that plays nothing gives false.
bool stillSounds(const Mood& mood, const Chapter& chapter) {
    for (const auto& p : mood.ElementParameters) {
        if (!p || !p->Plays) continue;
        if (Element* e = chapter.getElement(p->ElementSlug); e && e->isActive) return true;
    }
    return false;
}

std::shared_ptr<QuorUIButton> moodButton(const std::shared_ptr<Mood>& mood, const Chapter& chapter,
                                         bool linkMode) {
    Conductor* c = Conductor::Instance();
    bool playing = c && c->currentMood == mood;
    // Applies only while no mood is current. An expired lastMood locks to null and so matches no
    // row. The mark is worked out when the row is built and changes with the next rebuild, not on
    // every frame.
    if (c && !c->currentMood && lastMood.lock() == mood) playing = stillSounds(*mood, chapter);
    auto b =
        std::make_shared<QuorUIButton>(mood->Title + "##mood", playing ? "activebutton" : "button");
    b->setMinWidth(kMoodButtonMinWidth).setMaxWidth(kMoodButtonMaxWidth);
    // In link mode the link button lies over this one, and a click there must copy the link, not
    // start the mood.
    b->setIsDisabled(QuorUI::showingMainPanelMask || linkMode);
    b->setAlpha(linkMode ? kLinkModeAlpha : 1);
    // The cached row must not keep a deleted mood alive.
    std::weak_ptr<Mood> weak = mood;
    b->setOnClick([weak] {
        auto m = weak.lock();
        Conductor* con = Conductor::Instance();
        if (!m || !con) return;
        // Decided at the click, not from the style the row was built with. A mood that is only
        // marked because its elements still sound is not current, so clicking it plays it afresh
        // instead of stopping it.
        if (con->currentMood == m)
            con->StopMood();
        else
            con->PlayMood(m);
    });
    return b;
}

// Runs f(chapter) while the soundset's document still exists.
template <class F> auto withChapter(std::weak_ptr<Chapter> weak, F f) {
    return [weak, f] {
        // The locked pointer keeps the soundset alive until f returns.
        if (auto c = weak.lock()) f(c);
    };
}

// Where `mood` is in the list now, or -1. The list may have changed since
// the row was built (it is kept for a while, and a dialog may wait between).
int indexOf(const Chapter& chapter, const std::weak_ptr<Mood>& mood) {
    auto m = mood.lock();
    // Compares identity, not title, so moods with equal titles are told apart. An expired mood
    // skips the loop and gives -1.
    for (std::size_t i = 0; m && i < chapter.Moods.size(); ++i)
        if (chapter.Moods[i] == m) return static_cast<int>(i);
    return -1;
}

// Runs f(chapter, index of the mood now) while both still exist.
template <class F> auto withMood(std::weak_ptr<Chapter> chapter, std::weak_ptr<Mood> mood, F f) {
    return [chapter, mood, f] {
        auto c = chapter.lock();
        if (!c) return;
        // The index is looked up at the click. If a row was built at index 2 and a mood above it
        // has since been deleted, f gets 1; if the mood itself is gone, f does not run.
        if (int i = indexOf(*c, mood); i >= 0) f(c, i);
    };
}

void addEditButtons(QuorUILayout& row, const ChapterPtr& chapter, const std::shared_ptr<Mood>& mood,
                    int i, int n) {
    std::weak_ptr<Mood> weakMood = mood;
    auto up = iconButton("moodUp" + std::to_string(i), "moodUpButton");
    // The first mood cannot go up and the last cannot go down, so a lone mood has both arrows
    // disabled. Disabled arrows get no click handler.
    if (i == 0)
        disable(*up, "moodUpDisabled");
    else
        up->setOnClick(withMood(chapter, weakMood,
                                [](const ChapterPtr& c, int at) { c->ReorderMoods(at, true); }));
    auto down = iconButton("moodDown" + std::to_string(i), "moodDownButton");
    if (i == n - 1)
        disable(*down, "moodDownDisabled");
    else
        down->setOnClick(withMood(chapter, weakMood,
                                  [](const ChapterPtr& c, int at) { c->ReorderMoods(at, false); }));
    row.addChildren({up, down});
    if (!mood->isCustom) return;
    auto del = iconButton("moodDelete" + std::to_string(i), "moodDeleteButton");
    std::weak_ptr<Chapter> weak = chapter;
    // The title is copied so that the question can be worded without the mood. The index is found
    // only when Delete is confirmed, as the list may change while the dialog waits.
    del->setOnClick([weak, weakMood, title = mood->Title] {
        QuorUI::ShowConfirmationDialog("Delete the mood \"" + title + "\"?",
                                       "The soundset's own moods stay as they are.", "Delete",
                                       withMood(weak, weakMood,
                                                [](const ChapterPtr& c, int at) {
                                                    c->DeleteMoodAtIndex(at);
                                                    DialogManager::HideActiveDialog();
                                                }),
                                       "Cancel", [] { DialogManager::HideActiveDialog(); });
    });
    row.addChild(del);
}

// The link button over the right end of the mood button; it takes no room
// in the row, so the row stays as wide as the column.
std::shared_ptr<QuorUIControl> linkButton(const std::shared_ptr<Mood>& mood, int i) {
    std::weak_ptr<Mood> weak = mood;
    std::string id = "##moodLink" + std::to_string(i);
    return std::make_shared<QuorUICustom>([weak, id](Rect r, bool draw) {
        // Without draw the control is only being measured; it reports no size and must not handle
        // input.
        if (!draw) return Rect{};
        const auto& style = gui::GetSkin()->Find("getURIButton");
        // r starts where the mood button before it ends, so going 40 to the left lays the link
        // over that button: r.x = 180 gives 140.
        Rect b{r.x - 40, r.y - 8, style->fixedWidth, style->fixedHeight};
        auto tracker = LayoutManager::getScrollTracker();
        bool scrolling = tracker && tracker->IsScrolling();
        auto m = weak.lock();
        if (m && b.contains(gui::MousePosition()))
            QuorUI::tooltip = "Copy a link that plays " + m->Title;
        // gui::Button stands first in the condition so that it is still drawn while the list
        // scrolls or after the mood is gone; the other tests only drop the click.
        if (gui::Button(b, id, style) && !scrolling && m) MoodPanel::CopyMoodLink(*m);
        return Rect{};
    });
}

std::shared_ptr<QuorUILayout> moodRow(const ChapterPtr& chapter, const std::shared_ptr<Mood>& mood,
                                      int i, int n, bool editing, bool linkMode) {
    auto row = std::make_shared<QuorUILayout>(kRowForm);
    row->setDirection(UILayoutDirection::Horiz);
    row->setName(mood->Title);
    row->setAnimate(true);
    bool tie = editing && QuorUI::Instance && QuorUI::Instance->drawMoodEditTieLine;
    // Added first, so that the line is drawn beneath the buttons that follow.
    if (tie) row->addChild(tieLine(mood->isCustom));
    row->addChild(moodButton(mood, *chapter, linkMode));
    // Editing wins when both modes are on: the row then gets the edit buttons and no link button.
    if (editing) {
        addEditButtons(*row, chapter, mood, i, n);
    } else if (linkMode) {
        row->addChild(linkButton(mood, i));
    }
    return row;
}

std::shared_ptr<QuorUILayout> addRow(const ChapterPtr& chapter, Rect rect, bool linkMode) {
    auto row = std::make_shared<QuorUILayout>();
    row->setDirection(UILayoutDirection::Horiz);
    // Puts the button's left edge 24 left of the column's middle: a width of 300 gives a spacer of
    // 126.
    row->addChild(std::make_shared<QuorUISpacer>(rect.width * 0.5f - 24, 0));
    auto add = iconButton("addMood", "addMoodButton");
    // A mood is made from what the soundset is playing, so there is nothing to save while only
    // one-shots or nothing play. Like the rest of the list, this state holds until the next
    // rebuild.
    if (!chapter->isNonOneshotPlaying() || linkMode) {
        add->setIsDisabled(true);
        add->setAlpha(kDisabledAlpha);
    }
    add->setOnClick(withChapter(
        chapter, [](const ChapterPtr& c) { MoodPanel::ShowAddCustomMoodDialog(c, true); }));
    row->addChild(add);
    return row;
}

std::shared_ptr<QuorUILayout> buildList(const ChapterPtr& chapter, Rect rect, bool editing,
                                        bool linkMode) {
    auto list = std::make_shared<QuorUILayout>(kListForm);
    list->setAllowScroll(true);
    float offset = QuorUI::Instance ? QuorUI::Instance->moodPanelVerticalOffset : 30;
    list->addChild(std::make_shared<QuorUISpacer>(0, offset));
    int n = static_cast<int>(chapter->Moods.size());
    for (int i = 0; i < n; ++i)
        list->addChild(
            moodRow(chapter, chapter->Moods[static_cast<size_t>(i)], i, n, editing, linkMode));
    if (!editing) {
        // The negative height pulls the add button 12 units up towards the last mood.
        list->addChild(std::make_shared<QuorUISpacer>(0, -12));
        list->addChild(addRow(chapter, rect, linkMode));
    }
    return list;
}

platform::Skin dialogSkin() {
    return QuorUI::Instance ? QuorUI::Instance->dialogSkin : nullptr;
}
}  // namespace

std::string MoodPanel::CacheKey(const std::string& slug, bool editing, bool linkMode) {
    // Both modes change which controls the rows hold, so each combination needs a layout of its
    // own. Slug "tavern" in link mode without editing gives "MoodPanel_tavern_False_True".
    return std::string("MoodPanel_") + slug + "_" + flag(editing) + "_" + flag(linkMode);
}

void MoodPanel::Draw(Rect rect) {
    auto current = ChapterManager::GetCurrentSoundset();
    ChapterPtr chapter = current ? current->chapter : nullptr;
    if (!chapter) return;
    // Noted on every draw, even when the cached list is used, so the mood is still known after an
    // element is started or stopped by hand and currentMood is cleared.
    if (Conductor* c = Conductor::Instance(); c && c->currentMood) lastMood = c->currentMood;
    bool editing = QuorUI::isEditingMoods, linkMode = QuorUI::uriModeEnabled;
    std::string key = CacheKey(chapter->Slug, editing, linkMode);
    QuorUILayoutPtr list = LayoutManager::getCachedLayout(key, kListMaxAge);
    if (!list) {
        list = buildList(chapter, rect, editing, linkMode);
        LayoutManager::cacheLayout(key, list);
    }
    LayoutManager::render(list, rect);
}

void MoodPanel::ResetScrolling() {
    // The scroll position is kept as form state under the list's name, so resetting that form
    // takes the list back to the top.
    FormStateManager::resetFormValues(kListForm);
}

void MoodPanel::CopyMoodLink(const Mood& mood) {
    screens::CopyLink(screens::MoodLink(mood, "play"), mood.Title);
}

// Trims before cutting, so blanks around the name do not count towards kMaxNameLength. The limit
// is in characters, not bytes, and a name of blanks alone comes back empty.
std::string MoodPanel::CleanMoodName(const std::string& typed) {
    const char* space = " \t\r\n\f\v";
    auto first = typed.find_first_not_of(space);
    if (first == std::string::npos) return "";
    auto last = typed.find_last_not_of(space);
    std::string name = typed.substr(first, last - first + 1);
    // Cut at a character boundary so a multi-byte character is never split.
    std::size_t chars = 0, at = 0;
    while (at < name.size() && chars < kMaxNameLength) {
        unsigned char c = static_cast<unsigned char>(name[at]);
        // The lead byte tells how long the character is: "é" is C3 A9, and C3 lies below E0, so at
        // moves 2 bytes while chars grows by 1.
        at += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        ++chars;
    }
    // A character broken off at the end of the text can carry at past the end, hence the min.
    return name.substr(0, std::min(at, name.size()));
}

void MoodPanel::ShowAddCustomMoodDialog(const ChapterPtr& chapter, bool resetForm) {
    // Kept when returning from the overwrite question, so the typed name is still in the field.
    if (resetForm) FormStateManager::resetFormValues(kAddForm);
    std::weak_ptr<Chapter> weak = chapter;
    // The dialog is given a function that builds its controls, so it holds the soundset only
    // weakly.
    auto tree = [weak]() -> QuorUIControlPtr {
        auto layout = std::make_shared<QuorUILayout>(kAddForm);
        auto heading = std::make_shared<QuorUILabel>("Save custom mood", "headingText");
        heading->setWordWrap(true).setHeightFromContent();
        layout->addChild(heading);
        layout->addChild(std::make_shared<QuorUISpacer>(0, 20));
        auto nameRow = std::make_shared<QuorUILayout>();
        nameRow->setDirection(UILayoutDirection::Horiz);
        auto label = std::make_shared<QuorUILabel>("Mood name", "middleLabel");
        label->setWidth(120);
        auto field = std::make_shared<QuorUITextField>(kNameField);
        field->setName(kNameField);
        field->setDefaultFocus(true);
        nameRow->addChildren({label, field});
        layout->addChild(nameRow);
        layout->addChild(std::make_shared<QuorUISpacer>(0, 10));
        auto buttons = std::make_shared<QuorUILayout>();
        buttons->setDirection(UILayoutDirection::Horiz);
        auto save = std::make_shared<QuorUIButton>(
            "Save", "primaryButton",
            withChapter(weak, [](const ChapterPtr& c) { OnMoodSaveClicked(c); }));
        save->setIsDefaultAction(true);
        save->setWidthByPercent(0.5f).setHeightFromContent().setAlignment(
            UIControlAlignment::Right);
        auto cancel = std::make_shared<QuorUIButton>("Cancel", "button",
                                                     [] { DialogManager::HideActiveDialog(); });
        cancel->setHeightFromContent();
        buttons->addChildren({save, cancel});
        layout->addChild(buttons);
        return layout;
    };
    DialogManager::SetActiveDialog(kDialogName, tree, kDialogWidth, dialogSkin(), true);
}

void MoodPanel::OnMoodSaveClicked(const ChapterPtr& chapter) {
    std::string name =
        CleanMoodName(FormStateManager::getFormValueAsString(kAddForm, kNameField).value_or(""));
    // The dialog stays open, so the user can type a name and save again.
    if (name.empty()) {
        Notifications::Notify("You need to enter a name for your new mood");
        return;
    }
    if (chapter->GetMoodByName(name)) {
        std::weak_ptr<Chapter> weak = chapter;
        // The checked name travels with the callback, so what is saved is exactly the name that
        // was asked about. Cancel goes back to the name dialog instead of closing everything.
        QuorUI::ShowConfirmationDialog("Overwrite existing mood?", "", "Overwrite",
                                       withChapter(weak,
                                                   [name](const ChapterPtr& c) {
                                                       SaveCustomMood(c, name);
                                                       DialogManager::HideActiveDialog();
                                                   }),
                                       "Cancel", withChapter(weak, [](const ChapterPtr& c) {
                                           ShowAddCustomMoodDialog(c, false);
                                       }));
        return;
    }
    SaveCustomMood(chapter, name);
    DialogManager::HideActiveDialog();
}

void MoodPanel::SaveCustomMood(const ChapterPtr& chapter, const std::string& moodName) {
    std::shared_ptr<Mood> mood;
    // Only custom moods can be overwritten. If the name belongs to one of the soundset's own
    // moods, a new custom mood is added and the original stays.
    for (const auto& m : chapter->CustomMoods())
        if (m->Title == moodName) mood = m;
    bool reused = mood != nullptr;
    if (!mood) mood = std::make_shared<Mood>();
    // InitAdHoc runs first so that the flags and title set below have the last word. A reused mood
    // stays the same object, so pointers held by rows and lastMood remain valid.
    mood->InitAdHoc(chapter.get());
    mood->isAdHoc = false;
    mood->isCustom = true;
    mood->Title = moodName;
    platform::Log("MoodPanel::SaveCustomMood: " + moodName + " (" + chapter->Title + ")");
    // A reused mood is already in the soundset's list; adding it again would list it twice.
    if (reused)
        chapter->UpdateCustomMood(mood.get());
    else
        chapter->AddCustomMood(mood);
}
