// The GUI pass: current event, drawing state, groups, ids, windows and the
// recorded draw commands.

#include "ui/gui/gui_context.h"

#include <algorithm>

#include <cassert>
#include <cmath>
#include <functional>
#include <string_view>

namespace gui::detail {

// The id seed of a pass's outermost scope.
constexpr std::uint32_t kRootSeed = 2166136261u;

// Runs an immediate-mode GUI in passes, one per event, all sharing the single context returned
// here. BeginPass resets the drawing, group and id state, controls then run in call order, and
// EndPass runs the submitted windows and handles Tab last. Positions go from group-local through
// ToAbs to absolute GUI units and through ToPixels to pixels, and MousePosition makes the same
// trip backwards. On Repaint the drawing functions pass commands to Record, which clips, tints and
// appends them to the draw list. Ids are hashes of labels and scopes, so they match between passes
// only if controls are called in the same way each time.
GuiContext& Ctx() {
    static GuiContext c;
    return c;
}

// Areas that don't overlap give size zero, never a negative one: spans 0..10 and 20..30 yield x0 =
// 20, x1 = 10 and width 0. Record relies on this to drop invisible commands.
Rect Intersect(Rect a, Rect b) {
    float x0 = std::max(a.xMin(), b.xMin()), y0 = std::max(a.yMin(), b.yMin());
    float x1 = std::min(a.xMax(), b.xMax()), y1 = std::min(a.yMax(), b.yMax());
    return {x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
}

// Hot control, keyboard control and the window rectangles of the last pass are kept, because a
// press and its release arrive in different passes and the pointer must be tested before this
// pass's windows have run.
void BeginPass(const GuiEvent& event, Vec2 screenPx) {
    auto& c = Ctx();
    c.event = event;
    c.screenPx = screenPx;
    c.color = Color::White();
    c.depth = 0;
    c.layer = 0;
    c.enabled = true;
    c.matrix = {};
    c.skin = nullptr;
    // The root frame covers the whole screen at origin 0,0. It must stay on the stack for the
    // entire pass, since ToAbs, Record and MouseOver read groups.back() without checking.
    c.groups.assign(1, GroupFrame{{0, 0}, {0, 0, screenPx.x, screenPx.y}});
    c.scrolls.clear();
    c.idStack.assign(1, kRootSeed);
    // Use counts start again in each pass, so the nth control with a given hash gets the same id
    // as the nth one did in the pass before.
    c.idUses.clear();
    c.nextControlName.clear();
    c.windows.clear();
    c.inWindow = false;
    c.focusables.clear();
    // A click puts away the focus ring a Tab put on a button.
    if (event.type == EventType::MouseDown && FocusOnPressable()) c.keyboardControl = 0;
    // Other events leave the list alone, so the last repaint's picture stays available while input
    // passes run.
    if (event.type == EventType::Repaint) c.drawList.clear();
}

// The order of these calls is the Tab order. The window flag is stored so that HandleFocusKeys can
// keep the focus inside the windows while a modal one is shown.
void RegisterFocusable(int id, bool pressable) {
    auto& c = Ctx();
    if (c.enabled) c.focusables.push_back({id, c.inWindow, pressable});
}

// Works on the list the controls built during this pass, so it has to run after the windows. A
// control that wanted Tab for itself has by then turned the event into Used, and the first test
// returns.
void HandleFocusKeys() {
    auto& c = Ctx();
    const auto& e = c.event;
    if (e.type != EventType::KeyDown || e.key != Key::Tab || e.ctrl || e.alt) return;
    std::vector<int> order;
    for (const auto& f : c.focusables)
        if (!c.blockAll || f.inWindow) order.push_back(f.id);
    if (order.empty()) return;
    int n = static_cast<int>(order.size());
    auto it = std::find(order.begin(), order.end(), c.keyboardControl);
    int next;
    // With no focused control in the list, Tab starts at the first entry and Shift+Tab at the
    // last.
    if (it == order.end())
        next = e.shift ? n - 1 : 0;
    else
        next = (static_cast<int>(it - order.begin()) + (e.shift ? n - 1 : 1)) % n;
    // Adding n - 1 modulo n is one step back without going negative: with n = 3, Shift+Tab on
    // index 0 gives (0 + 2) % 3 = 2, and Tab on index 2 gives 0.
    c.keyboardControl = order[static_cast<size_t>(next)];
    c.event.type = EventType::Used;
}

// The ring lies 2 units outside r on each side, so the group's clip can cut it off where a control
// touches the group's edge.
void DrawFocusRing(Rect r) {
    if (!IsRepaint()) return;
    Color ring{0.9f, 0.71f, 0.46f, 1};
    auto& c = Ctx();
    if (c.skin && c.skin->Has("focusRing")) {
        // A skin may recolour the ring through the outline of its "focusRing" style; without one
        // the built-in colour stays.
        const auto& state = c.skin->Find("focusRing")->normal;
        if (state.outline) ring = *state.outline;
    }
    DrawCommand cmd;
    cmd.kind = DrawCommand::Kind::Outline;
    cmd.rect = ToPixels(ToAbs(Rect{r.x - 2, r.y - 2, r.width + 4, r.height + 4}));
    cmd.color = ring;
    cmd.radius = 7 * c.matrix.scale;
    cmd.thickness = std::max(1.5f, 2 * c.matrix.scale);
    Record(cmd);
}

namespace {
void runWindows(std::vector<WindowEntry> windows) {
    auto& c = Ctx();
    // Until here the blocks of the previous pass served the controls outside windows. They are now
    // rebuilt for the next pass.
    c.blockRectsPx.clear();
    c.blockAll = false;
    int layer = 1;
    for (auto& w : windows) {
        // Brings back the state captured at submission, because the code that submitted the window
        // may have changed it since. Nothing is restored after the loop; the next BeginPass resets
        // these fields.
        c.matrix = w.matrix;
        c.depth = w.depth;
        c.skin = w.skin;
        c.color = w.color;
        c.layer = layer++;
        // Drops back to the root frame, whose origin is 0,0, so that the absolute rectangle can be
        // given to BeginGroup as a local one. The window is thus not clipped by the group it was
        // submitted from.
        c.groups.resize(1);
        c.inWindow = true;
        BeginGroup({w.absRect.x, w.absRect.y, w.absRect.width, w.absRect.height});
        if (w.style)
            DrawBackground({0, 0, w.absRect.width, w.absRect.height}, *w.style, w.style->normal);
        // The window id seeds the scope, so equal labels in two windows with different ids get
        // different control ids.
        PushId(w.id);
        if (w.contents) w.contents(w.id);
        PopId();
        EndGroup();
        c.inWindow = false;
        // Stored in pixels because each window may have its own matrix, and PointerBlocked
        // compares with the raw pixel position.
        c.blockRectsPx.push_back(ToPixels(w.absRect));
        c.blockAll = c.blockAll || w.modal;
    }
}
}  // namespace

// The order matters: windows run after all other controls, Tab is handled once every control has
// registered, and only then is the focus list saved.
void EndPass() {
    auto& c = Ctx();
    // A window submitted only in the Layout pass is still drawn by Repaint.
    if (c.event.type == EventType::Layout) c.layoutWindows = c.windows;
    std::vector<WindowEntry> windows = c.windows;
    if (c.event.type == EventType::Repaint && windows.empty()) windows = c.layoutWindows;
    runWindows(std::move(windows));
    HandleFocusKeys();
    // FocusOnPressable needs this copy at the start of later passes, when the list of the current
    // pass is still empty.
    if (c.event.type == EventType::Repaint) c.lastFocusables = c.focusables;
}

// Only the innermost frame is added, since each frame's origin is already absolute.
Vec2 ToAbs(Vec2 local) {
    auto& g = Ctx().groups.back();
    return {local.x + g.origin.x, local.y + g.origin.y};
}

Rect ToAbs(Rect local) {
    Vec2 p = ToAbs(local.position());
    return {p.x, p.y, local.width, local.height};
}

// Expects absolute coordinates, so local rectangles go through ToAbs first. With scale 2 and
// translate 10, x = 50 becomes 110.
Rect ToPixels(Rect abs) {
    auto& m = Ctx().matrix;
    return {abs.x * m.scale + m.translate.x, abs.y * m.scale + m.translate.y, abs.width * m.scale,
            abs.height * m.scale};
}

// The rectangles come from windows that ran in the previous pass, as those of this pass run only
// at its end. Controls inside a window skip the test.
bool PointerBlocked() {
    auto& c = Ctx();
    if (c.inWindow) return false;
    if (c.blockAll) return true;
    for (auto& r : c.blockRectsPx)
        if (r.contains(c.event.pixelPosition)) return true;
    return false;
}

bool MouseOver(Rect r) {
    auto& c = Ctx();
    if (PointerBlocked()) return false;
    // A control scrolled or clipped out of sight still has a rectangle there, and without this
    // test it would react to the pointer.
    if (!c.groups.back().clipPx.contains(c.event.pixelPosition)) return false;
    return r.contains(MousePosition());
}

bool IsRepaint() {
    return Ctx().event.type == EventType::Repaint;
}

// The single way into the draw list. A command cannot escape its group's clip, because its own
// clip is only ever intersected with it.
void Record(DrawCommand cmd) {
    auto& c = Ctx();
    // A clip without width counts as none given, and the group's clip is used instead.
    cmd.clip =
        Intersect(cmd.clip.width > 0 ? cmd.clip : c.groups.back().clipPx, c.groups.back().clipPx);
    if (cmd.clip.width <= 0 || cmd.clip.height <= 0) return;
    // The GUI colour multiplies the command's own: alpha 0.5 under a GUI alpha of 0.5 is drawn at
    // 0.25. Fully transparent results are not recorded.
    cmd.color = {cmd.color.r * c.color.r, cmd.color.g * c.color.g, cmd.color.b * c.color.b,
                 cmd.color.a * c.color.a};
    if (cmd.color.a <= 0) return;
    cmd.depth = c.depth;
    cmd.layer = c.layer;
    c.drawList.push_back(std::move(cmd));
}

// When several flags are set, pressed wins over hovered and hovered over focused; the "on" states
// follow the same order.
const StyleState& PickState(const GuiStyle& s, WidgetState w) {
    if (w.on) {
        if (w.active) return s.onActive;
        if (w.hovered) return s.onHover;
        if (w.focused) return s.onFocused;
        return s.onNormal;
    }
    if (w.active) return s.active;
    if (w.hovered) return s.hover;
    if (w.focused) return s.focused;
    return s.normal;
}

namespace {
// A picture sliced into nine parts by the style's border: corners keep
// their size, edges and centre stretch.
void drawSliced(Rect px, const Picture& pic, const RectOffset& b, float scale) {
    float w = static_cast<float>(pic->Width()), h = static_cast<float>(pic->Height());
    // Borders scale with the matrix on screen but are taken unscaled as picture pixels for the
    // source: a 30 pixel wide picture with borders of 10 is cut at 0, 1/3, 2/3 and 1.
    float xs[4] = {px.x, px.x + b.left * scale, px.xMax() - b.right * scale, px.xMax()};
    float ys[4] = {px.y, px.y + b.top * scale, px.yMax() - b.bottom * scale, px.yMax()};
    float us[4] = {0, b.left / w, 1 - b.right / w, 1};
    float vs[4] = {0, b.top / h, 1 - b.bottom / h, 1};
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) {
            // Patches without area are left out: a border of zero, or a target so small that
            // opposite borders meet or overlap.
            if (xs[i + 1] <= xs[i] || ys[j + 1] <= ys[j]) continue;
            DrawCommand cmd;
            cmd.kind = DrawCommand::Kind::Image;
            cmd.rect = {xs[i], ys[j], xs[i + 1] - xs[i], ys[j + 1] - ys[j]};
            cmd.picture = pic;
            cmd.source = {us[i], vs[j], us[i + 1] - us[i], vs[j + 1] - vs[j]};
            Record(cmd);
        }
}
}  // namespace

// An image takes the place of the plain background, while the outline is drawn after either and so
// lies on top.
void DrawBackground(Rect local, const GuiStyle& style, const StyleState& state) {
    if (!IsRepaint()) return;
    Rect abs = ToAbs(local);
    const auto& o = style.overflow;
    // Overflow widens only the picture drawn; the control's rectangle for the pointer stays as it
    // was.
    abs = {abs.x - o.left, abs.y - o.top, abs.width + o.horizontal(), abs.height + o.vertical()};
    Rect px = ToPixels(abs);
    float scale = Ctx().matrix.scale;
    if (state.image) {
        drawSliced(px, state.image, style.border, scale);
    } else if (state.background) {
        DrawCommand cmd;
        cmd.kind = DrawCommand::Kind::Fill;
        cmd.rect = px;
        cmd.color = *state.background;
        cmd.radius = state.radius * scale;
        Record(cmd);
    }
    if (state.outline) {
        DrawCommand cmd;
        cmd.kind = DrawCommand::Kind::Outline;
        cmd.rect = px;
        cmd.color = *state.outline;
        cmd.radius = state.radius * scale;
        // The line is a whole number of pixels and at least one: scale 0.4 gives 1, scale 2.6
        // gives 3.
        cmd.thickness = std::max(1.0f, std::round(scale));
        Record(cmd);
    }
}

// Layout is done in unscaled GUI units, and each line is turned into pixels at the end, so line
// breaks don't change with the matrix scale.
void DrawText(Rect local, const std::string& text, const GuiStyle& style, Color textColor) {
    if (!IsRepaint() || text.empty()) return;
    const auto& p = style.padding;
    Rect content{local.x + p.left, local.y + p.top, local.width - p.horizontal(),
                 local.height - p.vertical()};
    // A width of 0 turns wrapping off, and the text then breaks only at line feeds.
    auto lines = WrapText(text, style.wordWrap ? content.width : 0, style.fontSize, style.bold);
    float lineH = platform::text::LineHeight(style.fontSize, style.bold);
    float totalH = lineH * lines.size();
    // The alignment is read as a 3 by 3 grid, row by row: value 5 gives column 2 and row 1,
    // right-aligned and vertically centred. Reordering the enum would break this.
    int col = static_cast<int>(style.alignment) % 3, row = static_cast<int>(style.alignment) / 3;
    float y = content.y;
    if (row == 1) y += (content.height - totalH) * 0.5f;
    if (row == 2) y += content.height - totalH;
    float scale = Ctx().matrix.scale;
    // The font size is rounded to whole pixels and kept at 1 or more, however small the scale.
    int px = std::max(1, static_cast<int>(std::lround(style.fontSize * scale)));
    Rect clip = style.clipText ? ToPixels(ToAbs(content)) : Rect{};
    for (auto& line : lines) {
        float w = platform::text::Measure(line, style.fontSize, style.bold).x;
        // A clipped line too wide for its box is cut by whole characters and
        // ends in "…", so that the cut shows instead of half a letter.
        if (style.clipText && !style.wordWrap && w > content.width + 0.5f) {
            line = FitWithEllipsis(line, content.width, style.fontSize, style.bold);
            // The cut changed the width, and centring or right-aligning below needs the new one.
            w = platform::text::Measure(line, style.fontSize, style.bold).x;
        }
        float x = content.x;
        if (col == 1) x += (content.width - w) * 0.5f;
        if (col == 2) x += content.width - w;
        DrawCommand cmd;
        cmd.kind = DrawCommand::Kind::Text;
        // Whole pixels keep glyphs crisp.
        Rect r = ToPixels(ToAbs(Rect{x, y, w, lineH}));
        cmd.rect = {std::round(r.x), std::round(r.y), r.width, r.height};
        cmd.text = line;
        cmd.fontPx = px;
        cmd.bold = style.bold;
        cmd.color = textColor;
        cmd.clip = clip;
        // An empty line records nothing but still moves y down, so blank lines keep their height.
        if (!line.empty()) Record(cmd);
        y += lineH;
    }
}

// If not even the ellipsis fits, the ellipsis alone is returned, so the result can be wider than
// asked.
std::string FitWithEllipsis(const std::string& text, float width, int px, bool bold) {
    static const std::string kEllipsis = "\u2026";
    if (platform::text::Measure(text, px, bold).x <= width) return text;
    std::string cut = text;
    while (!cut.empty() && platform::text::Measure(cut + kEllipsis, px, bold).x > width) {
        // UTF-8 continuation bytes have the form 10xxxxxx. They are removed first and the lead
        // byte after them, so a two-byte "é" (C3 A9) goes as a whole and no broken sequence is
        // measured.
        while (!cut.empty() && (static_cast<unsigned char>(cut.back()) & 0xC0) == 0x80)
            cut.pop_back();
        if (!cut.empty()) cut.pop_back();
    }
    // Spaces left at the cut are removed, so the ellipsis follows the last word directly.
    while (!cut.empty() && cut.back() == ' ')
        cut.pop_back();
    return cut + kEllipsis;
}

// Returns at least one line: empty text gives one empty line, and "a\n" gives "a" and an empty
// line.
std::vector<std::string> WrapText(const std::string& text, float width, int px, bool bold) {
    auto fits = [&](const std::string& line) {
        return platform::text::Measure(line, px, bold).x <= width;
    };
    std::vector<std::string> lines;
    size_t start = 0;
    while (true) {
        size_t nl = text.find('\n', start);
        std::string para =
            text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
        if (width <= 0 || fits(para)) {
            lines.push_back(para);
        } else {
            std::string line;
            size_t pos = 0;
            while (pos <= para.size()) {
                size_t sp = para.find(' ', pos);
                std::string word =
                    para.substr(pos, sp == std::string::npos ? std::string::npos : sp - pos);
                std::string candidate = line.empty() ? word : line + " " + word;
                // The first word of a line is accepted unmeasured, so a word wider than the box
                // gets its own line and the loop still moves on.
                if (!line.empty() && !fits(candidate)) {
                    lines.push_back(line);
                    line = word;
                } else {
                    line = candidate;
                }
                if (sp == std::string::npos) break;
                pos = sp + 1;
            }
            // The last line has not been pushed by the loop, which pushes a line only when the
            // next word doesn't fit.
            lines.push_back(line);
        }
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    return lines;
}

// The static pointer keeps the style alive, so callers may hold a reference to it after the
// returned pointer is gone.
Style FallbackStyle() {
    static Style s = std::make_shared<GuiStyle>();
    return s;
}

}  // namespace gui::detail

namespace gui {
using namespace gui::detail;

// A reference to the live event: after UseEvent its type reads Used. Code that needs the original
// type must copy it first.
const GuiEvent& CurrentEvent() {
    return Ctx().event;
}
EventType CurrentEventType() {
    return Ctx().event.type;
}
// Layout and Repaint can't be used up, as every control has to see them.
void UseEvent() {
    auto& e = Ctx().event;
    if (e.type != EventType::Repaint && e.type != EventType::Layout) e.type = EventType::Used;
}
bool IsPointerEvent() {
    auto t = CurrentEventType();
    return t == EventType::MouseDown || t == EventType::MouseUp || t == EventType::MouseDrag;
}
bool IsKeyEvent() {
    auto t = CurrentEventType();
    return t == EventType::KeyDown || t == EventType::KeyUp;
}
// Undoes ToPixels and then ToAbs: pixel 110 with translate 10 and scale 2 is 50, and in a group at
// 20 it is 30. The result therefore changes with each BeginGroup or SetMatrix.
Vec2 MousePosition() {
    auto& c = Ctx();
    auto& m = c.matrix;
    Vec2 abs{(c.event.pixelPosition.x - m.translate.x) / m.scale,
             (c.event.pixelPosition.y - m.translate.y) / m.scale};
    auto& g = c.groups.back();
    return {abs.x - g.origin.x, abs.y - g.origin.y};
}

Color GetColor() {
    return Ctx().color;
}
void SetColor(Color c) {
    Ctx().color = c;
}
int GetDepth() {
    return Ctx().depth;
}
void SetDepth(int depth) {
    Ctx().depth = depth;
}
GuiTransform GetMatrix() {
    return Ctx().matrix;
}
void SetMatrix(GuiTransform m) {
    // MousePosition divides by the scale, so zero or negative values are replaced with 1.
    if (m.scale <= 0) m.scale = 1;
    Ctx().matrix = m;
}
// A null skin stands for the default one, so SetSkin(nullptr) returns to it.
Skin GetSkin() {
    return Ctx().skin ? Ctx().skin : DefaultSkin();
}
void SetSkin(Skin skin) {
    Ctx().skin = std::move(skin);
}
// Loads on first use and keeps the result. If loading fails, an empty skin is kept instead, so the
// result isn't null and the load isn't tried again.
Skin DefaultSkin() {
    static Skin fallback;
    if (!fallback) {
        auto loaded = LoadSkin("main");
        fallback = loaded.skin ? loaded.skin : std::make_shared<GuiSkin>("empty");
    }
    return fallback;
}
bool GetEnabled() {
    return Ctx().enabled;
}
void SetEnabled(bool enabled) {
    Ctx().enabled = enabled;
}

namespace {
// FNV-1a over the bytes, continuing from `seed`.
std::uint32_t hashBytes(std::string_view bytes, std::uint32_t seed) {
    std::uint32_t h = seed;
    // Reading the bytes as unsigned keeps those above 127 from being sign-extended into the upper
    // bits of the hash.
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 16777619u;
    }
    return h;
}

std::uint32_t hashNumber(std::uint32_t n, std::uint32_t seed) {
    // Bytes are taken lowest first by shifting, so the hash doesn't depend on the machine's byte
    // order.
    char bytes[4] = {static_cast<char>(n), static_cast<char>(n >> 8), static_cast<char>(n >> 16),
                     static_cast<char>(n >> 24)};
    return hashBytes({bytes, 4}, seed);
}

// Ids live in 1..0x3fffffff; named controls above that (see namedId), so
// the two never meet and 0 stays "no control".
int toId(std::uint32_t h) {
    // A hash such as 0x40000000 is 0 after masking and becomes 1.
    int id = static_cast<int>(h & 0x3fffffff);
    return id == 0 ? 1 : id;
}

// The id of a hash in the current scope; a second use in the same pass
// (two "Row" buttons in one list) is told apart by its count.
int uniqueId(std::uint32_t h) {
    auto& c = Ctx();
    // The first use keeps the plain hash, so adding a duplicate later in the pass leaves the first
    // control's id alone. Swapping two duplicates swaps their ids.
    int uses = c.idUses[h]++;
    return toId(uses == 0 ? h : hashNumber(static_cast<std::uint32_t>(uses), h));
}

std::uint32_t seed() {
    auto& c = Ctx();
    return c.idStack.empty() ? kRootSeed : c.idStack.back();
}

int namedId(const std::string& name) {
    // Named controls get ids from their names alone, so focus survives
    // rebuilt trees and FocusControl works from anywhere.
    int id = static_cast<int>((hashBytes(name, kRootSeed) & 0x3fffffff) | 0x40000000);
    // Lets GetNameOfFocusedControl turn the id back into a name. BeginPass doesn't clear this map.
    Ctx().namedIds[id] = name;
    return id;
}

// The label's id part: all of it, or what follows "###".
std::string_view idPart(std::string_view label) {
    // The marks themselves stay in the part: "Play###go" and "Stop###go" both hash "###go", so a
    // button can change its text and keep its id.
    auto triple = label.find("###");
    return triple == std::string_view::npos ? label : label.substr(triple);
}
}  // namespace

// Cuts at the first "##", which also covers "###": "Row##2" shows "Row", though GetId hashes the
// whole label.
std::string VisibleLabel(const std::string& label) {
    auto mark = label.find("##");
    return mark == std::string::npos ? label : label.substr(0, mark);
}

int GetId(const std::string& label) {
    auto& c = Ctx();
    // A name set by SetNextControlName takes precedence over the label and is used up by this
    // control.
    if (!c.nextControlName.empty()) return GetControlId(FocusType::Passive);
    return uniqueId(hashBytes(idPart(label), seed()));
}

// Skipping an unlabelled control in one pass shifts the ids of those after it in the same scope,
// and with them hot and keyboard focus.
int GetControlId(FocusType) {
    auto& c = Ctx();
    if (!c.nextControlName.empty()) {
        int id = namedId(c.nextControlName);
        c.nextControlName.clear();
        return id;
    }
    // Unlabelled controls of a scope are numbered in order.
    return uniqueId(hashBytes("#unlabelled", seed()));
}

// The new seed builds on the current one, so equal labels under different parents differ. Each
// push needs its PopId before the scope ends.
void PushId(const std::string& label) {
    auto& c = Ctx();
    c.idStack.push_back(hashBytes(label, seed()));
}

void PushId(int number) {
    auto& c = Ctx();
    c.idStack.push_back(hashNumber(static_cast<std::uint32_t>(number), seed()));
}

void PopId() {
    auto& c = Ctx();
    assert(c.idStack.size() > 1 && "PopId without PushId");
    // The root seed is kept even when pops outnumber pushes and asserts are off.
    if (c.idStack.size() > 1) c.idStack.pop_back();
}

bool TextInputActive() {
    return Ctx().textFieldFocused;
}

// Looks at the last repaint first, because BeginPass calls this right after emptying the current
// list. The second search finds a control that has appeared since.
bool FocusOnPressable() {
    auto& c = Ctx();
    if (c.keyboardControl == 0) return false;
    for (const auto& f : c.lastFocusables)
        if (f.id == c.keyboardControl) return f.pressable;
    for (const auto& f : c.focusables)
        if (f.id == c.keyboardControl) return f.pressable;
    return false;
}

int HotControl() {
    return Ctx().hotControl;
}
void SetHotControl(int id) {
    Ctx().hotControl = id;
}
int KeyboardControl() {
    return Ctx().keyboardControl;
}
void SetKeyboardControl(int id) {
    Ctx().keyboardControl = id;
}
void SetNextControlName(const std::string& name) {
    Ctx().nextControlName = name;
}
// An empty name clears the focus. The named control need not have been drawn yet, as its id
// depends on the name alone.
void FocusControl(const std::string& name) {
    Ctx().keyboardControl = name.empty() ? 0 : namedId(name);
}
std::string GetNameOfFocusedControl() {
    auto& c = Ctx();
    auto it = c.namedIds.find(c.keyboardControl);
    return it == c.namedIds.end() ? "" : it->second;
}

// r is relative to the enclosing group, and the clip only narrows with depth, so a child can't
// draw or take the pointer outside its parents.
void BeginGroup(Rect r) {
    auto& c = Ctx();
    Rect abs = ToAbs(r);
    c.groups.push_back({abs.position(), Intersect(c.groups.back().clipPx, ToPixels(abs))});
}

void EndGroup() {
    auto& c = Ctx();
    // The root frame stays even after an extra EndGroup.
    if (c.groups.size() > 1) c.groups.pop_back();
}

namespace {
// The contents run later, in EndPass, so the drawing state is captured with them. Windows from a
// Layout pass are kept until the next Layout and may run again on Repaint, so whatever the
// function refers to must live that long.
void submitWindow(int id, Rect r, std::function<void(int)> contents, const Style& style,
                  bool modal) {
    auto& c = Ctx();
    c.windows.push_back(
        {id, ToAbs(r), std::move(contents), style, modal, c.matrix, c.depth, c.skin, c.color});
}
}  // namespace

void Window(int id, Rect r, std::function<void(int)> contents, const Style& style) {
    submitWindow(id, r, std::move(contents), style, false);
}
// Once shown, it keeps the pointer from all controls outside windows in the next pass, and Tab
// then moves only among controls in windows.
void ModalWindow(int id, Rect r, std::function<void(int)> contents, const Style& style) {
    submitWindow(id, r, std::move(contents), style, true);
}

void FillRect(Rect r, Color color) {
    if (!IsRepaint()) return;
    DrawCommand cmd;
    cmd.rect = ToPixels(ToAbs(r));
    cmd.color = color;
    Record(cmd);
}

void DrawOutline(Rect r, Color color, float thickness) {
    if (!IsRepaint()) return;
    DrawCommand cmd;
    cmd.kind = DrawCommand::Kind::Outline;
    cmd.rect = ToPixels(ToAbs(r));
    cmd.color = color;
    cmd.thickness = thickness * Ctx().matrix.scale;
    Record(cmd);
}

// The source is given in fractions of the picture, where 0, 0, 1, 1 is the whole.
void DrawTextureWithTexCoords(Rect r, const Picture& picture, Rect source) {
    if (!IsRepaint() || !picture) return;
    DrawCommand cmd;
    cmd.kind = DrawCommand::Kind::Image;
    cmd.rect = ToPixels(ToAbs(r));
    cmd.picture = picture;
    cmd.source = source;
    Record(cmd);
}

void DrawTexture(Rect r, const Picture& picture, ScaleMode mode, float alpha) {
    if (!IsRepaint() || !picture || picture->Width() == 0 || picture->Height() == 0) return;
    float pictureAspect = static_cast<float>(picture->Width()) / picture->Height();
    // A rectangle without height takes the picture's own aspect, which avoids a division by zero.
    float rectAspect = r.height > 0 ? r.width / r.height : pictureAspect;
    Rect dest = r, source{0, 0, 1, 1};
    if (mode == ScaleMode::ScaleToFit) {
        if (pictureAspect > rectAspect) {
            // Fitting shrinks the target: a 200x100 picture in a 100x100 box gets height 50 and
            // moves down by 25.
            dest.height = r.width / pictureAspect;
            dest.y += (r.height - dest.height) * 0.5f;
        } else {
            dest.width = r.height * pictureAspect;
            dest.x += (r.width - dest.width) * 0.5f;
        }
    } else if (mode == ScaleMode::ScaleAndCrop) {
        if (pictureAspect > rectAspect) {
            // Cropping keeps the target and narrows the source: the same picture shows its middle
            // half, width 0.5 from x = 0.25.
            source.width = rectAspect / pictureAspect;
            source.x = (1 - source.width) * 0.5f;
        } else {
            source.height = pictureAspect / rectAspect;
            source.y = (1 - source.height) * 0.5f;
        }
    }
    DrawCommand cmd;
    cmd.kind = DrawCommand::Kind::Image;
    cmd.rect = ToPixels(ToAbs(dest));
    cmd.picture = picture;
    cmd.source = source;
    cmd.color.a = alpha;
    Record(cmd);
}

// A cutoff of 0 or less draws nothing and one above 1 counts as 1. Here a missing picture doesn't
// stop the drawing.
void DrawRing(Rect r, const Picture& picture, float cutoff, float opacity, float thickness) {
    if (!IsRepaint() || cutoff <= 0) return;
    DrawCommand cmd;
    cmd.kind = DrawCommand::Kind::Ring;
    cmd.rect = ToPixels(ToAbs(r));
    cmd.picture = picture;
    cmd.cutoff = std::min(cutoff, 1.0f);
    cmd.color.a = opacity;
    cmd.thickness = thickness * Ctx().matrix.scale;
    Record(cmd);
}

// A null style falls back to the shared one. The text is cut at "##" here, so this also holds for
// labels that take no id.
void DrawStyle(Rect r, const std::string& text, const Style& style, WidgetState w) {
    if (!IsRepaint()) return;
    const GuiStyle& s = style ? *style : *FallbackStyle();
    const StyleState& state = PickState(s, w);
    DrawBackground(r, s, state);
    DrawText(r, VisibleLabel(text), s, state.textColor);
}

}  // namespace gui
