// The main window's ready-made screens: the confirmation, error and
// new-version dialogs, the information panel drawn in place, the information
// messages of a soundset that cannot play yet, and the debug panel.

#include <cmath>

#include "engine/engine_settings.h"
#include "engine/sample_memory_manager.h"
#include "library/chapter_manager.h"
#include "library/chapter_options.h"
#include "net/quorvane_utils.h"
#include "screens/quor_ui.h"
#include "ui/dialog_manager.h"
#include "ui/gui_scaler.h"
#include "ui/gui_state.h"
#include "ui/layout_manager.h"
#include "ui/quor_ui_button.h"
#include "ui/quor_ui_layout.h"
#include "ui/quor_ui_spacer.h"
#include "ui/quor_ui_widget.h"

using platform::Rect;

namespace {
// Greatest widths handed to DialogManager or to the panel code. The info panel's 500 includes the
// window's padding; the debug panel's 200 is the width of its content.
constexpr float kConfirmationWidth = 400;
constexpr float kErrorWidth = 450;
constexpr float kNewVersionWidth = 450;
constexpr float kInfoPanelWidth = 500;
constexpr float kDebugPanelWidth = 200;

std::shared_ptr<QuorUILabel> wrapped(const std::string& text, const char* style) {
    auto l = std::make_shared<QuorUILabel>(text, style);
    l->setWordWrap(true).setHeightFromContent();
    return l;
}

// Adds 21 of height in all: 10 of space, a rule 1 high and 10 of space. The rule stretches to the
// width of the layout.
void addRule(QuorUILayout& layout) {
    layout.addChild(std::make_shared<QuorUISpacer>(0, 10));
    auto rule = std::make_shared<QuorUITexture>(QuorUI::horizontalRuleTexture);
    rule->setHeight(1).expandWidth();
    layout.addChild(rule);
    layout.addChild(std::make_shared<QuorUISpacer>(0, 10));
}

// A label in `style`, then a spacer, a horizontal rule and a spacer.
void addTitledBlock(QuorUILayout& layout, const std::string& text, const char* style) {
    layout.addChild(wrapped(text, style));
    addRule(layout);
}

// Comes without an action; the caller attaches one with setOnClick, or with setOnClickHandler when
// the handler needs the button's clickData.
std::shared_ptr<QuorUIButton> rowButton(const std::string& label) {
    auto b = std::make_shared<QuorUIButton>(label, "button");
    b->setWidthFromContent().setHeightFromContent().setAlignment(UIControlAlignment::Right);
    return b;
}

std::shared_ptr<QuorUILayout> row() {
    auto r = std::make_shared<QuorUILayout>();
    r->setDirection(UILayoutDirection::Horiz);
    return r;
}

platform::Skin activeDialogSkin() {
    return QuorUI::Instance ? QuorUI::Instance->dialogSkin : nullptr;
}

// Takes seconds. The limits are exclusive and halves round up: 5400 gives "2 hours", 3600 still
// gives "60 minutes", 90 gives "2 minutes" and 60 gives "60 seconds".
std::string formatTimeLeft(int t) {
    if (t > 3600) return std::to_string(static_cast<int>(std::lround(t / 3600.0))) + " hours";
    if (t > 60) return std::to_string(static_cast<int>(std::lround(t / 60.0))) + " minutes";
    return std::to_string(t) + " seconds";
}

// Shared body of both ShowConfirmationDialog overloads. `yes` is called with the std::any the
// caller supplied, and each overload wraps its own callback to fit that. Neither button hides the
// dialog here, so the callbacks must hide it or show another one, as those in the settings dialog
// do.
template <class YesFn>
void showConfirmation(const std::string& title, const std::string& text,
                      const std::string& yes_label, YesFn yes, const std::string& no_label,
                      std::function<void()> no, std::any data) {
    // Captures by value because DialogManager runs this after the function has returned, and
    // possibly many times. A reference to title or text would dangle by then.
    auto tree = [=]() -> QuorUIControlPtr {
        auto layout = std::make_shared<QuorUILayout>("GenericConfirmationDialog");
        addTitledBlock(*layout, title, "headingText");
        if (!text.empty()) addTitledBlock(*layout, text, "multilinelabel");
        auto buttons = row();
        auto yesButton = rowButton(yes_label);
        yesButton->setIsDefaultAction(true);
        // The first argument is the button's clickData, set just below, which is how `data`
        // reaches the callback. The handler type requires a result, hence the empty std::any.
        yesButton->setOnClickHandler([yes](const std::any& d, const std::any&) -> std::any {
            yes(d);
            return {};
        });
        yesButton->clickData = data;
        auto noButton = rowButton(no_label);
        noButton->setOnClickHandler([no](const std::any&, const std::any&) -> std::any {
            // An empty `no` callback is allowed; the click then has no effect of its own.
            if (no) no();
            return {};
        });
        noButton->clickData = data;
        buttons->addChildren({yesButton, noButton});
        layout->addChild(buttons);
        return layout;
    };
    DialogManager::SetActiveDialog("GenericConfirmationDialog", tree, kConfirmationWidth,
                                   activeDialogSkin(), true);
}
}  // namespace

// For callbacks that want the soundset passed in `data`. The pointer form of any_cast gives null
// instead of throwing when `data` is empty or holds another type, and the callback then receives a
// null pointer. The type must match exactly: `data` has to hold a ChapterOptionsPtr, not a raw
// pointer or a weak one.
void QuorUI::ShowConfirmationDialog(const std::string& title, const std::string& text,
                                    const std::string& yes_label,
                                    std::function<void(ChapterOptionsPtr)> yes_func,
                                    const std::string& no_label, std::function<void()> no_func,
                                    std::any data) {
    auto yes = [yes_func](const std::any& d) {
        if (!yes_func) return;
        const ChapterOptionsPtr* co = std::any_cast<ChapterOptionsPtr>(&d);
        yes_func(co ? *co : nullptr);
    };
    showConfirmation(title, text, yes_label, yes, no_label, std::move(no_func), std::move(data));
}

// For callbacks without a parameter; `data` still travels with the buttons but is ignored. The
// parameter list of the lambda passed as yes_func decides which overload is called.
void QuorUI::ShowConfirmationDialog(const std::string& title, const std::string& text,
                                    const std::string& yes_label, std::function<void()> yes_func,
                                    const std::string& no_label, std::function<void()> no_func,
                                    std::any data) {
    auto yes = [yes_func](const std::any&) {
        if (yes_func) yes_func();
    };
    showConfirmation(title, text, yes_label, yes, no_label, std::move(no_func), std::move(data));
}

// The unnamed bool has no effect here. `next` may be empty; it runs once the user has pressed
// "Ok", not when this function returns.
void QuorUI::ShowErrorDialog(const std::string& title, const std::string& message, bool,
                             std::function<void()> next) {
    auto tree = [=]() -> QuorUIControlPtr {
        auto layout = std::make_shared<QuorUILayout>("ErrorDialog");
        addTitledBlock(*layout, title, "headingText");
        addTitledBlock(*layout, message, "subHeadingText");
        auto buttons = row();
        auto ok = rowButton("Ok");
        ok->setIsDefaultAction(true);
        ok->setOnClick([next] {
            // Hiding comes first so that `next` may open another dialog. In the other order, the
            // dialog opened by `next` would be the active one and would be hidden at once.
            DialogManager::HideActiveDialog();
            if (next) next();
        });
        buttons->addChild(ok);
        layout->addChild(buttons);
        return layout;
    };
    DialogManager::SetActiveDialog("ErrorDialog", tree, kErrorWidth, activeDialogSkin(), true);
}

// Offers the download page for version `v`. Both buttons hide the dialog and then run `next`, so a
// start-up sequence waiting on it goes on whichever answer is given.
void QuorUI::ShowNewVersionDialog(const std::string& v, std::function<void()> next) {
    auto tree = [=]() -> QuorUIControlPtr {
        auto layout = std::make_shared<QuorUILayout>("NewVersion");
        layout->setAllowScroll(true);
        addTitledBlock(*layout, "A new version of Quorvane is available!", "headingText");
        // Without a window an empty set of services stands in, and an unset playerVersion leaves
        // the user's own version blank instead of calling an empty function.
        const auto& s = Instance ? Instance->services : screens::PlayerServices{};
        std::string mine = s.playerVersion ? s.playerVersion() : "";
        layout->addChild(
            wrapped("Your version: " + mine + "\nNew version: " + v, "multilinelabel"));
        layout->addChild(wrapped("Do you wish to update now?", "multilinelabel"));
        addRule(*layout);
        auto buttons = row();
        auto take = rowButton("Take me there!");
        take->setIsDefaultAction(true);
        take->setOnClick([next] {
            // Instance is tested again because the click comes later than the building of the
            // tree. "download/" is appended as it is, so the root must end in a slash. Without an
            // openUrl service no page opens, but the dialog still closes and `next` still runs.
            if (Instance) {
                auto& sv = Instance->services;
                std::string root = sv.urlRoot ? sv.urlRoot() : "";
                if (sv.openUrl) sv.openUrl(root + "download/");
            }
            DialogManager::HideActiveDialog();
            if (next) next();
        });
        auto notNow = rowButton("Not now...");
        notNow->setOnClick([next] {
            DialogManager::HideActiveDialog();
            if (next) next();
        });
        buttons->addChildren({take, notNow});
        layout->addChild(buttons);
        return layout;
    };
    DialogManager::SetActiveDialog("NewVersionDialog", tree, kNewVersionWidth, activeDialogSkin(),
                                   true);
}

// Stacks title, text and buttons, leaving out the empty ones. `above` records whether something
// has been added already, so the 20 of space goes between parts and not on top: with an empty
// title the text starts right at the upper edge.
void QuorUI::DrawInfoPanel(Rect rect, const std::string& windowTitle, const std::string& label,
                           const std::vector<QuorUIControlPtr>& buttons) {
    auto layout = std::make_shared<QuorUILayout>("InfoPanel");
    bool above = false;
    if (!windowTitle.empty()) {
        layout->addChild(wrapped(windowTitle, "headingText"));
        above = true;
    }
    if (!label.empty()) {
        if (above) layout->addChild(std::make_shared<QuorUISpacer>(0, 20));
        layout->addChild(wrapped(label, "centeredText"));
        above = true;
    }
    if (!buttons.empty()) {
        if (above) layout->addChild(std::make_shared<QuorUISpacer>(0, 20));
        auto column = std::make_shared<QuorUILayout>();
        column->addChildren(buttons);
        layout->addChild(column);
    }
    DrawInfoPanel(rect, layout, kInfoPanelWidth);
}

// Measures the layout, then centres a window around it in `rect`. With a rect of 1000 by 600 at
// the origin, a maxWidth of 500, padding totals of 40 both ways and content measuring 460 by 160,
// the panel is 500 by 200 and starts at 250, 200. A maxWidth of 0 means the full width of the
// rect.
void QuorUI::DrawInfoPanel(Rect rect, const std::shared_ptr<QuorUILayout>& layout, float maxWidth) {
    // The skin has to be pushed before the styles are looked up, since Find searches the current
    // skin. The popSkin at the end must stay paired with it on every path, so an early return in
    // between would need its own.
    pushSkin(dialogSkin);
    platform::Style window = gui::GetSkin()->Find("infoWindow");
    const auto& P = window->padding;
    if (maxWidth == 0) maxWidth = rect.width;
    // The padding comes off before measuring, because text wraps at the inner width, and is added
    // back to get the outer size. Both sides are capped at the rect, so long content does not make
    // the panel larger than its area.
    Rect size = LayoutManager::getSize(
        layout, {0, 0, std::min(maxWidth - P.horizontal(), rect.width - P.horizontal()), 0});
    float height = std::min(size.height + P.vertical(), rect.height);
    float width = std::min(size.width + P.horizontal(), rect.width);
    Rect panel{rect.x + rect.width / 2 - width / 2, rect.y + rect.height / 2 - height / 2, width,
               height};
    // Comparing floats for equality works here because std::min returns the rect's own value when
    // it caps. Only a panel that fills the rect both ways gets the full-size style.
    bool full = width == rect.width && height == rect.height;
    gui::Box(panel, "", gui::GetSkin()->Find(full ? "infoWindowFull" : "infoWindow"));
    // The lower bound of 0 matters when the rect is smaller than the padding, where the
    // subtraction would give a negative size.
    LayoutManager::render(layout, {panel.x + P.left, panel.y + P.top,
                                   std::max(0.0f, width - P.horizontal()),
                                   std::max(0.0f, height - P.vertical())});
    popSkin();
}

void QuorUI::DrawInfoPanel(const std::shared_ptr<QuorUILayout>& layout, float maxWidth) {
    DrawInfoPanel(GuiState::screenRect, layout, maxWidth);
}

// A negative n means the download has not started yet. The second part needs a known time: 45, 90
// and 512 give "45% complete", a blank line and "(512kB/s, 2 minutes remaining)", while a t of 0
// or less leaves the percentage alone.
std::string QuorUI::DownloadProgressText(int n, int t, int kbPerSec) {
    if (n < 0) return "Queued for download";
    std::string text = std::to_string(n) + "% complete";
    if (t > 0)
        text += "\n\n(" + std::to_string(kbPerSec) + "kB/s, " + formatTimeLeft(t) + " remaining)";
    return text;
}

// Draws nothing when no soundset is selected, when it is playable already, or when it is neither
// downloading nor has a download URL. The state is read on each call, so the panel moves from the
// offer to the progress and on to "Installing..." without keeping any state of its own.
void QuorUI::DrawInfoMessages(Rect rect) {
    ChapterOptionsPtr co = ChapterManager::GetCurrentSoundset();
    if (!co || co->IsPlayable()) return;
    std::vector<QuorUIControlPtr> buttons;
    auto centred = [](const std::string& label) {
        auto b = std::make_shared<QuorUIButton>(label, "button");
        b->setWidthFromContent().setHeightFromContent().setAlignment(UIControlAlignment::Center);
        b->setWordWrap(true);
        return b;
    };
    if (co->IsDownloading()) {
        int n = co->DownloadProgress();
        std::string text = "Installing...";
        // Once the files are being installed there is no cancel button and the progress text gives
        // way to a fixed one. The handlers capture the shared pointer, so the soundset lives as
        // long as its button.
        if (!co->IsInstalling()) {
            auto cancel = centred("Cancel download");
            cancel->setOnClick([co] { co->CancelDownload(); });
            buttons.push_back(cancel);
            text = DownloadProgressText(n, co->GetDownloadETA(), co->GetDownloadAvgBitrate());
        }
        DrawInfoPanel(rect, "Downloading " + co->Title, text, buttons);
    } else if (!co->DownloadURL.empty()) {
        auto install = centred("Install this SoundSet (" + co->getFormattedDownloadSize() + ")");
        install->setOnClick([co] { co->CommenceDownload(); });
        buttons.push_back(install);
        DrawInfoPanel(rect, "Download " + co->Title + " for free!",
                      "This SoundSet is ready to download and install.", buttons);
    }
}

void QuorUI::DrawDebugPanel(const std::vector<std::string>& messages) {
    std::string joined;
    for (size_t i = 0; i < messages.size(); ++i)
        joined += (i ? "\n" : "") + messages[i];
    DrawDebugPanel(joined);
}

// Measures the text at a width of 200 and draws it in the upper right corner of the screen, no
// wider than that and no taller than the screen. As in DrawInfoPanel, the pushed skin has to be
// popped again at the end.
void QuorUI::DrawDebugPanel(const std::string& msg) {
    pushSkin(dialogSkin);
    auto layout = std::make_shared<QuorUILayout>("DebugPanel");
    layout->addChild(wrapped(msg, "debugMessageText"));
    layout->setDebug(true, platform::Color::Red());
    Rect size = LayoutManager::getSize(layout, {0, 0, kDebugPanelWidth, 0});
    float w = std::min(size.width, kDebugPanelWidth);
    float h = std::min(size.height, GuiState::screenRect.height);
    LayoutManager::render(layout, {GuiState::screenRect.width - w, 0, w, h});
    popSkin();
}

// Collects one text per line for the debug panel. Unset services give an empty value and are not
// called. Calling this has a side effect, the reset of the cache counters near the end, so a
// second caller would take counts away from the first.
std::vector<std::string> QuorUI::DebugLines() {
    auto b = [](bool v) { return std::string(v ? "True" : "False"); };
    auto f = [](float v) { return std::to_string(v); };
    std::vector<std::string> lines;
    lines.push_back(std::to_string(currentFps) + " fps");
    lines.push_back("installMode: " + (services.installMode ? services.installMode() : ""));
    lines.push_back("Root URL: " + (services.urlRoot ? services.urlRoot() : ""));
    // Falls back to the renderer's name when no gpuName service is set.
    lines.push_back("GPU: " + (services.gpuName ? services.gpuName() : GuiState::rendererName));
    lines.push_back("Screen Width: " + std::to_string(static_cast<int>(GuiState::screenPixels.x)));
    lines.push_back("Screen Height: " + std::to_string(static_cast<int>(GuiState::screenPixels.y)));
    lines.push_back("Screen DPI: " + f(GuiState::screenDpi));
    lines.push_back("High DPI scale: " + f(GUIScaler::high_dpi_scale));
    lines.push_back("Scale: " + f(GUIScaler::scale));
    lines.push_back("App Width: " + std::to_string(GuiState::ScreenWidth()));
    lines.push_back("App Height: " + std::to_string(GuiState::ScreenHeight()));
    // A square screen counts as Landscape.
    lines.push_back(std::string("orient: ") + (GuiState::screenPixels.x >= GuiState::screenPixels.y
                                                   ? "Landscape"
                                                   : "Portrait"));
    lines.push_back("splash: ");
    // Both an unset service and a null result leave out the two sample lines, so the number of
    // lines returned can vary.
    if (SampleMemoryManager* memory = services.memoryBudget ? services.memoryBudget() : nullptr) {
        lines.push_back("preloaded " + std::to_string(memory->GetSampleCount()) + " samples");
        // Dividing by 1048576, which is 1024 times 1024, brings the usage into the unit of the
        // limit: 52428800 shows as 50. The cast drops any decimals of the limit.
        lines.push_back(
            "sample mem usage: " + std::to_string(memory->GetSampleMemoryUsage() / 1048576) + "/" +
            std::to_string(static_cast<long long>(engine::Settings().MAX_SAMPLE_MEMORY_USAGE)) +
            "MB");
    }
    lines.push_back("WWW Active: " + std::to_string(QuorvaneUtils::wwwConcurrencyCount()));
    lines.push_back("Local Queued: " + std::to_string(QuorvaneUtils::wwwLocalRequestQueue.size()));
    lines.push_back("Remote Queued: " +
                    std::to_string(QuorvaneUtils::wwwRemoteRequestQueue.size()));
    lines.push_back("showCompactUI: " + b(showCompactUI));
    lines.push_back("showChapterPanel: " + b(showChapterPanel));
    lines.push_back("hideChapterPanel: " + b(hideChapterPanel));
    lines.push_back("panelCurrentPos: " + f(chapterPanelCurrentPos));
    lines.push_back("swipe x: " + f(swipeTracker->xCurrent));
    lines.push_back("URI Mode: " + b(uriModeEnabled));
    lines.push_back("renderStepMax: " + std::to_string(renderStepMax));
    lines.push_back("renderLast: " + GuiState::renderLast);
    lines.push_back("boundingRectCacheHits: " + std::to_string(GuiState::boundingRectCacheHits));
    lines.push_back("boundingRectCacheMisses: " +
                    std::to_string(GuiState::boundingRectCacheMisses));
    // Reset only after both have been written out, so the lines show hits and misses since the
    // previous call and not since the start.
    GuiState::boundingRectCacheHits = GuiState::boundingRectCacheMisses = 0;
    lines.push_back("mainVol: " + f(engine::Settings().mainVolume));
    lines.push_back("currVol: " + f(engine::Settings().currentVolume));
    return lines;
}
