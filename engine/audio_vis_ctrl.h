#pragma once
// A decorative spectrum of everything the program plays: 64 vertical white
// bars in a 512 x 512 picture, redrawn every frame, empty while playback is
// stopped. Main thread only.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/image.h"
#include "platform/scene.h"

class AudioVisCtrl {
public:
    static constexpr int kSize = 512;  // picture width and height, pixels

    // Shows the picture (the screen's image widget); set by the screen.
    std::function<void(const platform::Picture&)> rawImage;

    // RGBA, rows top to bottom; fully transparent black when cleared.
    std::vector<std::uint8_t> texture;
    std::vector<std::uint8_t> emptyColor;
    std::vector<float> band;  // the peak gathered per bar
    platform::Color m_SpectrumColor{1, 1, 1, 1};
    int spectrumLength = 8192;
    std::vector<float> spectrum;
    int numberOfLines = 64;

    AudioVisCtrl();
    // Starts the drawing loop on `owner` (one step per frame).
    void Start(platform::SceneObject& owner);
    // One frame: clears the picture and, unless playback is stopped, reads
    // the output's spectrum and draws the bars.
    void DrawFrame();
    // Draws the bars of `bins` (spectrumLength values) into the cleared picture.
    void DrawSpectrum(const std::vector<float>& bins);
    // The picture as an image (a new one per call).
    platform::Picture Picture() const;
    // Whether the pixel at (x, y) is set (white).
    bool IsSet(int x, int y) const;

private:
    void drawBar(int band, float peak);
};
