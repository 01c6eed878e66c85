#pragma once
// A small float RGBA canvas with anti-aliased shapes (drawn from signed
// distances), gradients and glows, written out as PNG or JPEG.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace content {

struct Color {
    float r = 0, g = 0, b = 0, a = 1;
};
Color rgb(unsigned hex, float alpha = 1.0f);  // 0xRRGGBB
Color mix(Color a, Color b, float t);

struct Point {
    float x, y;
};

class Canvas {
public:
    Canvas(int width, int height);
    int width() const { return w_; }
    int height() const { return h_; }

    void clear(Color c);
    // Vertical gradient through (position 0..1 from the top, colour) stops.
    void verticalGradient(const std::vector<std::pair<float, Color>>& stops);
    void circle(Point c, float radius, Color col);
    void roundedRect(Point min, Point max, float radius, Color col);
    void polygon(const std::vector<Point>& pts, Color col);
    void capsule(Point a, Point b, float radius, Color col);  // a thick line with round ends
    // Ring of the given thickness.
    void ring(Point c, float radius, float thickness, Color col);
    // Adds light that falls off smoothly from `c` to nothing at `radius`.
    void glow(Point c, float radius, Color col, float strength);
    // Mixes every pixel towards its grey value by `amount` and scales it by `brightness`.
    void desaturate(float amount, float brightness);

    // 8-bit output with a little seeded dither against banding.
    std::vector<std::uint8_t> rgba8(std::uint64_t ditherSeed) const;
    // Both return "" or the reason.
    std::string writePng(const std::filesystem::path& path) const;
    std::string writeJpeg(const std::filesystem::path& path, int quality) const;

private:
    // Blends `col` into pixels of the box where `dist(x, y)` (signed, negative
    // inside, in pixels) gives the coverage.
    template <typename Dist>
    void fillShape(float x0, float y0, float x1, float y1, Color col, Dist dist);
    void blend(int x, int y, Color c, float coverage);

    int w_, h_;
    std::vector<Color> px_;
};

}  // namespace content
