#pragma once
// Interface geometry in GUI units: a 2-vector, a rectangle and an RGBA colour.

#include <algorithm>
#include <cstdint>
#include <string>

namespace platform {

struct Vec2 {
    float x = 0;
    float y = 0;
    bool operator==(const Vec2&) const = default;
};

// x, y, width, height; xMax = x + width, yMax = y + height. Setting xMin or
// yMin moves that edge and keeps the opposite one; setting xMax or yMax
// changes the size and keeps the near edge.
struct Rect {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;

    float xMin() const { return x; }
    float yMin() const { return y; }
    float xMax() const { return x + width; }
    float yMax() const { return y + height; }
    void setXMin(float v) {
        width = xMax() - v;
        x = v;
    }
    void setYMin(float v) {
        height = yMax() - v;
        y = v;
    }
    void setXMax(float v) { width = v - x; }
    void setYMax(float v) { height = v - y; }
    Vec2 position() const { return {x, y}; }
    Vec2 size() const { return {width, height}; }
    // xMin <= p.x < xMax and yMin <= p.y < yMax.
    bool contains(Vec2 p) const { return p.x >= x && p.x < xMax() && p.y >= y && p.y < yMax(); }
    Rect moved(float dx, float dy) const { return {x + dx, y + dy, width, height}; }
    bool operator==(const Rect&) const = default;
    std::string ToString() const;
};

inline std::string Rect::ToString() const {
    return "(x:" + std::to_string(x) + ", y:" + std::to_string(y) +
           ", width:" + std::to_string(width) + ", height:" + std::to_string(height) + ")";
}

// Channels 0..1.
struct Color {
    float r = 1;
    float g = 1;
    float b = 1;
    float a = 1;
    bool operator==(const Color&) const = default;
    static Color FromRgba8(int r8, int g8, int b8, int a8 = 255) {
        return {r8 / 255.0f, g8 / 255.0f, b8 / 255.0f, a8 / 255.0f};
    }
    static constexpr Color White() { return {1, 1, 1, 1}; }
    static constexpr Color Red() { return {1, 0, 0, 1}; }
    static constexpr Color Blue() { return {0, 0, 1, 1}; }
    static constexpr Color Black() { return {0, 0, 0, 1}; }
};

}  // namespace platform
