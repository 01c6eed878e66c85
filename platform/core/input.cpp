// The per-frame touch and key state that the host fills in.

#include "platform/input.h"

#include <algorithm>

namespace platform {

// Works by position in the enum: values below Key::A index the table, then letters, digits and
// function keys are computed from the first of their run. Key::F1 plus 11 gives F12; values past
// F12 give an empty string. Adding or moving a value before A needs the same change in the table.
std::string KeyName(Key key) {
    static const char* const names[] = {
        "",       "Return",   "KeypadEnter", "Escape",      "Backspace", "Delete", "Tab",
        "Space",  "Left",     "Right",       "Up",          "Down",      "Home",   "End",
        "PageUp", "PageDown", "KeypadPlus",  "KeypadMinus", "Equals",    "Minus",  "BackQuote"};
    int k = static_cast<int>(key);
    if (k < static_cast<int>(Key::A)) return names[k];
    if (key <= Key::Z)
        return std::string(1, static_cast<char>('A' + (k - static_cast<int>(Key::A))));
    if (key <= Key::Digit9)
        return std::string(1, static_cast<char>('0' + (k - static_cast<int>(Key::Digit0))));
    if (key <= Key::F12) return "F" + std::to_string(k - static_cast<int>(Key::F1) + 1);
    return "";
}

namespace input {
namespace {
FrameInput& Frame() {
    static FrameInput f;
    return f;
}
bool has(const std::vector<Key>& keys, Key k) {
    return std::find(keys.begin(), keys.end(), k) != keys.end();
}
}  // namespace

int TouchCount() {
    return static_cast<int>(Frame().touches.size());
}
// at() throws std::out_of_range for a bad index; -1 becomes a huge size_t and is caught too.
const Touch& GetTouch(int index) {
    return Frame().touches.at(static_cast<size_t>(index));
}
const std::vector<Touch>& Touches() {
    return Frame().touches;
}
float ScreenHeightPixels() {
    return Frame().screenHeightPixels;
}
bool GetKeyDown(Key key) {
    return has(Frame().keysDown, key);
}
bool GetKey(Key key) {
    return has(Frame().keysHeld, key);
}
// Replaces the whole frame, so references from GetTouch and Touches must not be kept across this
// call.
void SetFrameInput(FrameInput frame) {
    Frame() = std::move(frame);
}

}  // namespace input
}  // namespace platform
