/*
 * Draws antialiased shapes, gradients and glows into a float image in memory and saves it as PNG
 * or JPEG. Most shapes supply a distance function to one common fill routine, which turns distance
 * into edge coverage and blends the pixels. Calls take effect at once, so later ones lie over
 * earlier ones, and desaturate() changes only what is already there. Values stay in float until
 * they are rounded to bytes for saving.
 */
#include "tools/content/canvas.h"

#include <algorithm>
#include <cmath>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include "tools/content/synth.h"

namespace content {

// Takes 0xRRGGBB, so 0xFF8000 becomes 1, 0.502 and 0.
Color rgb(unsigned hex, float alpha) {
    return {static_cast<float>((hex >> 16) & 0xFF) / 255.0f,
            static_cast<float>((hex >> 8) & 0xFF) / 255.0f, static_cast<float>(hex & 0xFF) / 255.0f,
            alpha};
}

Color mix(Color a, Color b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t,
            a.a + (b.a - a.a) * t};
}

Canvas::Canvas(int width, int height)
    : w_(width), h_(height), px_(static_cast<size_t>(width) * height, Color{0, 0, 0, 0}) {}

void Canvas::clear(Color c) {
    std::fill(px_.begin(), px_.end(), c);
}

// Needs at least one stop, in ascending order of position. Rows before the first stop take its
// colour and rows after the last take the last one.
void Canvas::verticalGradient(const std::vector<std::pair<float, Color>>& stops) {
    for (int y = 0; y < h_; ++y) {
        // Sampled at the middle of the row: row 0 of 4 is at 0.125.
        float t = (static_cast<float>(y) + 0.5f) / static_cast<float>(h_);
        Color c = stops.front().second;
        for (size_t i = 1; i < stops.size(); ++i) {
            if (t <= stops[i].first) {
                float span = stops[i].first - stops[i - 1].first;
                // Two stops at the same position make a hard step instead of a division by zero.
                float u = span > 0 ? (t - stops[i - 1].first) / span : 1.0f;
                u = std::clamp(u, 0.0f, 1.0f);
                // Eases in and out of each stop, so no band edge shows there: u = 0.125 becomes
                // about 0.043.
                c = mix(stops[i - 1].second, stops[i].second, u * u * (3 - 2 * u));
                break;
            }
            c = stops[i].second;
        }
        for (int x = 0; x < w_; ++x)
            px_[static_cast<size_t>(y) * w_ + x] = c;
    }
}

// Colours are stored without being multiplied by alpha, hence the division by outA. Half-covered
// red over an empty pixel stays full red with alpha 0.5. The caller must keep x and y inside the
// image.
void Canvas::blend(int x, int y, Color c, float coverage) {
    Color& d = px_[static_cast<size_t>(y) * w_ + x];
    float a = c.a * coverage;
    float outA = a + d.a * (1 - a);
    if (outA <= 0) return;
    d.r = (c.r * a + d.r * d.a * (1 - a)) / outA;
    d.g = (c.g * a + d.g * d.a * (1 - a)) / outA;
    d.b = (c.b * a + d.b * d.a * (1 - a)) / outA;
    d.a = outA;
}

// dist returns the distance to the edge in pixels, negative inside. The box is widened by a pixel
// because coverage reaches half a pixel beyond the edge, then clipped to the image.
template <typename Dist>
void Canvas::fillShape(float x0, float y0, float x1, float y1, Color col, Dist dist) {
    int ix0 = std::max(0, static_cast<int>(std::floor(x0)) - 1);
    int iy0 = std::max(0, static_cast<int>(std::floor(y0)) - 1);
    int ix1 = std::min(w_ - 1, static_cast<int>(std::ceil(x1)) + 1);
    int iy1 = std::min(h_ - 1, static_cast<int>(std::ceil(y1)) + 1);
    for (int y = iy0; y <= iy1; ++y) {
        for (int x = ix0; x <= ix1; ++x) {
            float d = dist(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f);
            // A pixel centre on the edge gets 0.5, one half a pixel inside gets 1, and one half a
            // pixel outside gets 0.
            float cov = std::clamp(0.5f - d, 0.0f, 1.0f);
            if (cov > 0) blend(x, y, col, cov);
        }
    }
}

void Canvas::circle(Point c, float radius, Color col) {
    fillShape(c.x - radius, c.y - radius, c.x + radius, c.y + radius, col,
              [&](float x, float y) { return std::hypot(x - c.x, y - c.y) - radius; });
}

void Canvas::ring(Point c, float radius, float thickness, Color col) {
    float outer = radius + thickness / 2;
    fillShape(c.x - outer, c.y - outer, c.x + outer, c.y + outer, col, [&](float x, float y) {
        // For radius 10 and thickness 4, a point 12 from the centre gives 2 - 2 = 0, the outer
        // edge.
        return std::abs(std::hypot(x - c.x, y - c.y) - radius) - thickness / 2;
    });
}

void Canvas::roundedRect(Point mn, Point mx, float radius, Color col) {
    float cx = (mn.x + mx.x) / 2, cy = (mn.y + mx.y) / 2;
    // Half the size of the inner box that remains without the corner radius: a width of 40 with
    // radius 8 gives 12.
    float hx = (mx.x - mn.x) / 2 - radius, hy = (mx.y - mn.y) / 2 - radius;
    fillShape(mn.x, mn.y, mx.x, mx.y, col, [&](float x, float y) {
        float qx = std::abs(x - cx) - hx, qy = std::abs(y - cy) - hy;
        float outside = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f));
        return outside + std::min(std::max(qx, qy), 0.0f) - radius;
    });
}

static float segmentDistance(Point p, Point a, Point b) {
    float vx = b.x - a.x, vy = b.y - a.y;
    float len2 = vx * vx + vy * vy;
    // Where along the segment the nearest point lies, held to its ends. A segment of zero length
    // counts as a single point.
    float t = len2 > 0 ? std::clamp(((p.x - a.x) * vx + (p.y - a.y) * vy) / len2, 0.0f, 1.0f) : 0;
    return std::hypot(p.x - (a.x + t * vx), p.y - (a.y + t * vy));
}

void Canvas::capsule(Point a, Point b, float radius, Color col) {
    fillShape(std::min(a.x, b.x) - radius, std::min(a.y, b.y) - radius, std::max(a.x, b.x) + radius,
              std::max(a.y, b.y) + radius, col, [&](float x, float y) {
                  return segmentDistance({x, y}, a, b) - radius;
              });
}

// Needs at least one point; the last is joined to the first.
void Canvas::polygon(const std::vector<Point>& pts, Color col) {
    float x0 = pts[0].x, x1 = pts[0].x, y0 = pts[0].y, y1 = pts[0].y;
    for (const Point& p : pts) {
        x0 = std::min(x0, p.x);
        x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y);
        y1 = std::max(y1, p.y);
    }
    fillShape(x0, y0, x1, y1, col, [&](float x, float y) {
        float d = 1e9f;
        bool inside = false;
        for (size_t i = 0, j = pts.size() - 1; i < pts.size(); j = i++) {
            const Point& a = pts[i];
            const Point& b = pts[j];
            d = std::min(d, segmentDistance({x, y}, a, b));
            // Each edge crossed by a ray to the right flips the state, so an odd number means
            // inside. The first test also rules out horizontal edges, which would divide by zero.
            if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x)
                inside = !inside;
        }
        return inside ? -d : d;
    });
}

void Canvas::glow(Point c, float radius, Color col, float strength) {
    int x0 = std::max(0, static_cast<int>(c.x - radius)),
        x1 = std::min(w_ - 1, static_cast<int>(c.x + radius));
    int y0 = std::max(0, static_cast<int>(c.y - radius)),
        y1 = std::min(h_ - 1, static_cast<int>(c.y + radius));
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            float d =
                std::hypot(static_cast<float>(x) + 0.5f - c.x, static_cast<float>(y) + 0.5f - c.y) /
                radius;
            if (d >= 1) continue;
            // Fades with the square of the distance: strength 0.8 halfway out adds 0.2 of the
            // colour. Alpha is left alone, so a glow on an empty pixel stays transparent.
            float k = strength * (1 - d) * (1 - d);
            Color& p = px_[static_cast<size_t>(y) * w_ + x];
            p.r = std::min(1.0f, p.r + col.r * k);
            p.g = std::min(1.0f, p.g + col.g * k);
            p.b = std::min(1.0f, p.b + col.b * k);
        }
    }
}

// An amount of 0 keeps the colours and 1 gives plain grey. Results above 1 are not cut here but in
// rgba8().
void Canvas::desaturate(float amount, float brightness) {
    for (Color& p : px_) {
        float grey = 0.299f * p.r + 0.587f * p.g + 0.114f * p.b;
        p.r = (p.r + (grey - p.r) * amount) * brightness;
        p.g = (p.g + (grey - p.g) * amount) * brightness;
        p.b = (p.b + (grey - p.b) * amount) * brightness;
    }
}

std::vector<std::uint8_t> Canvas::rgba8(std::uint64_t ditherSeed) const {
    Rng rng(ditherSeed);
    std::vector<std::uint8_t> out(px_.size() * 4);
    // Shifts each value by a random amount before rounding, which breaks up bands in smooth
    // gradients. For 0.5, a draw of 0.5 gives 128 and a draw of 0.1 gives 127.
    auto q = [&](float v) {
        float d = static_cast<float>(rng.uniform()) - 0.5f;
        return static_cast<std::uint8_t>(std::clamp(v * 255.0f + d + 0.5f, 0.0f, 255.0f));
    };
    for (size_t i = 0; i < px_.size(); ++i) {
        out[4 * i] = q(px_[i].r);
        out[4 * i + 1] = q(px_[i].g);
        out[4 * i + 2] = q(px_[i].b);
        // Alpha is rounded without the random shift, so fully opaque areas stay at exactly 255.
        out[4 * i + 3] =
            static_cast<std::uint8_t>(std::clamp(px_[i].a * 255.0f + 0.5f, 0.0f, 255.0f));
    }
    return out;
}

std::string Canvas::writePng(const std::filesystem::path& path) const {
    // The seed depends only on the size, so the same picture gives the same bytes each time.
    auto data = rgba8(static_cast<std::uint64_t>(w_) * 7919u + static_cast<std::uint64_t>(h_));
    if (!stbi_write_png(path.c_str(), w_, h_, 4, data.data(), w_ * 4))
        return "could not write " + path.string();
    return "";
}

std::string Canvas::writeJpeg(const std::filesystem::path& path, int quality) const {
    auto data = rgba8(static_cast<std::uint64_t>(w_) * 7919u + static_cast<std::uint64_t>(h_));
    // JPEG has no alpha, so the fourth channel is ignored and transparent pixels show their stored
    // colour.
    if (!stbi_write_jpg(path.c_str(), w_, h_, 4, data.data(), quality))
        return "could not write " + path.string();
    return "";
}

}  // namespace content
