/*
 * Reads a soundset document, prints its contents section by section and lists what does not fit
 * together. RunSoundsetTool takes the command line apart and calls InspectSoundset, which loads
 * the document, ties it to a local folder entry and hands it to the print and check functions.
 * These share a Report: text goes straight to its stream, while warnings collect in it and are
 * printed at the end. With --audio, AuditSeams runs after a successful inspection and then decides
 * the exit status.
 */
#include "app/tools/soundset_inspect.h"

#include "app/tools/command_grammar.h"
#include "app/tools/seam_audit.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <set>

#include "engine/chapter_entry.h"
#include "engine/chapter_xml.h"
#include "engine/soundset_folder.h"
#include "platform/clip.h"
#include "platform/files.h"
#include "platform/log.h"

namespace tools {
namespace {

namespace fs = std::filesystem;

// Text of the document in quotes, as the terminal may show it.
std::string inQuotes(const std::string& s) {
    return "\"" + platform::Printable(s) + "\"";
}
std::string number(float v) {
    return platform::FormatXsFloat(v);
}

// Looks the value up in the table of order names; a value the table lacks shows as "?".
std::string_view orderName(PlaylistOrder order) {
    for (auto& [name, value] : kPlaylistOrderNames)
        if (value == order) return name;
    return "?";
}

// Tells the kind by the object's dynamic type; whatever is neither music nor a one-shot is called
// a sound effect.
std::string kindOf(const Element& e) {
    if (dynamic_cast<const MusicElement*>(&e)) return "music";
    if (dynamic_cast<const OneshotElement*>(&e)) return "one-shot";
    return "sound effect";
}

struct Report {
    std::ostream& out;
    std::vector<std::string> warnings;
};

void printSummary(const Chapter& c, Report& r) {
    r.out << "Soundset " << inQuotes(c.Title) << "\n"
          << "  Slug: " << platform::Printable(c.Slug) << "\n"
          << "  Gain: " << number(c.InitialGain) << "\n"
          << "  Music elements: " << c.MusicElements.size()
          << ", sound-effect elements: " << c.SfxElements.size()
          << ", one-shots: " << c.OneshotElements.size() << ", samples: " << c.Samples.size()
          << ", moods: " << c.Moods.size() << ", reverb presets: " << c.ReverbPresets.size()
          << ", tags: " << c.Tags.size() << "\n";
}

// A word as a shell takes it whole: as it is when it is plain, else quoted.
std::string shellWord(const std::string& s) {
    // An empty word is not plain: left bare it would vanish from the command line, so it comes out
    // as ''.
    bool plain =
        !s.empty() && s.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                          "0123456789-_.:/=+,") == std::string::npos;
    if (plain) return platform::Printable(s);
    // Nothing is special to a shell inside single quotes except the quote itself, which has to
    // close the string, stand escaped and open it again: it's becomes 'it'\''s'.
    std::string quoted = "'";
    for (char ch : s)
        quoted += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    return platform::Printable(quoted + "'");
}

// "  --mood A B ..." with the words wrapped at 79 columns, under the first.
void printWords(std::ostream& out, const std::string& option, const std::vector<std::string>& words,
                const std::string& none) {
    constexpr size_t kWidth = 79;
    std::string line = "  " + option;
    const size_t indent = line.size() + 1;
    if (words.empty()) line += " " + none;
    for (auto& w : words) {
        // The first test is true only once the line holds a word, so a word too long for the width
        // gets a line to itself instead of leaving an empty one before it. For "  --mood" the
        // indent is 9, and a continuation starts with 8 spaces plus the one put before each word.
        if (line.size() > indent && line.size() + 1 + w.size() > kWidth) {
            out << line << "\n";
            line = std::string(indent - 1, ' ');
        }
        line += " " + w;
    }
    out << line << "\n";
}

// The names "quorvane play" takes: moods for --mood, elements for --element
// (and for the --at events).
void printPlayable(const Chapter& c, Report& r) {
    std::vector<std::string> moods, elements;
    for (auto& m : c.Moods)
        moods.push_back(shellWord(m->Title));
    for (auto& e : c.Elements())
        elements.push_back(shellWord(e->Slug));
    r.out << "To play (quorvane play PATH|SLUG ...):\n";
    printWords(r.out, "--mood", moods, "(no moods)");
    printWords(r.out, "--element", elements, "(no elements)");
}

void printMoods(const Chapter& c, Report& r) {
    r.out << "Moods:\n";
    for (auto& m : c.Moods) {
        r.out << "  " << inQuotes(m->Title) << (m->isCustom ? " (custom)" : "") << "\n";
        for (auto& p : m->ElementParameters) {
            std::string what = p->Plays ? "plays at " + number(p->Volume) : "stops";
            // A parameter with no soundset slug refers to this soundset. One that names another is
            // printed with that slug in front and draws no warning, since only this document's
            // elements are at hand to check against.
            bool own = p->ChapterSlug.empty() || p->ChapterSlug == c.Slug;
            r.out << "    "
                  << platform::Printable((own ? "" : p->ChapterSlug + "/") + p->ElementSlug) << ": "
                  << what << (own ? "" : " (another soundset, not checked)") << "\n";
            if (own && !c.getElement(p->ElementSlug))
                r.warnings.push_back("mood " + inQuotes(m->Title) +
                                     ": parameter names no element " + inQuotes(p->ElementSlug));
        }
    }
}

void printElements(const Chapter& c, Report& r) {
    r.out << "Elements:\n";
    for (auto& e : c.Elements()) {
        // Null for elements without automatic triggering; their line then leaves out the order.
        auto* at = dynamic_cast<const AutoTriggerElement*>(e.get());
        r.out << "  " << kindOf(*e) << " " << inQuotes(e->Slug) << " (" << inQuotes(e->Title)
              << "), gain " << number(e->InitialGain);
        if (at) r.out << ", order " << orderName(at->RandomisePlaylist);
        r.out << ", playlist entries: " << e->Playlist.size() << "\n";
        for (auto& entry : e->Playlist) {
            r.out << "    entry " << inQuotes(entry->Uuid) << " -> ";
            if (const SoundSample* s = entry->Sample) {
                r.out << "sample " << inQuotes(s->Uuid) << " " << inQuotes(s->Title) << " ("
                      << platform::Printable(s->Extension) << ", " << s->Duration << " ms)\n";
                continue;
            }
            r.out << "no sample " << inQuotes(entry->SampleFile) << "\n";
            // The entry is still listed above, so the maker sees where in the playlist the gap is.
            r.warnings.push_back("element " + inQuotes(e->Slug) + " entry " +
                                 inQuotes(entry->Uuid) + ": SampleFile " +
                                 inQuotes(entry->SampleFile) + " names no sample");
        }
    }
}

// A Duration more than a second away from the audio's real length (the
// engine schedules from the real one). Files it cannot decode or that are
// too large to read are left to the audio check.
void checkLength(const SoundSample& s, const fs::path& file, Report& r) {
    constexpr std::uintmax_t kMaxBytes = 256u << 20;
    std::error_code ec;
    // Without a stated duration there is nothing to compare. When file_size fails it returns the
    // largest possible value and sets `ec`, so an unreadable file is passed over here as well as
    // one above 256 MiB.
    if (s.Duration <= 0 || fs::file_size(file, ec) > kMaxBytes || ec) return;
    auto bytes = platform::ReadFileBytes(file);
    if (!bytes) return;
    auto shared = std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes));
    std::string error;
    auto decoder = platform::AudioDecoder::Open(
        shared, platform::AudioFormatForExtension(s.Extension), s.Title, &error);
    if (!decoder || decoder->Info().sampleRate <= 0) return;
    double secs = static_cast<double>(decoder->Info().frames) / decoder->Info().sampleRate;
    // One second of difference is tolerated: for a Duration of 60000 ms, audio of 60.8 s passes
    // and audio of 61.5 s is reported.
    if (std::abs(secs - s.Duration / 1000.0) <= 1) return;
    r.warnings.push_back("sample " + inQuotes(s.Uuid) + " (" + inQuotes(s.Title) + "): Duration " +
                         std::to_string(s.Duration) + " ms, but the audio is " +
                         platform::FormatXsFloat(static_cast<float>(secs)) + " s long");
}

// Built-in soundsets name their audio without the extension, so a file of
// the sample's Uuid with any extension also counts.
void checkAudio(const Chapter& c, const fs::path& folder, Report& r) {
    fs::path audioDir = folder / "a";
    std::error_code ec;
    std::set<std::string> stems;
    // The error_code forms keep a missing or unreadable folder from throwing. The loop then simply
    // ends, and samples whose files are not found are reported one by one below.
    for (auto it = fs::directory_iterator(audioDir, ec); !ec && it != fs::directory_iterator();
         it.increment(ec))
        stems.insert(it->path().stem().string());
    for (auto& s : c.Samples) {
        fs::path file = s->FilePath();
        if (fs::is_regular_file(file, ec)) {
            checkLength(*s, file, r);
            continue;
        }
        // A match by name alone proves only that some file is there; its length is not compared
        // with the Duration.
        if (stems.count(s->Uuid)) continue;
        r.warnings.push_back("sample " + inQuotes(s->Uuid) + " (" + inQuotes(s->Title) +
                             "): audio file " + file.lexically_relative(folder).string() +
                             " is missing");
    }
}

}  // namespace

int InspectSoundset(const fs::path& path, std::ostream& out, std::ostream& err) {
    std::error_code ec;
    bool isFolder = fs::is_directory(path, ec);
    fs::path doc = isFolder ? path / "chapter.xml" : path;
    // For a bare file name such as "chapter.xml" the parent path is empty; the entry below then
    // gets "." as its folder.
    fs::path folder = isFolder ? path : doc.parent_path();
    std::optional<std::string> text = platform::ReadFileText(doc);
    if (!text) {
        err << "quorvane soundset inspect: cannot read " << platform::Printable(doc.string())
            << (fs::exists(doc, ec) ? "" : ": no such file") << "\n";
        return 2;
    }
    std::string error;
    std::vector<std::string> fixed;  // what the loader refused or clamped
    std::shared_ptr<Chapter> chapter = engine::ReadChapterDocument(*text, &error, &fixed);
    if (!chapter) {
        err << "quorvane soundset inspect: " << platform::Printable(doc.string() + ": " + error)
            << "\n";
        return 2;
    }
    // The chapter keeps a pointer to this local entry after Init, so the entry must outlive each
    // use of the chapter here, and the pointer is cleared before returning.
    engine::FolderEntry entry(folder.empty() ? fs::path(".") : folder);
    entry.Licensor = chapter->Licensor;
    entry.Status = chapter->Status;
    entry.DownloadUpdated = chapter->DownloadUpdated;
    chapter->Init(&entry);

    // The loader's own remarks open the list of warnings, ahead of those the functions below add.
    Report r{out, std::move(fixed)};
    printSummary(*chapter, r);
    printPlayable(*chapter, r);
    printMoods(*chapter, r);
    printElements(*chapter, r);
    // A folder is checked even when it has no a/ inside, so that its samples are reported as
    // missing. A document given by itself is checked only if a/ lies beside it.
    if (isFolder || fs::is_directory(folder / "a", ec))
        checkAudio(*chapter, entry.folder(), r);
    else
        out << "Audio files: not checked (no a/ folder beside the document)\n";
    out << "Warnings: " << r.warnings.size() << "\n";
    for (auto& w : r.warnings)
        out << "  " << platform::Printable(w) << "\n";
    chapter->chapterOptions = nullptr;  // the entry ends with this call
    return 0;
}

int RunSoundsetTool(const std::vector<std::string>& args) {
    if (args.size() < 2 || args[1] != "inspect") {
        std::cerr << "quorvane soundset: needs a subcommand: inspect, list, install or manifest\n";
        return 2;
    }
    const ToolSpec& spec = *FindTool("soundset inspect");
    ParsedArguments parsed;
    std::string problem =
        ParseArguments(spec, std::vector<std::string>(args.begin() + 2, args.end()), parsed);
    // Asked before the problem is looked at, so that --help works even when the rest of the
    // command is incomplete.
    if (parsed.help) {
        std::cout << ToolHelp(spec);
        return 0;
    }
    if (!problem.empty()) {
        std::cerr << "quorvane soundset inspect: " << platform::Printable(problem) << "\n";
        return 2;
    }
    // Only valid after the check above: this relies on ParseArguments having reported a missing
    // PATH as a problem.
    const std::string& path = parsed.operands[0];
    bool audio = false, seeded = false;
    int seed = kDefaultAuditSeed;
    for (size_t i = 0; i < parsed.toolWords.size(); ++i) {
        if (parsed.toolWords[i] == "--audio") audio = true;
        if (parsed.toolWords[i] != "--seed") continue;
        // The index moves on to the option's value, so the value is not itself read as an option
        // in the next round.
        const std::string& text = parsed.toolWords[++i];
        char* end = nullptr;
        long v = std::strtol(text.c_str(), &end, 10);
        // The whole text must be a number: "12x" stops at the x and is refused. A number too large
        // for long is clamped by strtol, and the range test refuses it where long is wider than
        // int.
        if (text.empty() || *end != '\0' || v < INT_MIN || v > INT_MAX) {
            std::cerr << "quorvane soundset inspect: --seed needs a whole number, not \""
                      << platform::Printable(text) << "\"\n";
            return 2;
        }
        seed = static_cast<int>(v);
        seeded = true;
    }
    if (seeded && !audio) {
        std::cerr << "quorvane soundset inspect: --seed goes with --audio\n";
        return 2;
    }
    int rc = InspectSoundset(path, std::cout, std::cerr);
    if (rc != 0 || !audio) return rc;
    std::error_code ec;
    // InspectSoundset also accepts a lone document, but the audit needs the audio files. The
    // report has already been printed by this point; only the status tells of the failure.
    if (!fs::is_directory(path, ec)) {
        std::cerr << "quorvane soundset inspect: --audio needs a soundset folder\n";
        return 2;
    }
    int missed = AuditSeams(path, std::cout, std::cerr, {}, seed);
    // Three outcomes become the exit status: -1 (could not be audited) gives 2, any missed figure
    // gives 1, and none gives 0.
    return missed < 0 ? 2 : missed > 0 ? 1 : 0;
}

}  // namespace tools
