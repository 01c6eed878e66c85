// The online player screen's widget tree: the backdrop, the six windows and
// the text row under them, laid out so that the cards stay readable from a
// phone held upright to a wide desktop window.

#include "online/minion_ui_ctrl.h"
#include "online/online_art.h"
#include "platform/log.h"
#include "ui/gui/gui.h"

using namespace retained;

namespace {

constexpr float kCardWidth = 520;    // GUI units; narrower screens use their width
constexpr float kPlayerWidth = 640;  // the audio player's column
constexpr float kStatusBand = 50;    // the overlay's status lines at the top
constexpr float kFooterBand = 64;    // the overlay's version and device lines at the bottom
// Backgrounds draw below the status overlay, the windows above it (lower
// depths draw on top): the spectrum then rises behind the cards.
constexpr int kBackdropDepth = MinionUiCtrl::kOverlayDepth + 1;

// Forwards its arguments unchanged to the widget's constructor. The result is shared, so a builder
// can go on setting fields after a parent has taken the widget as a child.
template <class T, class... A> std::shared_ptr<T> make(A&&... args) {
    return std::make_shared<T>(std::forward<A>(args)...);
}

// `style` names an entry of the skin. Where `text` is empty, MinionUiCtrl fills the label later
// and finds it by `name`.
std::shared_ptr<Label> label(const std::string& name, const std::string& text,
                             const std::string& style) {
    return make<Label>(name, text, style);
}

std::shared_ptr<Widget> column(const std::string& name, float spacing) {
    auto w = make<Widget>(name);
    w->flow = Flow::Vertical;
    w->spacing = spacing;
    return w;
}

// Centring across the row keeps items of different heights, such as the 52-unit avatar and the
// buttons beside it, on one middle line.
std::shared_ptr<Widget> row(const std::string& name, float spacing) {
    auto w = make<Widget>(name);
    w->flow = Flow::Horizontal;
    w->spacing = spacing;
    w->crossAlign = Align::Center;
    return w;
}

// The ratio is read from the texture, so the texture has to be set first. Code that swaps the
// texture later must set `aspectRatio` again, as MinionUiCtrl does, or the new picture is
// stretched to the old shape.
std::shared_ptr<Picture> fullScreenPicture(const std::string& name, platform::Picture texture) {
    auto p = make<Picture>(name);
    p->texture = std::move(texture);
    p->aspectMode = AspectMode::EnvelopeParent;
    p->aspectRatio = p->TextureAspect();
    return p;
}

// A window showing one card in the middle of the screen.
std::shared_ptr<Window> cardWindow(const std::string& name, std::shared_ptr<Widget>& card) {
    auto window = make<Window>(name);
    // The order is left, right, top, bottom; the two bands keep the card clear of the overlay's
    // lines. On a screen 400 units wide the sides leave 400 - 16 - 16 = 368 for the card, and from
    // 552 units on it stops growing at 520.
    window->padding = {16, 16, kStatusBand, kFooterBand};
    // `card` is an out parameter: the window already holds this column when the function returns,
    // and the caller then adds its own rows to it.
    card = column(name + "Card", 14);
    card->place = Place::Center;
    card->maxWidth = kCardWidth;
    card->background = "onlineCard";
    card->padding = {28, 28, 26, 28};
    window->AddChild(card);
    return window;
}

// `imgBluredBKG` starts on the default picture, and MinionUiCtrl later gives it a blurred copy of
// the sound set's picture. The shade is a widget of its own, so such a swap leaves it untouched.
std::shared_ptr<Window> backdrop() {
    auto window = make<Window>("bkgWindow");
    window->depth = kBackdropDepth;
    window->AddChild(fullScreenPicture("imgBluredBKG", online::DefaultBackground()));
    auto shade = make<Widget>("bkgShade");
    shade->background = "onlineShade";
    window->AddChild(shade);
    // The default picture is kept aside (hidden) for the backdrop to return to.
    auto fallback = fullScreenPicture("imgDefaultBKG", online::DefaultBackground());
    fallback->activeSelf = false;
    window->AddChild(fallback);
    return window;
}

std::shared_ptr<Window> startWindow() {
    auto window = make<Window>("startWindow");
    auto picture = fullScreenPicture("imgStartBKG", online::StartBackground());
    // The picture takes the backdrop's depth, not the window's, so it stays behind the status
    // overlay while the title and hint keep the window's own depth. The backdrop window is
    // switched off while this one shows.
    picture->depth = kBackdropDepth;
    window->AddChild(picture);
    // The overlay's spinner turns round the screen's centre: the title sits
    // above that circle and the hint below it.
    constexpr float kSpinnerRoom = 90;  // GUI units from the centre, the spinner's reach and more
    // With kSpinnerRoom at 90, the title's bottom margin is 2 * (90 + 42) = 264, which lifts its
    // middle 132 units above the centre. The hint's top margin is 2 * (90 + 12) = 204, which puts
    // its middle 102 units below. The title gets the larger distance because it stacks two lines.
    auto title = column("startTitle", 2);
    title->place = Place::Center;
    title->maxWidth = kCardWidth;
    title->AddChild(label("startBrand", "Quorvane", "onlineBrand"));
    title->AddChild(label("startSubtitle", "Online player", "onlineSubtitle"));
    // Centred in an area shortened at the bottom: its middle moves up by half of that.
    title->margin.bottom = 2 * (kSpinnerRoom + 42);
    window->AddChild(title);
    auto hint = label("startHint", "Connecting to the online controller", "onlineHint");
    hint->place = Place::Center;
    hint->maxWidth = kCardWidth;
    hint->margin.top = 2 * (kSpinnerRoom + 12);
    window->AddChild(hint);
    return window;
}

std::shared_ptr<Window> devicePinWindow() {
    std::shared_ptr<Widget> card;
    auto window = cardWindow("devicePinWindow", card);
    card->AddChild(label("pinHeading", "Link this player", "onlineHeading"));
    card->AddChild(label("pinIntro",
                         "Sign in on the link page and enter this PIN there to link the "
                         "player to your account.",
                         "onlineText"));
    // MinionUiCtrl::bindWidgets looks up the `txt` and `btn` names used here and in the other
    // windows. A name changed on one side has to change on the other, or the controller no longer
    // reaches the widget.
    card->AddChild(label("txtDeviceLinkPinCode", "", "onlinePin"));
    auto open = make<Button>("btnLinkDevice", "Open the link page", "onlinePrimary");
    card->AddChild(open);
    card->AddChild(label("txtDeviceLinkHumanPinUrl", "", "onlineLink"));
    return window;
}

std::shared_ptr<Window> deviceActivateWindow() {
    std::shared_ptr<Widget> card;
    auto window = cardWindow("deviceActivateWindow", card);
    card->AddChild(label("activateHeading", "Another player is active", "onlineHeading"));
    card->AddChild(label("activateIntro",
                         "Your account plays through another device at the moment:", "onlineText"));
    card->AddChild(label("txtActiveDeviceName", "", "onlineStrong"));
    card->AddChild(label("txtActiveDeviceUuid", "", "onlineSmall"));
    card->AddChild(make<Button>("btnActivateDevice", "Play on this device", "onlinePrimary"));
    card->AddChild(label("activateHint", "The other device stops playing.", "onlineHint"));
    return window;
}

std::shared_ptr<Window> followGmWindow() {
    std::shared_ptr<Widget> card;
    auto window = cardWindow("followGmWindow", card);
    card->AddChild(label("followHeading", "Follow a game master", "onlineHeading"));
    card->AddChild(label("followIntro",
                         "This account follows no game master yet. Follow one, and this "
                         "player plays what they play at the table.",
                         "onlineText"));
    card->AddChild(make<Button>("btnFollowGm", "Follow a game master", "onlinePrimary"));
    card->AddChild(label("txtFollowUrl", "", "onlineLink"));
    return window;
}

std::shared_ptr<Window> unsupportedPlayerErrorWindow() {
    std::shared_ptr<Widget> card;
    auto window = cardWindow("unsupportedPlayerErrorWindow", card);
    card->AddChild(label("upgradeHeading", "This player needs an update", "onlineHeading"));
    card->AddChild(label("txtUnsupportedPlayerErrorMessage", "", "onlineText"));
    // The button and the label below it carry separate addresses: the click opens one, and the
    // label shows the other for people to read.
    card->AddChild(make<Button>("btnUpgradePlayerUrl", "Get the new player", "onlinePrimary"));
    card->AddChild(label("txtUpgradePlayerUrl", "", "onlineLink"));
    return window;
}

std::shared_ptr<Widget> accountBar() {
    auto bar = row("accountBar", 12);
    bar->background = "onlinePanel";
    bar->padding = {12, 12, 10, 10};
    auto avatar = make<Picture>("imgGMProfile");
    // Stands in until SetGMProfileImg has loaded a picture, and stays if that load fails.
    avatar->texture = online::AvatarPlaceholder();
    avatar->layout.preferredWidth = avatar->layout.preferredHeight = 52;
    avatar->ringThickness = 2;
    bar->AddChild(avatar);
    auto gm = column("gmText", 0);
    // A preferred width of 0 with a flexible share of 1 makes the names take just the room that
    // the avatar and buttons leave, so a long name does not claim width of its own.
    gm->layout.flexibleWidth = 1;
    gm->layout.preferredWidth = 0;
    gm->AddChild(label("gmCaption", "Game master", "onlineSmall"));
    gm->AddChild(label("txtGM", "", "onlineStrong"));
    bar->AddChild(gm);
    auto user = make<Button>("btnCurrentUser", "", "onlineGhost");
    // The user's name sits in a child label, not in the button's own caption, because the
    // controller binds `txtCurrentUser` as a Label.
    user->AddChild(label("txtCurrentUser", "", "onlineButtonText"));
    bar->AddChild(user);
    bar->AddChild(make<Button>("btnUnlinkDevice", "Unlink", "onlineDanger"));
    return bar;
}

std::shared_ptr<Widget> volumeRow() {
    auto volume = row("volumeRow", 10);
    volume->background = "onlinePanel";
    volume->padding = {10, 16, 6, 6};
    auto mute = make<Button>("btnMute", "", "onlineIconButton");
    // One icon serves both states: the controller tints it to show whether the sound is muted.
    mute->icon = online::SpeakerIcon();
    volume->AddChild(mute);
    auto slider = make<Slider>("VolumeSlider");
    slider->layout.flexibleWidth = 1;
    slider->layout.preferredWidth = 0;
    volume->AddChild(slider);
    return volume;
}

std::shared_ptr<Widget> activityLog() {
    auto container = column("ActivityContainer", 0);
    container->background = "onlinePanel";
    container->padding = {14, 14, 10, 6};
    auto template_ = make<Widget>("ActivityRow");
    auto text = label("txtActivity", "No activity yet", "onlineText");
    text->place = Place::Top;
    // The right margin of 120 keeps a long description from running under the time, which ends 40
    // units from the right edge. That leaves 80 units for the time, and the outer 40 leave space
    // for the toggle.
    text->margin = {0, 120, 0, 0};
    auto time = label("txtTime", "", "onlineTime");
    time->place = Place::TopRight;
    time->margin = {0, 40, 0, 0};
    template_->AddChild(text);
    template_->AddChild(time);
    // Child order matters: SetActivityLog removes the children from index 2 on when it rebuilds
    // the rows, so this template and the toggle added below must stay the first two. Rows for
    // further entries are clones of this one, added behind them.
    container->AddChild(template_);
    auto toggle = make<Button>("btnOpenActivity", "", "onlineIconButton");
    // Outside the column's flow the toggle takes up no row of its own, and its place and margin
    // pin it to the corner over the first entry.
    toggle->layout.ignoreLayout = true;
    toggle->place = Place::TopRight;
    toggle->margin = {0, -8, -4, 0};
    auto expand = make<Picture>("imgExpandActivity");
    expand->texture = online::ExpandIcon();
    // Both pictures stay hidden because they merely hold textures: layoutActivityLog copies one of
    // them into the toggle's icon.
    expand->activeSelf = false;
    auto collapse = make<Picture>("imgCollapseActivity");
    collapse->texture = online::CollapseIcon();
    collapse->activeSelf = false;
    toggle->AddChild(expand);
    toggle->AddChild(collapse);
    toggle->icon = expand->texture;
    container->AddChild(toggle);
    return container;
}

std::shared_ptr<Window> audioPlayerWindow() {
    auto window = make<Window>("audioPlayerWindow");
    window->scrollable = true;
    window->padding = {16, 16, kStatusBand, kFooterBand};
    auto content = column("audioPlayerContent", 14);
    // Centred while it fits, scrolled from the top when it does not.
    content->place = Place::Center;
    content->maxWidth = kPlayerWidth;
    content->AddChild(accountBar());
    content->AddChild(
        label("playerIntro", "This player plays what your game master plays.", "onlineHint"));
    auto frame = column("imgSoundSetBorder", 0);
    frame->background = "onlineFrame";
    frame->padding = {6, 6, 6, 6};
    auto picture = make<Picture>("imgSoundSet");
    picture->preserveAspect = true;
    // The height follows from the width, which is unknown before the first layout, so it starts at
    // 0 and the controller sets it once the picture has been laid out.
    picture->layout.preferredHeight = 0;
    frame->AddChild(picture);
    content->AddChild(frame);
    content->AddChild(volumeRow());
    content->AddChild(label("activityHeading", "Activity", "onlineSection"));
    content->AddChild(activityLog());
    window->AddChild(content);
    return window;
}

}  // namespace

std::shared_ptr<retained::Canvas> BuildMinionScene() {
    auto skin = gui::LoadSkin("online");
    // A failed skin is logged and not fatal: the canvas is still built, with whatever skin pointer
    // came back.
    if (!skin.skin) platform::Log("MinionUiCtrl: the online skin did not load: " + skin.error);
    auto canvas = std::make_shared<retained::Canvas>(skin.skin);
    auto& root = canvas->Root();
    // The start window shows until the first state change arrives.
    root->AddChild(backdrop());
    root->AddChild(startWindow());
    for (auto window : {devicePinWindow(), audioPlayerWindow(), deviceActivateWindow(),
                        followGmWindow(), unsupportedPlayerErrorWindow()})
        root->AddChild(window);
    // Runs before `txtVersion` is added, so the root's children are just the windows here. The
    // backdrop is switched off too, and showState brings it back for the other states.
    for (const auto& window : root->Children())
        window->activeSelf = window->name == "startWindow";
    auto reconnect = label("txtVersion", "", "onlineWarning");
    reconnect->place = Place::Bottom;
    reconnect->maxWidth = kCardWidth;
    // Being a child of the root and not of a window, this line can show over whichever window is
    // active. The bottom margin of 64 + 6 = 70 units keeps it above the footer band.
    reconnect->margin = {16, 16, 0, kFooterBand + 6};
    reconnect->activeSelf = false;
    root->AddChild(reconnect);
    return canvas;
}
