#pragma once
// The player's command line: the global options, the player's options or a
// tool with its own (the grammar is in app/tools/command_grammar.h).

#include <optional>
#include <string>
#include <vector>

#include "platform/audio.h"

struct CommandLine {
    bool help = false;
    bool version = false;
    bool verbose = false;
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
    // The output device for this and later runs ("default": the system's;
    // kept in the preferences).
    std::optional<std::string> audioDevice;
    // The link server's port for this and later runs (kept in the preferences).
    std::optional<int> linkPort;
    // The tool ("play", "soundset list", ...; empty for the player) and its
    // words: the tool's name words, then its own options and operands (the
    // global options taken out; --data-dir handed on to the tools that take it).
    std::string toolName;
    std::vector<std::string> tool;
    // The index in `tool` of an operand that may name a soundset by its slug.
    std::optional<size_t> soundsetArg;
    // With `help`: what to explain ("", "play", "soundset", "soundset list").
    std::string helpTopic;
    std::string error;  // set when the command line is not understood: one line
};

// Parses argv[1..]. Anything not understood sets `error` to a one-line reason.
CommandLine ParseCommandLine(int argc, char** argv);
// Whether the command reaches the service (the player and the library
// tools), so that the environment's endpoint settings matter to it.
bool UsesService(const CommandLine& cl);

// The help of `topic` ("" for the program's); empty for an unknown topic.
std::string HelpText(const std::string& topic);

// "auto", "on" or "off" as the mixer's binaural mode; false for other text.
bool ParseHrtfMode(const std::string& text, platform::HrtfMode& out);
