#pragma once
// Pictures in memory (8-bit RGBA), decoded from PNG or JPEG files or bytes.
// Decoding is safe on any thread; drawing a picture is the GUI's business.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/geometry.h"

namespace platform {

class Image {
public:
    Image(int width, int height, std::vector<std::uint8_t> rgba);
    // A width × height picture filled with one colour (1×1 pictures of the screens).
    static std::shared_ptr<Image> Solid(int width, int height, Color c);

    int Width() const { return width; }
    int Height() const { return height; }
    // Rows top to bottom, 4 bytes per pixel (R, G, B, A).
    const std::vector<std::uint8_t>& Pixels() const { return rgba; }
    // Unique per picture made in this process; renderers key their textures by it.
    std::uint64_t Serial() const { return serial; }

private:
    int width;
    int height;
    std::vector<std::uint8_t> rgba;
    std::uint64_t serial;
};

using Picture = std::shared_ptr<Image>;

struct DecodedImage {
    Picture picture;    // null on failure
    std::string error;  // "" on success, else the decoder's reason
};

// Decodes PNG or JPEG bytes (web request replies, cached files).
DecodedImage DecodeImage(const std::vector<std::uint8_t>& bytes);
DecodedImage LoadImageFile(const std::filesystem::path& path);
// Writes `picture` as a PNG; returns "" or the reason.
std::string SavePng(const Image& picture, const std::filesystem::path& path);

}  // namespace platform
