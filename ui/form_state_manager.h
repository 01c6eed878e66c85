#pragma once
// Named forms that carry control state from one rebuilt control tree to the
// next: each form is a dictionary from field names to values (texts, boxed
// floats, 2-vectors or objects such as a ScrollTracker), plus a stack of
// form scopes. A form name of none (std::nullopt) stands for "default".
// Process-wide; GUI thread only.

#include <any>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/geometry.h"

using FormName = std::optional<std::string>;
using FormDict = std::map<std::string, std::any>;

class FormStateManager {
public:
    static FormName getCurrForm();
    static void pushForm(const FormName& name);
    // The popped name becomes current, or none when the stack is empty.
    static FormName popForm();

    static FormDict& getFormDict();
    static FormDict& getFormDict(const FormName& form);
    static bool keyExists(const std::string& key);
    static bool keyExists(const FormName& form, const std::string& key);

    // A missing field is first added with the value none.
    static std::any& getFormValue(const std::string& field);
    static std::any& getFormValue(const FormName& form, const std::string& field);
    // The text; "" when the value is none; nothing when it is another kind.
    static std::optional<std::string> getFormValueAsString(const std::string& field);
    static std::optional<std::string> getFormValueAsString(const FormName& form,
                                                           const std::string& field);
    // A missing field is first added as the text "0". Texts are parsed
    // (invariant culture, white space around allowed); a value that is not a
    // number reads as 0 and is logged once per field. Never throws.
    static float getFormValueAsFloat(const std::string& field);
    static float getFormValueAsFloat(const FormName& form, const std::string& field);
    static int getFormValueAsInt(const std::string& field);
    static int getFormValueAsInt(const FormName& form, const std::string& field);
    // A missing field is first added with `defaultValue`.
    static platform::Vec2 getFormValueAsVector2(const std::string& field,
                                                platform::Vec2 defaultValue);
    static platform::Vec2 getFormValueAsVector2(const FormName& form, const std::string& field,
                                                platform::Vec2 defaultValue);

    static void setFormValue(const std::string& field, std::any value);
    static void setFormValue(const FormName& form, const std::string& field, std::any value);
    static void setFormValue(const std::string& field, const char* text);
    static void setFormValue(const FormName& form, const std::string& field, const char* text);
    static void clearFormValue(const std::string& field);
    static void clearFormValue(const FormName& form, const std::string& field);
    static void resetFormValues(const FormName& form);
    // Forgets every form and the scope stack (tests).
    static void resetAll();

private:
    static std::vector<FormName> forms;
    static FormName currForm;
    static std::map<std::string, FormDict> formValues;
};
