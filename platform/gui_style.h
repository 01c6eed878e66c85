#pragma once
// Styles and skins: how a GUI control draws in each of its states. Plain
// data, shared by the toolkit (ui/gui, which measures text for CalcSize and
// loads skins from JSON) and the engine's picture buttons for one-shots.
// Main thread only.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/geometry.h"
#include "platform/image.h"

namespace platform {

struct RectOffset {
    float left = 0;
    float right = 0;
    float top = 0;
    float bottom = 0;
    float horizontal() const { return left + right; }
    float vertical() const { return top + bottom; }
    bool operator==(const RectOffset&) const = default;
};

enum class TextAnchor {
    UpperLeft,
    UpperCenter,
    UpperRight,
    MiddleLeft,
    MiddleCenter,
    MiddleRight,
    LowerLeft,
    LowerCenter,
    LowerRight
};

// How one state of a style draws: a fill (colour and corner radius, or a
// picture sliced by the style's border), an outline, and the text colour.
struct StyleState {
    std::optional<Color> background;
    Picture image;
    std::optional<Color> outline;
    float radius = 0;
    Color textColor = {0.85f, 0.87f, 0.9f, 1};
};

struct GuiStyle {
    std::string name;
    RectOffset margin, padding, overflow, border;
    float fixedWidth = 0;   // 0 = not fixed
    float fixedHeight = 0;  // 0 = not fixed
    bool stretchWidth = true;
    bool stretchHeight = false;
    bool wordWrap = false;
    bool clipText = false;  // clip text to the content area instead of overflowing
    TextAnchor alignment = TextAnchor::UpperLeft;
    int fontSize = 13;
    bool bold = false;
    StyleState normal, hover, active, focused, onNormal, onHover, onActive, onFocused;
    bool isErrorStyle = false;

    // Size needed to show `text` in one line, padding included (GUI units).
    Vec2 CalcSize(const std::string& text) const;
    // Height needed to show `text` wrapped at `width`, padding included.
    float CalcHeight(const std::string& text, float width) const;
};

using Style = std::shared_ptr<const GuiStyle>;

class GuiSkin {
public:
    explicit GuiSkin(std::string name);
    const std::string& Name() const { return name; }
    // The style of that name; a missing one gives the skin's error style
    // (logged once per name).
    Style Find(const std::string& styleName) const;
    bool Has(const std::string& styleName) const;
    void Add(Style style);
    std::vector<std::string> StyleNames() const;

private:
    std::string name;
    std::map<std::string, Style> styles;
    Style errorStyle;
};

using Skin = std::shared_ptr<GuiSkin>;

}  // namespace platform
