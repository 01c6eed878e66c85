#pragma once
// Which output device the mix plays on: the user's choice (kept in the
// preferences), and following it as devices come and go. A chosen device
// that goes away hands the mix to the default device, and gets it back
// when it returns; each move is announced through the notice function.
// Main thread only.

#include <functional>
#include <string>
#include <vector>

namespace engine {

// The preference holding the chosen device ("" or absent: the default).
inline constexpr const char* kOutputDeviceKey = "audioOutputDevice";
// How often FollowOutputDevice looks at the device list, and how long it
// waits before trying a listed device again that would not open.
inline constexpr double kOutputCheckSecs = 1;
inline constexpr double kOutputRetrySecs = 5;

// One entry of the device list: the name to choose ("" the default) and
// the text shown for it.
struct OutputDeviceChoice {
    std::string name;
    std::string label;
    bool connected = true;  // false: the chosen device, not listed now
};

// The default first, then every device the system lists; a chosen device
// that is not connected is listed too, marked so.
std::vector<OutputDeviceChoice> OutputDeviceChoices();
// The chosen device ("" the default).
const std::string& ChosenOutputDevice();
// What plays now, in words: "Default output", the device's name, or the
// default output while the chosen device is away.
std::string OutputDeviceStatus();

// Takes the choice kept in the preferences (at start-up, before the output opens).
void RestoreOutputDeviceChoice();
// Chooses `name` ("" the default) and keeps it. When the output is open the
// mix moves to it now; a device that cannot open leaves the mix on the
// default one (announced) until it can. False when the preference file
// could not be written (the choice then holds for this run only).
bool ChooseOutputDevice(const std::string& name);

// Call every frame with the frame clock (seconds); once a second it moves
// the mix to the default device when the chosen one has gone (unplugged,
// stopped, or no longer listed) and back when it is listed again.
void FollowOutputDevice(double nowSecs);
// Tells the follower that the output was (re)opened: it announces a chosen
// device that could not open, and starts watching afresh.
void OutputDeviceOpened();

using OutputDeviceNotice = std::function<void(const std::string& message)>;
// Where moves of the mix are announced (also always logged); empty: only logged.
void SetOutputDeviceNotice(OutputDeviceNotice notice);

}  // namespace engine
