/*
 * Draws the editable text controls and carries their text between GUI passes and form state. Each
 * pass hands val to an immediate-mode GUI call, strips the line feeds at both ends of the result
 * and stores it back in val. The plain field also reports changes through fireClick and can paint
 * a placeholder and a clear button. Restoring and saving use name as the form key and do nothing
 * when it is empty.
 */
#include "ui/quor_ui_text_field.h"

#include "ui/gui/gui_context.h"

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

// Inner line feeds stay: "\n\nab\ncd\n" has begin 2 and end 6, so 5 characters, "ab\ncd", remain.
std::string QuorUITextField::trimLineFeeds(const std::string& s) {
    size_t begin = s.find_first_not_of('\n');
    // Empty or all-line-feed text ends here, because substr would throw on npos.
    if (begin == std::string::npos) return "";
    size_t end = s.find_last_not_of('\n');
    return s.substr(begin, end - begin + 1);
}

namespace {
constexpr float kClearWidth = 24;  // the clear button at a field's right end
constexpr const char* kClearGlyph = "\u00d7";

bool repaint() {
    return gui::CurrentEventType() == platform::EventType::Repaint;
}

// Null when there is no skin or it lacks the name; the placeholder and glyph are then not drawn.
platform::Style skinStyle(const char* name) {
    auto skin = gui::GetSkin();
    return skin && skin->Has(name) ? skin->Find(name) : nullptr;
}
}  // namespace

QuorUITextField& QuorUITextField::setPlaceholder(std::string s) {
    placeholder = std::move(s);
    return *this;
}

QuorUITextField& QuorUITextField::setClearButton(bool b) {
    clearButton = b;
    return *this;
}

void QuorUITextField::renderWidget(platform::Rect r) {
    // The clear button takes its clicks before the field, which draws over
    // its place; its glyph is drawn after the field.
    platform::Rect clear{r.xMax() - kClearWidth, r.y, kClearWidth, r.height};
    bool clearable = clearButton && !val.empty();
    if (clearable) {
        // The field keeps the control name it was given; the button is named
        // by its label.
        std::string fieldName = gui::detail::Ctx().nextControlName;
        gui::SetNextControlName("");
        if (gui::Button(clear, "##clear" + name, skinStyle("fpsLabel")) && !scrolling()) {
            val.clear();
            fireClick(std::any(val));
        }
        gui::SetNextControlName(fieldName);
    }
    platform::Style fieldStyle = style;
    if (clearButton && style) {  // the text stops short of the button
        // Pads a copy, since the style object is shared and widening it in place would add 24
        // again on every pass.
        auto padded = std::make_shared<platform::GuiStyle>(*style);
        padded->padding.right += kClearWidth;
        fieldStyle = padded;
    }
    std::string edited = trimLineFeeds(gui::TextField(r, val, maxLength, fieldStyle));
    if (edited != val) {
        val = edited;
        fireClick(std::any(val));
    }
    // Input is handled in every pass; only the painting below is limited to Repaint.
    if (!repaint()) return;
    if (val.empty() && !placeholder.empty())
        if (auto s = skinStyle("textfieldPlaceholder")) gui::DrawStyle(r, placeholder, s);
    // Tests val again instead of using clearable, as the button or typing may have changed it in
    // this pass.
    if (clearButton && !val.empty())
        if (auto s = skinStyle("textfieldClear")) gui::DrawStyle(clear, kClearGlyph, s);
}

void QuorUIPasswordField::renderWidget(platform::Rect r) {
    // Stores the text without calling fireClick, so edits here run no change callback.
    val = trimLineFeeds(gui::PasswordField(r, val, '*', maxLength, style));
}

void QuorUITextArea::renderWidget(platform::Rect r) {
    val = trimLineFeeds(gui::TextArea(r, val, maxLength, style));
}

void QuorUITextField::restoreFormState() {
    // A missing key leaves val alone, so text given through setText survives as the initial value.
    if (name.empty() || !FormStateManager::keyExists(name)) return;
    val = FormStateManager::getFormValueAsString(name).value_or("");
}

void QuorUITextField::saveFormState() {
    if (name.empty()) return;
    FormScope scope(form);
    FormStateManager::setFormValue(name, std::any(val));
}
