#pragma once
// "quorvane devices [--choose DEVICE] [--data-dir DIR]": the audio output
// devices the player can play through, the default first and the chosen one
// marked; --choose keeps another choice for the player (the "audioOutputDevice"
// preference of the data folder), which a player started with
// "--audio-device NAME" also keeps.

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace tools {

// The device DEVICE names: a number in the list "quorvane devices" prints,
// "default" (gives ""), or else the device's name. Nothing for a number
// past the end of the list.
std::optional<std::string> OutputDeviceNamed(const std::string& text);

// The list on `out`, or the choice made; errors on `err`. Returns 0, 1 when
// the data folder cannot be opened, 2 for a usage error.
int RunDevicesTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace tools
