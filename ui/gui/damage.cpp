#include "ui/gui/damage.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>

namespace gui {
namespace {

// Above this many cells the two middles of the lists are not compared
// command by command: every command in them counts as changed.
constexpr size_t kMaxCompareCells = 1 << 20;
// Two changed rectangles closer than this (in pixels of area the merged one
// adds) are redrawn as one: a region has a fixed cost of its own.
constexpr float kMergeSlackPixels = 64 * 64;

Rect roundOut(Rect r) {
    float x0 = std::floor(r.x), y0 = std::floor(r.y);
    float x1 = std::ceil(r.xMax()), y1 = std::ceil(r.yMax());
    return {x0, y0, x1 - x0, y1 - y0};
}

Rect intersect(Rect a, Rect b) {
    float x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    float x1 = std::min(a.xMax(), b.xMax()), y1 = std::min(a.yMax(), b.yMax());
    if (x1 <= x0 || y1 <= y0) return {};
    return {x0, y0, x1 - x0, y1 - y0};
}

Rect unite(Rect a, Rect b) {
    float x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    float x1 = std::max(a.xMax(), b.xMax()), y1 = std::max(a.yMax(), b.yMax());
    return {x0, y0, x1 - x0, y1 - y0};
}

bool empty(Rect r) {
    return r.width <= 0 || r.height <= 0;
}

float area(Rect r) {
    return empty(r) ? 0 : r.width * r.height;
}

bool overlap(Rect a, Rect b) {
    return !empty(intersect(a, b));
}

void mix(std::uint64_t& h, std::uint64_t v) {
    h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
}

void mix(std::uint64_t& h, float v) {
    mix(h, static_cast<std::uint64_t>(std::hash<float>{}(v)));
}

void mix(std::uint64_t& h, const Rect& r) {
    mix(h, r.x);
    mix(h, r.y);
    mix(h, r.width);
    mix(h, r.height);
}

// Equal commands hash equally; the comparison confirms a match.
std::uint64_t hashOf(const DrawCommand& c) {
    std::uint64_t h = static_cast<std::uint64_t>(c.kind);
    mix(h, c.rect);
    mix(h, c.clip);
    mix(h, c.color.r);
    mix(h, c.color.g);
    mix(h, c.color.b);
    mix(h, c.color.a);
    mix(h, c.radius);
    mix(h, c.thickness);
    mix(h, c.cutoff);
    mix(h, static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(c.picture.get())));
    mix(h, c.source);
    mix(h, static_cast<std::uint64_t>(std::hash<std::string>{}(c.text)));
    mix(h, static_cast<std::uint64_t>(c.fontPx) * 2 + (c.bold ? 1 : 0));
    mix(h, static_cast<std::uint64_t>(static_cast<std::uint32_t>(c.depth)) << 32 |
               static_cast<std::uint32_t>(c.layer));
    return h;
}

struct Span {
    const DrawCommand* first;
    size_t size;
    const DrawCommand& operator[](size_t i) const { return first[i]; }
};

// Marks in `keptA` and `keptB` the commands of a longest common subsequence
// of the two spans.
void commonSubsequence(Span a, Span b, std::vector<bool>& keptA, std::vector<bool>& keptB) {
    std::vector<std::uint64_t> ha(a.size), hb(b.size);
    for (size_t i = 0; i < a.size; ++i)
        ha[i] = hashOf(a[i]);
    for (size_t j = 0; j < b.size; ++j)
        hb[j] = hashOf(b[j]);
    auto same = [&](size_t i, size_t j) { return ha[i] == hb[j] && a[i] == b[j]; };
    // Lengths of the common subsequences of the suffixes a[i..] and b[j..];
    // none is longer than the shorter span, which the cell limit keeps small.
    const size_t width = b.size + 1;
    std::vector<std::uint32_t> len((a.size + 1) * width, 0);
    for (size_t i = a.size; i-- > 0;)
        for (size_t j = b.size; j-- > 0;)
            len[i * width + j] = same(i, j)
                                     ? len[(i + 1) * width + j + 1] + 1
                                     : std::max(len[(i + 1) * width + j], len[i * width + j + 1]);
    size_t i = 0, j = 0;
    while (i < a.size && j < b.size) {
        if (same(i, j)) {
            keptA[i++] = true;
            keptB[j++] = true;
        } else if (len[(i + 1) * width + j] >= len[i * width + j + 1]) {
            ++i;
        } else {
            ++j;
        }
    }
}

// Whether two rectangles are better redrawn as one: they overlap, or their
// union adds little.
bool together(Rect a, Rect b) {
    return overlap(a, b) || area(unite(a, b)) <= area(a) + area(b) + kMergeSlackPixels;
}

// Adds `r` to `out`, first uniting it with every rectangle it goes with.
void absorb(std::vector<Rect>& out, Rect r) {
    for (size_t i = 0; i < out.size();) {
        if (together(out[i], r)) {
            r = unite(out[i], r);
            out.erase(out.begin() + static_cast<std::ptrdiff_t>(i));
            i = 0;
        } else {
            ++i;
        }
    }
    out.push_back(r);
}

// Merges overlapping rectangles, and those whose union adds little, until
// none overlap and there are at most kMaxRegions.
std::vector<Rect> merged(const std::vector<Rect>& rects) {
    std::vector<Rect> out;
    for (const Rect& r : rects)
        absorb(out, r);
    // Changes scattered all over: one rectangle around them all.
    if (out.size() > static_cast<size_t>(kMaxRegions) * 8) {
        Rect all = out.front();
        for (const Rect& r : out)
            all = unite(all, r);
        return {all};
    }
    while (out.size() > static_cast<size_t>(kMaxRegions)) {
        size_t bi = 0, bj = 1;
        float best = -1;
        for (size_t i = 0; i < out.size(); ++i)
            for (size_t j = i + 1; j < out.size(); ++j) {
                float grow = area(unite(out[i], out[j])) - area(out[i]) - area(out[j]);
                if (best < 0 || grow < best) {
                    best = grow;
                    bi = i;
                    bj = j;
                }
            }
        Rect u = unite(out[bi], out[bj]);
        out.erase(out.begin() + static_cast<std::ptrdiff_t>(bj));
        out.erase(out.begin() + static_cast<std::ptrdiff_t>(bi));
        absorb(out, u);
    }
    return out;
}

}  // namespace

void SortForDrawing(std::vector<DrawCommand>& commands) {
    std::stable_sort(commands.begin(), commands.end(),
                     [](const DrawCommand& a, const DrawCommand& b) {
                         if (a.depth != b.depth) return a.depth > b.depth;
                         return a.layer < b.layer;
                     });
}

Rect PixelBounds(const DrawCommand& cmd) {
    Rect r = cmd.rect;
    float grow = 1;
    if (cmd.kind == DrawCommand::Kind::Text) {
        // Glyphs are rendered at the command's pixel size and centred on its
        // line box, which may be narrower or lower than the rendered line;
        // the line's top is rounded to a whole pixel.
        float w = std::max(r.width, platform::text::Measure(cmd.text, cmd.fontPx, cmd.bold).x);
        float h = std::max(r.height, platform::text::LineHeight(cmd.fontPx, cmd.bold));
        r = {r.x, r.y + r.height / 2 - h / 2, w, h};
        grow = 2;
    }
    if (empty(r)) return {};
    r = {r.x - grow, r.y - grow, r.width + 2 * grow, r.height + 2 * grow};
    return intersect(roundOut(r), roundOut(cmd.clip));
}

std::vector<Rect> ChangedRegions(const std::vector<DrawCommand>& before,
                                 const std::vector<DrawCommand>& now, Rect screen) {
    size_t n = before.size(), m = now.size();
    size_t head = 0;
    while (head < n && head < m && before[head] == now[head])
        ++head;
    size_t tail = 0;
    while (tail < n - head && tail < m - head && before[n - 1 - tail] == now[m - 1 - tail])
        ++tail;
    Span a{before.data() + head, n - head - tail}, b{now.data() + head, m - head - tail};
    if (a.size == 0 && b.size == 0) return {};
    std::vector<bool> keptA(a.size, false), keptB(b.size, false);
    if (a.size > 0 && b.size > 0 && (a.size + 1) * (b.size + 1) <= kMaxCompareCells)
        commonSubsequence(a, b, keptA, keptB);
    std::vector<Rect> changed;
    Rect within = roundOut(screen);
    auto mark = [&](const DrawCommand& cmd) {
        Rect r = intersect(PixelBounds(cmd), within);
        if (!empty(r)) changed.push_back(r);
    };
    for (size_t i = 0; i < a.size; ++i)
        if (!keptA[i]) mark(a[i]);
    for (size_t j = 0; j < b.size; ++j)
        if (!keptB[j]) mark(b[j]);
    return merged(std::move(changed));
}

}  // namespace gui
