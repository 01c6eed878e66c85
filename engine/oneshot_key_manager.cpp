/*
 * Builds the table of shortcut keys and answers whether a key's press should trigger now, through
 * one process-wide manager that is null until Create runs.
 */
#include "engine/oneshot_key_manager.h"

#include <memory>

namespace {
std::unique_ptr<OneshotKeyManager>& instance() {
    static std::unique_ptr<OneshotKeyManager> manager;
    return manager;
}
}  // namespace

OneshotKeyManager::OneshotKeyManager() {
    using platform::Key;
    for (int d = 1; d <= 10; ++d) {
        // Counting 1 to 10 modulo 10 puts 0 after 9; the cast relies on consecutive key codes.
        int digit = d % 10;
        keyCharToCode.emplace_back(std::string(1, static_cast<char>('0' + digit)),
                                   static_cast<Key>(static_cast<int>(Key::Digit0) + digit));
    }
    for (int l = 0; l < 26; ++l)
        keyCharToCode.emplace_back(std::string(1, static_cast<char>('A' + l)),
                                   static_cast<Key>(static_cast<int>(Key::A) + l));
    for (auto& [text, code] : keyCharToCode)
        oneshotButtons.emplace(code, OneshotButton(code));
}

bool OneshotKeyManager::testKey(platform::Key keyCode) {
    auto it = oneshotButtons.find(keyCode);
    // Asking uses up the press: a second test in the same frame gives false.
    return it != oneshotButtons.end() && it->second.IsPressed();
}

bool OneshotKeyManager::testKey(char keyChar) {
    std::string text(1, keyChar);
    // The match is case-sensitive, so 'a' finds nothing.
    for (auto& [name, code] : keyCharToCode)
        if (name == text) return testKey(code);
    return false;
}

OneshotKeyManager* OneshotKeyManager::Instance() {
    return instance().get();
}
void OneshotKeyManager::Create() {
    // A repeated call destroys the previous manager, so pointers from Instance must not be kept
    // across it.
    instance() = std::make_unique<OneshotKeyManager>();
}
