/*
 * Draws the overlay in layers on each repaint: background, spectrum bars, spinner, then the texts
 * on top. Update only flips visibility and advances the spinner angle; the drawing happens in
 * OnGUI, which puts back the GUI skin and colour it changed. The bars need the bands that Start
 * sizes from freqData, so OnGUI calls Start itself while they are empty. The bands carry maxima
 * from one repaint to the next, and the spinner pictures are kept until the line count or the
 * scale changes.
 */
#include "remote/editor_ui.h"

#include <algorithm>
#include <cmath>

#include "engine/engine_settings.h"
#include "engine/sample_memory_manager.h"
#include "net/quorvane_utils.h"
#include "platform/audio.h"
#include "platform/input.h"
#include "ui/gui/gui.h"
#include "ui/gui_scaler.h"

EditorUI* EditorUI::Instance = nullptr;
std::string EditorUI::status;
bool EditorUI::showSpinner = false;

namespace {
constexpr int kSpectrumBins = 8192;
constexpr float kLineStep = 25;  // GUI units between the text lines at the bottom
constexpr float kPi = 3.14159265358979f;
// Spinner pictures are drawn at twice the pixels of the GUI scale, so that
// their edges stay smooth when the renderer scales them.
constexpr float kSpinnerSupersample = 2;

// Without a device the bins are zeroed, or the bars would go on showing the last spectrum read.
void readCurrentDevice(std::span<float> bins) {
    if (platform::AudioDevice* device = platform::AudioDevice::Current())
        device->Spectrum(bins);
    else
        std::fill(bins.begin(), bins.end(), 0.0f);
}
}  // namespace

EditorUI::EditorUI() : freqData(kSpectrumBins, 0.0f), readSpectrum(readCurrentDevice) {
    Instance = this;
}

EditorUI::~EditorUI() {
    // An older overlay destroyed after a newer one was made must leave the newer one's pointer
    // alone.
    if (Instance == this) Instance = nullptr;
}

// Integer halving takes 8192 bins to 1 in 13 steps, which gives 14 bands. Even 0 bins give one
// band, so drawSpectrum has a divisor.
int EditorUI::BandCount(int bins) {
    int halvings = 0;
    for (int n = bins; n > 1; n /= 2)
        ++halvings;
    return halvings + 1;
}

void EditorUI::Start() {
    if (!GUIScaler::IsInitialized()) GUIScaler::Initialize();
    barTexture = platform::Image::Solid(1, 1, spectrumBarColor);
    band.assign(static_cast<size_t>(BandCount(static_cast<int>(freqData.size()))), 0.0f);
}

void EditorUI::Update(double deltaSecs) {
    if (platform::input::GetKeyDown(platform::Key::D)) drawUi = !drawUi;
    spinnerAngle += static_cast<int>(spinnerSpeed * 360 * deltaSecs);
    if (spinnerAngle > 360) spinnerAngle -= 360;
}

float EditorUI::BarHeight(float peak) {
    return static_cast<float>(std::log10(peak * 2000.0 + 1.0) * 60.0);
}

void EditorUI::OnGUI(platform::Rect screen) {
    // Other event passes must not get through: every run of drawSpectrum uses up the maxima left
    // by the run before.
    if (!drawUi || gui::CurrentEventType() != platform::EventType::Repaint) return;
    if (band.empty()) Start();
    platform::Skin savedSkin = gui::GetSkin();
    if (mainSkin) gui::SetSkin(mainSkin);
    platform::Color saved = gui::GetColor();
    gui::SetColor({saved.r, saved.g, saved.b, showSpinner ? 0.5f : 1.0f});
    if (bgTexture) gui::DrawTexture(screen, bgTexture, gui::ScaleMode::ScaleAndCrop);
    if (showSpectrum) drawSpectrum(screen);
    if (showSpinner) drawSpinner(screen);
    // The texts stay readable while the spinner dims the rest.
    gui::SetColor(saved);
    drawTexts(screen);
    gui::SetSkin(savedSkin);
}

void EditorUI::drawSpectrum(platform::Rect screen) {
    if (readSpectrum) readSpectrum(freqData);
    int bands = static_cast<int>(band.size());
    // Whole units per band: a width of 1400 with 14 bands gives 100, so bar 1 starts 125 units in
    // and is 50 wide.
    int m = static_cast<int>(screen.width) / bands;
    // Band i >= 1 gathers bins 2^i - 1 to 2^(i+1) - 2; a bar shows what its
    // band gathered during the previous repaint, read and cleared as the
    // walk enters the band.
    int i = 0;
    // h stays at 2^(i+1), so the band being filled ends at bin h - 2: band 0 at bin 0, band 1 at
    // bin 2, band 2 at bin 6.
    long h = 2;
    for (int j = 0; j < static_cast<int>(freqData.size()); ++j) {
        // A bin that is not finite counts as silence; an infinite one would make an infinitely
        // high bar.
        float bin = std::isfinite(freqData[j]) ? freqData[j] : 0.0f;
        band[i] = std::max(band[i], bin);
        if (j <= h - 3) continue;
        if (++i >= bands) break;
        float height = BarHeight(band[i]);
        band[i] = 0;
        if (height > 0) {
            platform::Rect bar{screen.x + 0.25f * m + static_cast<float>(m) * i,
                               screen.yMax() - height, 0.5f * m, height};
            gui::DrawTexture(bar, barTexture);
        }
        h *= 2;
    }
}

std::vector<float> EditorUI::SpinnerAlphas() const {
    std::vector<float> alphas;
    float a = 1 - spinnerAngle / 360.0f;
    for (int k = 0; k < spinnerLines; ++k) {
        alphas.push_back(std::clamp((a - (1 - spinnerTrail)) / spinnerTrail, 0.0f, 1.0f));
        a += 1.0f / spinnerLines;
        if (a > 1) a -= 1;
    }
    return alphas;
}

// One white picture per line, the line already turned about the picture's
// centre (the toolkit draws pictures upright), its edges anti-aliased.
void EditorUI::makeSpinnerTextures(float pixelsPerUnit) {
    spinnerTexturesScale = pixelsPerUnit;
    spinnerTextures.clear();
    // The line ends at spinnerRadius + spinnerLength; the added width is room for its corners and
    // soft edge. The defaults reach 69 units, so 2 pixels per unit make a picture 276 pixels wide.
    float reach = spinnerRadius + spinnerLength + spinnerWidth;
    int size = std::max(2, static_cast<int>(std::ceil(2 * reach * pixelsPerUnit)));
    float centre = size * 0.5f;
    for (int k = 0; k < spinnerLines; ++k) {
        float degrees = k * 360.0f / spinnerLines * spinnerDirection;
        float c = std::cos(degrees * kPi / 180), s = std::sin(degrees * kPi / 180);
        // White everywhere, with only the alpha written below, so the GUI colour can tint the line
        // when it is drawn.
        std::vector<std::uint8_t> rgba(static_cast<size_t>(size) * size * 4, 255);
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                // Pixel centre in GUI units about the centre, y down, turned back
                // (clockwise on screen is positive).
                float px = (x + 0.5f - centre) / pixelsPerUnit;
                float py = (y + 0.5f - centre) / pixelsPerUnit;
                float qx = px * c + py * s, qy = -px * s + py * c;
                // Distance to the nearest edge of the upright line, positive within it: by default
                // 4 units wide and 35 to 65 units above the centre.
                float inside =
                    std::min(spinnerWidth * 0.5f - std::fabs(qx),
                             std::min(-spinnerRadius - qy, qy + spinnerRadius + spinnerLength));
                // A pixel centred on the edge is half covered, and half a pixel to either side
                // gives 0 or 1, so the edge fades over one pixel.
                float coverage = std::clamp(0.5f + inside * pixelsPerUnit, 0.0f, 1.0f);
                rgba[(static_cast<size_t>(y) * size + x) * 4 + 3] =
                    static_cast<std::uint8_t>(std::lround(coverage * 255));
            }
        spinnerTextures.push_back(std::make_shared<platform::Image>(size, size, std::move(rgba)));
    }
}

void EditorUI::drawSpinner(platform::Rect screen) {
    float ppu = gui::GetMatrix().scale * kSpinnerSupersample;
    if (spinnerTextures.size() != static_cast<size_t>(spinnerLines) || spinnerTexturesScale != ppu)
        makeSpinnerTextures(ppu);
    float reach = spinnerRadius + spinnerLength + spinnerWidth;
    platform::Vec2 centre{screen.x + screen.width * 0.5f, screen.y + screen.height * 0.5f};
    platform::Rect area{centre.x - reach, centre.y - reach, 2 * reach, 2 * reach};
    platform::Color saved = gui::GetColor();
    auto alphas = SpinnerAlphas();
    for (int k = 0; k < spinnerLines; ++k) {
        // Replaces the dimmed colour set by OnGUI, so the spinner itself is not dimmed a second
        // time.
        gui::SetColor({spectrumBarColor.r, spectrumBarColor.g, spectrumBarColor.b,
                       spectrumBarColor.a * alphas[k]});
        gui::DrawTexture(area, spinnerTextures[k]);
        gui::SetColor(saved);
    }
}

void EditorUI::drawTexts(platform::Rect screen) {
    platform::Skin skin = gui::GetSkin();
    auto text = skin->Find("infoText"), shadow = skin->Find("infoTextShadow");
    // Draws the shadow first so that the text lies over it. A text that needs more than one line
    // step gets a taller box, growing downwards.
    auto line = [&](float y, const std::string& s) {
        platform::Rect r{screen.x + 3, screen.y + y, screen.width - 6,
                         std::max(kLineStep, text->CalcHeight(s, screen.width - 6))};
        gui::Label(r, s, shadow);
        gui::Label(r, s, text);
    };
    float h = screen.height;
    line(0, status);
    line(h - 25, "v" + editorVersion);
    line(h - 50, "Device Name: " + deviceName);
    if (!engine::Settings().DEBUG) return;
    auto memory = engine::Settings().sampleMemoryManager;
    std::int64_t bytes = memory ? memory->GetSampleMemoryUsage() : 0;
    // Five lines, 25 units apart, run from h - 175 to h - 75 and end just above the device name.
    line(h - 175, "preloaded: " + std::to_string(preloadedSamples ? preloadedSamples() : 0));
    line(h - 175 + kLineStep, "sample mem: " + std::to_string(bytes / 1048576) + "MB");
    line(h - 175 + 2 * kLineStep,
         "WWW Active: " + std::to_string(QuorvaneUtils::wwwConcurrencyCount()));
    line(h - 175 + 3 * kLineStep,
         "Local Queued: " + std::to_string(QuorvaneUtils::wwwLocalRequestQueue.size()));
    line(h - 175 + 4 * kLineStep,
         "Remote Queued: " + std::to_string(QuorvaneUtils::wwwRemoteRequestQueue.size()));
}
