/*
 * Passes the text through a platform edit control on each pass and stores what comes back,
 * stripped of outer line feeds. Just the one-line field reports edits through the click callback;
 * password fields and text areas update val silently.
 */
#include "ui/quor_ui_text_field.h"

QuorUITextField::QuorUITextField(std::string fieldName, int maxLen) : maxLength(maxLen) {
    name = std::move(fieldName);
}

QuorUITextField& QuorUITextField::setMaxLength(int l) {
    maxLength = l;
    return *this;
}
QuorUITextField& QuorUITextField::setText(std::string s) {
    val = std::move(s);
    return *this;
}

// Inner line feeds stay: "\n\na\nb\n" has begin 2 and end 4, giving "a\nb". Text made up of line
// feeds alone becomes empty.
std::string QuorUITextField::trimLineFeeds(const std::string& s) {
    size_t begin = s.find_first_not_of('\n');
    if (begin == std::string::npos) return "";
    size_t end = s.find_last_not_of('\n');
    return s.substr(begin, end - begin + 1);
}

void QuorUITextField::renderWidget(platform::Rect r) {
    std::string edited = trimLineFeeds(gui::TextField(r, val, maxLength, style));
    if (edited != val) {
        // Stored before the callback runs, so getText already returns the new text there.
        val = edited;
        fireClick(std::any(val));
    }
}

void QuorUIPasswordField::renderWidget(platform::Rect r) {
    val = trimLineFeeds(gui::PasswordField(r, val, '*', maxLength, style));
}

void QuorUITextArea::renderWidget(platform::Rect r) {
    val = trimLineFeeds(gui::TextArea(r, val, maxLength, style));
}

void QuorUITextField::restoreFormState() {
    // An absent key leaves text given with setText in place.
    if (name.empty() || !FormStateManager::keyExists(name)) return;
    val = FormStateManager::getFormValueAsString(name).value_or("");
}

void QuorUITextField::saveFormState() {
    if (name.empty()) return;
    FormScope scope(form);
    FormStateManager::setFormValue(name, std::any(val));
}
