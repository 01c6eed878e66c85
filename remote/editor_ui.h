#pragma once
// The online player's status overlay: over the whole screen, an optional
// background picture, live spectrum bars of the device's output, a busy
// spinner while a link-up request is outstanding, the player status, the
// version and device name, and (in debug mode) loading and request-queue
// counters. The controller's player-status hand-over sets `status` and
// `showSpinner`; the overlay only draws them. Main thread only.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/geometry.h"
#include "platform/gui_style.h"
#include "platform/image.h"

class EditorUI {
public:
    // The overlay while one exists.
    static EditorUI* Instance;
    static std::string status;
    static bool showSpinner;
    static void SetStatus(const std::string& s) { status = s; }

    platform::Skin mainSkin;      // styles "infoText" and "infoTextShadow"
    platform::Picture bgTexture;  // drawn over the whole screen, scaled to cover
    bool showSpectrum = true;
    platform::Color spectrumBarColor{1, 1, 1, 0.5f};
    std::vector<float> freqData;  // 8192 bins, read each repaint
    std::vector<float> band;      // the maxima gathered per band
    int spinnerLines = 15;
    float spinnerSpeed = 0.8f;  // turns per second
    float spinnerTrail = 0.8f;
    int spinnerDirection = 1;
    float spinnerLength = 30;  // GUI units
    float spinnerWidth = 4;
    float spinnerRadius = 35;
    int spinnerAngle = 0;  // whole degrees, 0..360
    bool drawUi = false;

    // Shown at the bottom left; set by whoever places the overlay.
    std::string editorVersion;
    std::string deviceName;
    // Reads the output's spectrum (channel 0, rectangular window) into the
    // bins; by default the current audio device's, silence without one.
    std::function<void(std::span<float>)> readSpectrum;
    // The catalogue's count of preloaded samples, for the debug lines.
    std::function<int()> preloadedSamples;

    EditorUI();
    ~EditorUI();
    EditorUI(const EditorUI&) = delete;
    EditorUI& operator=(const EditorUI&) = delete;

    // Start: the GUI scale (unless set already), the bar texture and the bands.
    void Start();
    // One frame of `deltaSecs`: the key D toggles drawUi, the spinner turns.
    void Update(double deltaSecs);
    // Draws the overlay over `screen` (GUI units) in the Repaint pass.
    void OnGUI(platform::Rect screen);

    // The bar height (GUI units) of a band whose maximum is `peak`.
    static float BarHeight(float peak);
    // Alpha of each spinner line (0..1) at the current angle, before the bar colour.
    std::vector<float> SpinnerAlphas() const;
    // Bands of `bins` bins: one more than the times the count halves before reaching 1.
    static int BandCount(int bins);

private:
    void drawSpectrum(platform::Rect screen);
    void drawSpinner(platform::Rect screen);
    void drawTexts(platform::Rect screen);
    void makeSpinnerTextures(float pixelsPerUnit);

    platform::Picture barTexture;
    std::vector<platform::Picture> spinnerTextures;  // one per line, already turned
    float spinnerTexturesScale = 0;
};
