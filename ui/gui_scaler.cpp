/*
 * Combines zoom, screen density and minimum width into one factor, which Begin multiplies into the
 * GUI matrix and End removes by restoring the saved one. Begin initialises with defaults if nobody
 * has done so.
 */
#include "ui/gui_scaler.h"

#include "platform/log.h"
#include "ui/gui_state.h"

float GUIScaler::scale = 1;
float GUIScaler::high_dpi_scale = 1;
bool GUIScaler::initialized = false;
bool GUIScaler::scaling = false;
gui::GuiTransform GUIScaler::savedMatrix;

void GUIScaler::Initialize(float s, float minWidth) {
    scale = s;
    float dpi = GuiState::screenDpi;
    high_dpi_scale = dpi >= 401 ? 3.0f : dpi <= 163 ? 1.0f : 2.0f;
    platform::Log("GUIScaler::Initialize: scale=" + std::to_string(s) + ", dpi=" +
                  std::to_string(dpi) + ", high_dpi_scale=" + std::to_string(high_dpi_scale));
    float w = GuiState::screenPixels.x / high_dpi_scale;
    if (minWidth * s > w && minWidth > 0) {
        // With zoom 1.5, minWidth 1000 and a width of 800, 1500 does not fit and the scale becomes
        // 1200 / 1500 = 0.8.
        scale = s * w / (minWidth * s);
        platform::Log("GUIScaler::Initialize: minWidth=" + std::to_string(minWidth) +
                      ", width at 1x=" + std::to_string(w) +
                      ", adjusted scale=" + std::to_string(scale));
    }
    initialized = true;
    if (scale != 0) {
        scale *= high_dpi_scale;
        scaling = true;
    }
}

void GUIScaler::Begin() {
    if (!initialized) Initialize(1, 0);
    if (!scaling) return;
    // There is one saved matrix, so Begin and End pairs must not nest.
    savedMatrix = gui::GetMatrix();
    gui::GuiTransform m = savedMatrix;
    m.scale *= scale;
    gui::SetMatrix(m);
}

void GUIScaler::End() {
    if (scaling) gui::SetMatrix(savedMatrix);
}
