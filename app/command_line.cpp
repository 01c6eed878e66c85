/*
 * Turns the program's arguments into a CommandLine, which says whether to run the player, run a
 * tool, show help or report an error. parseWords reads the leading options with the player's
 * grammar and stops at the first other word. No such word means the player; otherwise the word
 * selects help, a soundset subcommand or a tool, whose remaining words are checked by its own
 * grammar. Nothing is printed or run here: problems end up as text in cl.error, and callers get
 * help texts from HelpText.
 */
#include "app/command_line.h"

#include <cstdlib>

#include "app/tools/command_grammar.h"

namespace {
using tools::ParsedArguments;
using tools::ToolSpec;

// The whole text must be a number: "5s" fails because parsing ends at the "s". Empty text needs
// its own test, as strtod then leaves end on the terminator. NaN fails the comparison with 0. The
// output is written even when the text is refused.
bool parseSeconds(const std::string& text, double& out) {
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    return !text.empty() && end && *end == '\0' && out >= 0;
}
bool parsePort(const std::string& text, std::optional<int>& out) {
    // Five digits at most keep std::stoi within the range of int, and digits alone rule out signs
    // and spaces. "99999" passes here and fails the range test below; on failure the output stays
    // unchanged.
    if (text.empty() || text.size() > 5 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    int port = std::stoi(text);
    if (port < 1 || port > 65535) return false;
    out = port;
    return true;
}

// Runs once for the words before a tool's name and again for those after it. Flags add up, while a
// later data directory or log file replaces the earlier one.
void takeGlobals(const ParsedArguments& p, CommandLine& cl) {
    if (p.dataDir) cl.dataDir = p.dataDir;
    if (p.logFile) cl.logFile = p.logFile;
    cl.verbose = cl.verbose || p.verbose;
    cl.help = cl.help || p.help;
    cl.version = cl.version || p.version;
}

// The value of the player's option `name` among the parsed words, if given.
std::optional<std::string> valueOf(const ParsedArguments& p, const std::string& name) {
    std::optional<std::string> value;
    // The bound i + 1 keeps the value lookup inside the list. The loop goes on after a match, so
    // the last of repeated options wins.
    for (size_t i = 0; i + 1 < p.toolWords.size(); ++i)
        if (p.toolWords[i] == name) value = p.toolWords[i + 1];
    return value;
}
bool given(const ParsedArguments& p, const std::string& name) {
    for (auto& o : p.optionsGiven)
        if (o == name) return true;
    return false;
}

// The player's options, checked.
void takePlayerOptions(const ParsedArguments& p, CommandLine& cl) {
    cl.headless = given(p, "--headless");
    cl.online = given(p, "--online");
    cl.uiGallery = given(p, "--ui-gallery");
    cl.installDesktopEntry = given(p, "--install-desktop-entry");
    cl.screenshot = valueOf(p, "--screenshot");
    cl.hrtf = valueOf(p, "--hrtf");
    cl.audioDevice = valueOf(p, "--audio-device");
    // Parsed only to check the text; cl.hrtf keeps the word itself. Each failed check here
    // overwrites cl.error, so with several bad values the last one checked is reported.
    platform::HrtfMode mode;
    if (cl.hrtf && !ParseHrtfMode(*cl.hrtf, mode))
        cl.error = "--hrtf needs auto, on or off, not \"" + *cl.hrtf + "\"";
    if (auto port = valueOf(p, "--link-port"); port && !parsePort(*port, cl.linkPort))
        cl.error = "--link-port needs a port from 1 to 65535, not \"" + *port + "\"";
    if (auto secs = valueOf(p, "--run-for"); secs && !parseSeconds(*secs, cl.runForSecs))
        cl.error = "--run-for needs a number of seconds, not \"" + *secs + "\"";
}

std::vector<std::string> topWords() {
    std::vector<std::string> words = {"help", "soundset"};
    // Names with a space are soundset subcommands, which the word "soundset" already stands for in
    // this list.
    for (auto& t : tools::ToolSpecs())
        if (t.name.find(' ') == std::string::npos) words.push_back(t.name);
    return words;
}

std::vector<std::string> soundsetSubcommands() {
    std::vector<std::string> words;
    // 9 is the length of "soundset " with its space, so "soundset list" gives "list".
    for (auto& t : tools::ToolSpecs())
        if (t.name.starts_with("soundset ")) words.push_back(t.name.substr(9));
    return words;
}

std::string listed(const std::vector<std::string>& words) {
    std::string s;
    // Three words a, b, c become "a, b or c" and two become "a or b". The test for the first word
    // comes first, so a single word gets no "or".
    for (size_t i = 0; i < words.size(); ++i)
        s += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + words[i];
    return s;
}

std::string unknownWord(const std::string& what, const std::string& word,
                        const std::vector<std::string>& candidates, const std::string& hint) {
    std::string text = "unknown " + what + " \"" + word + "\"";
    // The suggestion is left out when NearestWord returns an empty string.
    if (std::string near = tools::NearestWord(word, candidates); !near.empty())
        text += "; did you mean " + near + "?";
    return text + " " + hint;
}

// "help [TOOL]": the topic, checked.
void takeHelpTopic(const std::vector<std::string>& words, size_t at, CommandLine& cl) {
    cl.help = true;
    std::string topic;
    // Words after "help" are joined by spaces to match two-word tool names: "help soundset list"
    // looks up "soundset list". Options in between are skipped.
    for (size_t i = at; i < words.size(); ++i)
        if (!words[i].starts_with("-")) topic += (topic.empty() ? "" : " ") + words[i];
    if (topic.empty() || topic == "soundset" || tools::FindTool(topic)) {
        cl.helpTopic = topic;
        return;
    }
    if (topic.starts_with("soundset "))
        cl.error =
            "quorvane help: " + unknownWord("subcommand", topic.substr(9), soundsetSubcommands(),
                                            "(see quorvane help soundset)");
    else
        cl.error =
            "quorvane help: " + unknownWord("tool", topic, topWords(), "(see quorvane help)");
}

// The tool's own words from words[at...], checked by its grammar.
void takeTool(const ToolSpec& spec, const std::vector<std::string>& words, size_t at,
              CommandLine& cl) {
    // `at` is the index of the first word after the tool's name, which takes one word or two.
    ParsedArguments p;
    std::vector<std::string> rest(words.begin() + static_cast<long>(at), words.end());
    std::string error = tools::ParseArguments(spec, rest, p);
    takeGlobals(p, cl);
    cl.toolName = spec.name;
    // Help and version are looked at before the error, so a request for either, also one made
    // before the tool's name, wins over a mistake in the tool's words.
    if (cl.help) {
        cl.helpTopic = spec.name;
        return;
    }
    if (cl.version) return;
    if (!error.empty()) {
        cl.error = "quorvane " + spec.name + ": " + error;
        return;
    }
    // For "soundset list" at index 0, `at` is 2 and nameWords is 2, so the copy below starts at
    // word 0 and cl.tool begins with the full name.
    size_t nameWords = spec.name.find(' ') == std::string::npos ? 1 : 2;
    cl.tool.assign(words.begin() + static_cast<long>(at - nameWords),
                   words.begin() + static_cast<long>(at));
    cl.tool.insert(cl.tool.end(), p.toolWords.begin(), p.toolWords.end());
    // The directory may have been given before the tool's name, where the tool's own words do not
    // show it. Appending it at the end leaves the positions of the earlier words unchanged.
    if (spec.takesDataDir && cl.dataDir) {
        cl.tool.push_back("--data-dir");
        cl.tool.push_back(*cl.dataDir);
    }
    if (spec.soundsetOperand && !p.operandWords.empty())
        cl.soundsetArg = nameWords + p.operandWords[0];
}
}  // namespace

namespace {
void parseWords(const std::vector<std::string>& words, CommandLine& cl) {
    // The global and the player's options, up to the first word that is not one.
    ParsedArguments before;
    std::string error = tools::ParseArguments(tools::PlayerSpec(), words, before, true);
    // Taken before the error is examined, so a help or version request and the log options are
    // kept even when the line is faulty.
    takeGlobals(before, cl);
    if (!error.empty()) {
        cl.error = error;
        return;
    }
    size_t at = before.stoppedAt;
    if (at == words.size()) {
        takePlayerOptions(before, cl);
        return;
    }
    // Options such as --headless make sense for the player alone, so one placed before a tool's
    // name is an error rather than silently ignored.
    if (!before.optionsGiven.empty()) {
        cl.error = before.optionsGiven[0] + " is an option of the player, not of \"" + words[at] +
                   "\" (see quorvane --help)";
        return;
    }
    const std::string& first = words[at];
    if (first == "help") {
        takeHelpTopic(words, at + 1, cl);
        return;
    }
    if (first == "soundset") {
        std::string sub = at + 1 < words.size() ? words[at + 1] : "";
        // The lookup uses the full two-word name; the test on sub keeps a bare "soundset" from
        // ever counting as a tool.
        if (const ToolSpec* spec = tools::FindTool("soundset " + sub); spec && !sub.empty()) {
            takeTool(*spec, words, at + 2, cl);
            return;
        }
        // cl.help is already set when --help stood before "soundset"; the other tests catch it
        // afterwards.
        bool asksHelp = cl.help || sub == "--help" || sub == "-h" || sub == "help";
        if (asksHelp) {
            cl.help = true;
            cl.helpTopic = "soundset";
        } else if (sub.empty() || sub.starts_with("-")) {
            cl.error = "quorvane soundset: needs a subcommand: " + listed(soundsetSubcommands()) +
                       " (see quorvane help soundset)";
        } else {
            cl.error = "quorvane soundset: " + unknownWord("subcommand", sub, soundsetSubcommands(),
                                                           "(see quorvane help soundset)");
        }
        return;
    }
    if (const ToolSpec* spec = tools::FindTool(first)) {
        takeTool(*spec, words, at + 1, cl);
        return;
    }
    cl.error = unknownWord("tool", first, topWords(), "(see quorvane help)");
}
}  // namespace

CommandLine ParseCommandLine(int argc, char** argv) {
    CommandLine cl;
    // Skips the program's own name in argv[0], so argc must be at least 1.
    parseWords(std::vector<std::string>(argv + 1, argv + argc), cl);
    // Every message names the program, or the tool it comes from.
    if (!cl.error.empty() && !cl.error.starts_with("quorvane ")) cl.error = "quorvane: " + cl.error;
    return cl;
}

// toolName is set only in takeTool, so an empty one means the player, but also a line that asked
// for general help or failed before a tool was found.
bool UsesService(const CommandLine& cl) {
    return cl.toolName.empty() || cl.toolName == "soundset list" ||
           cl.toolName == "soundset install";
}

// An unknown topic gives an empty string; topics that came through ParseCommandLine have been
// checked already.
std::string HelpText(const std::string& topic) {
    if (topic.empty()) return tools::ProgramHelp();
    if (topic == "soundset") return tools::SoundsetHelp();
    if (const ToolSpec* spec = tools::FindTool(topic)) return tools::ToolHelp(*spec);
    return "";
}

// Matching is exact, so "On" is refused, and `out` keeps its value when the result is false.
bool ParseHrtfMode(const std::string& text, platform::HrtfMode& out) {
    if (text == "auto")
        out = platform::HrtfMode::Auto;
    else if (text == "on")
        out = platform::HrtfMode::On;
    else if (text == "off")
        out = platform::HrtfMode::Off;
    else
        return false;
    return true;
}
