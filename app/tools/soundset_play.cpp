/*
 * Plays a soundset folder through the speakers or renders it to a WAV file, with a script of timed
 * events. RunPlayTool turns the words into PlayOptions; PlaySoundset loads the chapter, opens the
 * output and calls start, which checks names and preloads samples before anything sounds. After
 * that, render drives a virtual clock tick by tick and waits for audio, while playLive hooks into
 * a scene on the real clock. Both apply events through Script and update the conductor and then
 * the memory manager once a tick. Conductor::loadedChapters, the audio output and the signal
 * handlers are process-wide and are put back or closed at the end.
 */
#include "app/tools/soundset_play.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <csignal>
#include <iostream>
#include <set>
#include <thread>

#include "app/tools/command_grammar.h"
#include "app/tools/wav_writer.h"
#include "engine/audio_output.h"
#include "engine/conductor.h"
#include "engine/oneshot_element.h"
#include "engine/random_draws.h"
#include "engine/sample_memory_manager.h"
#include "net/quorvane_utils.h"
#include "platform/log.h"
#include "platform/scene.h"

namespace tools {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
// Events and the conductor advance at this step in both modes; at 48000 Hz one rendered tick is
// 4800 frames.
constexpr double kTickSecs = 0.1;
// Each waitInRealTime call gets the whole limit anew, so a render may take longer in all. The
// message in render spells out 60 s and has to change with it.
constexpr auto kAudioTimeout = std::chrono::seconds(60);  // real time
constexpr int kRate = 48000;

// Gives "a", "b" with the quotes included, or the bare word none for an empty list.
std::string joined(const std::vector<std::string>& names) {
    std::string s;
    for (auto& n : names)
        s += (s.empty() ? "\"" : ", \"") + n + "\"";
    return s.empty() ? "none" : s;
}

// Zero has no logarithm, so silence is shown as -200; 0.5 gives about -6.02.
double toDb(double v) {
    return v > 0 ? 20 * std::log10(v) : -200;
}

// The signal (SIGINT, SIGTERM) that asked a render to stop; 0 while none did.
volatile std::sig_atomic_t stopSignal = 0;
// Only stores the number, since little else is allowed inside a signal handler; the render loops
// poll it.
extern "C" void onStopSignal(int sig) {
    stopSignal = sig;
}

// While it lives, SIGINT and SIGTERM ask the render to stop (it then
// finishes the file with what was rendered) instead of ending the process.
class StopSignals {
public:
    StopSignals() {
        // Cleared before the handlers go in, so a stop left from an earlier render is forgotten
        // but a new one is not lost.
        stopSignal = 0;
        previousInt = std::signal(SIGINT, onStopSignal);
        previousTerm = std::signal(SIGTERM, onStopSignal);
        // A launcher may have blocked them; a render must still be stoppable.
        sigset_t stops;
        sigemptyset(&stops);
        sigaddset(&stops, SIGINT);
        sigaddset(&stops, SIGTERM);
        // Must follow the handler setup: a signal that was blocked and pending is delivered here,
        // and the default action would end the process.
        pthread_sigmask(SIG_UNBLOCK, &stops, &previousMask);
    }
    ~StopSignals() {
        // The old mask returns while these handlers are still installed, so a signal in between
        // does not meet the default action.
        pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
        std::signal(SIGINT, previousInt);
        std::signal(SIGTERM, previousTerm);
    }
    // A copy would restore the mask and handlers a second time.
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

private:
    void (*previousInt)(int) = SIG_DFL;
    void (*previousTerm)(int) = SIG_DFL;
    sigset_t previousMask{};
};

const char* signalName(int sig) {
    return sig == SIGINT ? "SIGINT" : sig == SIGTERM ? "SIGTERM" : "a signal";
}

// Pumps the request queue and the scene's tasks in real time, without moving
// the scene's clock (frames of no duration), until `done`, the real-time
// limit or a stop signal; false when the limit was reached or a signal came.
bool waitInRealTime(platform::Scene& scene, const std::function<bool()>& done) {
    auto limit = Clock::now() + kAudioTimeout;
    // The condition is tested before the limit and the signal, so work that is already done counts
    // as success even after a stop was asked for.
    while (!done()) {
        if (Clock::now() > limit || stopSignal) return false;
        QuorvaneUtils::Update();
        scene.Step(0);
        // Skips the sleep when this very step finished the work.
        if (done()) break;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return true;
}

// Loads every sample first; the clock stands still meanwhile.
void preloadAll(Chapter& c, platform::Scene& scene) {
    // Shared with the callbacks, because one may still arrive after a timeout has ended this
    // function. A callback that runs inside preload takes the count to -1 before the increment
    // brings it back to 0.
    auto pending = std::make_shared<int>(0);
    for (auto& s : c.Samples)
        if (s->preload([pending] { --*pending; }, false)) ++*pending;
    // The result is not needed: a stop signal stays set and keeps render from starting its first
    // tick, and samples that did not load are named later by unplayable.
    waitInRealTime(scene, [&] { return *pending <= 0; });
}

// The elements that still have a voice waiting for its audio.
std::vector<std::string> waitingElements(const Chapter& c) {
    std::vector<std::string> waiting;
    for (auto& e : c.Elements())
        if (std::any_of(e->pendingSounds.begin(), e->pendingSounds.end(),
                        [](auto& w) { return !w.expired(); }))
            waiting.push_back(e->Slug);
    return waiting;
}

// Accepts the slug or the title; the first match in chapter order wins, and the chapter keeps
// ownership.
Element* oneshotNamed(const Chapter& c, const std::string& name) {
    for (auto& o : c.OneshotElements)
        if (o->Slug == name || o->Title == name) return o.get();
    return nullptr;
}

std::shared_ptr<Mood> moodNamed(const Chapter& c, const std::string& title) {
    for (auto& m : c.Moods)
        if (m->Title == title) return m;
    return nullptr;
}

// "" when every event names something the soundset has, else the error line.
std::string checkEvents(const PlayOptions& o, const Chapter& c) {
    // start calls this before anything plays, which is what lets apply use its lookups without
    // null checks.
    for (const TimedEvent& ev : o.events) {
        switch (ev.kind) {
        case TimedEvent::Kind::Mood:
            if (!moodNamed(c, ev.name))
                return "no mood \"" + ev.name + "\"; moods: " + joined(c.MoodNames);
            break;
        case TimedEvent::Kind::Oneshot:
            if (!oneshotNamed(c, ev.name)) return "no one-shot \"" + ev.name + "\"";
            break;
        case TimedEvent::Kind::Stop:
        case TimedEvent::Kind::Volume:
            // "all" is special for stop alone; a volume event needs an element with that slug.
            if (!(ev.kind == TimedEvent::Kind::Stop && ev.name == "all") && !c.getElement(ev.name))
                return "no element \"" + ev.name + "\"";
            break;
        }
    }
    return "";
}

// Expects an event that checkEvents has accepted for this same chapter.
void apply(const TimedEvent& ev, Chapter& c, Conductor& conductor, std::ostream& out) {
    out << "At " << ev.atSecs << " s: ";
    std::string name = platform::Printable(ev.name);
    switch (ev.kind) {
    case TimedEvent::Kind::Mood:
        out << "mood \"" << name << "\"\n";
        conductor.PlayMood(moodNamed(c, ev.name));
        break;
    case TimedEvent::Kind::Oneshot:
        out << "one-shot \"" << name << "\"\n";
        oneshotNamed(c, ev.name)->Play(0, false);
        break;
    case TimedEvent::Kind::Stop:
        out << "stop " << name << "\n";
        if (ev.name == "all")
            conductor.Stop();
        else
            c.getElement(ev.name)->Stop();
        break;
    case TimedEvent::Kind::Volume:
        out << "volume of " << name << " to " << ev.volume << "\n";
        c.getElement(ev.name)->setUIControlTarget(ev.volume, 1);
        break;
    }
}

// Runs the script: the events due by `elapsedSecs`, in time order, once each.
class Script {
public:
    explicit Script(std::vector<TimedEvent> script) : events(std::move(script)) {
        // The stable sort keeps events with equal times in the order they were given.
        std::stable_sort(events.begin(), events.end(),
                         [](auto& a, auto& b) { return a.atSecs < b.atSecs; });
    }
    // next only moves forward, so no event repeats. With ticks at 0.2 and 0.3 s, an event at 0.24
    // s runs at the first (limit 0.25) and one at 0.27 s at the second.
    void RunDue(double elapsedSecs, Chapter& c, Conductor& conductor, std::ostream& out) {
        // Half a tick of slack: an event at 3 s belongs to the tick that starts at 3 s.
        while (next < events.size() && events[next].atSecs <= elapsedSecs + kTickSecs / 2)
            apply(events[next++], c, conductor, out);
    }

private:
    std::vector<TimedEvent> events;
    std::size_t next = 0;
};

// Starts the mood and elements asked for; false with `err` filled when one
// is unknown or there is nothing to play.
bool start(const PlayOptions& o, Chapter& c, Conductor& conductor, platform::Scene& scene,
           std::ostream& out, std::ostream& err) {
    std::shared_ptr<Mood> mood;
    // Without a requested name this takes the chapter's first mood, otherwise the first with that
    // exact title.
    for (auto& m : c.Moods)
        if (!mood && (o.mood.empty() || m->Title == o.mood)) mood = m;
    if (!o.mood.empty() && !mood) {
        err << "quorvane play: "
            << platform::Printable("no mood \"" + o.mood + "\"; moods: " + joined(c.MoodNames))
            << "\n";
        return false;
    }
    // All slugs are resolved before any element starts, so an unknown one fails with nothing
    // playing.
    std::vector<Element*> elements;
    for (auto& slug : o.elements) {
        Element* e = c.getElement(slug);
        if (!e) {
            std::vector<std::string> slugs;
            for (auto& el : c.Elements())
                slugs.push_back(el->Slug);
            err << "quorvane play: "
                << platform::Printable("no element \"" + slug + "\"; elements: " + joined(slugs))
                << "\n";
            return false;
        }
        elements.push_back(e);
    }
    // A soundset without moods is still fine when elements or timed events give it something to
    // do.
    if (!mood && elements.empty() && o.events.empty()) {
        err << "quorvane play: " << platform::Printable(c.Title)
            << " has no moods; name elements to play with --element\n";
        return false;
    }
    // Checked before the preload, so a misspelt name is reported without waiting for samples.
    if (std::string problem = checkEvents(o, c); !problem.empty()) {
        err << "quorvane play: --at: " << platform::Printable(problem) << "\n";
        return false;
    }
    preloadAll(c, scene);
    // The default mood is left out when only elements were named; naming a mood as well plays
    // both.
    if (mood && (o.elements.empty() || !o.mood.empty())) {
        out << "Playing mood \"" << platform::Printable(mood->Title) << "\" of "
            << platform::Printable(c.Title) << "\n";
        conductor.PlayMood(mood);
    }
    for (Element* e : elements) {
        out << "Playing element \"" << platform::Printable(e->Slug) << "\"\n";
        e->Play(0, false);
    }
    return true;
}

// The samples of the elements that played which could not be loaded or decoded.
std::vector<std::string> unplayable(const Chapter& c, const std::set<const Element*>& played) {
    std::vector<std::string> names;
    // Elements can share a sample; this set makes each loaded or failed sample appear once in the
    // report.
    std::set<const SoundSample*> seen;
    for (auto& e : c.Elements()) {
        if (!played.count(e.get())) continue;
        for (auto& entry : e->Playlist) {
            const SoundSample* s = entry->Sample;
            if (!entry->Sample) {
                names.push_back("\"" + entry->SampleFile + "\" (no such sample)");
                continue;
            }
            if (!seen.insert(s).second) continue;
            // A sample that never finished loading counts too, even without a recorded failure.
            if (s->HasFailed() || !s->IsPreloaded())
                names.push_back(
                    "\"" + s->Title + "\" (" + s->FilePath() + ": " +
                    (s->failureReason.empty() ? std::string("not loaded") : s->failureReason) +
                    ")");
        }
    }
    return names;
}

// Called every tick and only ever adds, so elements that have stopped by the end are still checked
// by unplayable.
void notePlaying(const Chapter& c, std::set<const Element*>& played) {
    for (auto& e : c.Elements())
        if (e->isActive) played.insert(e.get());
}

// Returns 0 on success, 2 when the file cannot be written, 3 when audio was missing or the result
// is silent, and 128 plus the signal number after a stop.
int render(const PlayOptions& o, Chapter& c, Conductor& conductor, SampleMemoryManager& memory,
           platform::Scene& scene, std::ostream& out, std::ostream& err) {
    platform::AudioDevice* device = engine::AudioOutput();
    WavWriter wav;
    std::string problem =
        wav.Open(o.renderTo, device->Channels(), device->SampleRate(),
                 o.pcm16 ? WavWriter::Sample::Pcm16Dithered : WavWriter::Sample::Float32);
    if (!problem.empty()) {
        err << "quorvane play: cannot write " << o.renderTo.string() << ": " << problem << "\n";
        return 2;
    }
    Script script(o.events);
    std::set<const Element*> played;
    const double start = scene.Time();
    const int frames = static_cast<int>(std::lround(kTickSecs * device->SampleRate()));
    // Rounds up so that a part tick is rendered: 0.25 s makes 3 ticks. The 1e-9 keeps a quotient a
    // hair above a whole number from adding an empty one.
    const auto ticks = static_cast<long long>(std::ceil(o.runForSecs / kTickSecs - 1e-9));
    const auto totalFrames =
        static_cast<long long>(std::llround(o.runForSecs * device->SampleRate()));
    std::vector<float> block;
    double peak = 0, sum = 0;
    device->TakePeakLimiterGainReductionDb();
    for (long long i = 0; i < ticks && !stopSignal; ++i) {
        // The last tick also takes the events due in its second half.
        double due = i + 1 == ticks ? o.runForSecs : static_cast<double>(i) * kTickSecs;
        // Events come before the block is rendered, so they are heard from its start. In a run of
        // 1 s the last tick starts at 0.9 s and would reach 0.95 s; due is 1 s there, so an event
        // at 0.97 s still runs.
        script.RunDue(due, c, conductor, out);
        QuorvaneUtils::Update();
        conductor.Update();
        memory.Update();
        notePlaying(c, played);
        // The clock moves on only once every voice made this tick has its audio.
        if (!waitInRealTime(scene, [&] { return waitingElements(c).empty(); })) {
            // Leaves the current tick unrendered but keeps the blocks already written, which are
            // finished below.
            if (stopSignal) break;
            err << "quorvane play: gave up waiting 60 s for the audio of "
                << joined(waitingElements(c)) << "\n";
            return 3;
        }
        // Shortens the last block: 0.25 s at 48000 Hz is 12000 frames, so the third tick gets
        // 12000 - 9600 = 2400.
        int n = static_cast<int>(std::min<long long>(frames, totalFrames - i * frames));
        block.resize(static_cast<std::size_t>(n) * static_cast<std::size_t>(device->Channels()));
        device->Render(block);
        // The squares are summed over all channels, which is why the rms divides by frames times
        // channels.
        for (float v : block)
            peak = std::max(peak, static_cast<double>(std::fabs(v))), sum += double(v) * v;
        // Ends the loop without a message; the text that Finish returns below is what gets
        // reported.
        if (!wav.Write(block)) break;
        // Steps to exact multiples of the fixed step from the start, so that
        // rounding never moves a trigger to the next tick.
        for (int k = 1; k <= 5; ++k)
            scene.Step(start + (static_cast<double>(i) * 5 + k) * (kTickSecs / 5) - scene.Time());
    }
    // Copied once, because the handler can change the volatile variable between two reads.
    if (int sig = stopSignal; sig && wav.Frames() == 0) {
        // Nothing to keep: the writer removes its part file.
        err << "quorvane play: stopped by " << signalName(sig)
            << " before anything was rendered; removed " << o.renderTo.string() << ".part\n";
        // The usual shell convention: SIGINT (2) gives 130 and SIGTERM (15) gives 143.
        return 128 + sig;
    }
    // Finishing comes before the stop report, so an interrupted render also leaves a completed
    // file.
    if (std::string failed = wav.Finish(); !failed.empty()) {
        err << "quorvane play: cannot write " << o.renderTo.string() << ": " << failed << "\n";
        return 2;
    }
    double samples = static_cast<double>(wav.Frames()) * device->Channels();
    if (int sig = stopSignal) {
        double secs = static_cast<double>(wav.Frames()) / device->SampleRate();
        err << "quorvane play: stopped by " << signalName(sig) << " after " << secs << " s of "
            << o.runForSecs << " s; " << o.renderTo.string() << " holds what was rendered\n";
        return 128 + sig;
    }
    out << "Rendered " << o.runForSecs << " s to " << o.renderTo.string() << " (peak " << toDb(peak)
        << " dBFS, rms " << toDb(std::sqrt(sum / std::max(samples, 1.0)))
        << " dBFS, limiter gain reduction at most " << device->TakePeakLimiterGainReductionDb()
        << " dB)\n";
    // The rendered file stays in place; the exit code alone tells a script that part of the sound
    // is absent.
    if (auto names = unplayable(c, played); !names.empty()) {
        std::string list;
        for (auto& n : names)
            list += (list.empty() ? "" : ", ") + n;
        err << "quorvane play: could not play " << list << "\n";
        return 3;
    }
    if (peak == 0) {
        err << "quorvane play: nothing made a sound in " << o.runForSecs << " s\n";
        return 3;
    }
    return 0;
}

// A signal handler receives no context, so the scene to stop has to be reachable from a global.
platform::Scene* liveScene = nullptr;
extern "C" void quitLive(int) {
    if (liveScene) liveScene->Quit();
}

void playLive(const PlayOptions& o, Chapter& c, Conductor& conductor, SampleMemoryManager& memory,
              platform::Scene& scene, std::ostream& out) {
    // Ctrl-C ends the run in order (voices halted, output closed).
    liveScene = &scene;
    // Installed after liveScene is set, so that a signal arriving at once finds a scene to quit.
    auto previousInt = std::signal(SIGINT, quitLive);
    auto previousTerm = std::signal(SIGTERM, quitLive);
    Script script(o.events);
    // A lastTick of -1 means none yet, which makes the first frame a tick.
    double started = scene.FixedTime(), lastTick = -1;
    // Voices counted once a tick, for the summary line.
    double voiceTicks = 0, ticks = 0;
    std::size_t mostVoices = 0;
    // Runs every frame, though only the request queue and the device are served that often. It
    // captures locals by reference, so the scene must not run again after this function returns.
    scene.AddComponent("play", platform::order::kController, [&] {
        QuorvaneUtils::Update();
        if (platform::AudioDevice* device = engine::AudioOutput()) device->Update();
        // Ticks are at least 0.1 s apart, and late ones are not made up. Events are picked by
        // elapsed time, so a delay makes them late without dropping them.
        if (lastTick >= 0 && scene.FixedTime() - lastTick < kTickSecs) return;
        lastTick = scene.FixedTime();
        script.RunDue(lastTick - started, c, conductor, out);
        conductor.Update();
        memory.Update();
        std::size_t voices = 0;
        for (auto& e : c.Elements())
            voices += e->activeSounds.size();
        voiceTicks += static_cast<double>(voices);
        ticks += 1;
        mostVoices = std::max(mostVoices, voices);
    });
    // Returns after the given time, or earlier when quitLive asks the scene to quit.
    scene.Run(o.runForSecs);
    std::signal(SIGINT, previousInt);
    std::signal(SIGTERM, previousTerm);
    liveScene = nullptr;
    platform::AudioDevice* device = engine::AudioOutput();
    // Uses the time that really passed, which is shorter than asked after Ctrl-C.
    out << "Played " << scene.FixedTime() - started << " s through "
        << (device ? device->OutputDriver() : std::string("no output")) << " at "
        << (device ? device->SampleRate() : 0)
        << " Hz: " << std::lround(voiceTicks / std::max(ticks, 1.0)) << " voices on average, "
        << mostVoices << " at most\n";
}

// A number of seconds in (0, kMaxRunSecs] for `flag`; false with `err` filled.
bool parseSecs(const std::string& text, const char* flag, bool allowZero, double& secs,
               std::ostream& err) {
    char* end = nullptr;
    secs = std::strtod(text.c_str(), &end);
    // The empty text needs its own test, as strtod then leaves end on the terminator. Trailing
    // letters as in "3s" fail on *end, and "inf" and "nan" fail on isfinite.
    bool ok = !text.empty() && *end == '\0' && std::isfinite(secs) &&
              (allowZero ? secs >= 0 : secs > 0) && secs <= kMaxRunSecs;
    if (!ok)
        err << "quorvane play: " << flag << " needs a number of seconds "
            << (allowZero ? "from 0" : "above 0") << " up to " << kMaxRunSecs << ", not \"" << text
            << "\"\n";
    return ok;
}

// 0: parsed; 1: --help shown; 2: bad arguments (told on `err`).
int parse(const std::vector<std::string>& args, PlayOptions& o, std::ostream& out,
          std::ostream& err) {
    const ToolSpec& spec = *FindTool("play");
    ParsedArguments parsed;
    // Drops the leading "play"; empty args are handled apart because begin() + 1 would lie past
    // the end.
    std::string problem = ParseArguments(
        spec, std::vector<std::string>(args.begin() + (args.empty() ? 0 : 1), args.end()), parsed);
    if (parsed.help) {
        out << ToolHelp(spec);
        return 1;
    }
    if (!problem.empty()) {
        err << "quorvane play: " << platform::Printable(problem) << "\n";
        return 2;
    }
    const std::vector<std::string>& w = parsed.toolWords;
    // The branches take w[++i] without a bounds check, so they depend on ParseArguments refusing a
    // flag that lacks its value.
    for (size_t i = 0; i < w.size(); ++i) {
        const std::string& a = w[i];
        // The operand is recognised by its position, so a path spelled like a flag is still taken
        // as the path.
        if (std::find(parsed.operandWords.begin(), parsed.operandWords.end(), i) !=
            parsed.operandWords.end())
            o.path = a;
        else if (a == "--mood")
            o.mood = w[++i];
        else if (a == "--element")
            o.elements.push_back(w[++i]);
        else if (a == "--render-to")
            o.renderTo = w[++i];
        else if (a == "--pcm16")
            o.pcm16 = true;
        else if (a == "--seed") {
            const std::string& text = w[++i];
            char* end = nullptr;
            long v = std::strtol(text.c_str(), &end, 10);
            // Where long is wider than int, the range test stops the cast below from changing the
            // number.
            if (text.empty() || *end != '\0' || v < INT_MIN || v > INT_MAX) {
                err << "quorvane play: --seed needs a whole number, not \"" << text << "\"\n";
                return 2;
            }
            o.seed = static_cast<int>(v);
        } else if (a == "--run-for") {
            if (!parseSecs(w[++i], "--run-for", false, o.runForSecs, err)) return 2;
        } else if (a == "--at") {
            // Takes two words, the time and then the event; zero is allowed here so that an event
            // can fall on the start.
            double at = 0;
            if (!parseSecs(w[++i], "--at", true, at, err)) return 2;
            TimedEvent ev;
            if (!ParseTimedEvent(at, w[++i], ev, problem)) {
                err << "quorvane play: --at: " << problem << "\n";
                return 2;
            }
            o.events.push_back(ev);
        }
    }
    if (o.pcm16 && o.renderTo.empty()) {
        err << "quorvane play: --pcm16 goes with --render-to\n";
        return 2;
    }
    return 0;
}

}  // namespace

// Splits at the first colon, so "mood:Dark: Night" names the mood "Dark: Night". On failure ev may
// be partly filled and must not be used.
bool ParseTimedEvent(double atSecs, const std::string& text, TimedEvent& ev, std::string& error) {
    ev = {};
    ev.atSecs = atSecs;
    auto colon = text.find(':');
    std::string kind = text.substr(0, colon),
                name = colon == std::string::npos ? std::string() : text.substr(colon + 1);
    if (colon == std::string::npos || name.empty()) {
        error = "\"" + text + "\" is not KIND:NAME (mood:, oneshot:, stop:, volume:)";
        return false;
    }
    if (kind == "mood")
        ev.kind = TimedEvent::Kind::Mood;
    else if (kind == "oneshot")
        ev.kind = TimedEvent::Kind::Oneshot;
    else if (kind == "stop")
        ev.kind = TimedEvent::Kind::Stop;
    else if (kind == "volume") {
        ev.kind = TimedEvent::Kind::Volume;
        // Searches from the end so that a slug may contain "=": "volume:a=b=0.5" sets "a=b" to
        // 0.5.
        auto eq = name.rfind('=');
        char* end = nullptr;
        double v = eq == std::string::npos ? -1 : std::strtod(name.c_str() + eq + 1, &end);
        // end is still null when there is no "=", and the first test keeps it from being read. The
        // negated range also refuses NaN.
        if (eq == std::string::npos || eq == 0 || eq + 1 == name.size() || *end != '\0' ||
            !(v >= 0 && v <= 1)) {
            error = "\"" + text + "\" is not volume:SLUG=V with V from 0 to 1";
            return false;
        }
        ev.volume = static_cast<float>(v);
        // Cuts off "=V" so that the name is the bare slug that checkEvents looks up.
        name.resize(eq);
    } else {
        error = "unknown event \"" + kind + "\" (mood:, oneshot:, stop:, volume:)";
        return false;
    }
    ev.name = name;
    return true;
}

int PlaySoundset(const PlayOptions& o, std::ostream& out, std::ostream& err) {
    bool offline = !o.renderTo.empty();
    // Checked here as well as in parse, for callers that fill PlayOptions themselves; the negated
    // form also refuses NaN.
    if (!(o.runForSecs > 0 && o.runForSecs <= kMaxRunSecs)) {
        err << "quorvane play: the run must last more than 0 and at most " << kMaxRunSecs << " s\n";
        return 2;
    }
    for (const TimedEvent& ev : o.events) {
        if (ev.atSecs < o.runForSecs) continue;
        err << "quorvane play: --at " << ev.atSecs
            << " is not before the end of the run (--run-for " << o.runForSecs << ")\n";
        return 2;
    }
    // Seeded before the soundset is loaded, so that every later draw from this generator follows
    // from the seed.
    if (o.seed) engine::seedRandom(*o.seed);
    platform::Scene scene(offline ? platform::Scene::Clock::Virtual : platform::Scene::Clock::Real);
    engine::FolderSoundset set = engine::LoadSoundsetFolder(o.path);
    if (!set.chapter) {
        err << "quorvane play: " << platform::Printable(set.error) << "\n";
        return 2;
    }
    if (!engine::OpenAudioOutput(
            {offline ? platform::OutputKind::Memory : platform::OutputKind::System,
             platform::SpeakerMode::Stereo, kRate, 512})) {
        err << "quorvane play: the audio output cannot start\n";
        return 2;
    }
    // Remembers whether the queue was started here, so that a caller's running queue is not shut
    // down at the end.
    bool queues = !QuorvaneUtils::Initialised();
    if (queues) QuorvaneUtils::Init();
    Chapter* chapter = set.chapter.get();
    // The replacement holds a raw pointer to this chapter, so the old function must be back before
    // the chapter is released.
    auto previous = Conductor::loadedChapters;
    Conductor::loadedChapters = [chapter] { return std::vector<Chapter*>{chapter}; };
    Conductor conductor;
    // Only a render uses these handlers; playLive installs its own. They stay until this function
    // returns and so cover the cleanup too.
    std::optional<StopSignals> signals;
    if (offline) signals.emplace();
    // The player's memory budget: what the samples load and keep decoded.
    SampleMemoryManager memory;
    memory.RegisterChapter(chapter);
    int rc = 2;
    if (start(o, *chapter, conductor, scene, out, err)) {
        if (offline)
            rc = render(o, *chapter, conductor, memory, scene, out, err);
        else
            playLive(o, *chapter, conductor, memory, scene, out), rc = 0;
    }
    // Voices stop before the chapter they belong to is released, and the output closes after both.
    conductor.HaltSounds();
    Conductor::loadedChapters = previous;
    set.chapter.reset();
    engine::CloseAudioOutput();
    if (queues) QuorvaneUtils::Shutdown();
    return rc;
}

int RunPlayTool(const std::vector<std::string>& args) {
    PlayOptions options;
    int parsed = parse(args, options, std::cout, std::cerr);
    if (parsed == 1) return 0;
    if (parsed != 0) return 2;
    return PlaySoundset(options, std::cout, std::cerr);
}

}  // namespace tools
