/*
 * Drives the online player's screen: it finds the widgets of a canvas by name, writes incoming
 * data into them and passes clicks and slider moves on to the services. The constructor binds the
 * widgets before Start uses them, and registers the per-frame Update last. Window changes and
 * relayouts go through `later`, which runs them as tasks of the host object, so their effect comes
 * after the call that asked for them. Pictures arrive through callbacks that first check the
 * shared `alive` flag. Update sizes the sound set picture, keeps the activity times current and
 * shows or hides the error line.
 */
#include "online/minion_ui_ctrl.h"

#include <algorithm>
#include <cmath>

#include "net/quorvane_utils.h"
#include "online/online_art.h"
#include "platform/audio.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "platform/xml.h"

using retained::Button;
using retained::Label;
using retained::Picture;
using retained::Widget;

// Points to the controller constructed last. A destructor clears it only when it still points to
// the object being destroyed, so an older controller cannot wipe out a newer one.
MinionUiCtrl* MinionUiCtrl::Instance = nullptr;

namespace {
constexpr double kActivityRefreshSecs = 2;
// Shorter than a frame at 60 Hz (about 0.017 s), so a step delayed by it normally runs on the next
// frame, when the layout has had a chance to catch up.
constexpr double kRelayoutSecs = 0.01;
// Counts the template row too: one template and at most four clones.
constexpr size_t kShownActivities = 5;
// Ticks (100 ns) from 0001-01-01 to the Unix epoch.
constexpr std::int64_t kUnixEpochTicks = 621355968000000000;
const platform::Color kMuted{0.93f, 0.27f, 0.25f, 1};
const platform::Color kUnmuted{1, 1, 1, 1};

void defaultSetListenerVolume(float v) {
    if (auto* device = platform::AudioDevice::Current()) device->SetListenerVolume(v);
}
// Without an audio device the volume reads as full.
float defaultListenerVolume() {
    auto* device = platform::AudioDevice::Current();
    return device ? device->ListenerVolume() : 1;
}

// Accepts null, so the setters below work with a canvas that lacks some of the labels.
void setText(Label* label, const std::string& text) {
    if (label) label->text = text;
}

// One microsecond is 10 ticks, so one second past the Unix epoch adds 1,000,000 * 10 = 10,000,000.
// The result is on the same scale as activityTicks, which lets MinutesAgo subtract the two.
std::int64_t ticksOf(std::chrono::system_clock::time_point t) {
    auto since = std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch());
    return kUnixEpochTicks + since.count() * 10;
}

// An activity's time: the UTC ticks of its "timestamp"; a text that is no
// date-time counts as the earliest one.
std::int64_t activityTicks(const platform::JsonNode& entry) {
    platform::DateTime when;
    if (!platform::ParseXsDateTime(entry["timestamp"].AsString(), when)) return 0;
    return when.UtcTicks();
}
}  // namespace

MinionUiCtrl::MinionUiCtrl(online::MinionServices s, platform::Scene* scene)
    : MinionUiCtrl(std::move(s), BuildMinionScene(), scene) {}

MinionUiCtrl::MinionUiCtrl(online::MinionServices s, std::shared_ptr<retained::Canvas> c,
                           platform::Scene* scene)
    : services(std::move(s)), canvas(std::move(c)),
      host(std::make_unique<platform::SceneObject>("MinionUiCtrl", scene)) {
    // These three are called without a check further on, the first of them already during Start,
    // so they get defaults before anything else runs. The other services may stay empty and are
    // tested at each call.
    if (!services.setListenerVolume) services.setListenerVolume = defaultSetListenerVolume;
    if (!services.listenerVolume) services.listenerVolume = defaultListenerVolume;
    if (!services.now) services.now = [] { return std::chrono::system_clock::now(); };
    Instance = this;
    remote::SetOnlinePlayerView(this);
    bindWidgets();
    Start();
    host->AddComponent("MinionUiCtrl", [this] { Update(); });
}

MinionUiCtrl::~MinionUiCtrl() {
    *alive = false;
    // Withdraws the view only if it is still this one: a controller created later may have
    // registered itself in the meantime.
    if (remote::CurrentOnlinePlayerView() == this) remote::SetOnlinePlayerView(nullptr);
    if (Instance == this) Instance = nullptr;
    // applyVolume sets the preference without flushing it, so the last volume is flushed here,
    // provided the store is still open.
    if (platform::Prefs::IsOpen()) platform::Prefs::Flush();
}

// The pointers are not owning: the widgets belong to the tree held by `canvas`. A widget that is
// not found leaves its pointer null, which is why the code below tests pointers before use.
void MinionUiCtrl::bindWidgets() {
    auto& root = canvas->Root();
    auto any = [&](const char* name) { return root->Find(name); };
    auto label = [&](const char* name) { return root->FindAs<Label>(name); };
    auto button = [&](const char* name) { return root->FindAs<Button>(name); };
    auto picture = [&](const char* name) { return root->FindAs<Picture>(name); };
    startWindow = any("startWindow");
    devicePinWindow = any("devicePinWindow");
    audioPlayerWindow = any("audioPlayerWindow");
    deviceActivateWindow = any("deviceActivateWindow");
    followGmWindow = any("followGmWindow");
    unsupportedPlayerErrorWindow = any("unsupportedPlayerErrorWindow");
    bkgWindow = any("bkgWindow");
    txtDeviceLinkPinCode = label("txtDeviceLinkPinCode");
    txtDeviceLinkHumanPinUrl = label("txtDeviceLinkHumanPinUrl");
    txtActiveDeviceName = label("txtActiveDeviceName");
    txtActiveDeviceUuid = label("txtActiveDeviceUuid");
    txtFollowUrl = label("txtFollowUrl");
    txtGM = label("txtGM");
    txtCurrentUser = label("txtCurrentUser");
    txtVersion = label("txtVersion");
    txtUnsupportedPlayerErrorMessage = label("txtUnsupportedPlayerErrorMessage");
    txtUpgradePlayerUrl = label("txtUpgradePlayerUrl");
    btnLinkDevice = button("btnLinkDevice");
    btnUnlinkDevice = button("btnUnlinkDevice");
    btnActivateDevice = button("btnActivateDevice");
    btnFollowGm = button("btnFollowGm");
    btnMute = button("btnMute");
    btnCurrentUser = button("btnCurrentUser");
    btnUpgradePlayerUrl = button("btnUpgradePlayerUrl");
    btnOpenActivity = button("btnOpenActivity");
    imgStartBKG = picture("imgStartBKG");
    imgBluredBKG = picture("imgBluredBKG");
    imgSoundSet = picture("imgSoundSet");
    imgGMProfile = picture("imgGMProfile");
    imgDefaultBKG = picture("imgDefaultBKG");
    imgExpandActivity = picture("imgExpandActivity");
    imgCollapseActivity = picture("imgCollapseActivity");
    imgSoundSetBorder = any("imgSoundSetBorder");
    ActivityContainer = any("ActivityContainer");
    ActivityRow = any("ActivityRow");
    // The template row shows the first entry through its own two texts.
    if (ActivityRow) {
        txtActivityDesc = ActivityRow->FindAs<Label>("txtActivity");
        txtActivityTime = ActivityRow->FindAs<Label>("txtTime");
    }
    VolumeSlider = root->FindAs<retained::Slider>("VolumeSlider");
}

void MinionUiCtrl::Start() {
    // 0 stands for a size not known yet; Update then adopts the first ratio it sees without
    // treating it as a resize.
    lastAspectRatio = canvas->Screen().height > 0 ? canvas->AspectRatio() : 0;
    for (Picture* p : {imgStartBKG, imgBluredBKG})
        if (p) p->aspectRatio = p->TextureAspect();
    if (imgSoundSetBorder) imgSoundSetBorder->SetActive(false);
    // The parts are joined without a separator, so `urlRoot` has to end in a slash.
    accountPageUrl = services.urlRoot + "online/cp/";
    DefaultBackground();
    SetUiState(UiState::start, 0);
    setText(txtDeviceLinkPinCode, "");

    // The actions capture `this` and read the addresses at the time of the click, so one that a
    // setter stores later is picked up without attaching again.
    auto attach = [](Button* b, std::function<void()> action) {
        if (b) b->onClick = std::move(action);
    };
    attach(btnLinkDevice, [this] { linkDevice(); });
    attach(btnCurrentUser, [this] {
        if (services.openUrl) services.openUrl(accountPageUrl);
    });
    attach(btnOpenActivity, [this] { ToggleActivityLog(); });
    attach(btnUnlinkDevice, [this] { UnlinkDevice(); });
    attach(btnActivateDevice, [this] { activateDevice(); });
    attach(btnFollowGm, [this] {
        if (services.openUrl) services.openUrl(followGmUrl);
    });
    attach(btnUpgradePlayerUrl, [this] {
        if (services.openUrl) services.openUrl(playerUpgradeUrl);
    });
    attach(btnMute, [this] { ToggleMute(); });
    // No PIN yet: nothing to open.
    if (btnLinkDevice) btnLinkDevice->interactable = false;

    float volume = platform::Prefs::GetFloat(kVolumeKey, 1.0f);
    // The test for a finite number has to come before the clamp, because std::clamp hands NaN back
    // unchanged. A stored 1.7 becomes 1, a stored -0.2 becomes 0, and NaN or infinity becomes 1.
    if (!std::isfinite(volume)) volume = 1;
    volume = std::clamp(volume, 0.0f, 1.0f);
    platform::Log("Setting default initial volume: " + std::to_string(volume));
    if (VolumeSlider) {
        // The slider is set silently and its handler attached last, so the starting volume is
        // applied once, by the direct call.
        VolumeSlider->SetValueWithoutNotify(volume);
        applyVolume(VolumeSlider->Value());
        VolumeSlider->onValueChanged = [this](float v) { applyVolume(v); };
    }
    // Needed for a saved volume of 0 and for a canvas without a slider: in both cases applyVolume
    // has not coloured the button.
    recolourMute();
}

// With no live scene the clock reads 0, so the difference in Update stays under the refresh
// interval and no refresh is triggered.
double MinionUiCtrl::fixedNow() const {
    platform::Scene* scene = host->GetScene();
    return host->SceneAlive() && scene ? scene->FixedTime() : 0;
}

platform::TaskId MinionUiCtrl::later(double secs, std::function<void()> step) {
    // The deadline counts from the call; the step still waits for the next frame.
    platform::Scene* scene = host->GetScene();
    // The small allowance absorbs rounding: a call at time 10 with a delay of 1 gives
    // 10.999999999, so a frame at 11 counts as due. With a delay of 0 the step is due the first
    // time the task runs.
    double deadline = (host->SceneAlive() && scene ? scene->Time() : 0) + secs - 1e-9;
    // The task body is entered again after a wait: too early, it returns a condition to wait for;
    // once due, it runs the step and ends. The id returned lets a caller stop the step before
    // that.
    return host->StartTask([scene, deadline, step = std::move(step)]() {
        if (scene->Time() < deadline)
            return platform::Wait::For([scene, deadline] { return scene->Time() >= deadline; });
        step();
        return platform::Wait::Finished();
    });
}

void MinionUiCtrl::OnGUI(platform::Rect screen) {
    canvas->OnGUI(screen);
}

void MinionUiCtrl::Update() {
    // A picture not laid out yet has no width to fit: it waits for one.
    if (updateSoundsetImage && imgSoundSet && imgSoundSet->rect.width > 0) {
        // Height follows from width and the texture's ratio: 600 units wide at a ratio of 1.5
        // gives 400. The flag is cleared only after this, so the request survives frames in which
        // the picture has no width.
        imgSoundSet->layout.preferredHeight = imgSoundSet->rect.width / imgSoundsetRatio;
        // The frame goes round a picture only: before one arrives it stays hidden.
        if (imgSoundSetBorder && imgSoundSet->activeSelf && imgSoundSet->layout.enabled)
            imgSoundSetBorder->SetActive(true);
        updateSoundsetImage = false;
    }
    float aspect = canvas->AspectRatio();
    if (lastAspectRatio == 0) {
        lastAspectRatio = aspect;  // the screen's size was not known at start
    } else if (aspect != lastAspectRatio) {
        lastAspectRatio = aspect;
        updateSoundsetImage = true;
        // Laid out again at the new width before the next frame sizes it.
        if (imgSoundSet) imgSoundSet->layout.preferredHeight = 0;
        canvas->ForceUpdateCanvases();
    }
    // The texts count whole minutes, so there is no need to rebuild them each frame.
    if (fixedNow() - lastUpdateTime > kActivityRefreshSecs) {
        refreshActivityTimes();
        lastUpdateTime = fixedNow();
    }
    std::string error = services.userError ? services.userError() : "";
    // Despite its name, this label carries the user error. An empty error hides the line and
    // leaves the old text in place, unseen.
    if (txtVersion) {
        txtVersion->SetActive(!error.empty());
        if (!error.empty()) txtVersion->text = error;
    }
}

// ---- windows --------------------------------------------------------------------

void MinionUiCtrl::SetUiState(UiState state, float waitTime) {
    // Happens at once, even when the window change itself is delayed.
    if (state != UiState::audioPlayer) DefaultBackground();
    // The newest change wins: one still waiting is dropped, so that a slow
    // change (the PIN's second) cannot undo a quicker later one.
    if (pendingState) host->StopTask(pendingState);
    // NaN and infinity count as no delay, and so does a negative time: -1 becomes 0.
    double wait = std::isfinite(waitTime) ? std::max(0.0f, waitTime) : 0.0;
    pendingState = later(wait, [this, state] {
        // Cleared as the change takes effect, so that the next SetUiState does not try to stop a
        // task that has already done its work.
        pendingState = 0;
        showState(state);
    });
}

// Compares each window's state with the new one, so at most one of the six is active afterwards.
// Called from the delayed step in SetUiState; a direct call would leave a waiting change free to
// override it.
void MinionUiCtrl::showState(UiState state) {
    shownState = state;
    auto show = [state](Widget* window, UiState of) {
        if (window) window->SetActive(state == of);
    };
    show(startWindow, UiState::start);
    show(devicePinWindow, UiState::devicePin);
    show(audioPlayerWindow, UiState::audioPlayer);
    show(deviceActivateWindow, UiState::deviceActivate);
    show(followGmWindow, UiState::followGm);
    show(unsupportedPlayerErrorWindow, UiState::unsupportedPlayerError);
    // The start window brings its own full-screen picture, so the backdrop is shown for the other
    // states only.
    if (bkgWindow) bkgWindow->SetActive(state != UiState::start);
    if (unsupportedPlayerErrorWindow && btnUpgradePlayerUrl)
        btnUpgradePlayerUrl->interactable = true;
}

// ---- texts ----------------------------------------------------------------------

void MinionUiCtrl::SetDeviceLinkPinCode(const std::string& pin) {
    deviceLinkPinCode = pin;
    setText(txtDeviceLinkPinCode, "Device Pin: " + pin);
    // Start disabled the button because there was no PIN; the first one enables it.
    if (btnLinkDevice) btnLinkDevice->interactable = true;
}

// This address is the one the link button opens. It is not shown on the screen;
// SetDeviceLinkPinHumanUrl supplies the one to read.
void MinionUiCtrl::SetDeviceLinkPinUrl(const std::string& url) {
    linkDevicePinUrl = url;
    platform::Log("PIN URL: " + url);
}

void MinionUiCtrl::SetDeviceLinkPinHumanUrl(const std::string& url) {
    linkDevicePinHumanUrl = url;
    platform::Log("PIN Human URL: " + url);
    setText(txtDeviceLinkHumanPinUrl, "Or visit " + url);
}

// Unlike the PIN page, one address serves for both the button and the text.
void MinionUiCtrl::SetFollowGmUrl(const std::string& url) {
    followGmUrl = url;
    setText(txtFollowUrl, "Or visit " + url);
}

void MinionUiCtrl::SetActiveDeviceName(const std::string& name) {
    activeDeviceName = name;
    setText(txtActiveDeviceName, name);
}

void MinionUiCtrl::SetActiveDeviceUuid(const std::string& uuid) {
    activeDeviceUuid = uuid;
    setText(txtActiveDeviceUuid, uuid);
}

// The texts and the address are set before the window is asked for, so it never appears with old
// ones. Going through SetUiState also drops a window change that is still waiting.
void MinionUiCtrl::ShowUnsupportedPlayerError(const std::string& errorMessage,
                                              const std::string& playerUpgradeUrlIn,
                                              const std::string& playerUpgradeUrlHuman) {
    setText(txtUnsupportedPlayerErrorMessage, errorMessage);
    setText(txtUpgradePlayerUrl, playerUpgradeUrlHuman);
    playerUpgradeUrl = playerUpgradeUrlIn;
    SetUiState(UiState::unsupportedPlayerError, 0);
}

void MinionUiCtrl::SetGM(const std::string& gm) {
    setText(txtGM, gm);
}

void MinionUiCtrl::SetUser(const std::string& user) {
    setText(txtCurrentUser, user);
}

// ---- buttons --------------------------------------------------------------------

void MinionUiCtrl::linkDevice() {
    platform::Log("MinionUiCtrl::linkDevice: opening " + linkDevicePinUrl);
    if (services.openUrl) services.openUrl(linkDevicePinUrl);
}

// Only asks the service: the window stays as it is until a SetUiState call changes it.
void MinionUiCtrl::UnlinkDevice() {
    platform::Log("Unlinking device");
    if (services.unlinkDevice) services.unlinkDevice();
}

void MinionUiCtrl::activateDevice() {
    if (services.setPlayerStatus) services.setPlayerStatus("activating");
}

// ---- volume ---------------------------------------------------------------------

void MinionUiCtrl::applyVolume(float value) {
    services.setListenerVolume(value);
    // Moving the slider above 0 ends a mute: with the sound muted, a move to 0.3 is heard at once
    // and recolours the button. A move to 0 leaves the mute flag alone. Either way the value is
    // stored for the next start.
    if (value > 0) {
        IsMute = false;
        recolourMute();
    }
    platform::Prefs::SetFloat(kVolumeKey, value);
}

// The slider keeps its position during a mute, so the second press restores it: at 0.6 the
// listener goes to 0 and back to 0.6. The stored volume is not touched, so a mute does not carry
// over to the next start.
void MinionUiCtrl::ToggleMute() {
    IsMute = !IsMute;
    float slider = VolumeSlider ? VolumeSlider->Value() : 1.0f;
    services.setListenerVolume(IsMute ? 0.0f : slider);
    recolourMute();
}

void MinionUiCtrl::recolourMute() {
    if (btnMute) btnMute->iconColor = IsMute ? kMuted : kUnmuted;
}

// ---- pictures -------------------------------------------------------------------

void MinionUiCtrl::loadPicture(const std::string& url,
                               std::function<void(platform::Picture)> show) {
    // Without a queue the load is dropped: `show` is not called and the widget keeps its picture.
    if (!QuorvaneUtils::Initialised()) {
        platform::Log("MinionUiCtrl: no request queue to load " + url);
        return;
    }
    // The request can outlast this object, so the callback holds a weak reference to the flag and
    // does not call `show`, which captures `this`, until it has seen the flag still true.
    std::weak_ptr<bool> screen = alive;
    QuorvaneUtils::QueueWWWCallback(url, [screen, url, show = std::move(show)](WWW& www) {
        auto running = screen.lock();
        if (!running || !*running) return;
        if (!www.Error().empty()) {
            platform::Log("MinionUiCtrl: could not load the picture " + url + ": " + www.Error());
            return;
        }
        // A reply without an error can still hold something other than an image, so a failed
        // decode also ends here and leaves the previous picture up.
        auto decoded = platform::DecodeImage(www.Bytes());
        if (!decoded.picture) {
            platform::Log("MinionUiCtrl: " + url + " is no picture: " + decoded.error);
            return;
        }
        show(decoded.picture);
    });
}

void MinionUiCtrl::SetGMProfileImg(const std::string& url) {
    if (url.empty() || !imgGMProfile) return;
    loadPicture(url, [this](platform::Picture p) { imgGMProfile->texture = std::move(p); });
}

void MinionUiCtrl::SetSoundSetImg(const std::string& name, const std::string& url) {
    // `name` is tested for being empty and otherwise unused; the picture depends on `url` alone.
    if (name.empty() || url.empty()) return;
    loadPicture(url, [this](platform::Picture p) {
        if (imgBluredBKG) {
            imgBluredBKG->texture = online::Blurred(*p);
            imgBluredBKG->aspectRatio = imgBluredBKG->TextureAspect();
        }
        if (!imgSoundSet) return;
        imgSoundSet->texture = p;
        // Set before the flag and the delayed steps, since both they and Update divide by it.
        imgSoundsetRatio = imgSoundSet->TextureAspect();
        updateSoundsetImage = true;
        // Two steps on purpose: DefaultBackground may have hidden the picture and taken it out of
        // the layout, so the first puts it back and the second measures it once it takes part
        // again. For a ratio of 2 and a width of 500 the height becomes 250.
        later(kRelayoutSecs, [this] {
            imgSoundSet->SetActive(true);
            imgSoundSet->layout.enabled = true;
            later(kRelayoutSecs, [this] {
                // Shown first, so that the layout gives the picture its width.
                if (imgSoundSetBorder) imgSoundSetBorder->SetActive(true);
                canvas->ForceUpdateCanvases();
                imgSoundSet->layout.preferredHeight = imgSoundSet->rect.width / imgSoundsetRatio;
            });
        });
    });
}

// Undoes what SetSoundSetImg shows. Since SetUiState calls this for states other than
// `audioPlayer`, coming back to that window shows no sound set picture until SetSoundSetImg
// delivers one again.
void MinionUiCtrl::DefaultBackground() {
    if (imgBluredBKG && imgDefaultBKG) {
        imgBluredBKG->texture = imgDefaultBKG->texture;
        imgBluredBKG->aspectRatio = imgBluredBKG->TextureAspect();
    }
    if (imgSoundSet) {
        imgSoundSet->SetActive(false);
        imgSoundSet->layout.enabled = false;
    }
}

// ---- activity log ---------------------------------------------------------------

void MinionUiCtrl::SetActivityLog(const platform::JsonNode& log) {
    // Anything but an array counts as empty, and an empty log leaves the rows on screen as they
    // were.
    size_t count = log.IsArray() ? log.Count() : 0;
    if (count == 0) return;
    // Holds one time per row shown, by row index: a log of eight entries gives five.
    activityTime.assign(std::min(count, kShownActivities), 0);
    setText(txtActivityDesc, log[0]["description"].AsString());
    activityTime[0] = activityTicks(log[0]);
    if (count >= 2 && ActivityContainer && ActivityRow) {
        // `auto` makes a copy of the list, so removing children does not disturb the loop. The
        // first two, the template row and the toggle, are kept.
        auto children = ActivityContainer->Children();
        for (size_t i = 2; i < children.size(); ++i)
            ActivityContainer->RemoveChild(children[i].get());
        for (size_t i = 1; i < std::min(count, kShownActivities); ++i) {
            auto copy = ActivityRow->Clone();
            // refreshActivityTimes finds the row again by this name, so the two have to build it
            // alike.
            copy->name = "activity(" + std::to_string(i) + ")";
            if (auto* text = copy->FindAs<Label>("txtActivity"))
                text->text = log[i]["description"].AsString();
            // The clone carries the template's time; it is blanked here, and the refresh below
            // fills in its own.
            if (auto* time = copy->FindAs<Label>("txtTime")) time->text = "";
            ActivityContainer->AddChild(copy);
            activityTime[i] = activityTicks(log[i]);
        }
    }
    refreshActivityTimes();
    later(kRelayoutSecs, [this] { layoutActivityLog(); });
}

// Whole minutes, rounded towards zero: 150 seconds are 1,500,000,000 ticks, divided by 600,000,000
// gives "2min", and 59 seconds give "0min".
std::string MinionUiCtrl::MinutesAgo(std::int64_t ticks) const {
    std::int64_t elapsed = ticksOf(services.now()) - ticks;
    return std::to_string(elapsed / (platform::DateTime::kTicksPerSecond * 60)) + "min";
}

void MinionUiCtrl::refreshActivityTimes() {
    for (size_t i = 0; i < activityTime.size(); ++i) {
        Label* time = nullptr;
        if (i == 0) {
            time = txtActivityTime;
        } else if (ActivityContainer) {
            // A row that is not found leaves `time` null, which setText ignores.
            if (Widget* row = ActivityContainer->Find("activity(" + std::to_string(i) + ")"))
                time = row->FindAs<Label>("txtTime");
        }
        setText(time, MinutesAgo(activityTime[i]));
    }
}

// Flips the flag only; layoutActivityLog then shows or hides the rows and swaps the icon.
void MinionUiCtrl::ToggleActivityLog() {
    ActivityLogExpanded = !ActivityLogExpanded;
    later(kRelayoutSecs, [this] { layoutActivityLog(); });
}

void MinionUiCtrl::layoutActivityLog() {
    if (!ActivityContainer) return;
    // Text height depends on the width it wraps at, so the layout is brought up to date before
    // anything is measured.
    canvas->ForceUpdateCanvases();
    float total = 0;
    for (const auto& child : ActivityContainer->Children()) {
        if (child.get() == btnOpenActivity) continue;
        // The template row holds the newest text shown and stays visible; the clones appear only
        // in the expanded log.
        bool copy = child.get() != ActivityRow;
        if (copy) child->SetActive(ActivityLogExpanded);
        if (!child->activeSelf) continue;
        Label* text = child->FindAs<Label>("txtActivity");
        // Falls back to the row's width while the label has none of its own.
        float width = text && text->rect.width > 0 ? text->rect.width : child->rect.width;
        child->layout.preferredHeight = (text ? text->PreferredHeight(*canvas, width) : 0) + 25;
        total += child->layout.preferredHeight;
    }
    if (ActivityLogExpanded) {
        // Three rows with text 20 units high take 20 + 25 = 45 each, so the container needs at
        // least 135 + 10 = 145.
        ActivityContainer->layout.minHeight = total + 10;
    } else {
        float width = txtActivityDesc ? txtActivityDesc->rect.width : 0;
        // The same sum for a single row: 35 is the row's 25 plus the container's 10, so a text 20
        // units high gives 55.
        ActivityContainer->layout.minHeight =
            (txtActivityDesc ? txtActivityDesc->PreferredHeight(*canvas, width) : 0) + 35;
    }
    if (btnOpenActivity) {
        // The icon shows what the next click will do, not the present state.
        Picture* icon = ActivityLogExpanded ? imgCollapseActivity : imgExpandActivity;
        if (icon) btnOpenActivity->icon = icon->texture;
    }
    // The heights were changed after the layout pass above, so another pass is needed to move the
    // rows to their new places.
    later(kRelayoutSecs, [this] { canvas->ForceUpdateCanvases(); });
}
