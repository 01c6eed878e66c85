// The online player screen driven through the protocol's calls and real
// clicks: windows per link-up state on virtual time, the PIN and its button,
// the controller calls of the buttons, volume and mute across a restart,
// the activity log, pictures fetched from a local server and fitted to
// their aspect, and the reconnection text.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <ctime>

#include "platform/json.h"
#include "platform/log.h"
#include "tests/online/online_fixture.h"

namespace {

using onlinetest::OnlineScreenTest;
using State = MinionUiCtrl::UiState;
using Names = std::vector<std::string>;

TEST_F(OnlineScreenTest, EachStateShowsExactlyItsWindowOverTheBackdrop) {
    // Built by hand and not by Make(), to see the window shown before any state has been set.
    ctrl = std::make_unique<MinionUiCtrl>(online::MinionServices{}, &h.Scene());
    EXPECT_EQ(ShownWindows(), Names{"startWindow"}) << "before the first state change";
    Make();
    struct Case {
        State state;
        const char* window;
    };
    // The start state comes last, after states with a backdrop, so the test also sees the backdrop
    // go away again.
    const Case cases[] = {
        {State::devicePin, "devicePinWindow"},
        {State::audioPlayer, "audioPlayerWindow"},
        {State::deviceActivate, "deviceActivateWindow"},
        {State::followGm, "followGmWindow"},
        {State::unsupportedPlayerError, "unsupportedPlayerErrorWindow"},
        {State::start, "startWindow"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.window);
        // Read before the change is asked for, so the next check proves that even a wait of 0 does
        // nothing until a frame has run.
        Names before = ShownWindows();
        ctrl->SetUiState(c.state, 0);
        EXPECT_EQ(ShownWindows(), before) << "a change waits at least a frame";
        h.Frame();
        Names expected = c.state == State::start ? Names{c.window} : Names{"bkgWindow", c.window};
        EXPECT_EQ(ShownWindows(), expected);
        EXPECT_EQ(ctrl->ShownState(), c.state);
    }
}

TEST_F(OnlineScreenTest, AStateChangeWaitsItsTimeAndTheNewestChangeWins) {
    ctrl->SetUiState(State::devicePin, 1);
    h.Frames(12, 1.0 / 24);  // half a second
    EXPECT_EQ(ShownWindows(), Names{"startWindow"});
    // With the 12 frames before, this makes 25 frames of 1/24 s, about 1.04 s. The extra frame
    // takes the sum clearly past the second, whatever the rounding.
    h.Frames(13, 1.0 / 24);
    EXPECT_EQ(ShownWindows(), (Names{"bkgWindow", "devicePinWindow"}));

    // Linked before the PIN's second is over: the PIN window never returns.
    ctrl->SetUiState(State::devicePin, 1);
    // The newer change replaces the waiting one instead of queueing behind it. The 48 frames are
    // two seconds, so a PIN change still pending would have shown by then.
    ctrl->SetUiState(State::audioPlayer, 0);
    h.Frames(48, 1.0 / 24);
    EXPECT_EQ(ShownWindows(), (Names{"bkgWindow", "audioPlayerWindow"}));
}

TEST_F(OnlineScreenTest, TheLinkButtonWaitsForAPinAndThenOpensThePinPage) {
    ctrl->SetUiState(State::devicePin, 0);
    h.Frame();
    EXPECT_EQ(ctrl->txtDeviceLinkPinCode->text, "");
    EXPECT_FALSE(ctrl->btnLinkDevice->interactable);
    // The click is tried as well, because a greyed button that still reacted would open an empty
    // address.
    ClickOn(ctrl->btnLinkDevice);
    EXPECT_TRUE(calls.opened.empty());

    // Two addresses are set: the button opens this one, while the other is only shown as text for
    // people who type it in.
    ctrl->SetDeviceLinkPinUrl("https://service.test/pin/abc");
    ctrl->SetDeviceLinkPinHumanUrl("service.test/pin");
    ctrl->SetDeviceLinkPinCode("482913");
    h.Frame();
    EXPECT_EQ(ctrl->txtDeviceLinkPinCode->text, "Device Pin: 482913");
    EXPECT_EQ(ctrl->txtDeviceLinkHumanPinUrl->text, "Or visit service.test/pin");
    ClickOn(ctrl->btnLinkDevice);
    EXPECT_EQ(calls.opened, Names{"https://service.test/pin/abc"});
}

TEST_F(OnlineScreenTest, ButtonsCallTheControllerOrOpenTheirPages) {
    struct Case {
        const char* name;
        State state;
        // May be empty. It runs after the state has been asked for and before the frames that show
        // the window.
        std::function<void(MinionUiCtrl&)> setUp;
        std::function<retained::Button*(MinionUiCtrl&)> button;
        // The last three members are the calls expected from one click. They are compared as a
        // whole, so a button that also triggered something else would fail.
        int unlinks;
        Names statuses;
        Names opened;
    };
    const Case cases[] = {
        {"unlink",
         State::audioPlayer,
         nullptr,
         [](auto& c) { return c.btnUnlinkDevice; },
         1,
         {},
         {}},
        {"activate",
         State::deviceActivate,
         nullptr,
         [](auto& c) { return c.btnActivateDevice; },
         0,
         {"activating"},
         {}},
        {"account page",
         State::audioPlayer,
         [](auto& c) { c.SetUser("Ann Reader"); },
         [](auto& c) { return c.btnCurrentUser; },
         0,
         {},
         {"https://service.test/online/cp/"}},
        {"follow",
         State::followGm,
         [](auto& c) { c.SetFollowGmUrl("https://service.test/online/follow"); },
         [](auto& c) { return c.btnFollowGm; },
         0,
         {},
         {"https://service.test/online/follow"}},
        {"upgrade",
         State::unsupportedPlayerError,
         [](auto& c) {
             // This call asks for the error state by itself, so in this case the state is
             // requested twice with the same result.
             c.ShowUnsupportedPlayerError("Too old", "https://service.test/upgrade",
                                          "service.test/upgrade");
         },
         [](auto& c) { return c.btnUpgradePlayerUrl; },
         0,
         {},
         {"https://service.test/upgrade"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so the counts belong to one click and don't add up over the
        // table.
        calls = {};
        ctrl->SetUiState(c.state, 0);
        if (c.setUp) c.setUp(*ctrl);
        // The window asked for is not up before a frame has run, and a click on a button of a
        // hidden window does nothing.
        h.Frames(2);
        ClickOn(c.button(*ctrl));
        EXPECT_EQ(calls.unlinks, c.unlinks);
        EXPECT_EQ(calls.statuses, c.statuses);
        EXPECT_EQ(calls.opened, c.opened);
    }
    // A button of a hidden window does nothing.
    calls = {};
    ctrl->SetUiState(State::start, 0);
    h.Frame();
    ClickOn(ctrl->btnUnlinkDevice);
    EXPECT_EQ(calls.unlinks, 0);
}

TEST_F(OnlineScreenTest, TextsOfTheProtocolShowInTheirLabels) {
    ctrl->SetActiveDeviceName("Kitchen speaker");
    ctrl->SetActiveDeviceUuid("0f1e2d");
    ctrl->SetGM("Me");
    ctrl->SetUser("Ann Reader");
    // The second text is the address the button opens and the third the one shown in the label, so
    // only the third appears in the checks of the texts.
    ctrl->ShowUnsupportedPlayerError("This player is too old.", "https://service.test/up",
                                     "service.test/up");
    h.Frame();
    EXPECT_EQ(ctrl->txtActiveDeviceName->text, "Kitchen speaker");
    // The id is kept in a field of its own beside its label.
    EXPECT_EQ(ctrl->activeDeviceUuid, "0f1e2d");
    EXPECT_EQ(ctrl->txtActiveDeviceUuid->text, "0f1e2d");
    EXPECT_EQ(ctrl->txtGM->text, "Me");
    EXPECT_EQ(ctrl->txtCurrentUser->text, "Ann Reader");
    EXPECT_EQ(ctrl->txtUnsupportedPlayerErrorMessage->text, "This player is too old.");
    EXPECT_EQ(ctrl->txtUpgradePlayerUrl->text, "service.test/up");
    // No SetUiState was called here: showing the error changes the state too.
    EXPECT_EQ(ctrl->ShownState(), State::unsupportedPlayerError);
    EXPECT_TRUE(ctrl->btnUpgradePlayerUrl->interactable);
}

TEST_F(OnlineScreenTest, VolumeAndMuteActOnTheListenerAndTheSliderSurvivesARestart) {
    EXPECT_FLOAT_EQ(ctrl->VolumeSlider->Value(), 1.0f);  // no preference yet
    EXPECT_FLOAT_EQ(device->ListenerVolume(), 1.0f);
    ctrl->SetUiState(State::audioPlayer, 0);
    h.Frames(2);

    // Setting the value reaches the listener and the stored preference at once, without a frame in
    // between.
    ctrl->VolumeSlider->SetValue(0.6f);
    EXPECT_FLOAT_EQ(device->ListenerVolume(), 0.6f);
    EXPECT_FLOAT_EQ(platform::Prefs::GetFloat(MinionUiCtrl::kVolumeKey, -1), 0.6f);

    ClickOn(ctrl->btnMute);
    EXPECT_TRUE(ctrl->IsMute);
    // Muting only silences the listener. The slider keeps its 0.6, which is where the volume comes
    // from when the second click unmutes.
    EXPECT_FLOAT_EQ(device->ListenerVolume(), 0.0f);
    EXPECT_GT(ctrl->btnMute->iconColor.r, 0.9f);
    EXPECT_LT(ctrl->btnMute->iconColor.g, 0.4f);  // red while muted
    ClickOn(ctrl->btnMute);
    EXPECT_FALSE(ctrl->IsMute);
    EXPECT_FLOAT_EQ(device->ListenerVolume(), 0.6f);
    EXPECT_EQ(ctrl->btnMute->iconColor, (platform::Color{1, 1, 1, 1}));

    // Moving the slider above 0 while muted unmutes; the drag is a real one.
    ClickOn(ctrl->btnMute);
    const auto& r = ctrl->VolumeSlider->rect;
    float thumb = 18;
    // The centre of the thumb travels the slider's width less one thumb, starting half a thumb in.
    // On a slider 218 wide the value 0.3 lies at 9 + 0.3 * 200 = 69 from its left edge.
    float x = r.x + thumb / 2 + 0.3f * (r.width - thumb);
    h.MouseDown(x, r.y + r.height / 2);
    h.Frame();
    h.MouseUp(x, r.y + r.height / 2);
    h.Frame();
    EXPECT_NEAR(ctrl->VolumeSlider->Value(), 0.3f, 0.02f);
    EXPECT_FALSE(ctrl->IsMute);
    EXPECT_NEAR(device->ListenerVolume(), 0.3f, 0.02f);
    // The drag lands only near 0.3, so the exact value is kept to compare with after the restart.
    float stored = ctrl->VolumeSlider->Value();

    // A restart: the store is closed and read again from its file.
    ClickOn(ctrl->btnMute);
    // The screen was muted just before it goes, so a stored 0 in place of the slider's value would
    // be noticed below.
    ctrl.reset();
    platform::Prefs::Close();
    // Set to another volume on purpose: the value found after the restart can then only come from
    // the new screen reading its preference.
    device->SetListenerVolume(1);
    platform::Prefs::Open(dir / "prefs.sqlite3");
    Make();
    EXPECT_FLOAT_EQ(ctrl->VolumeSlider->Value(), stored);
    EXPECT_FLOAT_EQ(device->ListenerVolume(), stored);
    EXPECT_FALSE(ctrl->IsMute) << "muting lasts for one run";
}

TEST_F(OnlineScreenTest, ABrokenStoredVolumeFallsBackIntoRange) {
    // Values out of range go to the nearer end. NaN has no nearer end, and as every ordering
    // comparison with it is false, a plain clamp could let it through; it must end at full volume.
    const std::pair<float, float> cases[] = {{-2.0f, 0.0f}, {7.5f, 1.0f}, {NAN, 1.0f}};
    for (auto [storedValue, expected] : cases) {
        SCOPED_TRACE(storedValue);
        platform::Prefs::SetFloat(MinionUiCtrl::kVolumeKey, storedValue);
        // The volume is read when the screen is made, so the preference has to be written first.
        Make();
        EXPECT_FLOAT_EQ(ctrl->VolumeSlider->Value(), expected);
        EXPECT_FLOAT_EQ(device->ListenerVolume(), expected);
    }
}

// ---- activity log ---------------------------------------------------------------

std::string isoUtc(std::chrono::system_clock::time_point t) {
    // Whole seconds are enough, since the log shows ages in minutes.
    std::time_t secs = std::chrono::system_clock::to_time_t(t);
    std::tm tm{};
    gmtime_r(&secs, &tm);
    // The text has 20 characters and a closing zero, so 32 is ample.
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

std::string entry(const std::string& description, const std::string& timestamp) {
    // The texts go into the JSON without escaping, so a quote or backslash in a description would
    // make it unreadable.
    return R"({"description": ")" + description + R"(", "timestamp": ")" + timestamp +
           R"(", "level": "info"})";
}

platform::JsonNode logOf(const std::vector<std::string>& entries) {
    std::string text = "[";
    // The comma goes before each entry but the first, and no entries at all give "[]".
    for (size_t i = 0; i < entries.size(); ++i)
        text += (i ? "," : "") + entries[i];
    return platform::JsonNode::Parse(text + "]");
}

Names rowNames(MinionUiCtrl& c) {
    Names names;
    // Hidden children are listed too, so the copies appear here even while the log is collapsed.
    for (const auto& child : c.ActivityContainer->Children())
        names.push_back(child->name);
    return names;
}

TEST_F(OnlineScreenTest, TheActivityLogShowsItsRowsAndTheirAges) {
    using std::chrono::minutes;
    ctrl->SetUiState(State::audioPlayer, 0);
    // The first entry goes into the fixed row and each later one into a copy named by its index,
    // so three entries make "activity(1)" and "activity(2)".
    ctrl->SetActivityLog(logOf({entry("Mood started: Tavern", isoUtc(now - minutes(75))),
                                entry("Soundset changed", isoUtc(now - minutes(3))),
                                entry("Linked", "yesterday-ish")}));
    EXPECT_EQ(rowNames(*ctrl),
              (Names{"ActivityRow", "btnOpenActivity", "activity(1)", "activity(2)"}));
    EXPECT_EQ(ctrl->txtActivityDesc->text, "Mood started: Tavern");
    // The pointer is used again after the frames below, so a refresh of the ages has to change the
    // copies and not rebuild them.
    auto* second = ctrl->Find("activity(1)");
    EXPECT_EQ(second->FindAs<retained::Label>("txtActivity")->text, "Soundset changed");

    // The ages refresh every two seconds of fixed-step time.
    now += minutes(1);
    // 60 steps of 0.05 s are 3 s, past one refresh. The clock moved on by a minute, so 75 becomes
    // 76 and 3 becomes 4.
    h.Frames(60, 0.05);
    EXPECT_EQ(ctrl->txtActivityTime->text, "76min");
    EXPECT_EQ(second->FindAs<retained::Label>("txtTime")->text, "4min");
    // An unreadable time counts as the earliest one: a very large age.
    std::string oldest = ctrl->Find("activity(2)")->FindAs<retained::Label>("txtTime")->text;
    // stoll reads the digits and stops at "min". A thousand million minutes are about 1900 years,
    // far more than a real entry could reach.
    EXPECT_GT(std::stoll(oldest), 1'000'000'000LL) << oldest;

    // Copies show only while the log is expanded.
    EXPECT_FALSE(second->activeSelf);
    EXPECT_EQ(ctrl->btnOpenActivity->icon, ctrl->imgExpandActivity->texture);
    ClickOn(ctrl->btnOpenActivity);
    // The copies are switched on by the click and need frames before their places can be compared
    // below.
    h.Frames(2);
    EXPECT_TRUE(ctrl->ActivityLogExpanded);
    EXPECT_TRUE(second->activeSelf);
    EXPECT_TRUE(ctrl->Find("activity(2)")->activeSelf);
    EXPECT_EQ(ctrl->btnOpenActivity->icon, ctrl->imgCollapseActivity->texture);
    // y grows downwards, so the copies lie under the fixed row.
    EXPECT_GT(second->rect.y, ctrl->ActivityRow->rect.y);
    EXPECT_GE(ctrl->ActivityContainer->rect.height,
              ctrl->ActivityRow->rect.height + second->rect.height);

    // A log of one entry changes the fixed row only; an empty one nothing.
    ctrl->SetActivityLog(logOf({entry("Mood stopped", isoUtc(now))}));
    // The two copies of the older log stay, because one entry gives no reason to replace them.
    EXPECT_EQ(ctrl->txtActivityDesc->text, "Mood stopped");
    EXPECT_EQ(rowNames(*ctrl),
              (Names{"ActivityRow", "btnOpenActivity", "activity(1)", "activity(2)"}));
    ctrl->SetActivityLog(platform::JsonNode::Parse("[]"));
    // An object in place of a list is ignored just like the empty list before it.
    ctrl->SetActivityLog(platform::JsonNode::Parse("{\"log\": 3}"));
    EXPECT_EQ(ctrl->txtActivityDesc->text, "Mood stopped");
}

TEST_F(OnlineScreenTest, AtMostFiveActivitiesAreShownAndANewLogReplacesTheCopies) {
    std::vector<std::string> entries;
    for (int i = 0; i < 8; ++i)
        entries.push_back(entry("event " + std::to_string(i), isoUtc(now)));
    ctrl->SetActivityLog(logOf(entries));
    EXPECT_EQ(rowNames(*ctrl), (Names{"ActivityRow", "btnOpenActivity", "activity(1)",
                                      "activity(2)", "activity(3)", "activity(4)"}));
    // One time is kept for each shown row, the fixed one included, so 8 entries leave 5 and not 8.
    EXPECT_EQ(ctrl->activityTime.size(), 5u);
    ctrl->SetActivityLog(logOf({entry("a", isoUtc(now)), entry("b", isoUtc(now))}));
    // The three surplus copies of the longer log must go, or old events would stand below the new
    // ones.
    EXPECT_EQ(rowNames(*ctrl), (Names{"ActivityRow", "btnOpenActivity", "activity(1)"}));
    EXPECT_EQ(ctrl->Find("activity(1)")->FindAs<retained::Label>("txtActivity")->text, "b");
}

// ---- pictures -------------------------------------------------------------------

std::string pngOf(int width, int height, platform::Color c) {
    // The picture takes a detour through a file because SavePng writes to a path. It is read back
    // before the folder object goes out of scope.
    testsupport::ScratchDir tmp("png");
    auto path = tmp / "p.png";
    EXPECT_EQ(platform::SavePng(*platform::Image::Solid(width, height, c), path), "");
    // A failed read gives an empty string, which no test could load as a picture.
    return platform::ReadFileText(path).value_or("");
}

TEST_F(OnlineScreenTest, TheSoundsetPictureKeepsItsAspectAtTheColumnWidthAfterRotation) {
    // Twice as wide as high, which is where the r.width / 2 and the 2.0 in the checks below come
    // from.
    server.Serve("/soundset.png", pngOf(400, 200, {0.8f, 0.5f, 0.2f, 1}), "image/png");
    ctrl->SetUiState(State::audioPlayer, 0);
    h.Frames(4);
    EXPECT_FALSE(ctrl->imgSoundSetBorder->activeSelf) << "no frame without a picture";
    h.Host().Resize(800, 1280);
    h.Frames(4);
    EXPECT_FALSE(ctrl->imgSoundSetBorder->activeSelf) << "nor after turning the screen";
    h.Host().Resize(1280, 800);

    ctrl->SetSoundSetImg("", server.Url("/soundset.png"));  // no name: nothing is loaded
    ctrl->SetSoundSetImg("Tavern", "");
    ctrl->SetSoundSetImg("Tavern", server.Url("/soundset.png"));
    // The frame can be active before the picture has been laid out, so the wait asks for a height
    // too.
    ASSERT_TRUE(FramesUntil(
        [&] { return ctrl->imgSoundSetBorder->activeSelf && ctrl->imgSoundSet->rect.height > 0; }));
    h.Frames(3);
    // The first of the three calls had this same address but no name, so a single hit shows that
    // it fetched nothing.
    EXPECT_EQ(server.Hits("/soundset.png"), 1);
    auto fitted = [&](const char* where) {
        SCOPED_TRACE(where);
        const auto& r = ctrl->imgSoundSet->rect;
        const auto& column = ctrl->Find("audioPlayerContent")->rect;
        EXPECT_NEAR(r.width, column.width - 12, 1.0f);  // the frame's padding
        EXPECT_NEAR(r.height, r.width / 2, 1.0f);
        // The backdrop covers the screen at the picture's own aspect.
        const auto& bkg = ctrl->imgBluredBKG->rect;
        platform::Rect screen = ctrl->Canvas().Screen();
        // To cover 1280 by 800 at this aspect the backdrop needs at least 1600 by 800, so it may
        // overhang the screen but never leave a gap. The half pixels allow for rounding.
        EXPECT_NEAR(bkg.width / bkg.height, 2.0f, 0.01f);
        EXPECT_LE(bkg.x, 0.5f);
        EXPECT_LE(bkg.y, 0.5f);
        EXPECT_GE(bkg.xMax(), screen.width - 0.5f);
        EXPECT_GE(bkg.yMax(), screen.height - 0.5f);
    };
    fitted("landscape");
    EXPECT_NE(ctrl->imgBluredBKG->texture, ctrl->imgDefaultBKG->texture);

    h.Host().Resize(720, 1280);
    h.Frames(4);
    // The same checks run again after the turn, so the sizes must follow the new column and not
    // keep those of the first layout.
    fitted("portrait");
    EXPECT_LT(ctrl->imgSoundSet->rect.width, 720);

    // Leaving the audio player restores the default backdrop and hides the picture.
    ctrl->SetUiState(State::devicePin, 0);
    h.Frame();
    EXPECT_EQ(ctrl->imgBluredBKG->texture, ctrl->imgDefaultBKG->texture);
    EXPECT_FALSE(ctrl->imgSoundSet->activeSelf);
}

TEST_F(OnlineScreenTest, AvatarsLoadAndAFailedOrForeignReplyKeepsThePicture) {
    server.Serve("/gm.png", pngOf(64, 64, {0.2f, 0.6f, 0.9f, 1}), "image/png");
    server.Serve("/not-a-picture", "<html>gone</html>", "text/html");
    // Pictures are compared by identity, so any other texture, whatever it looks like, counts as a
    // change.
    platform::Picture placeholder = ctrl->imgGMProfile->texture;
    ctrl->SetGMProfileImg(server.Url("/gm.png"));
    ASSERT_TRUE(FramesUntil([&] { return ctrl->imgGMProfile->texture != placeholder; }));
    platform::Picture avatar = ctrl->imgGMProfile->texture;
    EXPECT_EQ(avatar->Width(), 64);

    platform::LogCapture log;
    ctrl->SetGMProfileImg(server.Url("/not-a-picture"));
    ctrl->SetGMProfileImg(server.Url("/missing.png"));
    ASSERT_TRUE(FramesUntil([&] {
        // The hit shows that the fetches have begun, as an idle queue alone would also be true
        // before them. A request may be waiting or running, so both the queue and the count must
        // be empty before the picture is checked.
        return server.Hits("/not-a-picture") == 1 && QuorvaneUtils::wwwConcurrencyCount() == 0 &&
               QuorvaneUtils::wwwRemoteRequestQueue.empty();
    }));
    EXPECT_EQ(ctrl->imgGMProfile->texture, avatar);
    // Two messages for two failures: a reply that came but can't be decoded, and a request that
    // failed, here because nothing is served at that address.
    EXPECT_TRUE(log.Contains("is no picture"));
    EXPECT_TRUE(log.Contains("could not load the picture"));
}

TEST_F(OnlineScreenTest, APictureArrivingAfterTheScreenWentIsDropped) {
    server.Serve("/late.png", pngOf(8, 8, {1, 1, 1, 1}), "image/png");
    server.Hold("/late.png");
    ctrl->SetSoundSetImg("Tavern", server.Url("/late.png"));
    // The screen may only go once the server has the request, otherwise no reply would be under
    // way to arrive late.
    ASSERT_TRUE(FramesUntil([&] { return server.InFlight("/late.png") == 1; }));
    ctrl.reset();
    server.Release("/late.png");
    // The request still has to finish and give up its place in the count, though the screen that
    // asked for it is gone. Its end must not touch that screen.
    ASSERT_TRUE(FramesUntil([&] { return QuorvaneUtils::wwwConcurrencyCount() == 0; }));
}

// ---- the rest -------------------------------------------------------------------

TEST_F(OnlineScreenTest, TheReconnectionTextShowsWhileThereIsOne) {
    h.Frame();
    EXPECT_FALSE(ctrl->txtVersion->activeSelf);
    // The text is fetched from the services during a frame, so changing it here is enough and no
    // call to the screen is needed.
    calls.userError = "Connection lost. Retrying in 6 s";
    h.Frame();
    EXPECT_TRUE(ctrl->txtVersion->activeSelf);
    EXPECT_EQ(ctrl->txtVersion->text, "Connection lost. Retrying in 6 s");
    EXPECT_GT(ctrl->txtVersion->rect.height, 0);
    calls.userError.clear();
    h.Frame();
    EXPECT_FALSE(ctrl->txtVersion->activeSelf);
}

TEST_F(OnlineScreenTest, AScreenWithoutItsObjectsSkipsTheStepsThatNeedThem) {
    ctrl.reset();
    online::MinionServices none;
    // A canvas without a tree, so the screen finds none of its labels, buttons or windows and each
    // of those pointers may be null.
    auto bare = std::make_shared<retained::Canvas>(nullptr);
    ctrl = std::make_unique<MinionUiCtrl>(std::move(none), bare, &h.Scene());
    server.Serve("/p.png", pngOf(4, 2, {1, 1, 1, 1}), "image/png");
    for (auto state : {State::devicePin, State::audioPlayer, State::unsupportedPlayerError})
        ctrl->SetUiState(state, 0);
    ctrl->SetDeviceLinkPinCode("1");
    ctrl->SetDeviceLinkPinUrl("u");
    ctrl->SetDeviceLinkPinHumanUrl("h");
    ctrl->SetFollowGmUrl("f");
    ctrl->SetActiveDeviceName("n");
    ctrl->SetActiveDeviceUuid("id");
    ctrl->ShowUnsupportedPlayerError("m", "u", "h");
    ctrl->SetGM("g");
    ctrl->SetUser("u");
    ctrl->SetGMProfileImg(server.Url("/p.png"));
    ctrl->SetSoundSetImg("s", server.Url("/p.png"));
    ctrl->SetActivityLog(logOf({entry("a", isoUtc(now)), entry("b", isoUtc(now))}));
    // These are called directly because there are no buttons to click, and the services behind
    // them are empty as well.
    ctrl->linkDevice();
    ctrl->UnlinkDevice();
    ctrl->activateDevice();
    ctrl->ToggleMute();
    ctrl->ToggleActivityLog();
    // The frames draw through this hook, so drawing without objects is tested too. The check for
    // null covers frames drawn after the screen has gone.
    h.screen = [this](platform::Rect r) {
        if (ctrl) ctrl->OnGUI(r);
    };
    ASSERT_TRUE(FramesUntil([&] {
        // The avatar has no picture to go to: only the soundset picture is fetched.
        return server.Hits("/p.png") == 1 && QuorvaneUtils::wwwConcurrencyCount() == 0 &&
               QuorvaneUtils::wwwRemoteRequestQueue.empty();
    }));
    h.Frames(3);
    // The error was shown after the other states were asked for, so it is the newest change and
    // wins.
    EXPECT_EQ(ctrl->ShownState(), State::unsupportedPlayerError);
    // Values are kept even when there is no label to show them.
    EXPECT_EQ(ctrl->deviceLinkPinCode, "1");
    EXPECT_EQ(ctrl->followGmUrl, "f");
}

TEST_F(OnlineScreenTest, TheScreenIsTheProtocolsViewWhileItExists) {
    EXPECT_EQ(remote::CurrentOnlinePlayerView(), ctrl.get());
    EXPECT_EQ(MinionUiCtrl::Instance, ctrl.get());
    // The destructor has to clear both pointers, or the protocol would go on calling a screen that
    // no longer exists.
    ctrl.reset();
    EXPECT_EQ(remote::CurrentOnlinePlayerView(), nullptr);
    EXPECT_EQ(MinionUiCtrl::Instance, nullptr);
}

}  // namespace
