#pragma once
// The online player's sign-in from the controller ("login"): the form goes
// to the service through the blocking client, which trusts the player's
// extra roots, and the reply comes back on the main thread.

#include <functional>
#include <string>
#include <utility>
#include <vector>

// Posts `form` to `url` and calls `done` in a later frame of the current
// scene with the account key and user name ("email"), or two empty texts
// when the sign-in failed (refused, unreadable reply, network). `done` is
// dropped when the command handler that asked has been replaced meanwhile.
// Neither the password nor the key is logged. Main thread only.
void PostOnlineSignIn(
    const std::string& url, const std::vector<std::pair<std::string, std::string>>& form,
    std::function<void(const std::string& key, const std::string& username)> done);
