#pragma once
// Draws recorded GUI commands with an SDL_Renderer: pictures as textures,
// text through SDL_ttf with a cache of rendered lines, rounded fills,
// outlines and rings as geometry.

#include <SDL2/SDL.h>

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

    // Clears to `background` and draws `commands` (lower depth on top,
    // windows above the screen). Reorders the list.
    void Draw(std::vector<DrawCommand>& commands, Color background);

private:
    struct CachedTexture {
        SDL_Texture* texture = nullptr;
        int width = 0;
        int height = 0;
        std::int64_t lastUsed = 0;
    };

    // A picture drawn scaled, kept at the size it is drawn (software
    // renderers scale slowly; an unscaled copy is cheap).
    struct ScaledTexture {
        SDL_Texture* texture = nullptr;
        std::weak_ptr<Image> source;
        std::int64_t lastUsed = 0;
    };

    SDL_Texture* pictureTexture(const Picture& picture);
    SDL_Texture* scaledTexture(const DrawCommand& cmd, SDL_Rect src, SDL_Rect dst);
    const CachedTexture* textTexture(const DrawCommand& cmd);
    void setClip(const Rect& clip);
    void fill(const DrawCommand& cmd);
    void outline(const DrawCommand& cmd);
    void image(const DrawCommand& cmd);
    void text(const DrawCommand& cmd);
    void ring(const DrawCommand& cmd);
    void evict();

    SDL_Renderer* renderer;
    std::int64_t frame = 0;
    std::unordered_map<std::uint64_t, std::pair<std::weak_ptr<Image>, SDL_Texture*>> pictures;
    std::unordered_map<std::string, CachedTexture> texts;
    std::unordered_map<std::string, ScaledTexture> scaled;
    std::unordered_map<std::uint64_t, bool> opaquePictures;  // by serial
    bool software = false;
};

}  // namespace platform::sdl
