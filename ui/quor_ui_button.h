#pragma once
// Buttons that call their click callback when pressed (on release), and
// repeat buttons that call it on every event while held. Disabled ones of
// both kinds draw in their normal state and never fire.

#include "ui/quor_ui_widget.h"

class QuorUIButton : public QuorUIWidget {
public:
    explicit QuorUIButton(std::string l) : QuorUIWidget(std::move(l)) {}
    QuorUIButton(std::string l, platform::Style s) : QuorUIWidget(std::move(l), std::move(s)) {}
    QuorUIButton(std::string l, std::string s) : QuorUIWidget(std::move(l), std::move(s)) {}
    template <class F>
    QuorUIButton(std::string l, std::string s, F action)
        : QuorUIWidget(std::move(l), std::move(s)) {
        setOnClick(std::move(action));
    }
    template <class F>
    QuorUIButton(std::string l, platform::Style s, F action)
        : QuorUIWidget(std::move(l), std::move(s)) {
        setOnClick(std::move(action));
    }
    std::string getDefaultStyle() const override { return "button"; }
    void renderWidget(platform::Rect r) override;

protected:
    // Return or keypad Enter going down (not its auto-repeat) on a
    // default-action button fires it once and uses the keystroke.
    void defaultAction();
    // A reported press fires unless a touch scroll is in progress.
    void press();
};

class QuorUIRepeatButton : public QuorUIButton {
public:
    template <class F>
    QuorUIRepeatButton(std::string l, std::string s, F action)
        : QuorUIButton(std::move(l), std::move(s), std::move(action)) {}
    template <class F>
    QuorUIRepeatButton(std::string l, platform::Style s, F action)
        : QuorUIButton(std::move(l), std::move(s), std::move(action)) {}
    void renderWidget(platform::Rect r) override;
};
