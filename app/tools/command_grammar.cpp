/*
 * Describes the command line as tables, then parses words and writes the help texts from those
 * same tables. ParseArguments checks words against one ToolSpec plus the global options, while
 * Synopsis, ToolHelp, SoundsetHelp and ProgramHelp print the specs. An option added to a tool's
 * table is therefore accepted and shown without further code here; a new global option also needs
 * a branch in recordGlobal. The tables are built on first use and live until the program ends,
 * which lets pointers into them be returned and compared.
 */
#include "app/tools/command_grammar.h"

#include <algorithm>

namespace tools {
namespace {

// Column where the help of an option starts. With kWidth at 79 this leaves 55 characters for a
// help line, and the table texts are broken by hand to suit, since optionLines does not wrap them.
constexpr size_t kHelpColumn = 24;
constexpr size_t kWidth = 79;

// Printed by ToolHelp for a tool whose own exit status text is empty.
const char* kGlobalExitStatus =
    "Exit status: 0 done; 1 something could not be done (told on the error output);\n"
    "2 the command line or the environment was not understood.\n";

// Each entry gives the name, the operands as shown in the help, their least and greatest number,
// the summary, the description, the options and the exit status text. Descriptions end without a
// newline and exit status texts with one, because ToolHelp adds a newline to the former alone.
std::vector<ToolSpec> makeTools() {
    std::vector<ToolSpec> tools;
    tools.push_back({
        "play",
        "PATH|SLUG",
        1,
        1,
        "play a soundset folder, or render it into a WAVE file",
        "Plays the soundset folder PATH (its document and a/ audio folder), or the\n"
        "installed or built-in soundset SLUG, through the system's output or offline\n"
        "into a WAVE file. \"quorvane soundset inspect PATH|SLUG\" lists its moods and\n"
        "elements.",
        {
            {"--mood", {"TITLE"}, "the mood to start with (default: the first mood)"},
            {"--element", {"SLUG"}, "also start this element", OptionSpec::Repeatable},
            {"--run-for", {"SECONDS"}, "how long to play: above 0, at most 86400 (default 30)"},
            {"--render-to",
             {"FILE.wav"},
             "render offline into a WAVE file (32-bit float) instead\n"
             "of playing; the same seed gives the same file"},
            {"--pcm16", {}, "with --render-to: 16-bit samples with triangular dither"},
            {"--seed",
             {"N"},
             "seed the random draws (waits, gains, positions,\n"
             "orders), so that renders of one soundset compare"},
            {"--at",
             {"SECONDS", "EVENT"},
             "at SECONDS from the start (before the end), one of:\n"
             "  mood:TITLE        start that mood\n"
             "  oneshot:NAME      fire that one-shot (slug or title)\n"
             "  stop:SLUG         stop that element (stop:all: all)\n"
             "  volume:SLUG=V     ramp its volume to V (0 to 1)\n"
             "e.g. --at 30 'mood:The storm rages'\n"
             "     --at 10 volume:rain=0.2",
             OptionSpec::Repeatable},
        },
        "Exit status: 0 played; 2 could not start; 3 something could not play (named on\n"
        "the error output) or nothing made a sound; 130 or 143 a render stopped by\n"
        "SIGINT (Ctrl-C) or SIGTERM: the file holds what was rendered until then (one\n"
        "stopped before anything was rendered leaves no file).\n",
        false,
        true,
    });
    tools.push_back({
        "soundset inspect",
        "PATH|SLUG",
        1,
        1,
        "check a soundset document or folder, list its moods and elements",
        "Checks the soundset document PATH, the soundset folder PATH (chapter.xml and\n"
        "its a/ audio folder), or the installed or built-in soundset SLUG, and prints\n"
        "its summary, the moods and elements to pass to \"quorvane play\", and every\n"
        "warning.",
        {{"--audio", {}, "also audit the seams of every looping bed (of a folder)"},
         {"--seed",
          {"N"},
          "with --audio: seed the audit's random draws (default 1),\n"
          "so that two audits compare"}},
        "Exit status: 0 readable (warnings allowed); 1 with --audio: a figure missed its\n"
        "target; 2 cannot be read.\n",
        false,
        true,
    });
    tools.push_back({
        "soundset list",
        "",
        0,
        0,
        "list the library: slug, title, installed version, update, size",
        "Lists the soundsets of the player's library (its data folder and account):\n"
        "from the service, else from the cached copy, else the built-in catalogue, and\n"
        "says which, and why the service could not be reached.",
        {},
        "",
        true,
        false,
    });
    // A greatest number of -1 means no limit. The least is 0, so ParseArguments accepts the
    // command without a slug, as when --all-updates stands alone.
    tools.push_back({
        "soundset install",
        "SLUG...",
        0,
        -1,
        "download, verify and install soundsets into the library",
        "Downloads, verifies and installs the soundsets SLUG... into the player's\n"
        "library, with a progress bar. One installed and up to date is left alone\n"
        "(unless --reinstall); an interrupted download continues where it stopped.\n"
        "A built-in soundset needs no installation.",
        {{"--all-updates", {}, "install every update of an installed soundset"},
         {"--reinstall",
          {},
          "download a soundset again even when it is installed\n"
          "and up to date"}},
        "Exit status: 0 every soundset asked for is installed (or built in); 1 one\n"
        "could not be installed, or the service could not be reached to check for\n"
        "updates (each named on the error output); 2 the command line was not\n"
        "understood.\n",
        true,
        false,
    });
    // A missing --base-url is reported by ParseArguments because the option is marked Required;
    // Synopsis prints it without brackets for the same reason.
    tools.push_back({
        "soundset manifest",
        "DIR",
        1,
        1,
        "write the download manifest of a soundset folder",
        "Writes the download manifest of the soundset folder DIR, for its files served\n"
        "under URL, so that any static web server can host the soundset.",
        {{"--base-url",
          {"URL"},
          "the http:// or https:// address the folder's files are\n"
          "served under",
          OptionSpec::Required},
         {"--output", {"FILE"}, "write the manifest to FILE (default: standard output)"}},
        "",
        false,
        false,
    });
    tools.push_back({
        "link",
        "LINK",
        1,
        1,
        "hand a mood or element link to the running player, or to its next start",
        "Hands LINK to the player of the data folder through its watched link folder:\n"
        "the running player carries it out at once, else its next start does. LINK is\n"
        "a quorvane-velmar: link, a link server address such as\n"
        "http://localhost:8888/moods/ID/play/, or the path alone (moods/ID/play/).",
        {},
        "",
        true,
        false,
    });
    tools.push_back({
        "devices",
        "",
        0,
        0,
        "list the audio output devices, or choose the one the player plays through",
        "Lists the audio output devices the player can play through: the system's\n"
        "default first (0), then the devices the system reports; \"*\" marks the chosen\n"
        "one. The choice is kept in the data folder, as --audio-device keeps it.",
        {{"--choose",
          {"DEVICE"},
          "play through DEVICE from the player's next start: its\n"
          "number in the list, its name, or \"default\" (a device\n"
          "not connected now is used once it is)"}},
        "",
        true,
        false,
    });
    return tools;
}

// Optimal string alignment distance (edits, with swaps of neighbours).
size_t editDistance(const std::string& a, const std::string& b) {
    // Entry d[i][j] is the cost of turning the first i characters of a into the first j of b. The
    // extra row and column stand for an empty prefix, whose cost is the length of the other one.
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i)
        d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j)
        d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i)
        for (size_t j = 1; j <= b.size(); ++j) {
            size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            // Counts two swapped neighbours as one edit: "paly" is 1 away from "play", where
            // replacing both letters would cost 2. The bounds on i and j keep the indexes two back
            // in range.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

// Drops leading dashes only, so that "-mood" and "--mood" compare alike while the dash inside
// "run-for" stays. A word of nothing but dashes becomes empty.
std::string stripDashes(const std::string& s) {
    size_t n = s.find_first_not_of('-');
    return n == std::string::npos ? "" : s.substr(n);
}

// Puts a space before each value, so the result can follow an option name directly and is empty
// for an option without values.
std::string joinedValues(const OptionSpec& o) {
    std::string s;
    for (auto& v : o.values)
        s += " " + v;
    return s;
}

std::string toolName(const ToolSpec& spec) {
    return spec.name.empty() ? "quorvane" : "quorvane " + spec.name;
}

std::string helpHint(const ToolSpec& spec) {
    return "(see " + toolName(spec) + " --help)";
}

// Matches the whole name or the alias. The check for an empty alias keeps options without one from
// matching an empty word. The pointer refers into the given vector and is valid as long as that
// is.
const OptionSpec* findOption(const std::vector<OptionSpec>& options, const std::string& word) {
    for (auto& o : options)
        if (o.name == word || (!o.alias.empty() && o.alias == word)) return &o;
    return nullptr;
}

// Tells by address whether an option lies in the global table, not by name. ParseArguments
// searches the tool's own options first, so one that shared a global name would stay with the
// tool. This relies on GlobalOptions returning the same vector each time.
bool isGlobal(const OptionSpec* o) {
    return o && o >= GlobalOptions().data() && o < GlobalOptions().data() + GlobalOptions().size();
}

std::vector<std::string> optionNames(const ToolSpec& spec) {
    std::vector<std::string> names;
    for (auto& o : spec.options)
        names.push_back(o.name);
    for (auto& o : GlobalOptions())
        names.push_back(o.name);
    return names;
}

std::string unknownOption(const ToolSpec& spec, const std::string& word) {
    std::string text = "unknown option \"" + word + "\"";
    if (std::string near = NearestWord(word, optionNames(spec)); !near.empty())
        text += "; did you mean " + near + "?";
    return text + " " + helpHint(spec);
}

// Reads values[0] without a check because ParseArguments has already collected as many values as
// the option declares. A global option given twice keeps its last value.
void recordGlobal(const OptionSpec& o, const std::vector<std::string>& values,
                  ParsedArguments& out) {
    if (o.name == "--data-dir")
        out.dataDir = values[0];
    else if (o.name == "--log-file")
        out.logFile = values[0];
    else if (o.name == "--verbose")
        out.verbose = true;
    else if (o.name == "--help")
        out.help = true;
    else if (o.name == "--version")
        out.version = true;
}

// The option lines of a help text.
std::string optionLines(const std::vector<OptionSpec>& options) {
    std::string text;
    for (auto& o : options) {
        std::string head =
            "  " + o.name + (o.alias.empty() ? "" : ", " + o.alias) + joinedValues(o);
        text += head;
        // A head of up to 22 characters stays on the line with at least two spaces after it: "
        // --render-to FILE.wav" is exactly 22. A longer one, such as the 25 of "
        // --install-desktop-entry", puts its help on the next line.
        text += head.size() + 2 <= kHelpColumn ? std::string(kHelpColumn - head.size(), ' ')
                                               : "\n" + std::string(kHelpColumn, ' ');
        for (char c : o.help) {
            text += c;
            // Indents the continuation lines of a help text to the same column, so the tables hold
            // plain newlines without padding.
            if (c == '\n') text += std::string(kHelpColumn, ' ');
        }
        text += "\n";
    }
    return text;
}

// Joins the parts with spaces and breaks before one that would pass kWidth. The current line is
// tracked apart from the full text so that its length can be measured. Parts are not split, so a
// single part that is too long still overruns.
std::string wrapped(const std::vector<std::string>& parts, const std::string& lead, size_t indent) {
    std::string text = lead, line = lead;
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string& p = parts[i];
        // The added 1 is the space before the part. The first part stays on the line of the lead,
        // whatever its length.
        if (i > 0 && line.size() + 1 + p.size() > kWidth) {
            text += "\n" + std::string(indent, ' ');
            line = std::string(indent, ' ');
        } else if (i > 0) {
            text += " ";
            line += " ";
        }
        text += p;
        line += p;
    }
    return text + "\n";
}

// Written by hand: the variables and preset names have to agree with ApplyEnvironment and
// EnvironmentProblem in app/quorvane_settings.cpp.
const char* kEnvironment =
    "Environment:\n"
    "  QUORVANE_DATA_DIR     the data folder (--data-dir wins over it)\n"
    "  QUORVANE_ENV          the service's endpoints: production (the default),\n"
    "                        staging, local or kelmi\n"
    "  QUORVANE_SCHEME, QUORVANE_DOMAIN, QUORVANE_PORT, QUORVANE_PORT_WS\n"
    "                        one endpoint value each; a port with its colon (:8000)\n"
    "  QUORVANE_DEBUG        the debugging groups of log lines\n";

}  // namespace

// One vector for the whole run, which isGlobal depends on. For --help the Optional flag is spelled
// out because the alias "-h" comes after it in the initialiser.
const std::vector<OptionSpec>& GlobalOptions() {
    static const std::vector<OptionSpec> options = {
        {"--data-dir",
         {"DIR"},
         "keep the player's data in DIR (default:\n"
         "$QUORVANE_DATA_DIR, else $XDG_DATA_HOME/quorvane)"},
        {"--log-file",
         {"FILE"},
         "write the log to FILE (default: quorvane.log in\n"
         "the data folder)"},
        {"--verbose", {}, "also show the log on the terminal"},
        {"--help", {}, "show the help (of the tool, after one)", OptionSpec::Optional, "-h"},
        {"--version", {}, "print the player's version"},
    };
    return options;
}

// Describes the player as a spec with an empty name, which toolName prints as plain "quorvane". It
// is not among ToolSpecs, so FindTool and the lists of tools do not show it.
const ToolSpec& PlayerSpec() {
    static const ToolSpec spec = {
        "",
        "",
        0,
        0,
        "",
        "Without a tool, quorvane is the player: its window, or with --headless audio\n"
        "alone.",
        {
            {"--headless", {}, "no window: audio only"},
            {"--online", {}, "the online player, remote-controlled by its controller"},
            {"--run-for", {"SECONDS"}, "quit in order after SECONDS"},
            {"--hrtf",
             {"auto|on|off"},
             "binaural rendering for headphones (default: the \"hrtf\"\n"
             "preference, else auto: on where the system reports\n"
             "headphones)"},
            {"--audio-device",
             {"NAME"},
             "play through the output device NAME, for this and\n"
             "later runs (\"quorvane devices\" lists them; a number\n"
             "there, or \"default\": the system's)"},
            {"--link-port",
             {"N"},
             "serve links on 127.0.0.1 port N, for this and later\n"
             "runs (default 8888; links copied for another port stop\n"
             "working)"},
            {"--screenshot",
             {"FILE"},
             "render the interface offscreen, write it as PNG and\n"
             "quit"},
            {"--ui-gallery", {}, "show every toolkit widget (for skin work)"},
            {"--install-desktop-entry",
             {},
             "make \"quorvane link\" this user's handler of\n"
             "quorvane-velmar: links (with --data-dir or\n"
             "$QUORVANE_DATA_DIR: for that folder); the installed\n"
             "package already makes it every user's handler"},
        },
        "",
        false,
        false,
    };
    return spec;
}

const std::vector<ToolSpec>& ToolSpecs() {
    static const std::vector<ToolSpec> tools = makeTools();
    return tools;
}

// Takes the full name, "soundset list" with its space, not the subcommand alone. The pointer stays
// valid until the program ends; an unknown name gives null.
const ToolSpec* FindTool(const std::string& name) {
    for (auto& t : ToolSpecs())
        if (t.name == name) return &t;
    return nullptr;
}

// Finds the candidate closest to a mistyped word, with leading dashes ignored on both sides, and
// returns it as it is spelled in the list. An empty result means nothing is close enough or the
// choice is unclear.
std::string NearestWord(const std::string& word, const std::vector<std::string>& candidates) {
    std::string bare = stripDashes(word);
    if (bare.empty()) return "";
    std::string best;
    // A word of six or more characters may be 2 edits away, a shorter one 1. The comparison below
    // is strict, so of two equally close candidates the earlier one is kept.
    size_t bestDistance = bare.size() >= 6 ? 3 : 2;  // the first distance too far
    std::vector<std::string> extending;
    for (auto& c : candidates) {
        std::string cb = stripDashes(c);
        // Collects the names that the typed word begins, since a cut-off name can be too many
        // edits away to count as a misspelling.
        if (cb.size() > bare.size() && cb.compare(0, bare.size(), bare) == 0)
            extending.push_back(c);
        size_t d = editDistance(bare, cb);
        if (d < bestDistance) {
            bestDistance = d;
            best = c;
        }
    }
    // An abbreviation counts when just one name continues it: for play, "--rend" suggests
    // --render-to, while "--r" fits --run-for as well and suggests nothing.
    if (best.empty() && extending.size() == 1) return extending[0];
    return best;
}

// Returns an empty string on success, else a message for the user. Results are appended to out,
// which is not cleared, so pass a fresh one; after an error it holds what was read until then. The
// words for the tool are rebuilt in one form: "--seed=7 storm --verbose" gives toolWords "--seed",
// "7", "storm", operands "storm" and operandWords 2, with --verbose recorded apart. What a value
// contains is not checked here.
std::string ParseArguments(const ToolSpec& spec, const std::vector<std::string>& words,
                           ParsedArguments& out, bool stopAtOperand) {
    bool operandsOnly = false;  // after "--"
    for (size_t i = 0; i < words.size(); ++i) {
        std::string word = words[i];
        // A lone "-" is an operand, as is a word with a leading dash once "--" has been seen.
        bool isOption = !operandsOnly && word.size() > 1 && word[0] == '-';
        if (!isOption) {
            if (!operandsOnly || word != "--") {
                // Lets a caller read the options in front of the first operand and go on from
                // there itself. The checks on operand counts and required options are skipped in
                // that case.
                if (stopAtOperand) {
                    out.stoppedAt = i;
                    return "";
                }
                // Taken before the word is added, so it is the operand's own index in toolWords.
                out.operandWords.push_back(out.toolWords.size());
                out.toolWords.push_back(word);
                out.operands.push_back(word);
            }
            continue;
        }
        if (word == "--") {
            operandsOnly = true;
            continue;
        }
        std::optional<std::string> inlineValue;
        // Splits at the first "=", so a value may contain further ones. Words with a single dash
        // are left whole.
        if (auto eq = word.find('='); word.starts_with("--") && eq != std::string::npos) {
            inlineValue = word.substr(eq + 1);
            word.resize(eq);
        }
        const OptionSpec* o = findOption(spec.options, word);
        if (!o) o = findOption(GlobalOptions(), word);
        if (!o) return unknownOption(spec, word);
        std::vector<std::string> values;
        if (inlineValue) {
            // The inline form suits options with exactly one value: "--at=30" is refused because
            // --at takes two, and "--verbose=1" because it takes none.
            if (o->values.size() != 1) return o->name + " takes no value after \"=\"";
            values.push_back(*inlineValue);
        }
        // Takes following words until the declared number is reached. A known option in that place
        // counts as a missing value, so "--mood --seed 3" reports --mood instead of taking
        // "--seed" as a title. Other words that start with a dash, such as "-1", are accepted as
        // values.
        while (values.size() < o->values.size()) {
            // A value missing at the end, or an option given in its place.
            bool missing = i + 1 >= words.size() || (words[i + 1].starts_with("--") &&
                                                     (findOption(spec.options, words[i + 1]) ||
                                                      findOption(GlobalOptions(), words[i + 1])));
            if (missing) {
                // The loop runs only for options that declare values, so the joined text is not
                // empty and substr(1) drops its leading space.
                std::string names = joinedValues(*o).substr(1);
                return o->name + (o->values.size() == 1 ? " needs a value (" : " needs values (") +
                       names + ") " + helpHint(spec);
            }
            values.push_back(words[++i]);
        }
        // Global options go no further, so the tool does not find them among its words.
        if (isGlobal(o)) {
            recordGlobal(*o, values, out);
            continue;
        }
        out.optionsGiven.push_back(o->name);
        // Stores the full name even when an alias was typed, which lets the check for required
        // options compare names alone.
        out.toolWords.push_back(o->name);
        out.toolWords.insert(out.toolWords.end(), values.begin(), values.end());
    }
    out.stoppedAt = words.size();
    // Comes before the checks below so that "quorvane play --help" works without a PATH.
    if (out.help || out.version) return "";
    int n = static_cast<int>(out.operands.size());
    // A negative maximum means no limit, and testing it first keeps it from being used as an
    // index. The message names the first operand beyond the limit.
    if (spec.maxOperands >= 0 && n > spec.maxOperands)
        return "unexpected argument \"" + out.operands[static_cast<size_t>(spec.maxOperands)] +
               "\" " + helpHint(spec);
    if (n < spec.minOperands) return "needs " + spec.operands + " " + helpHint(spec);
    for (auto& o : spec.options)
        if (o.required && std::find(out.optionsGiven.begin(), out.optionsGiven.end(), o.name) ==
                              out.optionsGiven.end())
            return "needs " + o.name + joinedValues(o) + " " + helpHint(spec);
    return "";
}

// Builds the usage line. An option and its values form one part, so a line break does not separate
// them; optional ones stand in brackets, with "..." after those that may be repeated.
std::string Synopsis(const ToolSpec& spec, const std::string& lead) {
    std::vector<std::string> parts;
    parts.push_back(toolName(spec));
    if (!spec.operands.empty()) parts.push_back(spec.operands);
    for (auto& o : spec.options)
        parts.push_back(o.required
                            ? o.name + joinedValues(o)
                            : "[" + o.name + joinedValues(o) + "]" + (o.repeatable ? "..." : ""));
    // Continuation lines start below the first operand: for "  quorvane play" the indent is 2 for
    // the lead, 13 for the name and 1 for the space, 16 in all.
    return wrapped(parts, lead, lead.size() + toolName(spec).size() + 1);
}

std::string ToolHelp(const ToolSpec& spec) {
    std::string text = Synopsis(spec) + "\n" + spec.description + "\n";
    if (!spec.options.empty()) text += "\nOptions:\n" + optionLines(spec.options);
    text += "\nGlobal options (before or after the tool):\n" + optionLines(GlobalOptions());
    // The conversion to std::string gives both branches of the choice one type, as
    // kGlobalExitStatus is a plain character pointer.
    text += "\n" + (spec.exitStatus.empty() ? std::string(kGlobalExitStatus) : spec.exitStatus);
    return text;
}

// The first line names the subcommands by hand and has to be edited when one is added; the entries
// below it come from ToolSpecs.
std::string SoundsetHelp() {
    std::string text = "usage: quorvane soundset inspect|list|install|manifest ...\n\n";
    for (auto& t : ToolSpecs()) {
        // The space at the end of the prefix limits the list to subcommands of "soundset".
        if (!t.name.starts_with("soundset ")) continue;
        text += Synopsis(t, "  ") + "      " + t.summary + "\n";
    }
    return text + "\n\"quorvane help soundset SUBCOMMAND\" tells more of each.\n";
}

std::string ProgramHelp() {
    std::string text = "usage: quorvane [GLOBAL OPTIONS] [PLAYER OPTIONS]\n"
                       "       quorvane [GLOBAL OPTIONS] TOOL [TOOL OPTIONS]\n"
                       "       quorvane help [TOOL]\n\n";
    text += PlayerSpec().description + "\n\nPlayer options:\n" + optionLines(PlayerSpec().options);
    text += "\nTools (\"quorvane help TOOL\" or \"quorvane TOOL --help\" tells more):\n";
    for (auto& t : ToolSpecs())
        text += Synopsis(t, "  ") + "      " + t.summary + "\n";
    text += "\nGlobal options (before or after the tool):\n" + optionLines(GlobalOptions());
    text += "\n";
    text += kEnvironment;
    // Sums up the exit statuses by hand, so a change to a tool's own exit status text has to be
    // carried over here.
    text += "\nExit status: 0 done (the player also when SIGINT or SIGTERM ended it); 1\n"
            "something could not be done (told on the error output); 2 the command line or\n"
            "the environment was not understood; 3 play: something could not play or\n"
            "nothing made a sound; 130 or 143 play: a render stopped by SIGINT (Ctrl-C) or\n"
            "SIGTERM.\n";
    return text;
}

}  // namespace tools
