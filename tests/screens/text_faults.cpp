#include "tests/screens/text_faults.h"

#include <algorithm>
#include <cmath>

namespace mwtest {

using gui::detail::DrawCommand;
using platform::Rect;

namespace {

Rect intersect(Rect a, Rect b) {
    float x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    float x1 = std::min(a.xMax(), b.xMax()), y1 = std::min(a.yMax(), b.yMax());
    return {x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
}

bool overlaps(Rect a, Rect b, float slack) {
    Rect i = intersect(a, b);
    return i.width > slack && i.height > slack;
}

// Which of two commands shows on top: windows above the screen, then the
// lower depth.
int rank(const DrawCommand& c) {
    return c.layer * 1000 - c.depth;
}

// A text drawn over its own shadow, a unit or two down and right.
bool dropShadow(const DrawCommand& a, const DrawCommand& b) {
    return a.text == b.text && std::fabs(a.rect.x - b.rect.x) <= 2 &&
           std::fabs(a.rect.y - b.rect.y) <= 2;
}

struct TextFault {
    std::string what;
};

// Visible texts that overlap each other, and texts that do not fit in the
// area they are clipped to. A text under something opaque drawn above it
// (a window, a toast) is not visible and not checked.
}  // namespace

std::vector<std::string> textFaults(const std::vector<DrawCommand>& list) {
    std::vector<const DrawCommand*> texts;
    for (const auto& c : list) {
        if (c.kind != DrawCommand::Kind::Text || c.text.empty() || c.color.a < 0.05f) continue;
        Rect visible = intersect(c.rect, c.clip);
        if (visible.width <= 0 || visible.height <= 0) continue;
        bool covered = false;
        for (const auto& o : list) {
            if (rank(o) <= rank(c) || o.kind == DrawCommand::Kind::Text || o.color.a < 0.9f)
                continue;
            if (o.kind != DrawCommand::Kind::Fill && o.kind != DrawCommand::Kind::Image) continue;
            if (overlaps(intersect(o.rect, o.clip), visible, 0)) covered = true;
        }
        if (!covered) texts.push_back(&c);
    }
    std::vector<std::string> faults;
    constexpr float kSlack = 1.5f;  // anti-aliased edges may touch
    for (const auto* t : texts) {
        Rect inside = intersect(t->rect, t->clip);
        if (inside.width + kSlack < t->rect.width || inside.height + kSlack < t->rect.height)
            faults.push_back("\"" + t->text + "\" is cut off at " + t->clip.ToString());
    }
    for (size_t i = 0; i < texts.size(); ++i)
        for (size_t j = i + 1; j < texts.size(); ++j)
            if (rank(*texts[i]) == rank(*texts[j]) && !dropShadow(*texts[i], *texts[j]) &&
                overlaps(intersect(texts[i]->rect, texts[i]->clip),
                         intersect(texts[j]->rect, texts[j]->clip), kSlack))
                faults.push_back("\"" + texts[i]->text + "\" overlaps \"" + texts[j]->text + "\"");
    return faults;
}

}  // namespace mwtest
