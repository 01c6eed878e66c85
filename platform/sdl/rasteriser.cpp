#include "platform/sdl/rasteriser.h"

#include <SDL2/SDL_ttf.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

#include "platform/sdl/fonts.h"

namespace platform::sdl {
namespace {

// Rendered text lines kept between frames; lines unused for a while are
// dropped once the cache holds more than this.
constexpr size_t kTextCacheMax = 1024;
// A one-pixel picture stretched over at least this many pixels is drawn
// from a copy at its size (SDL blends a stretched picture pixel by pixel).
constexpr int kLargeOnePixelArea = 256 * 256;

SDL_Color toSdl(Color c) {
    auto b = [](float v) { return static_cast<Uint8>(std::clamp(v, 0.0f, 1.0f) * 255 + 0.5f); };
    return {b(c.r), b(c.g), b(c.b), b(c.a)};
}

// Steps per corner arc grow with the radius but stay within 3 to 10, with a single step below
// radius 1. Radius 8 gives 4 + 2 = 6; radius 40 gives 22, held to 10.
int cornerSegments(float radius) {
    return radius < 1 ? 1 : std::clamp(static_cast<int>(radius / 2) + 2, 3, 10);
}

// Outline of a rounded rectangle, clockwise, `segments` + 1 points per corner.
std::vector<SDL_FPoint> roundedOutline(Rect r, float radius, int segments) {
    // A radius over half the shorter side would make the corner centres cross, so 20 on a 30 by 10
    // rectangle becomes 5. std::clamp needs its upper bound to be at least the lower, so the sides
    // must not be negative.
    radius = std::clamp(radius, 0.0f, std::min(r.width, r.height) * 0.5f);
    const float cx[4] = {r.xMax() - radius, r.xMax() - radius, r.x + radius, r.x + radius};
    const float cy[4] = {r.y + radius, r.yMax() - radius, r.yMax() - radius, r.y + radius};
    std::vector<SDL_FPoint> pts;
    for (int corner = 0; corner < 4; ++corner) {
        // With y growing downwards, -pi/2 points straight up, so corner 0 is the top right,
        // followed by bottom right, bottom left and top left. cx and cy are listed in the same
        // order.
        float start = -std::numbers::pi_v<float> / 2 + corner * std::numbers::pi_v<float> / 2;
        for (int i = 0; i <= segments; ++i) {
            float a = start + (std::numbers::pi_v<float> / 2) * i / segments;
            pts.push_back({cx[corner] + std::cos(a) * radius, cy[corner] + std::sin(a) * radius});
        }
    }
    return pts;
}

SDL_Vertex vertex(SDL_FPoint p, SDL_Color c, SDL_FPoint uv = {0, 0}) {
    return {p, c, uv};
}

// A corner radius in whole pixels that two corners side by side leave room
// for, in a rectangle `w` × `h` pixels.
float wholeRadius(float radius, float w, float h) {
    return std::clamp(std::round(radius), 0.0f, std::floor(std::min(w, h) * 0.5f));
}

// The pixel rows of a rounded corner as rectangles: the pixels of the
// `radius` × `radius` square at a corner of a rectangle in whole pixels
// whose centres lie within `radius` of the corner's centre (cx, cy) and not
// within `inner` of it. Corners 0 to 3: top right, bottom right, bottom
// left, top left. Rectangles blend each pixel once and cost no surface of
// their own, unlike triangles in the software renderer.
void cornerRows(float cx, float cy, float radius, float inner, int corner,
                std::vector<SDL_FRect>& rows) {
    bool right = corner == 0 || corner == 1, below = corner == 1 || corner == 2;
    for (int j = 0; j < static_cast<int>(radius); ++j) {
        float y = below ? cy + static_cast<float>(j) : cy - 1 - static_cast<float>(j);
        float dy = std::fabs(y + 0.5f - cy);
        float outerDx = std::sqrt(std::max(0.0f, radius * radius - dy * dy));
        float innerDx = dy < inner ? std::sqrt(inner * inner - dy * dy) : 0;
        float from = right ? cx + innerDx : cx - outerDx;
        float to = right ? cx + outerDx : cx - innerDx;
        // Pixels whose centres lie in [from, to).
        float x0 = std::ceil(from - 0.5f), x1 = std::ceil(to - 0.5f);
        if (x1 > x0) rows.push_back({x0, y, x1 - x0, 1});
    }
}

}  // namespace

Rasteriser::Rasteriser(SDL_Renderer* target) : renderer(target) {
    SDL_RendererInfo info{};
    // If the query fails the flag stays false, and image() then never makes prescaled copies.
    software = SDL_GetRendererInfo(renderer, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE);
}

Rasteriser::~Rasteriser() {
    for (auto& [serial, entry] : pictures)
        SDL_DestroyTexture(entry.second);
    for (auto& [key, entry] : scaled)
        SDL_DestroyTexture(entry.texture);
    for (auto& [key, entry] : texts)
        SDL_DestroyTexture(entry.texture);
}

namespace {
// The whole pixels a rectangle touches.
SDL_Rect roundOut(const Rect& r) {
    SDL_Rect out{static_cast<int>(std::floor(r.x)), static_cast<int>(std::floor(r.y)), 0, 0};
    out.w = static_cast<int>(std::ceil(r.xMax())) - out.x;
    out.h = static_cast<int>(std::ceil(r.yMax())) - out.y;
    return out;
}

// A rectangle already in whole pixels.
SDL_Rect pixelRect(const Rect& r) {
    return {static_cast<int>(std::lround(r.x)), static_cast<int>(std::lround(r.y)),
            static_cast<int>(std::lround(r.width)), static_cast<int>(std::lround(r.height))};
}
}  // namespace

int Rasteriser::Draw(const std::vector<DrawCommand>& commands, const std::vector<Rect>& regions,
                     Color background) {
    ++frame;
    prepare(commands);
    SDL_Color bg = toSdl(background);
    int drawn = 0;
    // Where each command reaches, found when a region first needs it.
    std::vector<std::optional<SDL_Rect>> reached(commands.size());
    for (const Rect& area : regions) {
        SDL_Rect region = pixelRect(area);
        if (region.w <= 0 || region.h <= 0) continue;
        SDL_RenderSetClipRect(renderer, &region);
        SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
        SDL_SetRenderDrawColor(renderer, bg.r, bg.g, bg.b, 255);
        SDL_RenderFillRect(renderer, &region);
        SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
        for (size_t i = 0; i < commands.size(); ++i) {
            const DrawCommand& cmd = commands[i];
            SDL_Rect clip = roundOut(cmd.clip), inRegion;
            if (!SDL_IntersectRect(&clip, &region, &inRegion)) continue;
            if (!reached[i]) reached[i] = reach(cmd);
            if (!SDL_HasIntersection(&*reached[i], &inRegion)) continue;
            SDL_RenderSetClipRect(renderer, &inRegion);
            draw(cmd);
            ++drawn;
        }
    }
    SDL_RenderSetClipRect(renderer, nullptr);
    evict();
    return drawn;
}

void Rasteriser::draw(const DrawCommand& cmd) {
    switch (cmd.kind) {
    case DrawCommand::Kind::Fill:
        fill(cmd);
        break;
    case DrawCommand::Kind::Outline:
        outline(cmd);
        break;
    case DrawCommand::Kind::Image:
        image(cmd);
        break;
    case DrawCommand::Kind::Text:
        text(cmd);
        break;
    case DrawCommand::Kind::Ring:
        ring(cmd);
        break;
    }
}

// Pixels a command can touch, before its clip.
SDL_Rect Rasteriser::reach(const DrawCommand& cmd) {
    if (cmd.kind == DrawCommand::Kind::Text) {
        const CachedTexture* t = textTexture(cmd);
        if (!t || !t->texture) return {};
        SDL_FRect r = textRect(cmd, *t);
        return roundOut({r.x - 1, r.y - 1, r.w + 2, r.h + 2});
    }
    return roundOut({cmd.rect.x - 1, cmd.rect.y - 1, cmd.rect.width + 2, cmd.rect.height + 2});
}

void Rasteriser::prepare(const std::vector<DrawCommand>& commands) {
    for (const auto& cmd : commands) {
        if (cmd.kind != DrawCommand::Kind::Image || !cmd.picture) continue;
        Placement at = place(cmd);
        if (at.scaled) scaledTexture(cmd.picture, at);
    }
}

void Rasteriser::fill(const DrawCommand& cmd) {
    SDL_Color c = toSdl(cmd.color);
    // An opaque colour needs no blending (same pixels, far less work).
    SDL_SetRenderDrawBlendMode(renderer, c.a == 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawColor(renderer, c.r, c.g, c.b, c.a);
    const Rect& r = cmd.rect;
    float x0 = std::round(r.x), y0 = std::round(r.y);
    float x1 = std::round(r.xMax()), y1 = std::round(r.yMax());
    float radius = wholeRadius(cmd.radius, x1 - x0, y1 - y0);
    if (radius < 1) {
        SDL_FRect whole{r.x, r.y, r.width, r.height};
        SDL_RenderFillRectF(renderer, &whole);
        SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
        return;
    }
    // In whole pixels: three bands and the rows of the four corners (those
    // that meet the clip rectangle), all rectangles.
    std::vector<SDL_FRect> rects = {{x0, y0 + radius, x1 - x0, y1 - y0 - 2 * radius},
                                    {x0 + radius, y0, x1 - x0 - 2 * radius, radius},
                                    {x0 + radius, y1 - radius, x1 - x0 - 2 * radius, radius}};
    const float cx[4] = {x1 - radius, x1 - radius, x0 + radius, x0 + radius};
    const float cy[4] = {y0 + radius, y1 - radius, y1 - radius, y0 + radius};
    for (int corner = 0; corner < 4; ++corner)
        if (clipMeets(cx[corner] - radius, cy[corner] - radius, 2 * radius, 2 * radius))
            cornerRows(cx[corner], cy[corner], radius, 0, corner, rects);
    fillRects(rects);
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
}

void Rasteriser::fillRects(std::vector<SDL_FRect>& rects) {
    rects.erase(std::remove_if(rects.begin(), rects.end(),
                               [](const SDL_FRect& f) { return f.w <= 0 || f.h <= 0; }),
                rects.end());
    if (!rects.empty())
        SDL_RenderFillRectsF(renderer, rects.data(), static_cast<int>(rects.size()));
}

void Rasteriser::outline(const DrawCommand& cmd) {
    SDL_Color c = toSdl(cmd.color);
    float t = std::max(1.0f, cmd.thickness);
    Rect inner{cmd.rect.x + t, cmd.rect.y + t, cmd.rect.width - 2 * t, cmd.rect.height - 2 * t};
    if (inner.width <= 0 || inner.height <= 0) {
        DrawCommand solid = cmd;
        solid.kind = DrawCommand::Kind::Fill;
        fill(solid);
        return;
    }
    SDL_SetRenderDrawBlendMode(renderer, c.a == 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawColor(renderer, c.r, c.g, c.b, c.a);
    float x0 = std::round(cmd.rect.x), y0 = std::round(cmd.rect.y);
    float x1 = std::round(cmd.rect.xMax()), y1 = std::round(cmd.rect.yMax());
    t = std::round(t);
    float radius = wholeRadius(cmd.radius, x1 - x0, y1 - y0);
    if (radius > 0 && radius < t) {
        outlineStrip(cmd);
        SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
        return;
    }
    // In whole pixels: the four sides, and the corners' squares (or, where
    // round, the rows of each corner between two arcs, for the corners that
    // meet the clip rectangle), all rectangles.
    float k = std::max(radius, t);  // the corners' squares
    std::vector<SDL_FRect> rects = {{x0 + k, y0, x1 - x0 - 2 * k, t},
                                    {x0 + k, y1 - t, x1 - x0 - 2 * k, t},
                                    {x0, y0 + k, t, y1 - y0 - 2 * k},
                                    {x1 - t, y0 + k, t, y1 - y0 - 2 * k}};
    if (radius == 0) {
        rects.insert(
            rects.end(),
            {{x0, y0, t, t}, {x1 - t, y0, t, t}, {x0, y1 - t, t, t}, {x1 - t, y1 - t, t, t}});
    } else {
        const float cx[4] = {x1 - radius, x1 - radius, x0 + radius, x0 + radius};
        const float cy[4] = {y0 + radius, y1 - radius, y1 - radius, y0 + radius};
        for (int corner = 0; corner < 4; ++corner)
            if (clipMeets(cx[corner] - radius, cy[corner] - radius, 2 * radius, 2 * radius))
                cornerRows(cx[corner], cy[corner], radius, radius - t, corner, rects);
    }
    fillRects(rects);
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
}

// An outline whose corners are rounder than nothing but thinner than its
// sides, as one strip around it.
void Rasteriser::outlineStrip(const DrawCommand& cmd) {
    SDL_Color c = toSdl(cmd.color);
    float t = std::max(1.0f, cmd.thickness);
    Rect inner{cmd.rect.x + t, cmd.rect.y + t, cmd.rect.width - 2 * t, cmd.rect.height - 2 * t};
    int segments = cornerSegments(cmd.radius);
    auto outer = roundedOutline(cmd.rect, cmd.radius, segments);
    auto in = roundedOutline(inner, std::max(0.0f, cmd.radius - t), segments);
    std::vector<SDL_Vertex> v;
    for (size_t i = 0; i < outer.size(); ++i) {
        v.push_back(vertex(outer[i], c));
        v.push_back(vertex(in[i], c));
    }
    std::vector<int> idx;
    int n = static_cast<int>(outer.size());
    for (int i = 0; i < n; ++i) {
        int a = 2 * i, b = 2 * ((i + 1) % n);
        idx.insert(idx.end(), {a, a + 1, b, b, a + 1, b + 1});
    }
    SDL_RenderGeometry(renderer, nullptr, v.data(), static_cast<int>(v.size()), idx.data(),
                       static_cast<int>(idx.size()));
}

// Whether a rectangle meets the renderer's clip rectangle.
bool Rasteriser::clipMeets(float x, float y, float w, float h) const {
    SDL_Rect clip;
    SDL_RenderGetClipRect(renderer, &clip);
    if (SDL_RectEmpty(&clip)) return true;
    SDL_Rect r = roundOut({x, y, w, h});
    return SDL_HasIntersection(&clip, &r);
}

// A texture of RGBA pixels. An opaque picture's texture has no alpha
// channel: the software renderer then copies it like memory, and blends it
// at a colour's alpha much faster than pixel by pixel.
SDL_Texture* Rasteriser::makeTexture(const std::uint8_t* rgba, int w, int h, int pitch,
                                     bool opaque) {
    Uint32 format = opaque ? SDL_PIXELFORMAT_RGB888 : SDL_PIXELFORMAT_ARGB8888;
    SDL_Texture* t = SDL_CreateTexture(renderer, format, SDL_TEXTUREACCESS_STREAMING, w, h);
    void* pixels = nullptr;
    int texturePitch = 0;
    if (!t || SDL_LockTexture(t, nullptr, &pixels, &texturePitch) != 0) {
        if (t) SDL_DestroyTexture(t);
        return nullptr;
    }
    // R, G, B, A bytes to one 0xAARRGGBB word a pixel (the alpha byte is
    // ignored by RGB888).
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* from = rgba + static_cast<size_t>(y) * pitch;
        auto* to = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(pixels) +
                                                    static_cast<size_t>(y) * texturePitch);
        for (int x = 0; x < w; ++x, from += 4)
            to[x] = std::uint32_t{from[3]} << 24 | std::uint32_t{from[0]} << 16 |
                    std::uint32_t{from[1]} << 8 | from[2];
    }
    SDL_UnlockTexture(t);
    SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
    return t;
}

SDL_Texture* Rasteriser::pictureTexture(const Picture& picture) {
    auto it = pictures.find(picture->Serial());
    if (it != pictures.end()) return it->second.second;
    const auto& px = picture->Pixels();
    bool opaque = true;
    for (size_t i = 3; i < px.size() && opaque; i += 4)
        opaque = px[i] == 255;
    opaquePictures[picture->Serial()] = opaque;
    SDL_Texture* t =
        makeTexture(px.data(), picture->Width(), picture->Height(), picture->Width() * 4, opaque);
    pictures[picture->Serial()] = {picture, t};
    return t;
}

size_t Rasteriser::ScaledKeyHash::operator()(const ScaledKey& k) const {
    size_t h = std::hash<std::uint64_t>{}(k.serial);
    for (int v : {k.srcX, k.srcY, k.srcW, k.srcH, k.dstW, k.dstH})
        h = h * 1000003u ^ std::hash<int>{}(v);
    return h;
}

Rasteriser::Placement Rasteriser::place(const DrawCommand& cmd) const {
    Placement at;
    float w = static_cast<float>(cmd.picture->Width()),
          h = static_cast<float>(cmd.picture->Height());
    at.src = {static_cast<int>(cmd.source.x * w), static_cast<int>(cmd.source.y * h),
              std::max(1, static_cast<int>(std::lround(cmd.source.width * w))),
              std::max(1, static_cast<int>(std::lround(cmd.source.height * h)))};
    at.dst = {cmd.rect.x, cmd.rect.y, cmd.rect.width, cmd.rect.height};
    // Both edges rounded, so that pieces side by side meet without a gap.
    int x0 = static_cast<int>(std::lround(cmd.rect.x)),
        y0 = static_cast<int>(std::lround(cmd.rect.y));
    at.whole = {x0, y0, static_cast<int>(std::lround(cmd.rect.xMax())) - x0,
                static_cast<int>(std::lround(cmd.rect.yMax())) - y0};
    // A one-pixel picture looks the same however it is sampled, so only a
    // large one (a mask over the screen) needs a copy at its size, for speed.
    bool onePixel = cmd.picture->Width() == 1 && cmd.picture->Height() == 1;
    at.scaled = software && at.whole.w > 0 && at.whole.h > 0 &&
                (at.whole.w != at.src.w || at.whole.h != at.src.h) &&
                (!onePixel || at.whole.w * at.whole.h >= kLargeOnePixelArea);
    if (!at.scaled) return at;
    float sx = at.whole.w / (cmd.source.width * w), sy = at.whole.h / (cmd.source.height * h);
    int copyW = static_cast<int>(std::lround(w * sx)),
        copyH = static_cast<int>(std::lround(h * sy));
    if (!onePixel && std::fabs(sx - sy) <= 0.01f * std::max(sx, sy) && copyW >= at.whole.w &&
        copyH >= at.whole.h) {
        at.copyOf = {0, 0, cmd.picture->Width(), cmd.picture->Height()};
        at.copyW = copyW;
        at.copyH = copyH;
        at.fromCopy = {
            std::clamp(static_cast<int>(std::lround(cmd.source.x * w * sx)), 0, copyW - at.whole.w),
            std::clamp(static_cast<int>(std::lround(cmd.source.y * h * sy)), 0, copyH - at.whole.h),
            at.whole.w, at.whole.h};
    } else {
        at.copyOf = at.src;
        at.copyW = at.whole.w;
        at.copyH = at.whole.h;
        at.fromCopy = {0, 0, at.whole.w, at.whole.h};
    }
    return at;
}

SDL_Texture* Rasteriser::scaledTexture(const Picture& p, const Placement& at) {
    ScaledKey key{p->Serial(), at.copyOf.x, at.copyOf.y, at.copyOf.w,
                  at.copyOf.h, at.copyW,    at.copyH};
    auto it = scaled.find(key);
    if (it == scaled.end()) it = scaled.emplace(key, ScaledTexture{makeScaled(p, at), p, 0}).first;
    it->second.lastUsed = frame;
    return it->second.texture;
}

// Scales part `part` of the picture's texture `from` over all of `dst`.
bool Rasteriser::stretch(SDL_Texture* from, const Picture& p, SDL_Rect part, SDL_Surface* dst) {
    Uint32 format = 0;
    SDL_QueryTexture(from, &format, nullptr, nullptr, nullptr);
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(from, nullptr, &pixels, &pitch) != 0) return false;
    SDL_Surface* src =
        SDL_CreateRGBSurfaceWithFormatFrom(pixels, p->Width(), p->Height(), 32, pitch, format);
    bool ok = src && SDL_SoftStretchLinear(src, &part, dst, nullptr) == 0;
    if (src) SDL_FreeSurface(src);
    SDL_UnlockTexture(from);
    return ok;
}

// The copy, scaled from the picture's own texture straight into the copy's
// (the software renderer's streaming textures are surfaces in one format).
SDL_Texture* Rasteriser::makeScaled(const Picture& p, const Placement& at) {
    SDL_Texture* from = pictureTexture(p);
    if (!from) return nullptr;
    Uint32 format = 0;
    SDL_QueryTexture(from, &format, nullptr, nullptr, nullptr);
    SDL_Texture* to =
        SDL_CreateTexture(renderer, format, SDL_TEXTUREACCESS_STREAMING, at.copyW, at.copyH);
    void* toPixels = nullptr;
    int toPitch = 0;
    if (!to || SDL_LockTexture(to, nullptr, &toPixels, &toPitch) != 0) {
        if (to) SDL_DestroyTexture(to);
        return nullptr;
    }
    bool ok = true;
    if (p->Width() == 1 && p->Height() == 1) {
        // One colour: no scaling, only a picture of that size.
        const auto& px = p->Pixels();
        std::uint32_t value = std::uint32_t{px[3]} << 24 | std::uint32_t{px[0]} << 16 |
                              std::uint32_t{px[1]} << 8 | px[2];
        for (int y = 0; y < at.copyH; ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(toPixels) +
                                                         static_cast<size_t>(y) * toPitch);
            std::fill(row, row + at.copyW, value);
        }
    } else {
        SDL_Surface* dst =
            SDL_CreateRGBSurfaceWithFormatFrom(toPixels, at.copyW, at.copyH, 32, toPitch, format);
        ok = dst && stretch(from, p, at.copyOf, dst);
        if (dst) SDL_FreeSurface(dst);
    }
    SDL_UnlockTexture(to);
    if (!ok) {
        SDL_DestroyTexture(to);
        return nullptr;
    }
    SDL_SetTextureBlendMode(to, SDL_BLENDMODE_BLEND);
    return to;
}

void Rasteriser::image(const DrawCommand& cmd) {
    SDL_Color c = toSdl(cmd.color);
    const auto& px = cmd.picture->Pixels();
    if (px.size() == 4 && px[3] == 255 && c.a == 255) {
        // An opaque one-pixel picture (the screens' black) stretched over a
        // rectangle is a plain fill of its colour.
        Placement at = place(cmd);
        DrawCommand asFill = cmd;
        asFill.kind = DrawCommand::Kind::Fill;
        asFill.radius = 0;
        asFill.color = {cmd.color.r * px[0] / 255.0f, cmd.color.g * px[1] / 255.0f,
                        cmd.color.b * px[2] / 255.0f, 1};
        if (software)
            asFill.rect = {static_cast<float>(at.whole.x), static_cast<float>(at.whole.y),
                           static_cast<float>(at.whole.w), static_cast<float>(at.whole.h)};
        fill(asFill);
        return;
    }
    SDL_Texture* t = pictureTexture(cmd.picture);
    if (!t) return;
    Placement at = place(cmd);
    SDL_Rect src = at.src;
    SDL_FRect dst = at.dst;
    if (software) {
        // Whole pixels, from a copy already at the drawn size.
        if (at.whole.w <= 0 || at.whole.h <= 0) return;
        if (at.scaled) {
            t = scaledTexture(cmd.picture, at);
            if (!t) return;
            src = at.fromCopy;
        }
        dst = {static_cast<float>(at.whole.x), static_cast<float>(at.whole.y),
               static_cast<float>(at.whole.w), static_cast<float>(at.whole.h)};
    }
    // An opaque picture is copied without blending.
    bool opaque = opaquePictures[cmd.picture->Serial()] && c.a == 255;
    SDL_SetTextureBlendMode(t, opaque ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
    SDL_SetTextureColorMod(t, c.r, c.g, c.b);
    SDL_SetTextureAlphaMod(t, c.a);
    SDL_RenderCopyF(renderer, t, &src, &dst);
}

const Rasteriser::CachedTexture* Rasteriser::textTexture(const DrawCommand& cmd) {
    // Lines are rendered in their colour (the software renderer blends a
    // texture it need not tint much faster), and tinted only by the alpha.
    SDL_Color c = toSdl(cmd.color);
    std::string key = std::to_string(cmd.fontPx) + (cmd.bold ? "b" : "") + "|" +
                      std::to_string((c.r << 16) | (c.g << 8) | c.b) + "|" + cmd.text;
    auto it = texts.find(key);
    if (it == texts.end()) {
        TTF_Font* font = FontAt(cmd.fontPx, cmd.bold);
        SDL_Surface* s =
            font ? TTF_RenderUTF8_Blended(font, cmd.text.c_str(), SDL_Color{c.r, c.g, c.b, 255})
                 : nullptr;
        CachedTexture entry;
        if (s) {
            entry.texture = SDL_CreateTextureFromSurface(renderer, s);
            entry.width = s->w;
            entry.height = s->h;
            SDL_FreeSurface(s);
        }
        if (entry.texture) SDL_SetTextureBlendMode(entry.texture, SDL_BLENDMODE_BLEND);
        it = texts.emplace(std::move(key), entry).first;
    }
    it->second.lastUsed = frame;
    return &it->second;
}

SDL_FRect Rasteriser::textRect(const DrawCommand& cmd, const CachedTexture& t) const {
    // Line boxes are laid out in GUI units; the glyphs are drawn at their
    // rendered pixel size, vertically centred in the line box.
    return {cmd.rect.x, std::round(cmd.rect.y + (cmd.rect.height - t.height) * 0.5f),
            static_cast<float>(t.width), static_cast<float>(t.height)};
}

void Rasteriser::text(const DrawCommand& cmd) {
    const CachedTexture* t = textTexture(cmd);
    if (!t || !t->texture) return;
    SDL_SetTextureAlphaMod(t->texture, toSdl(cmd.color).a);
    SDL_FRect dst = textRect(cmd, *t);
    SDL_RenderCopyF(renderer, t->texture, nullptr, &dst);
}

void Rasteriser::ring(const DrawCommand& cmd) {
    SDL_Texture* t = cmd.picture ? pictureTexture(cmd.picture) : nullptr;
    SDL_Color c = toSdl(cmd.color);
    const Rect& r = cmd.rect;
    float cx = r.x + r.width / 2, cy = r.y + r.height / 2;
    float outer = std::min(r.width, r.height) / 2, inner = std::max(0.0f, outer - cmd.thickness);
    // About one segment for every three pixels of the circle.
    float perCircle = std::clamp(2 * std::numbers::pi_v<float> * outer / 3, 24.0f, 96.0f);
    int segments = std::max(2, static_cast<int>(std::lround(perCircle * cmd.cutoff)));
    std::vector<SDL_Vertex> v;
    for (int i = 0; i <= segments; ++i) {
        float a = -std::numbers::pi_v<float> / 2 +
                  2 * std::numbers::pi_v<float> * cmd.cutoff * i / segments;
        for (float radius : {outer, inner}) {
            SDL_FPoint p{cx + std::cos(a) * radius, cy + std::sin(a) * radius};
            v.push_back(vertex(p, c, {(p.x - r.x) / r.width, (p.y - r.y) / r.height}));
        }
    }
    std::vector<int> idx;
    for (int i = 0; i < segments; ++i) {
        int a = 2 * i, b = 2 * (i + 1);
        idx.insert(idx.end(), {a, a + 1, b, b, a + 1, b + 1});
    }
    if (t) {
        SDL_SetTextureColorMod(t, 255, 255, 255);
        SDL_SetTextureAlphaMod(t, 255);
    } else if (c.a == 255) {
        SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
    }
    SDL_RenderGeometry(renderer, t, v.data(), static_cast<int>(v.size()), idx.data(),
                       static_cast<int>(idx.size()));
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
}

void Rasteriser::evict() {
    // A scaled copy lives while a command of the last list draws its
    // picture at that size (prepare() marked it), whether drawn or not.
    for (auto it = scaled.begin(); it != scaled.end();) {
        if (it->second.source.expired() || it->second.lastUsed < frame) {
            SDL_DestroyTexture(it->second.texture);
            it = scaled.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = pictures.begin(); it != pictures.end();) {
        if (it->second.first.expired()) {
            SDL_DestroyTexture(it->second.second);
            opaquePictures.erase(it->first);
            it = pictures.erase(it);
        } else {
            ++it;
        }
    }
    if (texts.size() <= kTextCacheMax) return;
    for (auto it = texts.begin(); it != texts.end();) {
        if (it->second.lastUsed < frame - 1) {
            SDL_DestroyTexture(it->second.texture);
            it = texts.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace platform::sdl
