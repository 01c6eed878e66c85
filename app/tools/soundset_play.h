#pragma once
// "quorvane play PATH [options]": plays a soundset folder (its document and
// a/ audio folder) through the conductor, on the system's output or rendered
// offline into a WAVE file. For people who make soundsets; its options and
// the --at script syntax are described in command_grammar.cpp (--help).
//
// A render runs on one virtual clock from the first preload to the end and
// waits, in real time (at most 60 s), for every voice's audio before it moves
// on, so two renders with the same seed give the same bytes and every sound
// lands on its scheduled tick. The file is written as it is rendered.

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "engine/soundset_folder.h"

namespace tools {

// One step of an --at script, due `atSecs` after the start.
struct TimedEvent {
    enum class Kind { Mood, Oneshot, Stop, Volume };
    double atSecs = 0;
    Kind kind = Kind::Mood;
    std::string name;  // mood title, or element slug (one-shots: slug or title)
    float volume = 0;  // Volume only, 0..1
};

// Parses "mood:TITLE", "oneshot:NAME", "stop:SLUG" or "volume:SLUG=V" due
// at `atSecs`; false with `error` set when it is none of them.
bool ParseTimedEvent(double atSecs, const std::string& text, TimedEvent& event, std::string& error);

struct PlayOptions {
    std::filesystem::path path;
    std::string mood;                   // "" : the first mood, if any
    std::vector<std::string> elements;  // played at once, beside the mood
    double runForSecs = 30;
    std::filesystem::path renderTo;  // empty: the system's output
    bool pcm16 = false;              // render 16-bit dithered instead of 32-bit float
    std::vector<TimedEvent> events;  // in any order
    std::optional<int> seed;         // the engine's random draws; unset: left as they are
};

// The longest run the tool accepts, seconds (a day).
inline constexpr double kMaxRunSecs = 86400;

// Plays as the options say. Returns 0; 2 with one line on `err` when it
// cannot start (unknown names, no moods, an --at event not before the end of
// the run, unreadable folder, bad output); 3 when the run finished but
// something could not play (a sample missing or undecodable, named on `err`)
// or nothing made a sound. During a render SIGINT and SIGTERM stop it: the
// file is finished with what was rendered, `err` says so, and the result is
// 128 + the signal.
int PlaySoundset(const PlayOptions& options, std::ostream& out, std::ostream& err);

// The "play" tool: args are {"play", PATH, options...}.
int RunPlayTool(const std::vector<std::string>& args);

}  // namespace tools
