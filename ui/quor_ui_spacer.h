#pragma once
// Plain controls: empty space, a picture, and a control drawn by a callback.

#include <functional>

#include "ui/quor_ui_control.h"

class QuorUISpacer : public QuorUIControl {
public:
    QuorUISpacer() = default;
    // Exactly width × height (both axes Fixed).
    QuorUISpacer(float width, float height);
    void initStyles() override {}
    platform::Rect renderControl(platform::Rect rect, bool draw) override;
};

class QuorUITexture : public QuorUISpacer {
public:
    explicit QuorUITexture(platform::Picture picture,
                           gui::ScaleMode mode = gui::ScaleMode::StretchToFill)
        : texture(std::move(picture)), scaleMode(mode) {}
    platform::Rect renderControl(platform::Rect rect, bool draw) override;

    platform::Picture texture;
    gui::ScaleMode scaleMode;
};

class QuorUICustom : public QuorUIControl {
public:
    // Draws only when draw is true; returns its bounding rectangle relative
    // to rect's top-left corner.
    using DrawFn =
        std::function<platform::Rect(platform::Rect rect, bool draw, const std::any& data)>;

    explicit QuorUICustom(std::function<platform::Rect(platform::Rect, bool)> f);
    QuorUICustom(DrawFn f, std::any data);
    // The data arrives as T (a Mood held as shared_ptr in the screens).
    template <class T>
    QuorUICustom(std::function<platform::Rect(platform::Rect, bool, T)> f, T data) {
        clickData = data;
        onDraw = [f = std::move(f)](platform::Rect r, bool draw, const std::any& d) {
            const T* t = std::any_cast<T>(&d);
            return f(r, draw, t ? *t : T{});
        };
    }
    platform::Rect renderControl(platform::Rect rect, bool draw) override;

    DrawFn onDraw;
};
