/*
 * Draws a recorded list of GUI commands through an SDL renderer, one frame per call to Draw. Draw
 * advances the frame counter, clears the target, sorts the commands back to front, then sets the
 * clip for each and passes it to the method for its kind. Those methods take textures from caches
 * keyed by picture serial, by scaled size or by text, and stamp scaled copies and text lines with
 * the frame counter. Eviction runs last and reads those stamps and the weak picture references.
 * The renderer is borrowed and must outlive this object, whose destructor destroys the cached
 * textures.
 */
#include "platform/sdl/rasteriser.h"

#include <SDL2/SDL_ttf.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/sdl/fonts.h"

namespace platform::sdl {
namespace {

// Rendered text lines kept between frames; lines unused for a while are
// dropped once the cache holds more than this.
constexpr size_t kTextCacheMax = 1024;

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

void Rasteriser::Draw(std::vector<DrawCommand>& commands, Color background) {
    ++frame;
    SDL_Color bg = toSdl(background);
    SDL_RenderSetClipRect(renderer, nullptr);
    // The target is cleared opaque: the alpha of `background` is ignored.
    SDL_SetRenderDrawColor(renderer, bg.r, bg.g, bg.b, 255);
    SDL_RenderClear(renderer);
    // This mode covers plain fills and geometry without a texture; textures carry a blend mode of
    // their own.
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
    // The sort must be stable: commands with equal depth and layer keep their recorded order, so a
    // label recorded after its background still lands on top of it.
    std::stable_sort(commands.begin(), commands.end(),
                     [](const DrawCommand& a, const DrawCommand& b) {
                         if (a.depth != b.depth) return a.depth > b.depth;
                         return a.layer < b.layer;
                     });
    for (const auto& cmd : commands) {
        setClip(cmd.clip);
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
    SDL_RenderSetClipRect(renderer, nullptr);
    evict();
}

void Rasteriser::setClip(const Rect& clip) {
    // The clip is rounded outwards so that partly covered edge pixels are kept. A span from 10.4
    // to 20.2 starts at 10 and ends at 21, giving a width of 11.
    SDL_Rect r{static_cast<int>(std::floor(clip.x)), static_cast<int>(std::floor(clip.y)), 0, 0};
    r.w = static_cast<int>(std::ceil(clip.xMax())) - r.x;
    r.h = static_cast<int>(std::ceil(clip.yMax())) - r.y;
    SDL_RenderSetClipRect(renderer, &r);
}

void Rasteriser::fill(const DrawCommand& cmd) {
    SDL_Color c = toSdl(cmd.color);
    if (cmd.radius < 0.5f) {
        SDL_SetRenderDrawColor(renderer, c.r, c.g, c.b, c.a);
        SDL_FRect r{cmd.rect.x, cmd.rect.y, cmd.rect.width, cmd.rect.height};
        SDL_RenderFillRectF(renderer, &r);
        return;
    }
    auto pts = roundedOutline(cmd.rect, cmd.radius, cornerSegments(cmd.radius));
    std::vector<SDL_Vertex> v;
    // Vertex 0 is the centre of a triangle fan, which covers the shape exactly because a rounded
    // rectangle is convex.
    v.push_back(vertex({cmd.rect.x + cmd.rect.width / 2, cmd.rect.y + cmd.rect.height / 2}, c));
    for (auto& p : pts)
        v.push_back(vertex(p, c));
    std::vector<int> idx;
    int n = static_cast<int>(pts.size());
    // Outline points start at vertex 1, and the modulo closes the fan: with 16 points, i = 15
    // gives the triangle 0, 16, 1.
    for (int i = 0; i < n; ++i)
        idx.insert(idx.end(), {0, 1 + i, 1 + (i + 1) % n});
    SDL_RenderGeometry(renderer, nullptr, v.data(), static_cast<int>(v.size()), idx.data(),
                       static_cast<int>(idx.size()));
}

void Rasteriser::outline(const DrawCommand& cmd) {
    SDL_Color c = toSdl(cmd.color);
    float t = std::max(1.0f, cmd.thickness);
    Rect inner{cmd.rect.x + t, cmd.rect.y + t, cmd.rect.width - 2 * t, cmd.rect.height - 2 * t};
    // A border that eats the whole interior is drawn as a solid shape, such as thickness 5 on a
    // rectangle 10 wide, where the inner width is 0.
    if (inner.width <= 0 || inner.height <= 0) {
        DrawCommand solid = cmd;
        solid.kind = DrawCommand::Kind::Fill;
        fill(solid);
        return;
    }
    // Both outlines must use the same segment count, since their points are paired by index below.
    // Taking t off the inner radius keeps the border evenly thick around the corners.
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
        // Outer and inner points alternate, so point i sits at 2i and 2i + 1. Each step joins two
        // neighbouring pairs with two triangles, and the modulo links the last pair to the first.
        int a = 2 * i, b = 2 * ((i + 1) % n);
        idx.insert(idx.end(), {a, a + 1, b, b, a + 1, b + 1});
    }
    SDL_RenderGeometry(renderer, nullptr, v.data(), static_cast<int>(v.size()), idx.data(),
                       static_cast<int>(idx.size()));
}

// Looks the texture up by serial and builds it on first use. A failure is cached as null, so it is
// not tried again while the picture lives. The entry holds the picture weakly, which lets evict()
// notice when it is gone. This call also fills opaquePictures, so image() must make it before
// reading that flag.
SDL_Texture* Rasteriser::pictureTexture(const Picture& picture) {
    auto it = pictures.find(picture->Serial());
    if (it != pictures.end()) return it->second.second;
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<std::uint8_t*>(picture->Pixels().data()), picture->Width(), picture->Height(),
        32, picture->Width() * 4, SDL_PIXELFORMAT_RGBA32);
    SDL_Texture* t = s ? SDL_CreateTextureFromSurface(renderer, s) : nullptr;
    if (s) SDL_FreeSurface(s);
    if (t) SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
    pictures[picture->Serial()] = {picture, t};
    const auto& px = picture->Pixels();
    bool opaque = true;
    // Alpha is the fourth byte of each pixel, at 3, 7, 11 and so on; the scan stops at the first
    // one below 255.
    for (size_t i = 3; i < px.size() && opaque; i += 4)
        opaque = px[i] == 255;
    opaquePictures[picture->Serial()] = opaque;
    return t;
}

// Returns a copy of the `src` part stretched to the size of `dst`, or null on failure. Failures
// are not cached, so the next draw tries again, and image() falls back to the unscaled texture
// meanwhile.
SDL_Texture* Rasteriser::scaledTexture(const DrawCommand& cmd, SDL_Rect src, SDL_Rect dst) {
    const Picture& p = cmd.picture;
    // The key leaves out the target position, so a picture that only moves reuses its copy. Serial
    // 7 with a 512 by 512 source drawn at 400 by 300 gives "7|0,0,512,512|400x300".
    std::string key = std::to_string(p->Serial()) + "|" + std::to_string(src.x) + "," +
                      std::to_string(src.y) + "," + std::to_string(src.w) + "," +
                      std::to_string(src.h) + "|" + std::to_string(dst.w) + "x" +
                      std::to_string(dst.h);
    auto it = scaled.find(key);
    if (it == scaled.end()) {
        SDL_Surface* from = SDL_CreateRGBSurfaceWithFormatFrom(
            const_cast<std::uint8_t*>(p->Pixels().data()), p->Width(), p->Height(), 32,
            p->Width() * 4, SDL_PIXELFORMAT_RGBA32);
        SDL_Surface* to =
            SDL_CreateRGBSurfaceWithFormat(0, dst.w, dst.h, 32, SDL_PIXELFORMAT_RGBA32);
        SDL_Texture* t = nullptr;
        if (from && to && SDL_SoftStretchLinear(from, &src, to, nullptr) == 0)
            t = SDL_CreateTextureFromSurface(renderer, to);
        if (from) SDL_FreeSurface(from);
        if (to) SDL_FreeSurface(to);
        if (!t) return nullptr;
        it = scaled.emplace(std::move(key), ScaledTexture{t, p, 0}).first;
    }
    it->second.lastUsed = frame;
    return it->second.texture;
}

void Rasteriser::image(const DrawCommand& cmd) {
    SDL_Texture* t = pictureTexture(cmd.picture);
    if (!t) return;
    SDL_Color c = toSdl(cmd.color);
    float w = static_cast<float>(cmd.picture->Width()),
          h = static_cast<float>(cmd.picture->Height());
    // `source` is in fractions of the picture: x = 0.25 on a picture 256 wide starts at pixel 64.
    // Sizes are at least 1, so a very thin slice still has a pixel to sample.
    SDL_Rect src{static_cast<int>(cmd.source.x * w), static_cast<int>(cmd.source.y * h),
                 std::max(1, static_cast<int>(std::lround(cmd.source.width * w))),
                 std::max(1, static_cast<int>(std::lround(cmd.source.height * h)))};
    SDL_FRect dst{cmd.rect.x, cmd.rect.y, cmd.rect.width, cmd.rect.height};
    // A large picture drawn scaled by the software renderer is scaled once
    // and then copied; an opaque one is copied without blending.
    SDL_Rect whole{static_cast<int>(std::lround(dst.x)), static_cast<int>(std::lround(dst.y)),
                   static_cast<int>(std::lround(dst.w)), static_cast<int>(std::lround(dst.h))};
    bool big = whole.w * whole.h >= 256 * 256;
    if (software && big && (whole.w != src.w || whole.h != src.h)) {
        if (SDL_Texture* s = scaledTexture(cmd, src, whole)) {
            // The copy holds just the wanted part, so the source becomes all of it. The target
            // snaps to whole pixels so that the copy is drawn one to one, without scaling again.
            t = s;
            src = {0, 0, whole.w, whole.h};
            dst = {static_cast<float>(whole.x), static_cast<float>(whole.y),
                   static_cast<float>(whole.w), static_cast<float>(whole.h)};
        }
    }
    // Blending can be skipped only when both the picture and the tint are fully opaque. The
    // picture's flag also holds for its scaled copy, as stretching opaque pixels leaves them
    // opaque.
    bool opaque = opaquePictures[cmd.picture->Serial()] && c.a == 255;
    // Commands share cached textures, so mode and tint are set before every copy; otherwise those
    // of an earlier draw would carry over.
    SDL_SetTextureBlendMode(t, opaque ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
    SDL_SetTextureColorMod(t, c.r, c.g, c.b);
    SDL_SetTextureAlphaMod(t, c.a);
    SDL_RenderCopyF(renderer, t, &src, &dst);
}

// Lines are rendered in white and tinted when drawn, so the key needs no colour and one texture
// serves them all. A failed render is cached with a null texture, which text() checks for. The
// returned pointer stays good until evict() erases the entry, as adding to an unordered_map does
// not move its elements.
const Rasteriser::CachedTexture* Rasteriser::textTexture(const DrawCommand& cmd) {
    std::string key = std::to_string(cmd.fontPx) + (cmd.bold ? "b|" : "|") + cmd.text;
    auto it = texts.find(key);
    if (it == texts.end()) {
        TTF_Font* font = FontAt(cmd.fontPx, cmd.bold);
        SDL_Surface* s =
            font ? TTF_RenderUTF8_Blended(font, cmd.text.c_str(), SDL_Color{255, 255, 255, 255})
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

void Rasteriser::text(const DrawCommand& cmd) {
    const CachedTexture* t = textTexture(cmd);
    if (!t || !t->texture) return;
    SDL_Color c = toSdl(cmd.color);
    SDL_SetTextureColorMod(t->texture, c.r, c.g, c.b);
    SDL_SetTextureAlphaMod(t->texture, c.a);
    // Line boxes are laid out in GUI units; the glyphs are drawn at their
    // rendered pixel size, vertically centred in the line box.
    SDL_FRect dst{cmd.rect.x, std::round(cmd.rect.y + (cmd.rect.height - t->height) * 0.5f),
                  static_cast<float>(t->width), static_cast<float>(t->height)};
    SDL_RenderCopyF(renderer, t->texture, nullptr, &dst);
}

// Draws an arc that starts at the top and runs clockwise over the fraction `cutoff` of a full
// turn. A thickness beyond the outer radius brings the inner radius to 0, which gives a pie slice.
void Rasteriser::ring(const DrawCommand& cmd) {
    SDL_Texture* t = cmd.picture ? pictureTexture(cmd.picture) : nullptr;
    SDL_Color c = toSdl(cmd.color);
    const Rect& r = cmd.rect;
    float cx = r.x + r.width / 2, cy = r.y + r.height / 2;
    float outer = std::min(r.width, r.height) / 2, inner = std::max(0.0f, outer - cmd.thickness);
    // A full turn takes 96 steps: a cutoff of 0.25 gives 24 steps and 25 point pairs. At least 2
    // are used, however short the arc.
    int segments = std::max(2, static_cast<int>(96 * cmd.cutoff));
    std::vector<SDL_Vertex> v;
    for (int i = 0; i <= segments; ++i) {
        float a = -std::numbers::pi_v<float> / 2 +
                  2 * std::numbers::pi_v<float> * cmd.cutoff * i / segments;
        for (float radius : {outer, inner}) {
            SDL_FPoint p{cx + std::cos(a) * radius, cy + std::sin(a) * radius};
            // Texture coordinates are the point's place within the rectangle, so the picture is
            // laid over the whole rectangle and the ring cuts its shape out of it.
            v.push_back(vertex(p, c, {(p.x - r.x) / r.width, (p.y - r.y) / r.height}));
        }
    }
    std::vector<int> idx;
    // Unlike outline(), there is no wrap-around, because the arc may be open; at a cutoff of 1 the
    // last pair lands on the first and closes the ring.
    for (int i = 0; i < segments; ++i) {
        int a = 2 * i, b = 2 * (i + 1);
        idx.insert(idx.end(), {a, a + 1, b, b, a + 1, b + 1});
    }
    if (t) {
        // The tint is already in the vertex colours, so the shared texture's own modulation,
        // perhaps left by image(), goes back to neutral.
        SDL_SetTextureColorMod(t, 255, 255, 255);
        SDL_SetTextureAlphaMod(t, 255);
    }
    SDL_RenderGeometry(renderer, t, v.data(), static_cast<int>(v.size()), idx.data(),
                       static_cast<int>(idx.size()));
}

void Rasteriser::evict() {
    // A scaled copy lives while its picture is drawn at that size.
    for (auto it = scaled.begin(); it != scaled.end();) {
        // An entry survives one frame without use: last used in frame 9, it is kept at the end of
        // frame 10 and dropped at the end of frame 11.
        if (it->second.source.expired() || it->second.lastUsed < frame - 1) {
            SDL_DestroyTexture(it->second.texture);
            it = scaled.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = pictures.begin(); it != pictures.end();) {
        // Age plays no part here: a picture's texture stays until the picture itself is gone, even
        // if it is not drawn for long. The opacity flag goes with it, and before the erase, which
        // invalidates `it`.
        if (it->second.first.expired()) {
            SDL_DestroyTexture(it->second.second);
            opaquePictures.erase(it->first);
            it = pictures.erase(it);
        } else {
            ++it;
        }
    }
    // Up to the limit, unused lines stay ready for reuse. Beyond it all stale lines go at once,
    // yet lines still in use are kept even if the cache remains over the limit.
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
