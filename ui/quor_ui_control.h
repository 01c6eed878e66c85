#pragma once
// The base of every toolkit control: style, label, name, form, sizing modes,
// alignment, offset, alpha and the click and drag callbacks. It computes a
// control's rectangle from the rectangle it is given (getBounds) and runs
// the common render sequence; subclasses draw in renderControl.
// GUI thread only.

#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <typeinfo>

#include "platform/hashtable.h"
#include "ui/form_state_manager.h"
#include "ui/gui/gui.h"

enum class SizingMode { Content = 0, Percent = 1, Fixed = 2, Style = 3, Expand = 4 };
enum class UIControlAlignment { Left = 0, Right = 1, Top = 2, Bottom = 3, Center = 4 };
enum class UILayoutDirection { Horiz = 0, Vert = 1 };
enum class UIControlType {
    None = 0,
    Layout = 1,
    Spacer = 2,
    Box = 3,
    Texture = 4,
    Label = 5,
    Button = 6,
    RepeatButton = 7,
    Toggle = 8,
    TextField = 9,
    TextArea = 10,
    PasswordField = 11,
    HorizontalSlider = 12,
    VerticalSlider = 13,
    Custom = 14
};

// The one callback a control holds: (click data, value) → an object nobody
// reads. The value is empty for clicks and the new text for text changes.
using ClickCallback = std::function<std::any(const std::any& data, const std::any& value)>;

namespace ui_detail {
template <class F> struct FirstArg;
template <class R, class C, class A> struct FirstArg<R (C::*)(A) const> {
    using type = std::remove_cvref_t<A>;
};
template <class R, class A> struct FirstArg<R (*)(A)> { using type = std::remove_cvref_t<A>; };
template <class F>
using FirstArgOf = typename FirstArg<decltype(&std::remove_cvref_t<F>::operator())>::type;

// Click data a handler taking `A` accepts: exactly an A, or a value that
// converts to one (a string literal for a text, a size_t for an int).
template <class F, class D> constexpr bool clickDataFits() {
    if constexpr (std::is_invocable_v<F>)
        return true;
    else
        return std::is_convertible_v<D, FirstArgOf<F>>;
}

// Click data stored later (clickData is a public field) that is not exactly an
// A: numbers convert to a number, a C string to a text. Null when it cannot.
template <class A> std::optional<A> convertClickData(const std::any& data) {
    if constexpr (std::is_arithmetic_v<A>) {
        if (auto v = std::any_cast<int>(&data)) return static_cast<A>(*v);
        if (auto v = std::any_cast<long>(&data)) return static_cast<A>(*v);
        if (auto v = std::any_cast<long long>(&data)) return static_cast<A>(*v);
        if (auto v = std::any_cast<unsigned>(&data)) return static_cast<A>(*v);
        if (auto v = std::any_cast<unsigned long>(&data)) return static_cast<A>(*v);
        if (auto v = std::any_cast<unsigned long long>(&data)) return static_cast<A>(*v);
        if (auto v = std::any_cast<float>(&data)) return static_cast<A>(*v);
        if (auto v = std::any_cast<double>(&data)) return static_cast<A>(*v);
        if (auto v = std::any_cast<bool>(&data)) return static_cast<A>(*v);
    } else if constexpr (std::is_same_v<A, std::string>) {
        if (auto v = std::any_cast<const char*>(&data)) return *v ? std::string(*v) : "";
    }
    return std::nullopt;
}

// Logs that a click handler was given data it cannot take (once per pair of types).
void reportClickDataMismatch(const std::type_info& held, const std::type_info& wanted);

// Wraps a typed click handler into the one callback: f(), f(int),
// f(dictionary) → bool, f(text) → bool, or f(T) for an object T held in the
// click data (a catalogue entry, a soundset or a mood, held as shared_ptr).
// No click data calls f with a default T; data that neither is a T nor
// converts to one is reported and the handler is not called.
template <class F> ClickCallback wrapClick(F f) {
    if constexpr (std::is_invocable_v<F>) {
        return [f](const std::any&, const std::any&) -> std::any {
            f();
            return {};
        };
    } else {
        using A = FirstArgOf<F>;
        return [f](const std::any& data, const std::any&) -> std::any {
            if (const A* a = std::any_cast<A>(&data))
                f(*a);
            else if (!data.has_value())
                f(A{});
            else if (auto converted = convertClickData<A>(data))
                f(*converted);
            else
                reportClickDataMismatch(data.type(), typeid(A));
            return {};
        };
    }
}

// Click data as the handler will receive it.
template <class F, class D> std::any storedClickData(D&& data) {
    if constexpr (std::is_invocable_v<F>)
        return std::any(std::forward<D>(data));
    else
        return std::any(FirstArgOf<F>(std::forward<D>(data)));
}
}  // namespace ui_detail

// Enters the form `name` for its lifetime when the name is not empty (the
// scope a control with a form renders and saves in).
class FormScope {
public:
    explicit FormScope(const std::string& name) : entered(!name.empty()) {
        if (entered) FormStateManager::pushForm(name);
    }
    ~FormScope() {
        if (entered) FormStateManager::popForm();
    }
    FormScope(const FormScope&) = delete;
    FormScope& operator=(const FormScope&) = delete;

private:
    bool entered;
};

class QuorUIControl {
public:
    QuorUIControl() = default;
    explicit QuorUIControl(std::string label);
    QuorUIControl(std::string label, platform::Style style);
    QuorUIControl(std::string label, std::string styleName);
    virtual ~QuorUIControl() = default;

    virtual void restoreFormState() {}
    virtual bool isCached() const { return _isCached; }
    virtual QuorUIControl& setIsCached(bool b);
    virtual QuorUIControl& setDebug(bool d);
    virtual QuorUIControl& setDebug(bool d, platform::Color c);
    virtual bool getDebug() const { return debug; }
    virtual QuorUIControl& setStyle(platform::Style s);
    virtual QuorUIControl& setStyle(const std::string& name);
    virtual QuorUIControl& setLabel(std::string s);
    virtual QuorUIControl& setDefaultFocus(bool b);

    // The typed click setters all land in the one callback; the forms with
    // data also set clickData.
    template <class F> QuorUIControl& setOnClick(F f) {
        return setOnClickHandler(ui_detail::wrapClick(std::move(f)));
    }
    // Data that the handler's argument cannot be made from does not compile.
    template <class F, class D>
    requires(ui_detail::clickDataFits<F, D>()) QuorUIControl& setOnClick(F f, D data) {
        clickData = ui_detail::storedClickData<F>(std::move(data));
        return setOnClickHandler(ui_detail::wrapClick(std::move(f)));
    }
    virtual QuorUIControl& setOnClickHandler(ClickCallback f);
    // f(click data, new text).
    virtual QuorUIControl& setOnChange(std::function<void(const std::any&, const std::string&)> f);
    virtual QuorUIControl& setOnChange(std::function<void(const std::any&, const std::string&)> f,
                                       std::any data);
    virtual QuorUIControl& setOnDrag(std::function<void(QuorUIControl&)> f);
    virtual QuorUIControl& setOnDrag(std::function<void(QuorUIControl&)> f, std::any data);
    virtual QuorUIControl& setAlpha(float a);
    virtual QuorUIControl& setWordWrap(bool b);
    virtual QuorUIControl& setOffset(platform::Vec2 v);
    virtual QuorUIControl& setOffset(platform::Rect r);
    virtual UIControlAlignment getAlignment() const { return align; }
    virtual QuorUIControl& setAlignment(UIControlAlignment a);
    virtual QuorUIControl& setName(std::string n);
    virtual const std::string& getName() const { return name; }
    virtual QuorUIControl& setForm(std::string f);
    virtual const std::string& getForm() const { return form; }
    virtual QuorUIControl& setSize(platform::Vec2 v);
    virtual QuorUIControl& setWidthFromContent();
    virtual QuorUIControl& setHeightFromContent();
    virtual QuorUIControl& expandWidth();
    virtual QuorUIControl& expandHeight();
    virtual QuorUIControl& setWidthByPercent(float p);
    virtual QuorUIControl& setHeightByPercent(float p);
    virtual QuorUIControl& setWidth(float x);
    virtual QuorUIControl& setMinWidth(float x);
    virtual QuorUIControl& setMinWidthByPercent(float p);
    virtual QuorUIControl& setMaxWidth(float x);
    virtual QuorUIControl& setMaxWidthByPercent(float p);
    virtual QuorUIControl& setHeight(float y);
    virtual QuorUIControl& enableDrag(std::string id);
    virtual QuorUIControl& disableDrag();
    virtual QuorUIControl& setDebugColor(platform::Color c);
    virtual platform::Color getDebugColor() const { return debugColor; }
    virtual QuorUIControl& setRectCacheMaxDuration(float secs);
    virtual QuorUIControl& setHideOnOverflow(bool b);
    // Words for the control, shown by the screen while the pointer is over it.
    virtual QuorUIControl& setTooltip(std::string text);
    // The tooltip of the control the last repaint drew under the pointer
    // ("" for none); taking it clears it for the next repaint.
    static std::string TakeHoveredTooltip();
    virtual std::string getDefaultStyle() const { return "box"; }
    virtual void initStyles();
    // The control's own rectangle in absolute coordinates, without margins.
    virtual platform::Rect getBounds(platform::Rect rect, bool useAlignment);
    // Draws (or, with draw false, measures); returns the bounding rectangle
    // relative to rect's top-left corner, margins included.
    virtual platform::Rect renderControl(platform::Rect rect, bool draw);
    platform::Rect render(platform::Rect rect) { return render(rect, true); }
    virtual platform::Rect render(platform::Rect rect, bool draw);
    virtual void saveFormState() {}

    // Fields, in the order of the design.
    bool debug = false;
    platform::Style style;
    std::string styleName;
    float alpha = 1;
    platform::Vec2 offset;
    UIControlAlignment align = UIControlAlignment::Left;
    std::string label;
    std::string tooltip;
    std::string name;  // "" = none
    platform::Vec2 size;
    float minWidth = -1;
    SizingMode minWidthMode = SizingMode::Fixed;
    float maxWidth = -1;
    SizingMode maxWidthMode = SizingMode::Fixed;
    std::string form;  // "" = none
    SizingMode widthMode = SizingMode::Style;
    SizingMode heightMode = SizingMode::Style;
    bool wordWrap = false;
    bool defaultFocus = false;
    ClickCallback onClick;
    std::any clickData;
    std::function<void(QuorUIControl&)> onDrag;
    std::string dragId;  // "" = not draggable
    platform::Color debugColor = platform::Color::Red();
    float rectCacheMaxDuration = 1;
    bool hideOnOverflow = false;
    bool _isCached = false;
    bool firstFrame = true;

protected:
    // Calls the click callback with (clickData, value) when one is set.
    void fireClick(const std::any& value = {});
    // UI tracing is on for this control (build trace lines only then).
    bool tracing() const;
    void trace(const std::string& line) const;
    // Pointer drag and click for controls with a dragId (draw passes only).
    void handleDragAndClick(const platform::Rect& bounding);
    platform::Rect applyAlignment(platform::Rect r, platform::Rect rect, float w, float h) const;
};

using QuorUIControlPtr = std::shared_ptr<QuorUIControl>;
