// quorvane-screen-art: draws the main window's pictures (the splash, the
// hint gem, the dashboard and link icons, the update badge) into
// <assets>/screens/ as the files the skins and the main window name (PNG,
// the splash JPEG), and the program's icon for the desktop into ICON_DIR
// (an icon theme's folder).
//
//   quorvane-screen-art ASSETS_DIR [ICON_DIR]

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tools/content/canvas.h"
#include "tools/content/synth.h"

namespace fs = std::filesystem;
using namespace content;

namespace {

// Being inside the unnamed namespace, this float constant hides the double content::kPi for the
// drawing functions below. In main, outside that namespace, an unqualified kPi would be ambiguous.
constexpr float kPi = 3.14159265f;
const Color kAmber = rgb(0xd9a05b);
const Color kAmberHover = rgb(0xe6b475);
const Color kText = rgb(0xdde1e8);
const Color kRaised = rgb(0x232831);
const Color kRaisedHover = rgb(0x2c323d);
const Color kRaisedActive = rgb(0x353c49);
const Color kLine = rgb(0x323946);

// Returns whether the picture was written and also queues any error text. main ignores the result
// and reads the list at the end, so one failed file does not stop the rest.
bool write(const Canvas& c, const fs::path& path, std::vector<std::string>& errors) {
    std::string err = c.writePng(path);
    if (!err.empty()) errors.push_back(err);
    return err.empty();
}

// The gem itself: a diamond `s` wide on each side of `centre`, lit from
// the upper right.
void gemFacets(Canvas& c, Point centre, float s) {
    c.polygon({{centre.x, centre.y - s * 1.3f},
               {centre.x + s, centre.y - s * 0.35f},
               {centre.x, centre.y + s * 1.3f},
               {centre.x - s, centre.y - s * 0.35f}},
              kAmber);
    c.polygon({{centre.x, centre.y - s * 1.3f},
               {centre.x + s, centre.y - s * 0.35f},
               {centre.x, centre.y - s * 0.1f}},
              kAmberHover);
    c.polygon({{centre.x - s, centre.y - s * 0.35f},
               {centre.x, centre.y + s * 1.3f},
               {centre.x, centre.y - s * 0.1f}},
              rgb(0xa8763d));
}

void splash(Canvas& c) {
    float w = static_cast<float>(c.width()), h = static_cast<float>(c.height());
    c.verticalGradient({{0, rgb(0x07080b)}, {0.55f, rgb(0x11141a)}, {1, rgb(0x0a0b0e)}});
    Point centre{w * 0.5f, h * 0.46f};
    c.glow(centre, h * 0.6f, rgb(0xa8763d), 0.35f);
    // Rings of a sound spreading from the gem.
    for (int i = 0; i < 6; ++i) {
        float r = h * (0.12f + 0.075f * static_cast<float>(i));
        c.ring(centre, r, 2.0f, rgb(0xd9a05b, 0.28f - 0.04f * static_cast<float>(i)));
    }
    // A scatter of embers, seeded so every build draws the same picture.
    Rng rng(7);
    for (int i = 0; i < 90; ++i) {
        Point p{static_cast<float>(rng.range(0, w)), static_cast<float>(rng.range(0, h))};
        float size = static_cast<float>(rng.range(0.8, 2.4));
        c.circle(p, size, rgb(0xe6b475, static_cast<float>(rng.range(0.08, 0.4))));
    }
    float s = h * 0.09f;
    c.glow(centre, s * 2.6f, kAmber, 0.6f);
    gemFacets(c, centre, s);
}

// The gem at the list's toggle corner, glowing (the window fades it in and out).
void gem(Canvas& c) {
    float w = static_cast<float>(c.width()), h = static_cast<float>(c.height());
    Point centre{w * 0.42f, h * 0.45f};
    c.glow(centre, w * 0.5f, kAmber, 0.9f);
    float s = h * 0.2f;
    c.polygon({{centre.x, centre.y - s * 1.2f},
               {centre.x + s, centre.y - s * 0.3f},
               {centre.x, centre.y + s * 1.2f},
               {centre.x - s, centre.y - s * 0.3f}},
              kAmberHover);
}

// A rounded button face with a glyph drawn by `glyph` in a unit square
// (0..1) scaled to the face.
void iconButton(Canvas& c, Color face, Color ink,
                const std::function<void(Canvas&, Point, float, Color)>& glyph) {
    // The glyph's square is sized from the height alone, so icons of different widths get glyphs
    // of equal size. For 80 by 64 the square is 35.84 wide and starts at (22.08, 14.08).
    float w = static_cast<float>(c.width()), h = static_cast<float>(c.height());
    float r = h * 0.18f;
    c.roundedRect({0, 0}, {w, h}, r, kLine);
    // Painting the face 2 pixels inside the line colour leaves a border. The radius shrinks by the
    // same 2 pixels, which keeps the border even round the corners.
    c.roundedRect({2, 2}, {w - 2, h - 2}, r - 2, face);
    float size = h * 0.56f;
    glyph(c, {(w - size) / 2, (h - size) / 2}, size, ink);
}

void gear(Canvas& c, Point o, float s, Color ink) {
    Point m{o.x + s / 2, o.y + s / 2};
    for (int i = 0; i < 8; ++i) {
        float a = static_cast<float>(i) * kPi / 4;
        Point in{m.x + std::cos(a) * s * 0.3f, m.y + std::sin(a) * s * 0.3f};
        Point out{m.x + std::cos(a) * s * 0.45f, m.y + std::sin(a) * s * 0.45f};
        c.capsule(in, out, s * 0.08f, ink);
    }
    c.ring(m, s * 0.28f, s * 0.12f, ink);
}

void pencil(Canvas& c, Point o, float s, Color ink) {
    Point a{o.x + s * 0.82f, o.y + s * 0.18f}, b{o.x + s * 0.3f, o.y + s * 0.7f};
    c.capsule(a, b, s * 0.1f, ink);
    // The tip's base is centred on the shaft's lower end, (0.3, 0.7), and lies at right angles to
    // it, so the point continues the shaft's line.
    c.polygon({{o.x + s * 0.22f, o.y + s * 0.62f},
               {o.x + s * 0.38f, o.y + s * 0.78f},
               {o.x + s * 0.1f, o.y + s * 0.9f}},
              ink);
}

// Both strokes share the point (0.4, 0.8), which closes the corner without a separate joint.
void check(Canvas& c, Point o, float s, Color ink) {
    c.capsule({o.x + s * 0.12f, o.y + s * 0.52f}, {o.x + s * 0.4f, o.y + s * 0.8f}, s * 0.08f, ink);
    c.capsule({o.x + s * 0.4f, o.y + s * 0.8f}, {o.x + s * 0.88f, o.y + s * 0.2f}, s * 0.08f, ink);
}

// The centres are about 0.37 s apart, less than the two radii together (0.44 s), so the rings
// cross like links.
void chain(Canvas& c, Point o, float s, Color ink) {
    c.ring({o.x + s * 0.36f, o.y + s * 0.62f}, s * 0.22f, s * 0.09f, ink);
    c.ring({o.x + s * 0.64f, o.y + s * 0.38f}, s * 0.22f, s * 0.09f, ink);
}

void arrowUp(Canvas& c, Point o, float s, Color ink) {
    c.polygon({{o.x + s * 0.5f, o.y + s * 0.2f},
               {o.x + s * 0.88f, o.y + s * 0.72f},
               {o.x + s * 0.12f, o.y + s * 0.72f}},
              ink);
}

// The exact mirror of arrowUp about the middle of the square: y 0.2 becomes 0.8 and 0.72 becomes
// 0.28. Change both together to keep the pair matched.
void arrowDown(Canvas& c, Point o, float s, Color ink) {
    c.polygon({{o.x + s * 0.12f, o.y + s * 0.28f},
               {o.x + s * 0.88f, o.y + s * 0.28f},
               {o.x + s * 0.5f, o.y + s * 0.8f}},
              ink);
}

void cross(Canvas& c, Point o, float s, Color ink) {
    c.capsule({o.x + s * 0.2f, o.y + s * 0.2f}, {o.x + s * 0.8f, o.y + s * 0.8f}, s * 0.08f, ink);
    c.capsule({o.x + s * 0.8f, o.y + s * 0.2f}, {o.x + s * 0.2f, o.y + s * 0.8f}, s * 0.08f, ink);
}

void plus(Canvas& c, Point o, float s, Color ink) {
    c.capsule({o.x + s * 0.5f, o.y + s * 0.12f}, {o.x + s * 0.5f, o.y + s * 0.88f}, s * 0.08f, ink);
    c.capsule({o.x + s * 0.12f, o.y + s * 0.5f}, {o.x + s * 0.88f, o.y + s * 0.5f}, s * 0.08f, ink);
}

// A dot in the top-right corner of a clear picture; the skin slices it so
// the corner keeps its size on buttons of any width.
void badge(Canvas& c) {
    float w = static_cast<float>(c.width());
    c.clear({0, 0, 0, 0});
    // The dark disc is 1.5 pixels larger in radius than the red one over it, leaving a rim that
    // sets the dot off from the button beneath.
    c.circle({w - 12, 10}, 6.5f, rgb(0x101318));
    c.circle({w - 12, 10}, 5, rgb(0xb5483f));
}

// The program's icon for the desktop, `c` square: the splash's gem and the
// rings of its sound on a rounded tile. Lines stay at least a pixel wide so
// the smallest sizes keep the rings.
void appIcon(Canvas& c) {
    float n = static_cast<float>(c.width());
    float line = std::max(1.0f, n / 32);
    c.roundedRect({0, 0}, {n, n}, n * 0.2f, kLine);
    c.roundedRect({line, line}, {n - line, n - line}, n * 0.2f - line, rgb(0x11141a));
    Point centre{n * 0.5f, n * 0.5f};
    c.glow(centre, n * 0.45f, rgb(0xa8763d), 0.45f);
    const int rings = n < 32 ? 1 : 3;
    for (int i = 0; i < rings; ++i) {
        float r = n * (0.3f + 0.07f * static_cast<float>(i));
        c.ring(centre, r, line, rgb(0xd9a05b, 0.6f - 0.15f * static_cast<float>(i)));
    }
    float s = n * 0.17f;
    gemFacets(c, centre, s);
}

// The icon in every size of the desktop's icon theme, as
// <dir>/hicolor/NxN/apps/NAME.png.
void appIcons(const fs::path& dir, std::vector<std::string>& errors) {
    for (int size : {16, 24, 32, 48, 64, 128, 256, 512}) {
        std::string px = std::to_string(size);
        fs::path apps = dir / "hicolor" / (px + "x" + px) / "apps";
        std::error_code ec;
        fs::create_directories(apps, ec);
        if (ec) {
            errors.push_back("could not create " + apps.string() + ": " + ec.message());
            continue;
        }
        Canvas c(size, size);
        appIcon(c);
        write(c, apps / "com.quorvane.Quorvane.png", errors);
    }
}

// `name` is the start of the file name and the size is in pixels. `glyph` receives the top-left
// corner and side of its square, then the ink.
struct Icon {
    const char* name;
    int width, height;
    std::function<void(Canvas&, Point, float, Color)> glyph;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: quorvane-screen-art ASSETS_DIR [ICON_DIR]\n");
        return 2;
    }
    fs::path dir = fs::path(argv[1]) / "screens";
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) {
        std::fprintf(stderr, "quorvane-screen-art: could not create %s: %s\n", dir.c_str(),
                     ec.message().c_str());
        return 1;
    }
    std::vector<std::string> errors;
    Canvas g(124, 116);
    gem(g);
    write(g, dir / "gem.png", errors);
    Canvas b(48, 40);
    badge(b);
    write(b, dir / "badge.png", errors);
    // Drawn at twice their size in GUI units, for dense screens.
    const Icon icons[] = {{"settings", 80, 64, gear},     {"edit", 80, 64, pencil},
                          {"done", 80, 64, check},        {"link", 62, 64, chain},
                          {"mood-up", 60, 64, arrowUp},   {"mood-down", 60, 64, arrowDown},
                          {"mood-delete", 60, 64, cross}, {"mood-add", 80, 64, plus}};
    struct State {
        const char* suffix;
        Color face, ink;
    };
    const State states[] = {{"", kRaised, kText},
                            {"-hover", kRaisedHover, kAmberHover},
                            {"-active", kRaisedActive, kAmber}};
    for (const auto& icon : icons) {
        for (const auto& st : states) {
            Canvas c(icon.width, icon.height);
            iconButton(c, st.face, st.ink, icon.glyph);
            write(c, dir / (std::string(icon.name) + st.suffix + ".png"), errors);
        }
    }
    if (argc > 2) appIcons(argv[2], errors);
    // The splash goes last: the build takes it as the mark of a finished run.
    // A JPEG: the player decodes it at every start, five times faster than
    // the same picture as a PNG.
    Canvas s(1280, 800);
    splash(s);
    fs::remove(dir / "splash.png", ec);
    std::string err = s.writeJpeg(dir / "splash.jpg", 92);
    if (!err.empty()) errors.push_back(err);
    for (const auto& e : errors)
        std::fprintf(stderr, "quorvane-screen-art: %s\n", e.c_str());
    return errors.empty() ? 0 : 1;
}
