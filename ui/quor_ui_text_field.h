#pragma once
// One-line text fields (with a change callback), password fields and
// multi-line text areas. The argument of creation is the control's name,
// under which the text is kept in the form.

#include "ui/quor_ui_widget.h"

class QuorUITextField : public QuorUIWidget {
public:
    explicit QuorUITextField(std::string fieldName, int maxLen = 0);

    virtual QuorUITextField& setMaxLength(int l);
    virtual const std::string& getText() const { return val; }
    // Sets the text without calling the change callback.
    virtual QuorUITextField& setText(std::string s);
    // Words shown in the empty field, saying what it is for.
    virtual QuorUITextField& setPlaceholder(std::string s);
    // A button at the field's right end that empties it (calling the
    // change callback), shown while there is text.
    virtual QuorUITextField& setClearButton(bool b);

    std::string getDefaultStyle() const override { return "textfield"; }
    void renderWidget(platform::Rect r) override;
    void restoreFormState() override;
    void saveFormState() override;

    int maxLength = 0;  // 0 = unlimited
    std::string val;
    std::string placeholder;
    bool clearButton = false;

protected:
    static std::string trimLineFeeds(const std::string& s);
};

class QuorUIPasswordField : public QuorUITextField {
public:
    using QuorUITextField::QuorUITextField;
    void renderWidget(platform::Rect r) override;
};

class QuorUITextArea : public QuorUITextField {
public:
    using QuorUITextField::QuorUITextField;
    std::string getDefaultStyle() const override { return "textarea"; }
    void renderWidget(platform::Rect r) override;
};
