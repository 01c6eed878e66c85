#pragma once
// Draws recorded GUI commands with an SDL_Renderer into rectangles of its
// target: pictures as textures, text through SDL_ttf with a cache of
// rendered lines, rounded fills, outlines and rings as geometry.

#include <SDL2/SDL.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/gui_host.h"

namespace platform::sdl {

class Rasteriser {
public:
    explicit Rasteriser(SDL_Renderer* target);
    ~Rasteriser();
    Rasteriser(const Rasteriser&) = delete;
    Rasteriser& operator=(const Rasteriser&) = delete;

    // Redraws `regions` (whole pixels) of the renderer's current target:
    // each is filled with `background` and every command (in drawing order)
    // reaching into it is drawn clipped to it. Pictures drawn at another size
    // are scaled for every command of the list, drawn or not, before any
    // drawing. Returns the commands drawn (once per region).
    int Draw(const std::vector<DrawCommand>& commands, const std::vector<Rect>& regions,
             Color background);

private:
    struct CachedTexture {
        SDL_Texture* texture = nullptr;
        int width = 0;
        int height = 0;
        std::int64_t lastUsed = 0;
    };

    // A picture part at the size it is drawn. The software renderer scales
    // slowly, and a scaled blit cut by a clip rectangle samples the picture
    // differently from an uncut one, so it only ever copies pictures 1:1.
    struct ScaledKey {
        std::uint64_t serial = 0;
        int srcX = 0, srcY = 0, srcW = 0, srcH = 0, dstW = 0, dstH = 0;
        bool operator==(const ScaledKey&) const = default;
    };
    struct ScaledKeyHash {
        size_t operator()(const ScaledKey& k) const;
    };
    struct ScaledTexture {
        SDL_Texture* texture = nullptr;
        std::weak_ptr<Image> source;
        std::int64_t lastUsed = 0;
    };

    // Where an Image command samples its picture and where it lands.
    struct Placement {
        SDL_Rect src{};
        SDL_FRect dst{};
        SDL_Rect whole{};  // dst in whole pixels (the software renderer draws there)
        bool scaled = false;
        // With `scaled`: the copy (of part `copyOf` of the picture, made
        // `copyW` × `copyH`) and the part of it drawn 1:1. A picture drawn at
        // one scale in both directions is copied whole, so that crops of it
        // at that scale (a background as the panel beside it slides) share
        // the copy.
        SDL_Rect copyOf{};
        int copyW = 0, copyH = 0;
        SDL_Rect fromCopy{};
    };

    Placement place(const DrawCommand& cmd) const;
    SDL_Rect reach(const DrawCommand& cmd);
    void prepare(const std::vector<DrawCommand>& commands);
    void draw(const DrawCommand& cmd);
    SDL_Texture* makeTexture(const std::uint8_t* rgba, int w, int h, int pitch, bool opaque);
    SDL_Texture* pictureTexture(const Picture& picture);
    SDL_Texture* scaledTexture(const Picture& picture, const Placement& at);
    SDL_Texture* makeScaled(const Picture& picture, const Placement& at);
    bool stretch(SDL_Texture* from, const Picture& picture, SDL_Rect part, SDL_Surface* dst);
    const CachedTexture* textTexture(const DrawCommand& cmd);
    SDL_FRect textRect(const DrawCommand& cmd, const CachedTexture& t) const;
    void fill(const DrawCommand& cmd);
    void outline(const DrawCommand& cmd);
    void outlineStrip(const DrawCommand& cmd);
    void fillRects(std::vector<SDL_FRect>& rects);
    bool clipMeets(float x, float y, float w, float h) const;
    void image(const DrawCommand& cmd);
    void text(const DrawCommand& cmd);
    void ring(const DrawCommand& cmd);
    void evict();

    SDL_Renderer* renderer;
    std::int64_t frame = 0;
    std::unordered_map<std::uint64_t, std::pair<std::weak_ptr<Image>, SDL_Texture*>> pictures;
    std::unordered_map<std::string, CachedTexture> texts;
    std::unordered_map<ScaledKey, ScaledTexture, ScaledKeyHash> scaled;
    std::unordered_map<std::uint64_t, bool> opaquePictures;  // by serial
    bool software = false;
};

}  // namespace platform::sdl
