/*
 * Paints the screen's backdrops and icons as float RGBA pixels, converts them to 8-bit images, and
 * makes reduced, blurred copies of pictures. A drawing function sets up a Painter, which shades
 * every pixel or blends shapes over them in call order, and its Picture() then converts the
 * result. Shapes are functions returning a signed distance, joined with min and intersected with
 * max. Blurred does not use the Painter and works on floats from 0 to 255 instead of 0 to 1.
 */
#include "online/online_art.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

namespace online {

namespace {

struct Rgba {
    float r, g, b, a;
};

// A float picture painted with anti-aliased shapes given as signed
// distances (negative inside), in pixels.
class Painter {
public:
    Painter(int w, int h, Rgba fill) : width(w), height(h), px(static_cast<size_t>(w) * h, fill) {}

    // Each pixel gets `colour(x, y)` (normalised 0..1 coordinates).
    void Shade(const std::function<Rgba(float, float)>& colour) {
        // Samples at pixel centres, so at width 480 x runs from 0.5 / 480 to 479.5 / 480. The old
        // pixel is replaced, so the constructor's fill does not show through.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                px[index(x, y)] = colour((x + 0.5f) / width, (y + 0.5f) / height);
    }
    // Blends `c` over every pixel by the coverage of the shape `distance`.
    void Fill(const std::function<float(float, float)>& distance, Rgba c) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                // The edge is softened over one pixel: a centre on the outline gets cover 0.5, one
                // half a pixel inside gets 1, one half a pixel outside gets 0. Distances must
                // therefore be in pixels, not fractions of the size.
                float cover = std::clamp(0.5f - distance(x + 0.5f, y + 0.5f), 0.0f, 1.0f);
                if (cover > 0) blend(px[index(x, y)], c, cover);
            }
    }
    platform::Picture Picture() const {
        std::vector<std::uint8_t> bytes(px.size() * 4);
        for (size_t i = 0; i < px.size(); ++i) {
            const Rgba& p = px[i];
            bytes[i * 4 + 0] = to8(p.r);
            bytes[i * 4 + 1] = to8(p.g);
            bytes[i * 4 + 2] = to8(p.b);
            bytes[i * 4 + 3] = to8(p.a);
        }
        return std::make_shared<platform::Image>(width, height, std::move(bytes));
    }

private:
    size_t index(int x, int y) const { return static_cast<size_t>(y) * width + x; }
    static std::uint8_t to8(float v) {
        return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255));
    }
    // Source over destination with straight alpha, so the colour sum is divided by the resulting
    // alpha. White at cover 0.5 over a clear pixel gives out = 0.5 and a colour of 0.5 / 0.5 = 1:
    // the edge stays white and only its alpha is halved. An out of 0 would divide by zero.
    static void blend(Rgba& dst, Rgba src, float cover) {
        float a = src.a * cover;
        float out = a + dst.a * (1 - a);
        if (out <= 0) return;
        dst.r = (src.r * a + dst.r * dst.a * (1 - a)) / out;
        dst.g = (src.g * a + dst.g * dst.a * (1 - a)) / out;
        dst.b = (src.b * a + dst.b * dst.a * (1 - a)) / out;
        dst.a = out;
    }

    int width, height;
    std::vector<Rgba> px;
};

float circle(float x, float y, float cx, float cy, float r) {
    return std::hypot(x - cx, y - cy) - r;
}

// Distance to the segment a-b, less the half thickness `r`.
float capsule(float x, float y, float ax, float ay, float bx, float by, float r) {
    float dx = bx - ax, dy = by - ay;
    // t is the nearest point's place along the segment; clamping it rounds the caps. The two ends
    // must differ, as the squared length is the divisor.
    float t = std::clamp(((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy), 0.0f, 1.0f);
    return std::hypot(x - ax - t * dx, y - ay - t * dy) - r;
}

// A soft glow: the colour fading with distance from (cx, cy).
Rgba glow(Rgba base, float x, float y, float cx, float cy, float radius, Rgba tint) {
    // The 0.62 is close to the default 300 / 480 shape, so a glow in normalised coordinates looks
    // almost round there. Its strength is tint.a at the centre and about 0.37 of that at d = 1.
    float d = std::hypot(x - cx, (y - cy) * 0.62f) / radius;
    float k = std::exp(-d * d) * tint.a;
    return {base.r + (tint.r - base.r) * k, base.g + (tint.g - base.g) * k,
            base.b + (tint.b - base.b) * k, 1};
}

Rgba mix(Rgba a, Rgba b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t,
            a.a + (b.a - a.a) * t};
}

constexpr Rgba kWhite{1, 1, 1, 1};
constexpr Rgba kClear{1, 1, 1, 0};

platform::Picture chevron(int size, bool down) {
    Painter p(size, size, kClear);
    float s = static_cast<float>(size);
    // Y grows downwards. At size 48 the down chevron has its arms at 19.2 and its tip at 31.68;
    // the up one mirrors it, with 28.8 and 16.32.
    float tip = down ? 0.66f * s : 0.34f * s, arms = down ? 0.40f * s : 0.60f * s;
    float r = s * 0.065f;
    p.Fill([&](float x, float y) { return capsule(x, y, 0.24f * s, arms, 0.5f * s, tip, r); },
           kWhite);
    p.Fill([&](float x, float y) { return capsule(x, y, 0.76f * s, arms, 0.5f * s, tip, r); },
           kWhite);
    return p.Picture();
}

}  // namespace

platform::Picture DefaultBackground(int width, int height) {
    Painter p(width, height, {0, 0, 0, 1});
    p.Shade([](float x, float y) {
        Rgba top{0.07f, 0.09f, 0.14f, 1}, bottom{0.10f, 0.07f, 0.08f, 1};
        Rgba c = mix(top, bottom, y);
        c = glow(c, x, y, 0.22f, 0.30f, 0.38f, {0.55f, 0.34f, 0.16f, 0.55f});
        c = glow(c, x, y, 0.80f, 0.72f, 0.42f, {0.20f, 0.28f, 0.45f, 0.6f});
        c = glow(c, x, y, 0.55f, 0.10f, 0.25f, {0.35f, 0.22f, 0.30f, 0.35f});
        return c;
    });
    return p.Picture();
}

platform::Picture StartBackground(int width, int height) {
    Painter p(width, height, {0, 0, 0, 1});
    p.Shade([](float x, float y) {
        Rgba c = mix({0.04f, 0.05f, 0.08f, 1}, {0.06f, 0.05f, 0.06f, 1}, y);
        c = glow(c, x, y, 0.5f, 0.95f, 0.55f, {0.62f, 0.38f, 0.17f, 0.50f});
        c = glow(c, x, y, 0.5f, 0.05f, 0.60f, {0.12f, 0.16f, 0.28f, 0.55f});
        return c;
    });
    return p.Picture();
}

platform::Picture ExpandIcon(int size) {
    return chevron(size, true);
}

platform::Picture CollapseIcon(int size) {
    return chevron(size, false);
}

platform::Picture SpeakerIcon(int size) {
    Painter p(size, size, kClear);
    float s = static_cast<float>(size);
    // The box and the cone of the speaker, then two arcs of sound.
    p.Fill(
        [&](float x, float y) {
            // The largest of the four side distances is negative only inside all four sides, which
            // makes a rectangle.
            float box = std::max(std::max(0.16f * s - x, x - 0.34f * s),
                                 std::max(0.38f * s - y, y - 0.62f * s));
            // The cone's half height widens from 0.12 to 0.34 of the size, which at size 64 is
            // from 7.68 to 21.76 pixels. The min below joins it to the box.
            float t = std::clamp((x - 0.30f * s) / (0.22f * s), 0.0f, 1.0f);
            float half = (0.12f + 0.22f * t) * s;
            float cone =
                std::max(std::max(0.30f * s - x, x - 0.52f * s), std::fabs(y - 0.5f * s) - half);
            return std::min(box, cone);
        },
        kWhite);
    for (float radius : {0.17f, 0.29f})
        p.Fill(
            [&, radius](float x, float y) {
                float ring = std::fabs(circle(x, y, 0.52f * s, 0.5f * s, radius * s)) - 0.04f * s;
                float side = 0.56f * s - x + std::fabs(y - 0.5f * s) * 0.2f;  // right half only
                return std::max(ring, side);
            },
            kWhite);
    return p.Picture();
}

platform::Picture AvatarPlaceholder(int size) {
    Painter p(size, size, kClear);
    float s = static_cast<float>(size);
    p.Fill([&](float x, float y) { return circle(x, y, 0.5f * s, 0.5f * s, 0.5f * s - 1); },
           {0.20f, 0.23f, 0.29f, 1});
    Rgba figure{0.55f, 0.60f, 0.68f, 1};
    p.Fill(
        [&](float x, float y) {
            float head = circle(x, y, 0.5f * s, 0.38f * s, 0.17f * s);
            float body = circle(x, y, 0.5f * s, 0.95f * s, 0.34f * s);
            // The body's circle reaches down to 1.29 of the size, so the figure has to be cut to
            // the disc. Taking one pixel off the disc's radius leaves its soft edge inside the
            // picture.
            float inside = circle(x, y, 0.5f * s, 0.5f * s, 0.5f * s - 1);
            return std::max(std::min(head, body), inside);
        },
        figure);
    return p.Picture();
}

namespace {
// Box-filters `src` (w x h, 4 floats a pixel) along rows (dx 1) or columns.
void boxBlur(std::vector<float>& px, int w, int h, int radius, bool rows) {
    std::vector<float> line;
    int n = rows ? w : h, lines = rows ? h : w;
    line.resize(static_cast<size_t>(n) * 4);
    for (int l = 0; l < lines; ++l) {
        auto at = [&](int i) -> float* {
            int x = rows ? i : l, y = rows ? l : i;
            return &px[(static_cast<size_t>(y) * w + x) * 4];
        };
        for (int c = 0; c < 4; ++c) {
            // The first window is summed in full, with clamped indexes repeating the edge pixel.
            // Each later step adds the entering sample and drops the leaving one, so the cost per
            // pixel does not grow with the radius.
            float sum = 0;
            for (int i = -radius; i <= radius; ++i)
                sum += at(std::clamp(i, 0, n - 1))[c];
            for (int i = 0; i < n; ++i) {
                line[static_cast<size_t>(i) * 4 + c] = sum / (2 * radius + 1);
                sum += at(std::min(i + radius + 1, n - 1))[c] - at(std::max(i - radius, 0))[c];
            }
        }
        for (int i = 0; i < n; ++i)
            std::copy_n(&line[static_cast<size_t>(i) * 4], 4, at(i));
    }
}
}  // namespace

platform::Picture Blurred(const platform::Image& picture, int maxWidth, int radius) {
    int sw = picture.Width(), sh = picture.Height();
    if (sw <= 0 || sh <= 0) return std::make_shared<platform::Image>(picture);
    // Rounds up so that the reduced width stays within maxWidth: 1000 pixels at 320 give a factor
    // of 4 and a width of 250. maxWidth must be above zero.
    int factor = std::max(1, (sw + maxWidth - 1) / maxWidth);
    int w = std::max(1, sw / factor), h = std::max(1, sh / factor);
    // Averages each factor x factor block of the source.
    std::vector<float> px(static_cast<size_t>(w) * h * 4, 0.0f);
    const auto& src = picture.Pixels();
    for (int y = 0; y < h * factor; ++y)
        for (int x = 0; x < w * factor; ++x)
            for (int c = 0; c < 4; ++c)
                px[(static_cast<size_t>(y / factor) * w + x / factor) * 4 + c] +=
                    src[(static_cast<size_t>(y) * sw + x) * 4 + c];
    for (float& v : px)
        v /= static_cast<float>(factor * factor);
    // Three box passes come close to a Gaussian. The radius counts reduced pixels: at a factor of
    // 4, a radius of 6 reaches 24 source pixels each way per pass.
    for (int pass = 0; pass < 3; ++pass) {
        boxBlur(px, w, h, radius, true);
        boxBlur(px, w, h, radius, false);
    }
    std::vector<std::uint8_t> bytes(px.size());
    for (size_t i = 0; i < px.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(std::lround(std::clamp(px[i], 0.0f, 255.0f)));
    return std::make_shared<platform::Image>(w, h, std::move(bytes));
}

}  // namespace online
