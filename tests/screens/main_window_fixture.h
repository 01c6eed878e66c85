#pragma once
// The main window on the offscreen renderer with a virtual clock: the real
// catalogue (the built-in one, read through the catalogue's refresh), the
// search engine, the conductor and a memory audio output, preferences in a
// scratch folder, and helpers that find and click drawn texts.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "library/chapter_options.h"
#include "screens/quor_ui.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/ui_harness.h"

namespace mwtest {

using gui::detail::DrawCommand;
using platform::Rect;

struct WindowOptions {
    int width = 1280;
    int height = 800;
    float dpi = 0;                // 0: 96
    bool privacyAccepted = true;  // the preference before the window is made
    bool loadCatalogue = true;    // the built-in catalogue is read at once
    bool window = false;          // a real window instead of the offscreen renderer
};

class MainWindowTest : public ::testing::Test {
protected:
    void TearDown() override { Close(); }
    void Open(WindowOptions options = {});
    void Close();
    // Feeds the built-in catalogue to the catalogue's refresh.
    void LoadCatalogue();

    // Frames until `done` holds or 60 s of real time passed; each frame
    // advances the virtual clock by `frameSecs` (0: time stands still).
    bool FramesUntil(const std::function<bool()>& done, double frameSecs = 0);
    // Until no soundset's samples are preloading.
    bool WaitForSamples();
    // `secs` of frames at 24 a second; returns the mix they rendered.
    std::vector<float> Run(double secs);
    static double Rms(const std::vector<float>& samples);

    std::shared_ptr<ChapterOptions> Soundset(const std::string& title) const;
    // The last repaint's text command showing `text` (whole, or cut to fit
    // its box and ended with "…"; null: none).
    const DrawCommand* FindText(const std::string& text) const;
    // The last one (the dashboard draws after the panels).
    const DrawCommand* FindLastText(const std::string& text) const;
    std::vector<std::string> Texts() const;
    void ClickText(const std::string& text);
    void ClickLastText(const std::string& text);
    void ClickAt(float x, float y) { harness->Click(x, y); }
    void PressKey(int sdlKey, int mods = 0);

    testsupport::ScratchDir scratch;
    std::filesystem::path dir = scratch.Path();
    std::unique_ptr<uitest::Harness> harness;
    std::unique_ptr<QuorUI> ui;
    std::vector<float> mix;
    bool linkServing = false;
    bool signedIn = false;  // what the account session and the window are told
    std::vector<std::string> openedUrls;
    std::string clipboard;
    int settingsOpened = 0;
};

}  // namespace mwtest
