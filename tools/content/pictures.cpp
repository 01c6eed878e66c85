// Backgrounds: a calm gradient sky or wall, a silhouette and a few lights per
// soundset. Icons: a rounded button in the soundset's colours with one glyph.
#include "tools/content/pictures.h"

#include <cmath>

#include "tools/content/synth.h"

namespace content {

// The state suffix comes before the size suffix: "bell", Hover and 128 give bell-hover-hires.png.
// A size of exactly 64 still counts as the normal one. The names must agree with those writeIcons
// puts in the document.
std::string iconFileName(const std::string& slug, IconState state, int sizePx) {
    std::string name = slug;
    if (state == IconState::Hover) name += "-hover";
    if (state == IconState::Active) name += "-active";
    if (sizePx > 64) name += "-hires";
    return name + ".png";
}

// Paints from back to front: rim, face, sheen, glyph. All measures are fractions of the width and
// the height is not read, so the canvas has to be square. At 64 pixels the margin is 3.2, the
// corner radius 12.8 and the border 2.88.
void paintIconButton(Canvas& c, const IconTheme& theme, IconState state,
                     const GlyphPainter& glyph) {
    auto n = static_cast<float>(c.width());
    float m = n * 0.05f, r = n * 0.2f, border = n * 0.045f;
    Color base = rgb(theme.base), light = rgb(theme.light), accent = rgb(theme.accent);
    // These values stand for the normal state. Hover lightens the face and uses white ink; Active
    // darkens the face and draws the glyph in the accent colour.
    Color edge = light, ink = light;
    if (state == IconState::Hover) {
        base = mix(base, rgb(0xFFFFFF), 0.18f);
        edge = accent;
        ink = rgb(0xFFFFFF);
    } else if (state == IconState::Active) {
        base = mix(base, rgb(0x000000), 0.35f);
        edge = accent;
        ink = accent;
    }
    // Starts fully transparent, so the margin and the area outside the rounded corners stay
    // see-through.
    c.clear(Color{0, 0, 0, 0});
    // The rim is a full rounded rectangle that the smaller face then covers except for the border.
    // Taking the border off the radius as well keeps both corner curves concentric.
    c.roundedRect({m, m}, {n - m, n - m}, r, mix(edge, base, 0.3f));
    c.roundedRect({m + border, m + border}, {n - m - border, n - m - border}, r - border, base);
    // A soft sheen on the upper half (pressed buttons get a shadow instead).
    Color sheen = state == IconState::Active ? Color{0, 0, 0, 0.25f} : Color{1, 1, 1, 0.08f};
    c.roundedRect({m + border, m + border}, {n - m - border, n * 0.5f}, r - border, sheen);
    // Comes last so the sheen does not tint the ink. The adjusted base is passed as paper, so
    // cut-outs follow the colour of the current state.
    glyph(c, n, ink, base);
}

namespace {

// Rain streaks: thin slanted lines of low opacity.
void rainStreaks(Canvas& c, int count, Rng& rng) {
    for (int i = 0; i < count; ++i) {
        // Streaks drift left as they fall, a 40 pixel one by 14, so starting points reach beyond
        // the right edge to keep that side covered. Likewise y starts above the top edge.
        float x = static_cast<float>(rng.range(0, c.width() + 200));
        float y = static_cast<float>(rng.range(-50, c.height()));
        float len = static_cast<float>(rng.range(18, 40));
        c.capsule({x, y}, {x - len * 0.35f, y + len}, 0.7f, Color{0.75f, 0.8f, 0.9f, 0.18f});
    }
}

// A pine tree of `height` pixels standing on `base`: a trunk and one outline
// of four tiers of branches, each tier's tips wider than the notch above.
void pine(Canvas& c, Point base, float height, Color col) {
    // w is half the width of the lowest tier. A tree 200 pixels high gets w = 76 and a trunk about
    // 12 wide and 40 high.
    float w = height * 0.38f;
    c.polygon({{base.x - w * 0.08f, base.y},
               {base.x + w * 0.08f, base.y},
               {base.x + w * 0.08f, base.y - height * 0.2f},
               {base.x - w * 0.08f, base.y - height * 0.2f}},
              col);
    std::vector<Point> left;
    for (int tier = 0; tier < 4; ++tier) {
        // For a height of 200 the first tip is 24 above the base and 76 out, and its notch 52
        // above and about 27 out; the next tip is 64 above and about 61 out.
        float y = base.y - height * (0.12f + 0.2f * static_cast<float>(tier));
        float half = w * (1.0f - 0.2f * static_cast<float>(tier));
        left.push_back({base.x - half, y});
        left.push_back({base.x - half * 0.35f, y - height * 0.14f});
    }
    left.pop_back();  // the top tier runs straight up to the tip
    std::vector<Point> outline = left;
    // The tip stands 5% above the nominal height.
    outline.push_back({base.x, base.y - height * 1.05f});
    // Goes back down in reverse order with x mirrored about the trunk, so the outline continues
    // round the tree instead of crossing itself. With base.x = 100, a left point at 24 gives 176
    // on the right.
    for (auto it = left.rbegin(); it != left.rend(); ++it)
        outline.push_back({2 * base.x - it->x, it->y});
    c.polygon(outline, col);
}

}  // namespace

// Layers go from far to near: sky, clouds, lightning, ground, house, rain. Clouds and rain draw
// from one generator, so an extra draw in the clouds would move every streak.
void paintTavern(Canvas& c) {
    Rng rng(11);
    auto W = static_cast<float>(c.width()), H = static_cast<float>(c.height());
    c.verticalGradient({{0.0f, rgb(0x10142a)},
                        {0.55f, rgb(0x2a3050)},
                        {0.8f, rgb(0x4a4462)},
                        {1.0f, rgb(0x2a2436)}});
    for (int i = 0; i < 40; ++i) {  // heavy clouds
        Point p{static_cast<float>(rng.range(0, W)), static_cast<float>(rng.range(0, H * 0.35))};
        c.circle(p, static_cast<float>(rng.range(60, 160)), Color{0.08f, 0.09f, 0.16f, 0.25f});
    }
    // A far flash of lightning behind the clouds.
    c.glow({W * 0.2f, H * 0.15f}, W * 0.35f, rgb(0x8a90c0), 0.35f);
    std::vector<Point> bolt = {
        {W * 0.22f, 0}, {W * 0.2f, H * 0.12f}, {W * 0.235f, H * 0.13f}, {W * 0.19f, H * 0.32f}};
    // Starts at 1 because each capsule joins a point to the one before it.
    for (size_t i = 1; i < bolt.size(); ++i)
        c.capsule(bolt[i - 1], bolt[i], 2.0f, rgb(0xdfe4ff, 0.8f));
    Color dark = rgb(0x0a0a12);
    c.polygon({{0, H * 0.78f},
               {W * 0.3f, H * 0.74f},
               {W * 0.7f, H * 0.76f},
               {W, H * 0.72f},
               {W, H},
               {0, H}},
              dark);
    // The tavern: body, roof, chimney, lit windows, hanging sign.
    float x0 = W * 0.36f, x1 = W * 0.72f, eaves = H * 0.5f, ground = H * 0.8f;
    // On a 1280 by 800 canvas the body spans x 461 to 922 and y 400 to 640. Its foot lies below
    // the edge of the ground, which has the same colour, so no gap shows.
    c.polygon({{x0, ground}, {x0, eaves}, {x1, eaves}, {x1, ground}}, dark);
    // The roof overhangs the walls by 30 pixels on each side and dips 6 below the eaves to hide
    // the seam.
    c.polygon({{x0 - 30, eaves + 6}, {(x0 + x1) / 2, H * 0.28f}, {x1 + 30, eaves + 6}}, dark);
    c.polygon(
        {{x1 - 90, H * 0.38f}, {x1 - 90, H * 0.25f}, {x1 - 50, H * 0.25f}, {x1 - 50, H * 0.38f}},
        dark);
    // Chimney smoke: each puff is 14 pixels further right, 22 higher and 5 larger in radius than
    // the last, from 16 up to 41.
    for (int i = 0; i < 6; ++i)
        c.circle({x1 - 70 + i * 14.0f, H * 0.23f - i * 22.0f}, 16.0f + i * 5,
                 Color{0.25f, 0.25f, 0.32f, 0.12f});
    Color lamp = rgb(0xffb45a);
    // Offsets here are in pixels, not fractions of the canvas. At a width of 1280 the last window
    // ends near x = 801, clear of the door at 837. The glow goes under the pane and the bars go
    // over it.
    for (int i = 0; i < 3; ++i) {
        float wx = x0 + 40 + i * 120.0f, wy = H * 0.58f;
        c.glow({wx + 30, wy + 35}, 120, rgb(0xff9a40), 0.45f);
        c.roundedRect({wx, wy}, {wx + 60, wy + 70}, 4, lamp);
        c.capsule({wx + 30, wy}, {wx + 30, wy + 70}, 2.5f, dark);
        c.capsule({wx, wy + 35}, {wx + 60, wy + 35}, 2.5f, dark);
    }
    c.roundedRect({x1 - 85, H * 0.6f}, {x1 - 30, ground}, 6, rgb(0x3a2414));  // door
    c.capsule({x0 - 10, H * 0.55f}, {x0 - 90, H * 0.55f}, 4, dark);           // sign bracket
    c.roundedRect({x0 - 88, H * 0.57f}, {x0 - 30, H * 0.65f}, 5, dark);
    // Drawn last so that the rain falls in front of the house too.
    rainStreaks(c, 900, rng);
}

void paintForest(Canvas& c) {
    Rng rng(23);
    auto W = static_cast<float>(c.width()), H = static_cast<float>(c.height());
    c.verticalGradient({{0.0f, rgb(0x070b1e)},
                        {0.5f, rgb(0x13244a)},
                        {0.85f, rgb(0x1f4452)},
                        {1.0f, rgb(0x0c1a22)}});
    for (int i = 0; i < 260; ++i) {  // stars
        Point p{static_cast<float>(rng.range(0, W)), static_cast<float>(rng.range(0, H * 0.6))};
        float r = static_cast<float>(rng.range(0.5, 1.6));
        c.circle(p, r, Color{0.9f, 0.92f, 1.0f, static_cast<float>(rng.range(0.3, 0.9))});
    }
    Point moon{W * 0.77f, H * 0.2f};
    // The halo goes down before the disc, so the moon keeps its own flat colour.
    c.glow(moon, 260, rgb(0x8fa8d0), 0.45f);
    c.circle(moon, 52, rgb(0xf2eed8));
    c.circle({moon.x + 14, moon.y - 8}, 9, rgb(0xdcd6bc, 0.6f));  // a darker sea on the moon
    Color far = rgb(0x142a3c), nearCol = rgb(0x060c14);
    // Dividing by 33 places the first and last of the 34 trees on the picture's edges, before a
    // shift of up to 12 pixels. Their feet at 0.8 H disappear behind the rise painted later, whose
    // edge stays between 0.615 H and 0.665 H.
    for (int i = 0; i < 34; ++i)
        pine(c, {static_cast<float>(i) * W / 33 + static_cast<float>(rng.range(-12, 12)), H * 0.8f},
             static_cast<float>(rng.range(150, 230)), far);
    // Mist between the two rows of trees, then the dark rise the near row stands on.
    for (int i = 0; i < 30; ++i)
        c.glow({static_cast<float>(rng.range(0, W)),
                H * 0.62f + static_cast<float>(rng.range(-20, 20))},
               static_cast<float>(rng.range(120, 220)), rgb(0x8aa0b4), 0.05f);
    std::vector<Point> rise;
    for (int i = 0; i <= 16; ++i) {
        float x = W * static_cast<float>(i) / 16;
        rise.push_back({x, H * (0.64f + 0.025f * std::sin(static_cast<float>(i) * 1.3f))});
    }
    // The ridge runs from left to right, so the lower right corner has to come before the lower
    // left one to close the outline without a crossing.
    rise.push_back({W, H});
    rise.push_back({0, H});
    c.polygon(rise, nearCol);
    // The near trees stand at 1.02 H, just below the picture, so their trunks run out of it.
    for (int i = 0; i < 12; ++i)
        pine(c,
             {static_cast<float>(i) * W / 11 + static_cast<float>(rng.range(-30, 30)), H * 1.02f},
             static_cast<float>(rng.range(320, 480)), nearCol);
    c.polygon({{0, H * 0.93f}, {W, H * 0.9f}, {W, H}, {0, H}}, nearCol);
}

void paintDungeon(Canvas& c) {
    Rng rng(37);
    auto W = static_cast<float>(c.width()), H = static_cast<float>(c.height());
    c.verticalGradient({{0.0f, rgb(0x0b0908)}, {0.6f, rgb(0x1a1412)}, {1.0f, rgb(0x0d0a09)}});
    // Stone blocks, each its own shade, in staggered rows.
    float bw = 96, bh = 48;
    for (int row = 0; row * bh < H; ++row) {
        // Odd rows start half a block, 48 pixels, to the left of the edge, which staggers the
        // joints and still covers the left side.
        float offset = (row % 2) * bw / 2;
        for (float x = -offset; x < W; x += bw) {
            float shade = static_cast<float>(rng.range(0.08, 0.16));
            // Unequal factors give a warm grey: a shade of 0.1 becomes 0.11, 0.095 and 0.085. The
            // 3 pixel inset below leaves joints 6 pixels wide in which the gradient shows.
            Color stone{shade * 1.1f, shade * 0.95f, shade * 0.85f, 1};
            c.roundedRect({x + 3, row * bh + 3}, {x + bw - 3, row * bh + bh - 3}, 5, stone);
        }
    }
    // The archway: a dark opening with a round top.
    float cx = W / 2, aw = 190, top = H * 0.35f;
    Color black = rgb(0x030202);
    Color frame = rgb(0x2a221e);
    // The frame is the same arch made 24 pixels larger and painted first, so the black opening
    // leaves a rim of that width. Circle and polygon share the height top + aw * 0.2, where the
    // circle is widest, so the curve runs straight into the sides.
    c.circle({cx, top + aw * 0.2f}, aw + 24, frame);
    c.polygon({{cx - aw - 24, top + aw * 0.2f},
               {cx + aw + 24, top + aw * 0.2f},
               {cx + aw + 24, H},
               {cx - aw - 24, H}},
              frame);
    c.circle({cx, top + aw * 0.2f}, aw, black);
    c.polygon({{cx - aw, top + aw * 0.2f}, {cx + aw, top + aw * 0.2f}, {cx + aw, H}, {cx - aw, H}},
              black);
    // With the centre at 640 the torches stand at x = 320 and x = 960. The glow lies under the
    // handle, and the small pale flame goes over the larger orange one.
    for (int side : {-1, 1}) {  // torches on both sides
        float tx = cx + static_cast<float>(side) * (aw + 130), ty = H * 0.45f;
        c.glow({tx, ty - 30}, 320, rgb(0xff7a26), 0.55f);
        c.capsule({tx, ty}, {tx, ty + 90}, 7, rgb(0x2a1a10));
        c.polygon({{tx - 16, ty}, {tx + 16, ty}, {tx + 4, ty - 60}, {tx - 2, ty - 40}},
                  rgb(0xff8a30));
        c.polygon({{tx - 8, ty}, {tx + 8, ty}, {tx + 1, ty - 34}}, rgb(0xffe08a));
    }
    // Translucent black over the lowest tenth darkens the stones and the arch alike, so it has to
    // come after them.
    c.polygon({{0, H * 0.9f}, {W, H * 0.9f}, {W, H}, {0, H}}, Color{0, 0, 0, 0.6f});
}

}  // namespace content
