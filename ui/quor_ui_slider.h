#pragma once
// Horizontal and vertical sliders between min and max, with a track style
// and a thumb style. The value is kept in the form under the slider's name;
// a value given with setValue before the first render wins over the form.

#include "ui/quor_ui_widget.h"

class QuorUIHorizontalSlider : public QuorUIWidget {
public:
    explicit QuorUIHorizontalSlider(std::string fieldName);
    QuorUIHorizontalSlider(std::string fieldName, float minValue, float maxValue);

    using QuorUIControl::setStyle;
    virtual QuorUIHorizontalSlider& setStyle(platform::Style s, platform::Style thumb);
    virtual QuorUIHorizontalSlider& setStyle(const std::string& s, const std::string& thumb);
    virtual float getValue() const { return val; }
    virtual QuorUIHorizontalSlider& setValue(float f);
    virtual QuorUIHorizontalSlider& setMinMax(float minValue, float maxValue);

    void initStyles() override;
    void renderWidget(platform::Rect r) override;
    void restoreFormState() override;
    void saveFormState() override;

    float val = 0;
    float min = 0;
    float max = 1;
    std::string thumbStyleName;
    platform::Style thumbStyle;

protected:
    bool valueGiven = false;  // setValue was called before the first render
    virtual std::string defaultTrack() const { return "horizontalslider"; }
    virtual std::string defaultThumb() const { return "horizontalsliderthumb"; }
};

class QuorUIVerticalSlider : public QuorUIHorizontalSlider {
public:
    using QuorUIHorizontalSlider::QuorUIHorizontalSlider;
    void renderWidget(platform::Rect r) override;

protected:
    std::string defaultTrack() const override { return "verticalslider"; }
    std::string defaultThumb() const override { return "verticalsliderthumb"; }
};
