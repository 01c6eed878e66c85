#pragma once
// The keyboard shortcuts of the one-shots: the digit keys 1 to 9 and 0, then
// the letters A to Z, each with its button. Main thread only.

#include <map>
#include <string>
#include <vector>

#include "engine/oneshot_button.h"

class OneshotKeyManager {
public:
    OneshotKeyManager();

    // The 36 shortcut characters in display order: "1".."9", "0", "A".."Z".
    std::vector<std::pair<std::string, platform::Key>> keyCharToCode;
    std::map<platform::Key, OneshotButton> oneshotButtons;

    // Whether the key's press in this frame is to be triggered (once per press).
    bool testKey(platform::Key keyCode);
    // The same for a shortcut character; a character without a key gives false.
    bool testKey(char keyChar);

    // The process's manager, made at start-up (null before).
    static OneshotKeyManager* Instance();
    static void Create();
};
