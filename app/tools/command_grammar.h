#pragma once
// The command grammar of the quorvane program:
//   quorvane [GLOBAL OPTIONS] [PLAYER OPTIONS]
//   quorvane [GLOBAL OPTIONS] TOOL [TOOL OPTIONS]
//   quorvane help [TOOL]
// Every tool and its options are described once here; the parser, the help
// texts and the messages for what is not understood all come from these
// descriptions. The global options are taken before or after the tool.

#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace tools {

struct OptionSpec {
    enum Use { Optional, Repeatable, Required };
    OptionSpec(std::string optionName, std::vector<std::string> valueNames, std::string helpText,
               Use use = Optional, std::string shortName = "")
        : name(std::move(optionName)), values(std::move(valueNames)), help(std::move(helpText)),
          repeatable(use == Repeatable), required(use == Required), alias(std::move(shortName)) {}
    std::string name;                 // "--mood"
    std::vector<std::string> values;  // value names ("TITLE"); none for a flag
    std::string help;                 // lines of the help text, without indent
    bool repeatable = false;          // shown as "..." in the synopsis
    bool required = false;            // shown without brackets; its absence is refused
    std::string alias;                // "-h"
};

struct ToolSpec {
    std::string name;      // "play", "soundset inspect"; "" for the player itself
    std::string operands;  // "PATH|SLUG", "SLUG..."; as the synopsis shows them
    int minOperands = 0;
    int maxOperands = 0;  // -1: any number
    std::string summary;  // one line, for the list of tools
    std::string description;
    std::vector<OptionSpec> options;
    std::string exitStatus;        // this tool's exit statuses, when they differ
    bool takesDataDir = false;     // --data-dir is handed to the tool
    bool soundsetOperand = false;  // the first operand may be a soundset's slug
};

// --data-dir, --log-file, --verbose, --help (-h) and --version.
const std::vector<OptionSpec>& GlobalOptions();
// The player's own options (no tool).
const ToolSpec& PlayerSpec();
// play, soundset inspect, soundset list, soundset install, soundset manifest, link,
// devices.
const std::vector<ToolSpec>& ToolSpecs();
// The tool named `name` ("soundset list"), or null.
const ToolSpec* FindTool(const std::string& name);

// What the parser took from a tool's words.
struct ParsedArguments {
    std::vector<std::string> operands;
    // The tool's own options and operands, in the order given, as words
    // (globals left out); "--name=value" is split into two words.
    std::vector<std::string> toolWords;
    // The index in toolWords of each operand.
    std::vector<size_t> operandWords;
    std::vector<std::string> optionsGiven;  // names of the tool's options seen
    std::optional<std::string> dataDir, logFile;
    bool verbose = false, help = false, version = false;
    // Where an operand stopped the parse (ParseArguments with stopAtOperand).
    size_t stoppedAt = 0;
};

// Parses `words` by `spec` and the global options. With `stopAtOperand` it
// stops at the first operand (its index in `stoppedAt`). Returns "" or the
// one-line reason ("unknown option \"--mod\"; did you mean --mood?").
std::string ParseArguments(const ToolSpec& spec, const std::vector<std::string>& words,
                           ParsedArguments& out, bool stopAtOperand = false);

// The candidate nearest to `word` when it is close enough to be a slip of
// the keyboard (one edit for short words, two for longer ones, or a prefix
// of one candidate alone); "" when none is.
std::string NearestWord(const std::string& word, const std::vector<std::string>& candidates);

// "quorvane play PATH|SLUG [--mood TITLE] ...", wrapped under `lead`.
std::string Synopsis(const ToolSpec& spec, const std::string& lead = "usage: ");
// The whole help of one tool ("quorvane help play").
std::string ToolHelp(const ToolSpec& spec);
// The help of the soundset tools together ("quorvane help soundset").
std::string SoundsetHelp();
// The program's help ("quorvane --help"): the player's options, every tool
// with its options, the global options, the environment and the exit status.
std::string ProgramHelp();

// The exit statuses every tool shares.
inline constexpr int kExitDone = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

}  // namespace tools
