#include "ui/form_state_manager.h"

#include <charconv>
#include <stdexcept>

std::vector<FormName> FormStateManager::forms;
FormName FormStateManager::currForm = std::string("default");
std::map<std::string, FormDict> FormStateManager::formValues;

namespace {
std::string key(const FormName& form) {
    return form.value_or("default");
}

template <class T> T parseNumber(const std::string& text) {
    T v{};
    const char* begin = text.data();
    const char* end = begin + text.size();
    while (begin < end && *begin == ' ')
        ++begin;
    if (begin < end && *begin == '+') ++begin;
    auto [ptr, ec] = std::from_chars(begin, end, v);
    if (ec != std::errc() || ptr != end)
        throw std::invalid_argument("not a number: \"" + text + "\"");
    return v;
}

// The field's value; a missing field is first added as the text "0".
std::any& numberField(FormDict& dict, const std::string& field) {
    auto it = dict.find(field);
    if (it == dict.end()) it = dict.emplace(field, std::string("0")).first;
    return it->second;
}

float boxedFloat(const std::any& v) {
    if (auto f = std::any_cast<float>(&v)) return *f;
    if (auto d = std::any_cast<double>(&v)) return static_cast<float>(*d);
    if (auto i = std::any_cast<int>(&v)) return static_cast<float>(*i);
    throw std::invalid_argument("form value is not a number");
}
}  // namespace

FormName FormStateManager::getCurrForm() {
    return currForm;
}

void FormStateManager::pushForm(const FormName& name) {
    forms.push_back(currForm);
    currForm = name;
}

FormName FormStateManager::popForm() {
    if (forms.empty()) {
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
    const std::any& v = getFormValue(form, field);
    if (!v.has_value()) return std::string();
    if (auto s = std::any_cast<std::string>(&v)) return *s;
    return std::nullopt;
}

float FormStateManager::getFormValueAsFloat(const std::string& field) {
    return getFormValueAsFloat(currForm, field);
}
float FormStateManager::getFormValueAsFloat(const FormName& form, const std::string& field) {
    const std::any& v = numberField(getFormDict(form), field);
    if (auto s = std::any_cast<std::string>(&v)) return parseNumber<float>(*s);
    return boxedFloat(v);
}

int FormStateManager::getFormValueAsInt(const std::string& field) {
    return getFormValueAsInt(currForm, field);
}
int FormStateManager::getFormValueAsInt(const FormName& form, const std::string& field) {
    const std::any& v = numberField(getFormDict(form), field);
    if (auto s = std::any_cast<std::string>(&v)) return parseNumber<int>(*s);
    if (auto i = std::any_cast<int>(&v)) return *i;
    throw std::invalid_argument("form value is not an integer");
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
    return defaultValue;
}

void FormStateManager::setFormValue(const std::string& field, std::any value) {
    setFormValue(currForm, field, std::move(value));
}
void FormStateManager::setFormValue(const FormName& form, const std::string& field,
                                    std::any value) {
    getFormDict(form)[field] = std::move(value);
}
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
    auto it = formValues.find(key(form));
    if (it != formValues.end()) it->second.erase(field);
}

void FormStateManager::resetFormValues(const FormName& form) {
    formValues.erase(key(form));
}

void FormStateManager::resetAll() {
    forms.clear();
    currForm = std::string("default");
    formValues.clear();
}
