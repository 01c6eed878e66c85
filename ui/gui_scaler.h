#pragma once
// The GUI scale: interface zoom times the screen-density scale, reduced so
// that the interface is never narrower than a minimum width in GUI units.
// GUI thread only.

#include "ui/gui/gui.h"

class GUIScaler {
public:
    static float scale;
    static float high_dpi_scale;

    // Sets the scale from zoom `s` and the screen in GuiState (pixels and dpi).
    static void Initialize(float s, float minWidth);
    static void Initialize() { Initialize(1, 0); }
    static void Initialize(float s) { Initialize(s, 0); }
    static bool IsInitialized() { return initialized; }
    // Applies the scale to the GUI transform until End().
    static void Begin();
    static void End();

private:
    static bool initialized;
    static bool scaling;
    static gui::GuiTransform savedMatrix;
};
