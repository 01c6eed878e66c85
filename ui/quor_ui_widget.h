#pragma once
// Leaf controls that size themselves through getBounds and draw one platform
// GUI element each: the widget base, boxes and labels.

#include "ui/quor_ui_control.h"

class QuorUIWidget : public QuorUIControl {
public:
    using QuorUIControl::QuorUIControl;

    virtual QuorUIWidget& setIsDisabled(bool b);
    virtual QuorUIWidget& setIsDefaultAction(bool b);
    // Draws the widget in r (absolute, margins excluded); empty here.
    virtual void renderWidget(platform::Rect r);
    platform::Rect renderControl(platform::Rect rect, bool draw) override;

    bool isDisabled = false;
    bool isDefaultAction = false;

protected:
    // The current scroll tracker is scrolling: a press or drag is not meant
    // for the widget under the finger.
    static bool scrolling();
};

class QuorUIBox : public QuorUIWidget {
public:
    explicit QuorUIBox(std::string l) : QuorUIWidget(std::move(l)) {}
    QuorUIBox(std::string l, std::string s) : QuorUIWidget(std::move(l), std::move(s)) {}
    std::string getDefaultStyle() const override { return "box"; }
    void renderWidget(platform::Rect r) override;
};

class QuorUILabel : public QuorUIWidget {
public:
    explicit QuorUILabel(std::string l) : QuorUIWidget(std::move(l)) {}
    QuorUILabel(std::string l, std::string s) : QuorUIWidget(std::move(l), std::move(s)) {}
    std::string getDefaultStyle() const override { return "label"; }
    void renderWidget(platform::Rect r) override;
};
