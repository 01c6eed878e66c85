#pragma once
// A toggle showing a value. The pointer switches it only when a click
// callback is set; a value callback can supply the value before each draw.

#include <any>
#include <functional>
#include <optional>

#include "ui/quor_ui_widget.h"

class QuorUIToggle : public QuorUIWidget {
public:
    using ValueFn = std::function<bool(bool current, const std::any& data)>;

    explicit QuorUIToggle(std::string l) : QuorUIWidget(std::move(l)) {}
    QuorUIToggle(std::string l, std::string s) : QuorUIWidget(std::move(l), std::move(s)) {}
    QuorUIToggle(std::string l, std::string s, bool value)
        : QuorUIWidget(std::move(l), std::move(s)), _value(value) {}

    // Sets the value from a boxed bool (ignored when it holds none).
    virtual QuorUIToggle& getValue(const std::optional<bool>& o);
    bool value() const { return _value; }
    // f(current value, dictionary) → bool, f(current value, text) → bool, or
    // f(current value) → optional bool (none keeps the value).
    virtual QuorUIToggle& setOnGetValue(std::function<bool(bool, const platform::Hashtable&)> f,
                                        platform::Hashtable data);
    virtual QuorUIToggle& setOnGetValue(std::function<bool(bool, const std::string&)> f,
                                        std::string data);
    virtual QuorUIToggle& setOnGetValue(std::function<std::optional<bool>(bool)> f);

    std::string getDefaultStyle() const override { return "toggle"; }
    void renderWidget(platform::Rect r) override;
    void restoreFormState() override;
    void saveFormState() override;

    bool _value = false;
    ValueFn getValueFn;
    std::any getValueData;
};
