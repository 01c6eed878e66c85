/*
 * Stores values of any type by form and field, with a current form as the default target.
 * Overloads without a form pass the current one to their counterparts, which find the dictionary
 * through key(), so none and "default" share an entry. Most reads add what is missing; keyExists
 * and the clearing calls create nothing. Number reads run through numberField, numberOf and
 * parseNumber and turn anything unusable into 0.
 */
#include "ui/form_state_manager.h"

#include <charconv>
#include <set>
#include <utility>

#include "platform/log.h"

std::vector<FormName> FormStateManager::forms;
FormName FormStateManager::currForm = std::string("default");
std::map<std::string, FormDict> FormStateManager::formValues;

namespace {
std::string key(const FormName& form) {
    return form.value_or("default");
}

// The field's value; a missing field is first added as the text "0".
std::any& numberField(FormDict& dict, const std::string& field) {
    auto it = dict.find(field);
    if (it == dict.end()) it = dict.emplace(field, std::string("0")).first;
    // Map nodes stay in place, so this reference survives later insertions and ends only when the
    // field or its form is erased.
    return it->second;
}

// Fields already reported as not a number, as (form, field).
std::set<std::pair<std::string, std::string>> reportedFields;

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The number in `text` with white space around it allowed (as the invariant
// culture parses), or nothing.
template <class T> std::optional<T> parseNumber(const std::string& text) {
    T v{};
    const char* begin = text.data();
    const char* end = begin + text.size();
    while (begin < end && isSpace(*begin))
        ++begin;
    while (end > begin && isSpace(end[-1]))
        --end;
    // std::from_chars takes a leading minus but no plus, so the plus is skipped here: " +12 " is
    // trimmed to "+12" and read as 12.
    if (begin < end && *begin == '+') ++begin;
    auto [ptr, ec] = std::from_chars(begin, end, v);
    // The whole text must be used up: "12px" stops at the p and gives nothing, as does "1.5" read
    // as an int. Blank and out-of-range texts fail too.
    if (ec != std::errc() || ptr != end || begin == end) return std::nullopt;
    return v;
}

std::optional<float> boxedFloat(const std::any& v) {
    if (auto f = std::any_cast<float>(&v)) return *f;
    if (auto d = std::any_cast<double>(&v)) return static_cast<float>(*d);
    if (auto i = std::any_cast<int>(&v)) return static_cast<float>(*i);
    return std::nullopt;
}

// Stricter than boxedFloat: a stored float or double is not rounded to an int but counts as not a
// number.
std::optional<int> boxedInt(const std::any& v) {
    if (auto i = std::any_cast<int>(&v)) return *i;
    return std::nullopt;
}

// Says once per form and field that its value is not a number; a control
// reading it every pass would otherwise fill the log.
void reportNotANumber(const std::string& form, const std::string& field, const std::any& v) {
    // The insertion fails for a pair already in the set, so a field stays silent even if it later
    // holds a different bad value, until resetAll.
    if (!reportedFields.emplace(form, field).second) return;
    const auto* text = std::any_cast<std::string>(&v);
    platform::Log("FormStateManager: field \"" + field + "\" of form \"" + form +
                  "\" is not a number (" + (text ? "\"" + *text + "\"" : "not a text") +
                  "); reading it as 0");
}

template <class T>
T numberOf(const FormName& form, const std::string& field, const std::any& v,
           std::optional<T> (*boxed)(const std::any&)) {
    std::optional<T> n;
    if (auto s = std::any_cast<std::string>(&v))
        n = parseNumber<T>(*s);
    else
        n = boxed(v);
    if (n) return *n;
    // Only the result becomes 0; the stored value is left as it was.
    reportNotANumber(key(form), field, v);
    return T{};
}
}  // namespace

FormName FormStateManager::getCurrForm() {
    return currForm;
}

void FormStateManager::pushForm(const FormName& name) {
    // The stack holds the enclosing forms, not the current one. From "default", pushing "a" and
    // then "b" leaves "default", "a" on the stack, and one pop makes "a" current again.
    forms.push_back(currForm);
    currForm = name;
}

FormName FormStateManager::popForm() {
    if (forms.empty()) {
        // One pop too many is harmless to lookups: none maps to the "default" dictionary.
        currForm = std::nullopt;
    } else {
        currForm = forms.back();
        forms.pop_back();
    }
    return currForm;
}

FormDict& FormStateManager::getFormDict() {
    return getFormDict(currForm);
}
FormDict& FormStateManager::getFormDict(const FormName& form) {
    return formValues[key(form)];
}

bool FormStateManager::keyExists(const std::string& field) {
    return keyExists(currForm, field);
}
bool FormStateManager::keyExists(const FormName& form, const std::string& field) {
    // Uses find rather than getFormDict, so that asking about a form does not create it.
    auto it = formValues.find(key(form));
    return it != formValues.end() && it->second.count(field) > 0;
}

std::any& FormStateManager::getFormValue(const std::string& field) {
    return getFormValue(currForm, field);
}
std::any& FormStateManager::getFormValue(const FormName& form, const std::string& field) {
    return getFormDict(form)[field];
}

std::optional<std::string> FormStateManager::getFormValueAsString(const std::string& field) {
    return getFormValueAsString(currForm, field);
}
std::optional<std::string> FormStateManager::getFormValueAsString(const FormName& form,
                                                                  const std::string& field) {
    // This adds a missing field as an empty value, so keyExists is true for it afterwards. A later
    // number read then finds that empty value, reports it and returns 0 instead of adding "0".
    const std::any& v = getFormValue(form, field);
    if (!v.has_value()) return std::string();
    if (auto s = std::any_cast<std::string>(&v)) return *s;
    return std::nullopt;
}

float FormStateManager::getFormValueAsFloat(const std::string& field) {
    return getFormValueAsFloat(currForm, field);
}
float FormStateManager::getFormValueAsFloat(const FormName& form, const std::string& field) {
    return numberOf<float>(form, field, numberField(getFormDict(form), field), boxedFloat);
}

int FormStateManager::getFormValueAsInt(const std::string& field) {
    return getFormValueAsInt(currForm, field);
}
int FormStateManager::getFormValueAsInt(const FormName& form, const std::string& field) {
    return numberOf<int>(form, field, numberField(getFormDict(form), field), boxedInt);
}

platform::Vec2 FormStateManager::getFormValueAsVector2(const std::string& field,
                                                       platform::Vec2 defaultValue) {
    return getFormValueAsVector2(currForm, field, defaultValue);
}
platform::Vec2 FormStateManager::getFormValueAsVector2(const FormName& form,
                                                       const std::string& field,
                                                       platform::Vec2 defaultValue) {
    FormDict& dict = getFormDict(form);
    auto it = dict.find(field);
    if (it == dict.end()) it = dict.emplace(field, defaultValue).first;
    if (auto v = std::any_cast<platform::Vec2>(&it->second)) return *v;
    // A value of another kind stays stored; the caller just gets the default.
    return defaultValue;
}

void FormStateManager::setFormValue(const std::string& field, std::any value) {
    setFormValue(currForm, field, std::move(value));
}
void FormStateManager::setFormValue(const FormName& form, const std::string& field,
                                    std::any value) {
    getFormDict(form)[field] = std::move(value);
}
// Turns the literal into a std::string before boxing. Boxed as a bare pointer it would not match
// the std::string casts of the readers. The text must not be null.
void FormStateManager::setFormValue(const std::string& field, const char* text) {
    setFormValue(currForm, field, std::any(std::string(text)));
}
void FormStateManager::setFormValue(const FormName& form, const std::string& field,
                                    const char* text) {
    setFormValue(form, field, std::any(std::string(text)));
}

void FormStateManager::clearFormValue(const std::string& field) {
    clearFormValue(currForm, field);
}
void FormStateManager::clearFormValue(const FormName& form, const std::string& field) {
    // A form that does not exist is not created just to erase from it. Erasing a field ends any
    // reference handed out to its value.
    auto it = formValues.find(key(form));
    if (it != formValues.end()) it->second.erase(field);
}

void FormStateManager::resetFormValues(const FormName& form) {
    // Drops the values only: the scope stack and the record of reported fields stay.
    formValues.erase(key(form));
}

void FormStateManager::resetAll() {
    reportedFields.clear();
    forms.clear();
    currForm = std::string("default");
    formValues.clear();
}
