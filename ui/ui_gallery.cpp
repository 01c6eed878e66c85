/*
 * Builds and draws a demonstration page of the toolkit's widgets, with a dialog on top when one is
 * open. Every OnGUI pass makes a new widget tree, so state that has to last lives elsewhere:
 * field, toggle and slider values in FormStateManager under a form name, counters and the last
 * action in UIGallery itself. Callbacks write those members, and the next build turns them into
 * label text. The constructor prepares what the passes share: two skins, two pictures and the
 * starting form values. The dialog has its own form and skin and is handed to DialogManager as a
 * function that builds its tree.
 */
#include "ui/ui_gallery.h"

#include <cmath>
#include <cstdio>

#include "platform/log.h"
#include "ui/dialog_manager.h"
#include "ui/form_state_manager.h"
#include "ui/gui_state.h"
#include "ui/layout_manager.h"
#include "ui/quor_ui_button.h"
#include "ui/quor_ui_layout.h"
#include "ui/quor_ui_slider.h"
#include "ui/quor_ui_spacer.h"
#include "ui/quor_ui_text_field.h"
#include "ui/quor_ui_toggle.h"

using platform::Rect;

namespace {
// Key for the page's form values. The constructor stores under it and build() reads under it, so
// both must use the same name.
constexpr const char* kForm = "Gallery";
// Kept apart from kForm so that resetting the dialog's fields leaves the gallery's own values
// alone.
constexpr const char* kDialogForm = "GalleryDialog";
constexpr const char* kDialogName = "GallerySignIn";

template <class T, class... A> std::shared_ptr<T> make(A&&... args) {
    return std::make_shared<T>(std::forward<A>(args)...);
}

// The height follows the wrapped text, so a label gets taller in a narrow column instead of being
// cut off.
std::shared_ptr<QuorUILabel> text(const std::string& s, const char* style = "label") {
    auto l = make<QuorUILabel>(s, style);
    l->setHeightFromContent().setWordWrap(true);
    return l;
}

std::shared_ptr<QuorUILayout> row() {
    auto r = make<QuorUILayout>();
    r->setDirection(UILayoutDirection::Horiz);
    return r;
}

// A night sky over a warm horizon, drawn in code.
platform::Picture makeLandscape() {
    const int w = 320, h = 180;
    std::vector<std::uint8_t> px(static_cast<size_t>(w) * h * 4);
    // Must not be zero: the shifts and xors below would then give zero for ever. A fixed seed puts
    // the stars in the same places on every run.
    std::uint32_t seed = 20240611;
    auto next = [&] {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        return seed;
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // t runs from 0 at the top to just under 1 at the bottom. The hill line is the sum of
            // two sine waves and stays between 0.63 and 0.81, so stars, which need t below 0.5,
            // never touch it.
            float t = static_cast<float>(y) / h;
            float hill = 0.72f + 0.06f * std::sin(x * 0.035f) + 0.03f * std::sin(x * 0.11f + 1.3f);
            std::uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
            if (t > hill) {
                p[0] = 16;
                p[1] = 18;
                p[2] = 22;
            } else {
                // The cube keeps the glow near the horizon: halfway down to the hill line it is
                // only 0.125. At the line it reaches 1 and gives 208, 132, 70, so no channel can
                // overflow its byte.
                float glow = std::pow(t / hill, 3.0f);
                p[0] = static_cast<std::uint8_t>(18 + 190 * glow);
                p[1] = static_cast<std::uint8_t>(22 + 110 * glow);
                p[2] = static_cast<std::uint8_t>(40 + 30 * glow);
                // next() stands first in the condition, so the generator advances for each sky
                // pixel, even below the star zone. Swapping the two tests would move the stars.
                if (next() % 900 == 0 && t < 0.5f) p[0] = p[1] = p[2] = 235;
            }
            p[3] = 255;
        }
    return std::make_shared<platform::Image>(w, h, std::move(px));
}

// A panel: a box behind a vertical layout of the given children.
class Card : public QuorUIControl {
public:
    Card(const std::string& title, std::vector<QuorUIControlPtr> items) {
        inner = make<QuorUILayout>();
        inner->addChild(text(title, "heading"));
        inner->addChildren(items);
    }
    // Measures the children first, because the box needs their height and has to be drawn before
    // them to lie behind. The returned height adds padding and margin, and is the same whether or
    // not draw is set.
    Rect renderControl(Rect rect, bool draw) override {
        const auto& m = style->margin;
        const auto& p = style->padding;
        Rect content{rect.x + m.left + p.left, rect.y + m.top + p.top,
                     rect.width - m.horizontal() - p.horizontal(), 0};
        // Clamped because a rectangle lower than margin plus padding would otherwise give the
        // children a negative height.
        content.height = std::max(0.0f, rect.height - m.vertical() - p.vertical());
        Rect b = inner->render(content, false);
        float boxH = b.height + p.vertical();
        if (draw) {
            gui::Box({rect.x + m.left, rect.y + m.top, rect.width - m.horizontal(), boxH}, "",
                     style);
            inner->render(content, true);
        }
        return {0, 0, rect.width, boxH + m.vertical()};
    }
    // The children sit in inner, not in the parent layout, so the call has to be passed on for
    // their values to be saved.
    void saveFormState() override { inner->saveFormState(); }
    std::shared_ptr<QuorUILayout> inner;
};

// A layout in a part of the given rectangle: a share of its width, and
// optionally a fixed height with a well drawn behind it.
class Frame : public QuorUIControl {
public:
    Frame(std::shared_ptr<QuorUILayout> layout, float widthShare, float fixedHeight = 0)
        : inner(std::move(layout)), share(widthShare), height(fixedHeight) {}
    // With height 0 the frame is as tall as its content and passes draw straight through. With a
    // fixed height the size is known beforehand, so a measuring pass returns without touching the
    // inner layout.
    Rect renderControl(Rect rect, bool draw) override {
        Rect area{rect.x, rect.y, rect.width * share, height > 0 ? height : rect.height};
        if (height <= 0) return {0, 0, area.width, inner->render(area, draw).height};
        if (draw) {
            gui::Box(area, "", gui::GetSkin()->Find("well"));
            // Inset by 4 at the sides and 8 above and below: a frame 150 high leaves its layout
            // 134.
            inner->render({area.x + 4, area.y + 8, area.width - 8, area.height - 16}, true);
        }
        return {0, 0, area.width, height};
    }
    void saveFormState() override { inner->saveFormState(); }
    std::shared_ptr<QuorUILayout> inner;
    float share;
    float height;
};

// The arguments are captured by value, so a ring shows the cutoff it was built with and a change
// appears with the next tree. The control is larger than the ring: size 46 takes up 58 by 54.
std::shared_ptr<QuorUICustom> ring(float cutoff, float opacity, float size) {
    return make<QuorUICustom>([cutoff, opacity, size](Rect r, bool draw) {
        Rect box{r.x + 6, r.y + 4, size, size};
        if (draw) {
            gui::SetColor(platform::Color::FromRgba8(217, 160, 91));
            gui::DrawRing(box, nullptr, cutoff, opacity, size * 0.12f);
            // The colour is set by a separate call and not passed to DrawRing, so it is put back
            // to white for whatever is drawn next.
            gui::SetColor(platform::Color::White());
        }
        return Rect{0, 0, size + 12, size + 8};
    });
}
}  // namespace

UIGallery::UIGallery() {
    auto loaded = gui::LoadSkin("main");
    // A failed load is only logged. Construction goes on, and the empty skin is stored like a
    // loaded one.
    if (!loaded.skin) platform::Log("UIGallery: " + loaded.error);
    mainSkin = loaded.skin;
    auto dialog = gui::LoadSkin("dialog");
    if (!dialog.skin) platform::Log("UIGallery: " + dialog.error);
    dialogSkin = dialog.skin;
    landscape = makeLandscape();
    swatch = platform::Image::Solid(1, 1, platform::Color::FromRgba8(163, 0, 13));
    // The keys must match the widget names used in build(). Volume is stored as a float in
    // std::any, the others as text.
    FormStateManager::setFormValue(kForm, "volume", std::any(0.6f));
    FormStateManager::setFormValue(kForm, "reverb", "0.35");
    FormStateManager::setFormValue(kForm, "gainLeft", "0.8");
    FormStateManager::setFormValue(kForm, "gainRight", "0.45");
    FormStateManager::setFormValue(kForm, "fade", "true");
}

// The builder captures this, so the gallery must outlive the open dialog.
void UIGallery::OpenDialog() {
    DialogManager::SetActiveDialog(
        kDialogName, [this] { return dialogTree(); }, 420, dialogSkin, true);
}

bool UIGallery::DialogOpen() const {
    return DialogManager::GetActiveDialog() == kDialogName;
}

std::shared_ptr<QuorUIControl> UIGallery::dialogTree() {
    auto form = make<QuorUILayout>(kDialogForm);
    form->addChild(text("Sign in", "title"));
    form->addChild(text("A dialog holds one form. Its fields keep their text while it is open; "
                        "Cancel clears them.",
                        "dimLabel"));
    form->addChild(make<QuorUISpacer>(10, 8));
    auto user = make<QuorUITextField>("username", 40);
    user->setDefaultFocus(true);
    form->addChild(text("Account name", "dimLabel"));
    form->addChild(user);
    form->addChild(text("Password", "dimLabel"));
    form->addChild(make<QuorUIPasswordField>("password", 64));
    auto remember = make<QuorUIToggle>("Remember this table", "toggle");
    remember->setName("remember");
    // Nothing needs doing on a click, but a callback is set all the same: build() presents a
    // toggle without one as locked.
    remember->setOnClick([] {});
    form->addChild(remember);
    auto buttons = row();
    auto cancel = make<QuorUIButton>("Cancel", "button", [this] {
        FormStateManager::resetFormValues(kDialogForm);
        DialogManager::HideActiveDialog();
        lastAction = "Dialog cancelled";
    });
    cancel->setWidth(110);
    auto ok = make<QuorUIButton>("Sign in", "primaryButton", [this] {
        // The name has to be read before the reset below clears the form. A missing value and an
        // empty one both end up as "Signed in without a name".
        auto name = FormStateManager::getFormValueAsString(kDialogForm, "username").value_or("");
        lastAction = name.empty() ? "Signed in without a name" : "Signed in as " + name;
        FormStateManager::resetFormValues(kDialogForm);
        DialogManager::HideActiveDialog();
    });
    ok->setWidth(110).setAlignment(UIControlAlignment::Right);
    ok->setIsDefaultAction(true);
    buttons->addChild(cancel);
    buttons->addChild(ok);
    form->addChild(make<QuorUISpacer>(10, 8));
    form->addChild(buttons);
    return form;
}

// Label texts are fixed here, before the tree is rendered, so a change made by a callback during
// rendering shows from the next pass on. Of the screen only the width is used, to choose the
// number of columns.
std::shared_ptr<QuorUILayout> UIGallery::build(Rect screen) {
    // Makes a click callback that holds its own copy of the text. Only callbacks made here raise
    // clicks; the repeat button, the search field and the dialog button leave it alone.
    auto action = [this](std::string what) {
        return [this, what] {
            ++clicks;
            lastAction = what;
        };
    };

    auto plain = make<QuorUIButton>("Play", "button", action("Play pressed"));
    plain->setWidthFromContent().setMinWidth(90);
    auto primary = make<QuorUIButton>("Start mood", "primaryButton", action("Start mood pressed"));
    primary->setWidthFromContent();
    auto danger = make<QuorUIButton>("Stop all", "dangerButton", action("Stop all pressed"));
    danger->setWidthFromContent();
    auto disabled = make<QuorUIButton>("Disabled", "button", action("Disabled pressed?"));
    // Dimming and disabling are separate settings: the alpha only changes the look, so both are
    // needed here.
    disabled->setWidthFromContent().setAlpha(0.45f);
    disabled->setIsDisabled(true);
    auto buttons = row();
    buttons->addChildren({plain, primary, danger, disabled});
    auto repeat = make<QuorUIRepeatButton>("Hold to count", "button", [this] { ++repeatCount; });
    repeat->setWidthFromContent();
    auto dialog = make<QuorUIButton>("Open dialog", "primaryButton", [this] { OpenDialog(); });
    dialog->setWidthFromContent();
    auto counter =
        make<QuorUILabel>("Held for " + std::to_string(repeatCount) + " events", "middleLabel");
    counter->setWidth(150);
    auto more = row();
    more->addChildren({repeat, counter, dialog});

    auto fade = make<QuorUIToggle>("Fade between moods", "toggle");
    fade->setName("fade");
    fade->setOnClick(action("Fade toggled"));
    auto locked = make<QuorUIToggle>("Locked (no callback)", "toggle");
    locked->setName("locked");

    auto search = make<QuorUITextField>("search", 48);
    search->setOnChange(
        [this](const std::any&, const std::string& t) { lastAction = "Search: " + t; });
    auto secret = make<QuorUIPasswordField>("secret", 32);
    auto notes = make<QuorUITextArea>("notes", 400);
    notes->setHeight(84);

    auto volume = make<QuorUIHorizontalSlider>("volume", 0, 1);
    float vol = FormStateManager::getFormValueAsFloat(kForm, "volume");
    // Rounded, not truncated: 0.456 reads 46 %, where a plain cast would give 45. The starting
    // value 0.6 reads 60 %.
    auto volumeLabel =
        text("Main volume  " + std::to_string(static_cast<int>(std::lround(vol * 100))) + " %",
             "dimLabel");
    auto reverb = make<QuorUIHorizontalSlider>("reverb", 0, 1);
    auto faders = row();
    for (const char* n : {"gainLeft", "gainRight"}) {
        auto v = make<QuorUIVerticalSlider>(n, 0, 1);
        v->setHeight(110).setWidth(34);
        faders->addChild(v);
    }
    faders->addChild(
        text("Vertical sliders keep their value in the form, so a rebuilt tree restores it.",
             "dimLabel"));

    auto pictures = row();
    // The boxes are 4:3 and the landscape is 16:9, so each mode has a mismatch to deal with. A
    // picture of the boxes' own shape would hide the difference.
    for (auto mode : {gui::ScaleMode::StretchToFill, gui::ScaleMode::ScaleAndCrop,
                      gui::ScaleMode::ScaleToFit}) {
        auto t = make<QuorUITexture>(landscape, mode);
        t->setWidth(120).setHeight(90);
        pictures->addChild(t);
        pictures->addChild(make<QuorUISpacer>(8, 90));
    }
    auto pictureNames = text("Stretch to fill  ·  Scale and crop  ·  Scale to fit", "faintLabel");
    auto rule = make<QuorUITexture>(swatch);
    rule->setHeight(2);

    auto rings = row();
    // The outer rings are fixed at a quarter and at full; the middle one follows the public
    // ringCutoff, so a caller can move it between passes.
    rings->addChildren({ring(0.25f, 0.5f, 46), ring(ringCutoff, 0.8f, 46), ring(1, 1, 46)});
    rings->addChild(text("The play ring of an element, cut off at its play position.", "dimLabel"));

    auto aligned = row();
    auto left = make<QuorUIBox>("Left", "well");
    left->setWidth(90).setHeight(40);
    auto right = make<QuorUIBox>("Right", "well");
    right->setWidth(90).setHeight(40).setAlignment(UIControlAlignment::Right);
    aligned->addChildren({left, right});

    auto list = make<QuorUILayout>(kForm, "list");
    list->setAllowScroll(true);
    for (int i = 1; i <= 24; ++i) {
        // The buffer lives for one turn of the loop only. action() takes a std::string, so the
        // callback keeps a copy and not a pointer into it.
        char label[64];
        std::snprintf(label, sizeof label, "Soundset %02d  ·  Tavern at night", i);
        list->addChild(make<QuorUIButton>(label, "listItem", action(label)));
    }
    // The fixed height is what makes the list scroll inside the page; with 0 the frame would grow
    // to fit all 24 entries.
    auto listFrame = make<Frame>(list, 1.0f, 150.0f);

    std::vector<QuorUIControlPtr> cards = {
        make<Card>(
            "Text",
            std::vector<QuorUIControlPtr>{
                text("Quorvane", "title"),
                text("Labels wrap inside their column. A calm night palette keeps the table dark "
                     "while the "
                     "amber accent marks what plays.",
                     "label"),
                text("Secondary text for hints and counts", "dimLabel"),
                text(lastAction + "  ·  " + std::to_string(clicks) + " clicks", "faintLabel")}),
        make<Card>("Buttons", std::vector<QuorUIControlPtr>{buttons, more}),
        make<Card>("Toggles", std::vector<QuorUIControlPtr>{fade, locked}),
        make<Card>("Text fields",
                   std::vector<QuorUIControlPtr>{text("Search", "dimLabel"), search,
                                                 text("Password", "dimLabel"), secret,
                                                 text("Notes", "dimLabel"), notes}),
        make<Card>("Sliders",
                   std::vector<QuorUIControlPtr>{volumeLabel, volume,
                                                 text("Reverb send", "dimLabel"), reverb, faders}),
        make<Card>("Pictures", std::vector<QuorUIControlPtr>{pictures, pictureNames, rule}),
        make<Card>("Play rings", std::vector<QuorUIControlPtr>{rings}),
        make<Card>("Alignment and scrolling", std::vector<QuorUIControlPtr>{aligned, listFrame}),
    };

    auto page = make<QuorUILayout>(kForm, "page");
    page->setAllowScroll(true);
    auto header = text("Toolkit gallery", "title");
    page->addChild(header);
    page->addChild(text("Every widget of the interface toolkit in the current skin. Scroll with "
                        "the wheel, the bar or a finger.",
                        "dimLabel"));
    // Two columns when there is room, one otherwise.
    if (screen.width >= 1000) {
        // Cards alternate, even indexes to the left: Text, Toggles, Sliders and Play rings there,
        // the other four on the right. The shares apply to the rectangle the row hands each frame,
        // so the second takes all of its own, not half of the page.
        auto columns = row();
        auto a = make<QuorUILayout>(), b = make<QuorUILayout>();
        for (size_t i = 0; i < cards.size(); ++i)
            (i % 2 == 0 ? a : b)->addChild(cards[i]);
        columns->addChildren({make<Frame>(a, 0.5f), make<Frame>(b, 1.0f)});
        page->addChild(columns);
    } else {
        for (auto& c : cards)
            page->addChild(c);
    }
    page->addChild(make<QuorUISpacer>(10, 16));
    return page;
}

void UIGallery::OnGUI(Rect screen) {
    // Pushed before the tree is built and popped at the very end, so page and dialog both run with
    // it in place. An early return in between would leave the skin on the stack.
    GuiState::pushSkin(mainSkin);
    gui::SetDepth(2);
    auto page = build(screen);
    // Leaves 12 free on the left and right and 8 at the top, while the page runs down to the
    // bottom edge of the screen.
    Rect area{12, 8, screen.width - 24, screen.height - 8};
    LayoutManager::render(page, area);
    // Tested after the page has rendered, so the veil and the dialog lie over it. Any active
    // dialog is drawn, not just the gallery's own. The veil is painted on Repaint only, but
    // DrawDialog runs for every event so that the dialog also gets input.
    if (!DialogManager::GetActiveDialog().empty()) {
        if (gui::CurrentEventType() == platform::EventType::Repaint)
            gui::FillRect(screen, {0, 0, 0, 0.45f});
        DialogManager::DrawDialog(screen);
    }
    GuiState::popSkin();
}
