// Picture decoding and PNG writing through SDL_image.

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>

#include <atomic>
#include <cstring>
#include <mutex>

#include "platform/image.h"

namespace platform {
namespace {
// Turns encoded bytes or image files into RGBA pictures and writes pictures out as PNG. Both
// loaders prepare the codecs, then pass SDL_image's surface to fromSurface, which converts it,
// frees it and returns either a picture or an error text. Images draw their serials from this
// shared atomic counter, and the rasteriser's caches use those as keys.
std::atomic<std::uint64_t> nextSerial{1};

// SDL_image loads its codecs on first use; doing that once, up front, keeps
// decoding safe on worker threads.
void loadCodecs() {
    static std::once_flag once;
    std::call_once(once, [] { IMG_Init(IMG_INIT_PNG | IMG_INIT_JPG); });
}

// Takes ownership of the surface; null stands for a failed load.
DecodedImage fromSurface(SDL_Surface* loaded) {
    if (!loaded) return {nullptr, IMG_GetError()};
    // Converted straight into the picture's own pixels.
    std::vector<std::uint8_t> pixels(static_cast<size_t>(loaded->w) * loaded->h * 4);
    int rc = SDL_ConvertPixels(loaded->w, loaded->h, loaded->format->format, loaded->pixels,
                               loaded->pitch, SDL_PIXELFORMAT_RGBA32, pixels.data(), loaded->w * 4);
    // Error and size are read before the surface is freed.
    std::string error = rc == 0 ? "" : SDL_GetError();
    int w = loaded->w, h = loaded->h;
    SDL_FreeSurface(loaded);
    if (rc != 0) return {nullptr, error};
    return {std::make_shared<Image>(w, h, std::move(pixels)), ""};
}
}  // namespace

Image::Image(int w, int h, std::vector<std::uint8_t> pixels)
    : width(w), height(h), rgba(std::move(pixels)), serial(nextSerial++) {}

std::shared_ptr<Image> Image::Solid(int w, int h, Color c) {
    auto to8 = [](float v) {
        // Rounds to the nearest step: 0.5 gives 127.5 + 0.5 = 128.
        return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255 + 0.5f);
    };
    std::vector<std::uint8_t> pixels(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = to8(c.r);
        pixels[i + 1] = to8(c.g);
        pixels[i + 2] = to8(c.b);
        pixels[i + 3] = to8(c.a);
    }
    return std::make_shared<Image>(w, h, std::move(pixels));
}

DecodedImage DecodeImage(const std::vector<std::uint8_t>& bytes) {
    if (bytes.empty()) return {nullptr, "no bytes to decode"};
    loadCodecs();
    // The stream reads `bytes` in place, so they must outlive the decoding.
    SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
    // The 1 makes SDL_image close the stream, even on failure.
    return fromSurface(IMG_Load_RW(rw, 1));
}

DecodedImage LoadImageFile(const std::filesystem::path& path) {
    loadCodecs();
    auto result = fromSurface(IMG_Load(path.c_str()));
    if (!result.picture) result.error = "could not load " + path.string() + ": " + result.error;
    return result;
}

std::string SavePng(const Image& picture, const std::filesystem::path& path) {
    // Wraps the picture's pixels without copying; freeing the surface leaves them alone.
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<std::uint8_t*>(picture.Pixels().data()), picture.Width(), picture.Height(), 32,
        picture.Width() * 4, SDL_PIXELFORMAT_RGBA32);
    if (!s) return SDL_GetError();
    int rc = IMG_SavePNG(s, path.c_str());
    SDL_FreeSurface(s);
    // Empty text means success.
    return rc == 0 ? "" : std::string("could not write ") + path.string() + ": " + IMG_GetError();
}

}  // namespace platform
