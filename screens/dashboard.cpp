/*
 * Draws the strip of main controls: settings, mood editing, what plays now, Stop, the element and
 * oneshot switch, and the main volume. Draw assembles a new layout on each call, brings the volume
 * in line with the stored form value, then renders. Button callbacks go to the window's services
 * or flip QuorUI statics that later passes read. Three controls report where they were drawn, and
 * from that Draw works out freeArea, the part of the strip left for notifications.
 */
#include "screens/dashboard.h"

#include <algorithm>
#include <cmath>

#include "engine/chapter.h"
#include "engine/conductor.h"
#include "engine/element.h"
#include "engine/engine_settings.h"
#include "engine/mood.h"
#include "library/chapter_manager.h"
#include "library/chapter_options.h"
#include "screens/notifications.h"
#include "screens/quor_ui.h"
#include "ui/form_state_manager.h"
#include "ui/gui_state.h"
#include "ui/layout_manager.h"
#include "ui/quor_ui_button.h"
#include "ui/quor_ui_layout.h"
#include "ui/quor_ui_slider.h"
#include "ui/quor_ui_spacer.h"
#include "ui/quor_ui_widget.h"

using platform::Rect;

namespace {
// The layout and the slider carry these two names, and Draw seeds and reads the form value under
// the same pair, so they must stay in step.
constexpr const char* kForm = "dashboard";
constexpr const char* kVolumeField = "mainVolumeSlider";

// Draws the link button of link mode beside the Stop button; takes no space.
class StopLinkButton : public QuorUIControl {
public:
    explicit StopLinkButton(QuorUI& window) : ui(window) {}
    void initStyles() override {}
    Rect renderControl(Rect rect, bool draw) override {
        // Reports no size when measured, so turning link mode on does not move the neighbouring
        // controls.
        if (!draw) return {};
        // Pushed before the style lookup in the condition below, which reads the skin now on top.
        // The matching pop runs whether or not the button was clicked.
        QuorUI::pushSkin(ui.moodSkin);
        if (gui::Button({rect.x - 10, rect.y, 31, 32}, "##stopLink",
                        gui::GetSkin()->Find("getURIButton"))) {
            auto& s = ui.Services();
            std::string link = s.linkFor ? s.linkFor("stop-all") : "";
            if (s.copyToClipboard) s.copyToClipboard(link);
            Notifications::Notify("Link for 'stop' copied to clipboard");
        }
        QuorUI::popSkin();
        return {};
    }

private:
    QuorUI& ui;
};

// A control that also says where it was drawn, in the strip's coordinates.
template <class Base> class Placed : public Base {
public:
    // Keeps a reference to drawnAt, which must therefore outlive the control's last drawing; the
    // other arguments go to the base constructor.
    template <class... A>
    Placed(Rect& drawnAt, A&&... args) : Base(std::forward<A>(args)...), at(drawnAt) {}
    Rect renderControl(Rect rect, bool draw) override {
        Rect b = Base::renderControl(rect, draw);
        // The base returns a position relative to rect: with rect.x 200 and b.x 10, the recorded x
        // is 210. Measuring records nothing, so a control that is never drawn leaves the target
        // unchanged.
        if (draw) at = {rect.x + b.x, rect.y + b.y, b.width, b.height};
        return b;
    }

private:
    Rect& at;
};

QuorUIControlPtr spacer(float width) {
    return std::make_shared<QuorUISpacer>(width, 0);
}

// The style name also serves as the label after "##", so buttons of different styles get different
// labels.
std::shared_ptr<QuorUIButton> iconButton(const char* style) {
    auto b = std::make_shared<QuorUIButton>(std::string("##") + style, style);
    b->setWidthFromContent().setHeightFromContent();
    return b;
}
}  // namespace

// Prefers the conductor's mood, giving "Title – Mood". Without one it counts the active elements
// of the selected soundset, for example "Forest: 2 elements". Empty text means that nothing is to
// be shown: no conductor, playback stopped, no loaded document or no active element.
std::string Dashboard::NowPlaying() {
    Conductor* c = Conductor::Instance();
    if (!c || engine::Settings().isStopped) return "";
    if (c->currentMood && c->currentMood->GetChapter())
        return c->currentMood->GetChapter()->Title + " \u2013 " + c->currentMood->Title;
    auto current = ChapterManager::GetCurrentSoundset();
    // A selected soundset has no chapter until its document is loaded.
    Chapter* chapter = current ? current->chapter.get() : nullptr;
    if (!chapter) return "";
    int playing = 0;
    // Oneshots are left out of the count.
    for (const auto& e : chapter->NonOneshotElements())
        playing += e->isActive ? 1 : 0;
    if (playing == 0) return "";
    return chapter->Title + ": " + std::to_string(playing) +
           (playing == 1 ? " element" : " elements");
}

Rect Dashboard::Draw(int tooltipWidth, Rect rect) {
    // The gaps shrink when the strip also has to hold the element and oneshot switch.
    float s = QuorUI::drawElementToggle ? 8 : 15;
    auto bar = std::make_shared<QuorUILayout>(kForm);
    bar->setDirection(UILayoutDirection::Horiz);
    bar->addChild(spacer(s));
    auto settings = iconButton("dashboardSettingsBtn");
    settings->setTooltip("Settings");
    settings->setOnClick([this] {
        if (ui.Services().openSettings) ui.Services().openSettings();
    });
    bar->addChild(settings);

    auto current = ChapterManager::GetCurrentSoundset();
    bool playable = current && current->IsPlayable();
    if (current) {
        // Done is offered even if the soundset is not playable, so edit mode can be left; entering
        // it needs a playable one.
        if (QuorUI::isEditingMoods) {
            auto done = iconButton("dashboardEditDoneBtn");
            done->setTooltip("Done editing the moods");
            done->setOnClick([] { QuorUI::isEditingMoods = false; });
            bar->addChildren({spacer(s), done});
        } else if (playable) {
            auto edit = iconButton("dashboardEditBtn");
            edit->setTooltip("Edit the moods");
            edit->setOnClick([] { QuorUI::isEditingMoods = true; });
            bar->addChildren({spacer(s), edit});
        }
        // A living notification takes the line's place (see freeArea).
        if (tooltipWidth > 0 && playable && Notifications::messages.empty()) {
            // What lies under the pointer, else what plays.
            std::string line = QuorUI::tooltip.empty() ? NowPlaying() : QuorUI::tooltip;
            auto tip = std::make_shared<QuorUILabel>(line, "Label");
            tip->setWidth(static_cast<float>(tooltipWidth)).setHeight(50);
            tip->setAlignment(UIControlAlignment::Right);
            bar->addChild(tip);
        }
    }

    bar->addChild(spacer(s));
    // "Stop" and "Stopped" take the same width, so the slider beside them
    // stays where it is when the one becomes the other.
    const auto& skin = gui::GetSkin();
    float stopWidth = std::max(skin->Find("stopButton")->CalcSize("Stop").x,
                               skin->Find("stoppedButton")->CalcSize("Stopped").x);
    // Filled in by the Placed controls while the bar renders, so they mean nothing before
    // LayoutManager::render returns.
    Rect stopAt, toggleAt, volumeAt;
    if (engine::Settings().isStopped) {
        auto stopped = std::make_shared<Placed<QuorUIButton>>(stopAt, "Stopped", "stoppedButton");
        // "Stopped" only shows the state; there is nothing to click.
        stopped->setIsDisabled(true);
        stopped->setWidth(stopWidth).setHeightFromContent();
        bar->addChild(stopped);
    } else {
        // A stop service takes precedence; otherwise the conductor is stopped directly, if there
        // is one.
        auto stop = std::make_shared<Placed<QuorUIButton>>(stopAt, "Stop", "stopButton", [this] {
            auto& services = ui.Services();
            if (services.stop)
                services.stop();
            else if (Conductor* c = services.conductor ? services.conductor() : nullptr)
                c->Stop();
        });
        // In link mode playback is not stopped from here; the link button added next copies the
        // link instead.
        stop->setIsDisabled(QuorUI::uriModeEnabled);
        stop->setWidth(stopWidth).setHeightFromContent();
        bar->addChild(stop);
    }
    if (QuorUI::uriModeEnabled) bar->addChild(std::make_shared<StopLinkButton>(ui));

    if (playable && QuorUI::drawElementToggle) {
        // The label names the panel that a click brings up, not the one showing now.
        bool elements = QuorUI::showElementPanel;
        auto toggle = std::make_shared<Placed<QuorUIButton>>(
            toggleAt, elements ? "Oneshots" : "Elements",
            elements ? "dashboardOneshotsBtn" : "dashboardElementsBtn", [] {
                QuorUI::showElementPanel = !QuorUI::showElementPanel;
                // An open soundset column is closed by the same click, with its sliding
                // transition.
                if (QuorUI::showChapterPanel) {
                    QuorUI::showChapterPanel = false;
                    QuorUI::StartPanelTransition();
                }
            });
        toggle->setWidthFromContent().setHeightFromContent().setAlignment(
            UIControlAlignment::Right);
        // Aligned right like the button, so the gap stays next to it instead of joining the
        // controls on the left.
        auto gap = std::make_shared<QuorUISpacer>(15, 0);
        gap->setAlignment(UIControlAlignment::Right);
        bar->addChildren({gap, toggle});
    }

    bar->addChild(spacer(s));
    // The maximum width set below follows the strip: 700 gives 150, 900 gives 250, and 1000 or
    // more gives 350.
    auto volume =
        std::make_shared<Placed<QuorUIHorizontalSlider>>(volumeAt, kVolumeField, 0.0f, 1.0f);
    // On narrow screens the slider leaves room in the strip for notifications.
    volume->setMinWidth(50)
        .setMaxWidth(std::clamp(rect.width - 650, 150.0f, 350.0f))
        .setHideOnOverflow(true);
    // Read before the form value is applied, so during a drag the tooltip can trail the volume by
    // one pass. A volume of 0.456 reads 46%.
    float shown =
        ui.Services().mainVolume ? *ui.Services().mainVolume : engine::Settings().mainVolume;
    volume->setTooltip("Master volume: " + std::to_string(std::lround(shown * 100)) + "%");
    bar->addChild(volume);

    // Drawn before the bar is rendered, so the background lies beneath the controls.
    gui::Box(rect, "", gui::GetSkin()->Find("dashboard"));
    // A reference, so the assignment below writes straight to the service's volume, or to the
    // engine settings when the service gives none.
    float& mainVolume =
        ui.Services().mainVolume ? *ui.Services().mainVolume : engine::Settings().mainVolume;
    // The form value is seeded from the volume only while its key is missing; after that the form
    // value wins. Code that changes the volume elsewhere must update the form value too, or the
    // next pass puts the old volume back.
    float before = mainVolume;
    if (!FormStateManager::keyExists(kForm, kVolumeField))
        FormStateManager::setFormValue(kForm, kVolumeField, std::to_string(before));
    mainVolume = FormStateManager::getFormValueAsFloat(kForm, kVolumeField);
    // The conductor is told only of a real change, not on each pass.
    if (mainVolume != before) {
        if (Conductor* c = ui.Services().conductor ? ui.Services().conductor() : nullptr)
            c->OnMainVolumeChange();
    }
    // Comes after the volume was read, so a slider move stored during rendering takes effect on
    // the next pass.
    Rect drawn = LayoutManager::render(bar, rect);
    constexpr float kGap = 10;
    // The larger edge is used because the slider may be hidden for lack of room, which leaves the
    // Stop button as the last control on the left.
    float left = std::max(stopAt.xMax(), volumeAt.xMax()) + kGap;
    // If the slider ends at 560 and the switch starts at 800, the free area runs from 570 to 790.
    // Without the switch it reaches the strip's right end.
    float right = toggleAt.width > 0 ? toggleAt.x - kGap : rect.xMax();
    // An empty Rect means that no room is left.
    freeArea = right > left ? Rect{left, rect.y, right - left, rect.height} : Rect{};
    return drawn;
}
