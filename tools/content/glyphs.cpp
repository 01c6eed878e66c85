// One glyph per one-shot, drawn in unit coordinates scaled to the icon size.
#include <cmath>

#include "tools/content/pictures.h"

namespace content::glyph {

namespace {

// Maps unit coordinates, with y growing downwards, to pixels by multiplying with the icon size: at
// size 64, p(0.5, 0.25) is (32, 16). Glyph functions make their own Pen and paint straight onto
// the canvas. Later shapes cover earlier ones, so cut-outs must follow the ink they cut into.
struct Pen {
    Canvas& c;
    float s;
    Color ink, paper;
    Point p(float x, float y) const { return {x * s, y * s}; }
    // w is the radius of the capsule, so the stroke is twice as thick: 0.04 at size 64 gives a
    // line about 5 pixels across.
    void line(float x0, float y0, float x1, float y1, float w) const {
        c.capsule(p(x0, y0), p(x1, y1), w * s, ink);
    }
    void dot(float x, float y, float r) const { c.circle(p(x, y), r * s, ink); }
    void dot(float x, float y, float r, Color col) const { c.circle(p(x, y), r * s, col); }
    void box(float x0, float y0, float x1, float y1, float r) const {
        c.roundedRect(p(x0, y0), p(x1, y1), r * s, ink);
    }
    // The points are passed on in the order given, so a list has to walk once round the outline.
    void shape(std::initializer_list<Point> unitPts) const {
        std::vector<Point> pts;
        for (Point q : unitPts)
            pts.push_back(p(q.x, q.y));
        c.polygon(pts, ink);
    }
    // Cut-outs are painted in the button colour.
    Color hole() const { return paper; }
};

}  // namespace

// The slab is painted first, then the window and the knob are cut out of it.
void door(Canvas& c, float size, Color ink, Color paper) {
    Pen d{c, size, ink, paper};
    d.box(0.3f, 0.2f, 0.7f, 0.82f, 0.05f);
    d.c.roundedRect(d.p(0.35f, 0.26f), d.p(0.65f, 0.52f), 0.03f * size, d.hole());
    d.dot(0.6f, 0.6f, 0.035f, d.hole());
}

void bolt(Canvas& c, float size, Color ink, Color paper) {
    Pen d{c, size, ink, paper};
    d.shape({{0.56f, 0.14f},
             {0.3f, 0.54f},
             {0.48f, 0.54f},
             {0.4f, 0.86f},
             {0.7f, 0.42f},
             {0.52f, 0.42f}});
}

void bell(Canvas& c, float size, Color ink, Color paper) {
    Pen d{c, size, ink, paper};
    d.shape({{0.5f, 0.2f},
             {0.64f, 0.3f},
             {0.68f, 0.62f},
             {0.76f, 0.72f},
             {0.24f, 0.72f},
             {0.32f, 0.62f},
             {0.36f, 0.3f}});
    d.dot(0.5f, 0.2f, 0.06f);
    // The clapper's circle reaches from 0.72 to 0.84, so it just touches the rim at 0.72 and hangs
    // below it.
    d.dot(0.5f, 0.78f, 0.06f);
}

void coins(Canvas& c, float size, Color ink, Color paper) {
    Pen d{c, size, ink, paper};
    // The boxes start at 0.62, 0.52 and 0.42 and are 0.1 high, so they stack without gaps and
    // their rounded corners mark where one coin ends.
    for (int i = 0; i < 3; ++i)
        d.box(0.28f, 0.62f - 0.1f * i, 0.62f, 0.72f - 0.1f * i, 0.04f);
    d.dot(0.64f, 0.38f, 0.14f);
    d.c.ring(d.p(0.64f, 0.38f), 0.09f * size, 0.025f * size, d.hole());
}

void chair(Canvas& c, float size, Color ink, Color paper) {
    Pen d{c, size, ink, paper};
    d.line(0.34f, 0.2f, 0.34f, 0.82f, 0.04f);
    d.line(0.34f, 0.52f, 0.68f, 0.52f, 0.05f);
    d.line(0.66f, 0.52f, 0.66f, 0.82f, 0.04f);
    // A thicker stroke over part of the back post turns it into a backrest.
    d.line(0.34f, 0.28f, 0.34f, 0.46f, 0.07f);
}

void dice(Canvas& c, float size, Color ink, Color paper) {
    Pen d{c, size, ink, paper};
    d.box(0.24f, 0.24f, 0.76f, 0.76f, 0.09f);
    // The pips sit 0.14 from the centre on both axes, with the fifth in the middle, and are
    // painted over the filled box.
    const float pips[][2] = {
        {0.36f, 0.36f}, {0.64f, 0.36f}, {0.5f, 0.5f}, {0.36f, 0.64f}, {0.64f, 0.64f}};
    for (const auto& q : pips)
        d.dot(q[0], q[1], 0.05f, d.hole());
}

void howl(Canvas& c, float size, Color ink, Color paper) {
    Pen d{c, size, ink, paper};
    // The second disc is slightly smaller and shifted up and to the right, which leaves a crescent
    // at the lower left, about 0.1 wide at its thickest. Where it reaches past the first disc it
    // paints the button colour on the button.
    d.dot(0.62f, 0.32f, 0.16f);
    d.dot(0.68f, 0.27f, 0.14f, d.hole());  // a crescent moon
    // A wolf's head raised to the sky.
    d.shape({{0.22f, 0.84f},
             {0.3f, 0.56f},
             {0.36f, 0.5f},
             {0.44f, 0.36f},
             {0.5f, 0.44f},
             {0.48f, 0.56f},
             {0.56f, 0.84f}});
    // An ear, joined to the head at their common point (0.36, 0.5).
    d.shape({{0.36f, 0.5f}, {0.38f, 0.38f}, {0.42f, 0.45f}});
}

void branch(Canvas& c, float size, Color ink, Color paper) {
    Pen d{c, size, ink, paper};
    // The two halves stop at x = 0.46 and x = 0.54. The jagged shape at the end puts splinters
    // into that break.
    d.line(0.2f, 0.72f, 0.46f, 0.5f, 0.05f);
    d.line(0.54f, 0.46f, 0.8f, 0.26f, 0.05f);
    d.line(0.36f, 0.6f, 0.34f, 0.4f, 0.03f);
    d.line(0.66f, 0.36f, 0.72f, 0.5f, 0.03f);
    d.shape({{0.46f, 0.5f}, {0.5f, 0.4f}, {0.52f, 0.52f}, {0.56f, 0.44f}, {0.54f, 0.46f}});
}

void wings(Canvas& c, float size, Color ink, Color paper) {
    Pen d{c, size, ink, paper};
    d.shape({{0.5f, 0.56f},
             {0.3f, 0.3f},
             {0.14f, 0.34f},
             {0.24f, 0.44f},
             {0.18f, 0.5f},
             {0.32f, 0.56f},
             {0.28f, 0.62f},
             {0.44f, 0.62f}});
    // Mirror image of the first wing: each x becomes 1 - x, as 0.3 becomes 0.7. A change to one
    // wing needs the same change in the other. The dot then covers the joint.
    d.shape({{0.5f, 0.56f},
             {0.7f, 0.3f},
             {0.86f, 0.34f},
             {0.76f, 0.44f},
             {0.82f, 0.5f},
             {0.68f, 0.56f},
             {0.72f, 0.62f},
             {0.56f, 0.62f}});
    d.dot(0.5f, 0.58f, 0.06f);
}

void sparkle(Canvas& c, float size, Color ink, Color paper) {
    Pen d{c, size, ink, paper};
    // Long tips 0.34 from the centre alternate with notches offset by 0.06 on both axes, which
    // gives four thin rays.
    d.shape({{0.5f, 0.16f},
             {0.56f, 0.44f},
             {0.84f, 0.5f},
             {0.56f, 0.56f},
             {0.5f, 0.84f},
             {0.44f, 0.56f},
             {0.16f, 0.5f},
             {0.44f, 0.44f}});
    d.dot(0.76f, 0.26f, 0.04f);
    d.dot(0.26f, 0.74f, 0.03f);
}

void horn(Canvas& c, float size, Color ink, Color paper) {
    Pen d{c, size, ink, paper};
    // A curved horn: a chain of widening segments ending in the bell.
    for (int i = 0; i < 8; ++i) {
        float t0 = static_cast<float>(i) / 8, t1 = static_cast<float>(i + 1) / 8;
        // Since 3.1 is just under pi, the curve follows one half wave: y rises from 0.62 to about
        // 0.34 in the middle and comes back to about 0.61, while x runs from 0.22 to 0.72.
        auto at = [](float t) {
            return Point{0.22f + 0.5f * t, 0.62f - 0.28f * std::sin(t * 3.1f)};
        };
        Point a = at(t0), b = at(t1);
        // Neighbouring segments share an end point and the round ends fill the bends. The radius
        // grows from about 0.031 to 0.075.
        d.line(a.x, a.y, b.x, b.y, 0.025f + 0.05f * t1);
    }
    d.shape({{0.66f, 0.42f}, {0.82f, 0.48f}, {0.76f, 0.7f}, {0.64f, 0.62f}});
}

void claws(Canvas& c, float size, Color ink, Color paper) {
    Pen d{c, size, ink, paper};
    for (int i = 0; i < 3; ++i) {
        // The slashes start at x = 0.3, 0.46 and 0.62, and each leans right on its way down.
        float x = 0.3f + 0.16f * static_cast<float>(i);
        d.shape({{x, 0.18f}, {x + 0.07f, 0.2f}, {x + 0.12f, 0.82f}, {x + 0.06f, 0.78f}});
    }
}

void gate(Canvas& c, float size, Color ink, Color paper) {
    Pen d{c, size, ink, paper};
    for (int i = 0; i < 4; ++i)
        d.line(0.29f + 0.14f * i, 0.2f, 0.29f + 0.14f * i, 0.8f, 0.025f);
    for (int j = 0; j < 3; ++j)
        d.line(0.24f, 0.32f + 0.2f * j, 0.76f, 0.32f + 0.2f * j, 0.025f);
    // Each spike is centred on a bar, 0.03 to either side, so the start 0.29 and the step 0.14
    // must stay the same as in the first loop.
    for (int i = 0; i < 4; ++i)
        d.shape({{0.26f + 0.14f * i, 0.8f}, {0.32f + 0.14f * i, 0.8f}, {0.29f + 0.14f * i, 0.88f}});
}

void archway(Canvas& c, float size, Color ink, Color paper) {
    Pen d{c, size, ink, paper};
    // Both ink shapes come before both cut-outs, or the large disc would fill the opening again.
    // The widths agree: the outer disc spans 0.22 to 0.78 like the block, the inner one 0.34 to
    // 0.66 like the passage.
    d.box(0.22f, 0.3f, 0.78f, 0.82f, 0.04f);
    d.dot(0.5f, 0.42f, 0.28f);
    d.dot(0.5f, 0.45f, 0.16f, d.hole());
    d.c.roundedRect(d.p(0.34f, 0.45f), d.p(0.66f, 0.82f), 0.01f * size, d.hole());
}

void gong(Canvas& c, float size, Color ink, Color paper) {
    Pen d{c, size, ink, paper};
    d.line(0.18f, 0.22f, 0.82f, 0.22f, 0.035f);
    d.line(0.22f, 0.22f, 0.22f, 0.84f, 0.03f);
    d.line(0.78f, 0.22f, 0.78f, 0.84f, 0.03f);
    d.dot(0.5f, 0.54f, 0.22f);
    d.c.ring(d.p(0.5f, 0.54f), 0.14f * size, 0.025f * size, d.hole());
    // The cord runs from the beam to the top of the disc, 0.54 - 0.22 = 0.32.
    d.line(0.5f, 0.22f, 0.5f, 0.32f, 0.02f);
}

void rocks(Canvas& c, float size, Color ink, Color paper) {
    Pen d{c, size, ink, paper};
    // Two boulders rest on the line y = 0.8; the third and the two chips are still in the air.
    d.shape({{0.2f, 0.8f}, {0.26f, 0.6f}, {0.42f, 0.54f}, {0.52f, 0.66f}, {0.5f, 0.8f}});
    d.shape({{0.5f, 0.8f}, {0.56f, 0.62f}, {0.7f, 0.58f}, {0.8f, 0.7f}, {0.78f, 0.8f}});
    d.shape({{0.44f, 0.44f}, {0.5f, 0.3f}, {0.62f, 0.32f}, {0.62f, 0.44f}});
    d.dot(0.36f, 0.26f, 0.04f);
    d.dot(0.72f, 0.2f, 0.03f);
}

void bones(Canvas& c, float size, Color ink, Color paper) {
    Pen d{c, size, ink, paper};
    // One pass per bone: the sign swaps the end heights, so the two bones cross.
    for (int sign : {1, -1}) {
        float y0 = sign > 0 ? 0.28f : 0.72f, y1 = sign > 0 ? 0.72f : 0.28f;
        d.line(0.3f, y0, 0.7f, y1, 0.045f);
        for (float x : {0.3f, 0.7f}) {
            float y = x < 0.5f ? y0 : y1;
            // Moves the knobs outwards past the shaft's end. The left end of the first bone gets
            // knobs at (0.27, 0.24) and (0.27, 0.32).
            float dx = x < 0.5f ? -0.03f : 0.03f;
            d.dot(x + dx, y - 0.04f, 0.05f);
            d.dot(x + dx, y + 0.04f, 0.05f);
        }
    }
}

}  // namespace content::glyph
