/*
 * Shows a boolean that may come from the form, a setter or a value callback. The callback
 * overloads are wrapped into one function type, with their data boxed beside it, so drawing needs
 * a single call.
 */
#include "ui/quor_ui_toggle.h"

QuorUIToggle& QuorUIToggle::getValue(const std::optional<bool>& o) {
    if (o) _value = *o;
    return *this;
}

QuorUIToggle& QuorUIToggle::setOnGetValue(std::function<bool(bool, const platform::Hashtable&)> f,
                                          platform::Hashtable data) {
    // The boxed type must match the cast in the wrapper below; on a mismatch the current value is
    // kept.
    getValueData = std::move(data);
    getValueFn = [f = std::move(f)](bool v, const std::any& d) {
        const auto* table = std::any_cast<platform::Hashtable>(&d);
        return table ? f(v, *table) : v;
    };
    return *this;
}

QuorUIToggle& QuorUIToggle::setOnGetValue(std::function<bool(bool, const std::string&)> f,
                                          std::string data) {
    getValueData = std::move(data);
    getValueFn = [f = std::move(f)](bool v, const std::any& d) {
        const auto* text = std::any_cast<std::string>(&d);
        return f(v, text ? *text : std::string());
    };
    return *this;
}

QuorUIToggle& QuorUIToggle::setOnGetValue(std::function<std::optional<bool>(bool)> f) {
    // This wrapper ignores the boxed data, so getValueData is left as it was.
    getValueFn = [f = std::move(f)](bool v, const std::any&) { return f(v).value_or(v); };
    return *this;
}

void QuorUIToggle::renderWidget(platform::Rect r) {
    if (getValueFn) _value = getValueFn(_value, getValueData);
    bool shown = gui::Toggle(r, _value, label, style);
    if (shown != _value && onClick) {
        // The callback runs while _value still holds the old state; the assignment after it then
        // overrides a value the callback may have set.
        fireClick();
        _value = shown;
    }
}

void QuorUIToggle::restoreFormState() {
    if (name.empty()) return;
    auto stored = FormStateManager::getFormValueAsString(name);
    // A named toggle takes its state from the form: anything but the stored text "true", including
    // no entry, gives false.
    _value = stored && *stored == "true";
}

void QuorUIToggle::saveFormState() {
    if (name.empty()) return;
    FormScope scope(form);
    FormStateManager::setFormValue(name, _value ? "true" : "false");
}
