/*
 * Draws a slider and keeps its number in step with the form. The stored number is loaded into val,
 * the platform slider gets val on each pass and returns the possibly moved position, and saving
 * writes val back under the same name. The vertical variant replaces just the drawing call and the
 * default style names.
 */
#include "ui/quor_ui_slider.h"

QuorUIHorizontalSlider::QuorUIHorizontalSlider(std::string fieldName) {
    name = std::move(fieldName);
}
QuorUIHorizontalSlider::QuorUIHorizontalSlider(std::string fieldName, float minValue,
                                               float maxValue)
    : min(minValue), max(maxValue) {
    name = std::move(fieldName);
}

QuorUIHorizontalSlider& QuorUIHorizontalSlider::setStyle(platform::Style s, platform::Style thumb) {
    style = std::move(s);
    thumbStyle = std::move(thumb);
    return *this;
}

// Changing the thumb's name drops the resolved style, so initStyles looks it up again; an equal
// name keeps the one already found.
QuorUIHorizontalSlider& QuorUIHorizontalSlider::setStyle(const std::string& s,
                                                         const std::string& thumb) {
    QuorUIControl::setStyle(s);
    if (thumb != thumbStyleName) {
        thumbStyleName = thumb;
        thumbStyle.reset();
    }
    return *this;
}

QuorUIHorizontalSlider& QuorUIHorizontalSlider::setValue(float f) {
    val = f;
    if (firstFrame) valueGiven = true;
    return *this;
}
QuorUIHorizontalSlider& QuorUIHorizontalSlider::setMinMax(float minValue, float maxValue) {
    min = minValue;
    max = maxValue;
    return *this;
}

void QuorUIHorizontalSlider::initStyles() {
    // The default has to be in place before the base call, which works from styleName.
    if (!style && styleName.empty()) styleName = defaultTrack();
    QuorUIControl::initStyles();
    if (thumbStyle) return;
    if (thumbStyleName.empty()) thumbStyleName = defaultThumb();
    thumbStyle = gui::GetSkin()->Find(thumbStyleName);
}

void QuorUIHorizontalSlider::renderWidget(platform::Rect r) {
    float v = gui::HorizontalSlider(r, val, min, max, style, thumbStyle);
    // While a list is being scrolled the returned position is dropped, so a finger passing over
    // the slider leaves val alone.
    if (!scrolling()) val = v;
}

void QuorUIVerticalSlider::renderWidget(platform::Rect r) {
    float v = gui::VerticalSlider(r, val, min, max, style, thumbStyle);
    if (!scrolling()) val = v;
}

void QuorUIHorizontalSlider::restoreFormState() {
    if (name.empty() || valueGiven) return;
    val = FormStateManager::getFormValueAsFloat(name);
}

void QuorUIHorizontalSlider::saveFormState() {
    if (name.empty()) return;
    FormScope scope(form);
    FormStateManager::setFormValue(name, std::any(val));
}
