/*
 * Keeps the mix on the device the user chose and falls back to the default while that one is
 * unusable. One record per process holds the choice, the retry times and the notice function. An
 * empty name stands for the default, both as a choice and as what the output reports, so comparing
 * the reported name with the choice tells whether the mix is on its device or on the fallback. The
 * stored choice is restored before the output opens, OutputDeviceOpened then resets the timers,
 * and FollowOutputDevice does the moves from there on.
 */
#include "engine/output_device.h"

#include <algorithm>

#include "engine/audio_output.h"
#include "platform/audio.h"
#include "platform/log.h"
#include "platform/prefs.h"

namespace engine {
namespace {

// The times are on the clock passed to FollowOutputDevice; 0 means due at once.
struct Follower {
    std::string chosen;
    bool listedBefore = false;  // the chosen device was listed at the last check
    double nextCheck = 0;
    double nextRetry = 0;         // of the chosen device
    double nextDefaultRetry = 0;  // of the default device, once it stopped
    OutputDeviceNotice notice;
};

Follower& follower() {
    static Follower f;
    return f;
}

void announce(const std::string& message) {
    platform::Log("Audio: " + message);
    if (follower().notice) follower().notice(message);
}

std::string quotedName(const std::string& name) {
    std::string text = "\"";
    text += platform::Printable(name);
    text += '"';
    return text;
}

// The empty name counts as listed whatever the system reports, so a choice of the default never
// appears, vanishes or gets a "not connected" entry.
bool listed(const platform::AudioOutputDevices& devices, const std::string& name) {
    return name.empty() ||
           std::find(devices.names.begin(), devices.names.end(), name) != devices.names.end();
}

// The system output, or null (none open, or a memory render).
platform::AudioDevice* systemOutput() {
    auto* device = AudioOutput();
    return device && device->Output() == platform::OutputKind::System ? device : nullptr;
}

void announceFallback(const std::string& name) {
    announce("The audio device " + quotedName(name) +
             " is not connected; playing through the default output");
}

// Moves the mix to the chosen device (`again`: back to it); false when it
// would not open.
bool moveToChosen(platform::AudioDevice& device, bool again) {
    // Leaves the retry times alone: a caller that gets false decides when the next attempt is due.
    Follower& f = follower();
    if (!device.SetOutputDevice(f.chosen)) return false;
    announce(f.chosen.empty() ? "Playing through the default output"
                              : "Playing through the audio device " + quotedName(f.chosen) +
                                    (again ? " again" : ""));
    return true;
}
// The default output stopped under us: opens it again (it may be another
// device by now), at most every few seconds.
void reopenDefault(platform::AudioDevice& device, double nowSecs) {
    Follower& f = follower();
    if (nowSecs < f.nextDefaultRetry) return;
    platform::Log("Audio: the default output stopped; opening it again");
    // Only a failure starts the wait: one at 20 s blocks further attempts until 25 s, while after
    // a success the next stop is handled at once.
    if (!device.SetOutputDevice("")) f.nextDefaultRetry = nowSecs + kOutputRetrySecs;
}
}  // namespace

std::vector<OutputDeviceChoice> OutputDeviceChoices() {
    auto devices = platform::SystemAudioOutputDevices();
    std::vector<OutputDeviceChoice> list;
    list.push_back({"", devices.defaultName.empty()
                            ? "Default output"
                            : "Default output (" + platform::Printable(devices.defaultName) + ")"});
    for (const auto& name : devices.names)
        list.push_back({name, platform::Printable(name)});
    const std::string& chosen = follower().chosen;
    if (!listed(devices, chosen))
        list.push_back({chosen, platform::Printable(chosen) + " (not connected)", false});
    return list;
}

const std::string& ChosenOutputDevice() {
    return follower().chosen;
}

std::string OutputDeviceStatus() {
    const std::string& chosen = follower().chosen;
    auto* device = systemOutput();
    // With no system output the choice stands in for the playing device, so the status shows the
    // choice and not a missing device.
    std::string playing = device ? device->OutputDeviceName() : chosen;
    if (playing == chosen) return chosen.empty() ? "Default output" : platform::Printable(chosen);
    return "Default output (" + platform::Printable(chosen) + " is not connected)";
}

void RestoreOutputDeviceChoice() {
    follower().chosen = platform::Prefs::GetString(kOutputDeviceKey);
}

bool ChooseOutputDevice(const std::string& name) {
    Follower& f = follower();
    // Set before anything that can fail, so the choice holds for this run even when the flush or
    // the move does not succeed.
    f.chosen = name;
    platform::Prefs::SetString(kOutputDeviceKey, name);
    bool kept = platform::Prefs::Flush();
    auto* device = systemOutput();
    if (!device) return kept;
    // Taken for the new name, so that the next check does not compare it with the listing of the
    // former choice.
    f.listedBefore = listed(platform::SystemAudioOutputDevices(), name);
    if (device->OutputDeviceName() == name) return kept;
    if (moveToChosen(*device, false)) return kept;
    // Not there: the default plays until the chosen device can open.
    if (!device->OutputDeviceName().empty()) device->SetOutputDevice("");
    // Clears a wait left by an earlier device, so the next check may already try this one if it is
    // listed.
    f.nextRetry = 0;
    announceFallback(name);
    return kept;
}

void OutputDeviceOpened() {
    Follower& f = follower();
    f.nextCheck = f.nextRetry = f.nextDefaultRetry = 0;
    auto* device = systemOutput();
    if (!device) return;
    f.listedBefore = listed(platform::SystemAudioOutputDevices(), f.chosen);
    if (device->OutputDeviceName() != f.chosen) announceFallback(f.chosen);
}

void FollowOutputDevice(double nowSecs) {
    Follower& f = follower();
    auto* device = systemOutput();
    if (!device || nowSecs < f.nextCheck) return;
    f.nextCheck = nowSecs + kOutputCheckSecs;
    bool isListed = listed(platform::SystemAudioOutputDevices(), f.chosen);
    bool appeared = isListed && !f.listedBefore;
    bool vanished = !isListed && f.listedBefore;
    // Stored before the returns below, so one change in the list counts as appearing or vanishing
    // at a single check.
    f.listedBefore = isListed;
    const std::string playing = device->OutputDeviceName();
    if (playing == f.chosen) {
        if (!device->OutputLost() && !vanished) return;
        if (f.chosen.empty()) return reopenDefault(*device, nowSecs);
        if (!device->SetOutputDevice("")) return;  // retried at the next check
        // A device can stop and still be listed. If that happens at 100 s, it is not tried again
        // before 105 s, unless it leaves the list and comes back sooner.
        f.nextRetry = nowSecs + kOutputRetrySecs;
        announceFallback(f.chosen);
        return;
    }
    // On the default while the chosen device is away.
    if (device->OutputLost()) reopenDefault(*device, nowSecs);
    // A device that has just come back skips the wait; one that stayed listed but would not open
    // is tried once the wait is over.
    if (!isListed || (!appeared && nowSecs < f.nextRetry)) return;
    if (!moveToChosen(*device, true)) f.nextRetry = nowSecs + kOutputRetrySecs;
}

void SetOutputDeviceNotice(OutputDeviceNotice notice) {
    follower().notice = std::move(notice);
}

}  // namespace engine
