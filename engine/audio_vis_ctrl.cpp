/*
 * Draws the output's spectrum as white vertical bars centred in a transparent picture and passes
 * it to the rawImage callback. Start sets up a task that runs DrawFrame once per frame. The peaks
 * in band carry over between frames, so a bar shows what the frame before gathered.
 */
#include "engine/audio_vis_ctrl.h"

#include <algorithm>
#include <cmath>

#include "engine/engine_settings.h"
#include "platform/audio.h"

namespace {
constexpr int kBinsPerBand = 128;
constexpr float kBarWidthShare = 0.5f;
}  // namespace

AudioVisCtrl::AudioVisCtrl()
    : texture(static_cast<size_t>(kSize) * kSize * 4, 0), emptyColor(texture.size(), 0),
      band(64, 0.0f), spectrum(8192, 0.0f) {}

void AudioVisCtrl::Start(platform::SceneObject& owner) {
    texture = emptyColor;
    std::fill(band.begin(), band.end(), 0.0f);
    // The first step only waits a frame, the second shows the picture.
    auto step = std::make_shared<int>(0);
    // The task holds a bare pointer to this object, which must outlive it.
    owner.StartTask([this, step]() {
        if ((*step)++ == 0) return platform::Wait::Frame();
        DrawFrame();
        return platform::Wait::Frame();
    });
}

void AudioVisCtrl::DrawFrame() {
    texture = emptyColor;
    if (!engine::Settings().isStopped) {
        if (platform::AudioDevice* device = platform::AudioDevice::Current())
            device->Spectrum(spectrum);
        else
            std::fill(spectrum.begin(), spectrum.end(), 0.0f);
        DrawSpectrum(spectrum);
    }
    if (rawImage) rawImage(Picture());
}

void AudioVisCtrl::DrawSpectrum(const std::vector<float>& bins) {
    // Each bin raises its band's peak; once the walk reaches band k, the bar
    // shows the peak band k gathered in the previous frame.
    int current = 0;
    int n = std::min(static_cast<int>(bins.size()), spectrumLength);
    for (int i = 0; i < n; ++i) {
        band[current] = std::max(band[current], bins[i]);
        if (i == 0 || i % kBinsPerBand != 0 || i / kBinsPerBand >= numberOfLines) continue;
        // By default, bin 256 still raises band 1; then bar 2 shows the peak of bins 257 to 384
        // from the previous frame and its band starts again from 0.
        current = i / kBinsPerBand;
        drawBar(current, band[current]);
        band[current] = 0;
    }
}

void AudioVisCtrl::drawBar(int k, float peak) {
    // With 64 lines the pitch is 8 pixels and each bar is 4 wide.
    int pitch = kSize / numberOfLines;
    int width = static_cast<int>(std::nearbyint(pitch * kBarWidthShare));
    // Logarithmic, so quiet bins stay visible: a peak of 0 gives 0 pixels, 0.0045 gives 120 and 1
    // gives 396.
    int h = static_cast<int>(std::nearbyint(120.0 * std::log10(2000.0 * peak + 1.0)));
    h = std::clamp(h, 0, kSize);
    int top = kSize / 2 - h / 2, bottom = h / 2 + kSize / 2;
    for (int y = std::max(top, 0); y < std::min(bottom, kSize); ++y)
        for (int x = pitch * k; x < pitch * k + width; ++x)
            std::fill_n(texture.begin() + (static_cast<size_t>(y) * kSize + x) * 4, 4, 255);
}

platform::Picture AudioVisCtrl::Picture() const {
    return std::make_shared<platform::Image>(kSize, kSize, texture);
}

bool AudioVisCtrl::IsSet(int x, int y) const {
    // Testing alpha is enough, since cleared pixels have 0 and drawn ones 255.
    return texture[(static_cast<size_t>(y) * kSize + x) * 4 + 3] != 0;
}
