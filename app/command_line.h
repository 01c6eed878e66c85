#pragma once
// The player's command line.

#include <optional>
#include <string>
#include <vector>

#include "platform/audio.h"

struct CommandLine {
    bool help = false;
    bool version = false;
    bool headless = false;
    bool online = false;
    bool uiGallery = false;
    bool installDesktopEntry = false;
    std::optional<std::string> dataDir;
    std::optional<std::string> logFile;
    std::optional<std::string> screenshot;
    double runForSecs = -1;  // negative: until quit
    // Binaural rendering for this run ("auto", "on", "off"); unset: the
    // "hrtf" preference, else auto.
    std::optional<std::string> hrtf;
    // The link server's port for this and later runs (kept in the preferences).
    std::optional<int> linkPort;
    // A tool for people who make soundsets ("soundset", "play", ...) and its arguments.
    std::vector<std::string> tool;
    std::string error;  // set when the command line is not understood
};

// Parses argv[1..]. Anything not understood sets `error` to a one-line reason.
CommandLine ParseCommandLine(int argc, char** argv);
const char* UsageText();

// "auto", "on" or "off" as the mixer's binaural mode; false for other text.
bool ParseHrtfMode(const std::string& text, platform::HrtfMode& out);
