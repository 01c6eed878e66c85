// Styles, skins and the JSON skin files under assets/skins/ (read through
// platform/json.h).

#include <cmath>
#include <cstdlib>
#include <functional>
#include <set>

#include "platform/files.h"
#include "platform/gui_style.h"
#include "platform/json.h"
#include "platform/log.h"
#include "ui/gui/gui.h"
#include "ui/gui/gui_context.h"

namespace platform {

// Measures labels against a style, keeps styles by name in a skin, and builds skins from JSON.
// LoadSkin answers from its cache or hands the resource text to ParseSkin, which loads the skin
// named by "extends" first, so a parent is finished before its child. Colours follow, because
// parseColor looks up "@name" in the palette, and then each style is built after its base.
// Palettes and cache are statics that outlive the calls. A failed load gives a null skin with an
// error text, while a style lookup that misses gives the skin's error style.
Vec2 GuiStyle::CalcSize(const std::string& label) const {
    Vec2 m = text::Measure(gui::VisibleLabel(label), fontSize, bold);
    Vec2 size{m.x + padding.horizontal(), m.y + padding.vertical()};
    if (fixedWidth > 0) size.x = fixedWidth;
    if (fixedHeight > 0) size.y = fixedHeight;
    return size;
}

// A positive fixedHeight wins without measuring. Otherwise the label is wrapped whatever wordWrap
// says: three lines of height 18 with a vertical padding of 8 give 62.
float GuiStyle::CalcHeight(const std::string& label, float width) const {
    if (fixedHeight > 0) return fixedHeight;
    auto lines = gui::detail::WrapText(gui::VisibleLabel(label), width - padding.horizontal(),
                                       fontSize, bold);
    return lines.size() * text::LineHeight(fontSize, bold) + padding.vertical();
}

// The error style is kept beside the map, not in it, so Has and StyleNames leave it out and an
// extending skin does not copy it.
GuiSkin::GuiSkin(std::string skinName) : name(std::move(skinName)) {
    auto error = std::make_shared<GuiStyle>();
    error->name = "error";
    error->isErrorStyle = true;
    error->normal.textColor = Color{1, 0.2f, 0.8f, 1};
    error->hover = error->active = error->focused = error->normal;
    error->onNormal = error->onHover = error->onActive = error->onFocused = error->normal;
    errorStyle = error;
}

Style GuiSkin::Find(const std::string& styleName) const {
    if (auto it = styles.find(styleName); it != styles.end()) return it->second;
    static std::set<std::string> reported;
    // insert tells whether the pair is new, so a widget asking for a missing style in each pass
    // logs it only once.
    if (reported.insert(name + "/" + styleName).second)
        Log("GuiSkin: skin \"" + name + "\" has no style \"" + styleName + "\"");
    return errorStyle;
}

bool GuiSkin::Has(const std::string& styleName) const {
    return styles.count(styleName) > 0;
}

// The style's own name is the key, so it must be set before this call, and the pointer must not be
// null. A style already under that name is replaced in this skin only.
void GuiSkin::Add(Style style) {
    styles[style->name] = std::move(style);
}

std::vector<std::string> GuiSkin::StyleNames() const {
    std::vector<std::string> names;
    for (auto& [n, s] : styles)
        names.push_back(n);
    return names;
}

}  // namespace platform

namespace gui {
using namespace platform;

namespace {

using Palette = std::map<std::string, Color>;

std::map<std::string, Palette>& Palettes() {
    static std::map<std::string, Palette> p;
    return p;
}

// "#rrggbb", "#rrggbbaa" or "@name" of the palette.
std::optional<Color> parseColor(const std::string& text, const Palette& palette,
                                std::string& error) {
    if (!text.empty() && text[0] == '@') {
        if (auto it = palette.find(text.substr(1)); it != palette.end()) return it->second;
        error = "unknown colour " + text;
        return std::nullopt;
    }
    if (text.size() != 7 && text.size() != 9) {
        error = "bad colour \"" + text + "\"";
        return std::nullopt;
    }
    char* end = nullptr;
    unsigned long v = std::strtoul(text.c_str() + 1, &end, 16);
    if (text[0] != '#' || *end != '\0') {
        error = "bad colour \"" + text + "\"";
        return std::nullopt;
    }
    // Six digits get an opaque alpha byte: "#336699" becomes 0x336699ff, which splits into 0x33,
    // 0x66, 0x99 and 0xff.
    if (text.size() == 7) v = (v << 8) | 0xff;
    return Color::FromRgba8((v >> 24) & 0xff, (v >> 16) & 0xff, (v >> 8) & 0xff, v & 0xff);
}

// A missing node keeps the current offsets. One number fills all four fields; a pair gives its
// first number to the first two and its second to the last two, so [8, 4] becomes {8, 8, 4, 4}.
RectOffset parseOffset(const JsonNode& n, RectOffset current) {
    if (!n.Exists()) return current;
    if (n.IsNumber()) {
        float v = n.AsFloat();
        return {v, v, v, v};
    }
    if (n.IsArray() && n.Count() == 2)
        return {n[0].AsFloat(), n[0].AsFloat(), n[1].AsFloat(), n[1].AsFloat()};
    return {n[0].AsFloat(), n[1].AsFloat(), n[2].AsFloat(), n[3].AsFloat()};
}

TextAnchor parseAnchor(const std::string& s, TextAnchor current) {
    static const std::map<std::string, TextAnchor> names = {
        {"UpperLeft", TextAnchor::UpperLeft},       {"UpperCenter", TextAnchor::UpperCenter},
        {"UpperRight", TextAnchor::UpperRight},     {"MiddleLeft", TextAnchor::MiddleLeft},
        {"MiddleCenter", TextAnchor::MiddleCenter}, {"MiddleRight", TextAnchor::MiddleRight},
        {"LowerLeft", TextAnchor::LowerLeft},       {"LowerCenter", TextAnchor::LowerCenter},
        {"LowerRight", TextAnchor::LowerRight}};
    auto it = names.find(s);
    return it == names.end() ? current : it->second;
}

// Changes only what the node names, so the values already in the state serve as defaults. On false
// the state may be partly changed, and the caller gives up the whole style.
bool parseState(const JsonNode& n, StyleState& state, const Palette& palette, std::string& error) {
    if (!n.Exists()) return true;
    auto color = [&](const char* key, std::optional<Color>& out) {
        if (!n.Has(key)) return true;
        // Null or "none" removes an inherited colour, whereas leaving the key out keeps it. The
        // text colour has no such form, since it is not optional.
        if (n[key].IsNull() || n[key].AsString() == "none") {
            out.reset();
            return true;
        }
        out = parseColor(n[key].AsString(), palette, error);
        return out.has_value();
    };
    if (!color("background", state.background) || !color("outline", state.outline)) return false;
    if (n.Has("text")) {
        auto c = parseColor(n["text"].AsString(), palette, error);
        if (!c) return false;
        state.textColor = *c;
    }
    if (n.Has("radius")) state.radius = n["radius"].AsFloat();
    if (n.Has("image")) {
        auto bytes = LoadResourceBytes(n["image"].AsString());
        auto decoded = bytes ? DecodeImage(*bytes) : DecodedImage{nullptr, "not found"};
        if (!decoded.picture) {
            error = "picture " + n["image"].AsString() + ": " + decoded.error;
            return false;
        }
        state.image = decoded.picture;
    }
    return true;
}

// `fresh`: the style has no base and refines no style of a parent skin.
bool parseStyleBody(const JsonNode& n, GuiStyle& s, bool fresh, const Palette& palette,
                    std::string& error) {
    s.margin = parseOffset(n["margin"], s.margin);
    s.padding = parseOffset(n["padding"], s.padding);
    s.overflow = parseOffset(n["overflow"], s.overflow);
    s.border = parseOffset(n["border"], s.border);
    if (n.Has("fixedWidth")) s.fixedWidth = n["fixedWidth"].AsFloat();
    if (n.Has("fixedHeight")) s.fixedHeight = n["fixedHeight"].AsFloat();
    if (n.Has("stretchWidth")) s.stretchWidth = n["stretchWidth"].AsBool();
    if (n.Has("stretchHeight")) s.stretchHeight = n["stretchHeight"].AsBool();
    if (n.Has("wordWrap")) s.wordWrap = n["wordWrap"].AsBool();
    if (n.Has("clip")) s.clipText = n["clip"].AsBool();
    if (n.Has("alignment")) s.alignment = parseAnchor(n["alignment"].AsString(), s.alignment);
    if (n.Has("fontSize")) s.fontSize = n["fontSize"].AsInt();
    if (n.Has("bold")) s.bold = n["bold"].AsBool();
    // In a fresh style unset states inherit: hover, active and focused from
    // normal, the "on" states from their plain counterparts. A style built on
    // another keeps that one's states and refines the ones it names.
    bool ok = parseState(n["normal"], s.normal, palette, error);
    struct Step {
        StyleState* target;
        const StyleState* from;
        const char* key;
    };
    // The order matters: each source must be complete before it is copied. If a fresh style names
    // only normal and hover, active copies the finished hover, focused copies normal, and onHover
    // copies onNormal, itself a copy of normal.
    const Step steps[] = {
        {&s.hover, &s.normal, "hover"},          {&s.active, &s.hover, "active"},
        {&s.focused, &s.normal, "focused"},      {&s.onNormal, &s.normal, "onNormal"},
        {&s.onHover, &s.onNormal, "onHover"},    {&s.onActive, &s.onHover, "onActive"},
        {&s.onFocused, &s.onNormal, "onFocused"}};
    for (auto& step : steps) {
        if (!ok) break;
        if (fresh) *step.target = *step.from;
        ok = parseState(n[step.key], *step.target, palette, error);
    }
    return ok;
}

}  // namespace

SkinLoadResult ParseSkin(const std::string& name, const std::string& jsonText) {
    std::string parseError;
    JsonNode root = JsonNode::Parse(jsonText, &parseError);
    if (!root.IsObject())
        return {nullptr,
                "skin " + name + ": " + (parseError.empty() ? "not an object" : parseError)};
    auto skin = std::make_shared<GuiSkin>(name);
    Palette palette;
    if (root.Has("extends")) {
        auto parent = LoadSkin(root["extends"].AsString());
        if (!parent.skin) return {nullptr, "skin " + name + ": " + parent.error};
        // The parent's styles are taken over as shared handles. One the child leaves alone stays
        // the same object in both skins, and keeps the values of its old base even if the child
        // refines that base.
        for (auto& styleName : parent.skin->StyleNames())
            skin->Add(parent.skin->Find(styleName));
        palette = Palettes()[root["extends"].AsString()];
    }
    std::string error;
    // Each colour enters the palette at once, so a later key can refer to it with "@name", and a
    // key the parent also has overrides the parent's value.
    for (auto& key : root["colors"].Keys()) {
        auto c = parseColor(root["colors"][key].AsString(), palette, error);
        if (!c) return {nullptr, "skin " + name + ": " + error};
        palette[key] = *c;
    }
    Palettes()[name] = palette;
    JsonNode styles = root["styles"];
    std::set<std::string> inProgress, built;
    // Builds one style, its base first. A name this skin does not define succeeds if the parent
    // supplied it. When a has base b and b has base a, the second visit to a finds it in
    // inProgress and ends the recursion with an error.
    std::function<bool(const std::string&)> build = [&](const std::string& styleName) {
        if (built.count(styleName)) return true;
        if (!styles.Has(styleName)) return skin->Has(styleName);
        if (!inProgress.insert(styleName).second) {
            error = "style " + styleName + " is its own base";
            return false;
        }
        JsonNode n = styles[styleName];
        GuiStyle s;
        bool fresh = !n.Has("base") && !skin->Has(styleName);
        if (n.Has("base")) {
            std::string base = n["base"].AsString();
            if (base != styleName && !build(base)) {
                if (error.empty()) error = "style " + styleName + ": unknown base " + base;
                return false;
            }
            // A copy, because the base object may be shared with the parent skin. It brings the
            // base's name along, so the name is set afterwards.
            s = *skin->Find(base);
        } else if (skin->Has(styleName)) {
            s = *skin->Find(styleName);  // a skin that extends another refines its style
        }
        s.name = styleName;
        if (!parseStyleBody(n, s, fresh, palette, error)) {
            error = "style " + styleName + ": " + error;
            return false;
        }
        skin->Add(std::make_shared<GuiStyle>(s));
        built.insert(styleName);
        return true;
    };
    for (auto& styleName : styles.Keys()) {
        inProgress.clear();
        if (!build(styleName)) return {nullptr, "skin " + name + ": " + error};
    }
    return {skin, ""};
}

// Loaded skins are shared, so repeated calls return the same object. A failure is not cached, and
// the next call reads and parses again.
SkinLoadResult LoadSkin(const std::string& name) {
    static std::map<std::string, Skin> cache;
    if (auto it = cache.find(name); it != cache.end()) return {it->second, ""};
    auto text = LoadResourceText("skins/" + name);
    if (!text) return {nullptr, "no built-in skin \"" + name + "\""};
    auto result = ParseSkin(name, *text);
    if (result.skin) cache[name] = result.skin;
    return result;
}

}  // namespace gui
