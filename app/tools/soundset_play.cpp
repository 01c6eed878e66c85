#include "app/tools/soundset_play.h"

#include <chrono>
#include <cmath>
#include <csignal>
#include <iostream>
#include <thread>

#include "engine/audio_output.h"
#include "engine/conductor.h"
#include "net/quorvane_utils.h"
#include "platform/clip.h"
#include "platform/files.h"
#include "platform/scene.h"

namespace tools {
namespace {

namespace fs = std::filesystem;
constexpr double kTickSecs = 0.1;
constexpr double kLoadTimeoutSecs = 60;
constexpr int kRate = 48000;

std::string joined(const std::vector<std::string>& names) {
    std::string s;
    for (auto& n : names)
        s += (s.empty() ? "\"" : ", \"") + n + "\"";
    return s.empty() ? "none" : s;
}

// Loads every sample first, so that an offline render does not wait for files.
void preloadAll(Chapter& c, platform::Scene& scene) {
    auto pending = std::make_shared<int>(0);
    for (auto& s : c.Samples)
        if (s->preload([pending] { --*pending; }, false)) ++*pending;
    double limit = scene.Time() + kLoadTimeoutSecs;
    while (*pending > 0 && scene.Time() < limit) {
        QuorvaneUtils::Update();
        // Files are read by workers in real time, also under a virtual clock.
        if (scene.IsVirtual()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        scene.Step(0.02);
    }
}

// Loads the samples and starts the mood and elements asked for; false with
// `err` filled when one is unknown.
bool start(const PlayOptions& o, Chapter& c, Conductor& conductor, platform::Scene& scene,
           std::ostream& out, std::ostream& err) {
    std::shared_ptr<Mood> mood;
    for (auto& m : c.Moods)
        if (!mood && (o.mood.empty() || m->Title == o.mood)) mood = m;
    if (!o.mood.empty() && !mood) {
        err << "quorvane play: no mood \"" << o.mood << "\"; moods: " << joined(c.MoodNames)
            << "\n";
        return false;
    }
    std::vector<Element*> elements;
    for (auto& slug : o.elements) {
        Element* e = c.getElement(slug);
        if (!e) {
            std::vector<std::string> slugs;
            for (auto& el : c.Elements())
                slugs.push_back(el->Slug);
            err << "quorvane play: no element \"" << slug << "\"; elements: " << joined(slugs)
                << "\n";
            return false;
        }
        elements.push_back(e);
    }
    preloadAll(c, scene);
    if (mood && (o.elements.empty() || !o.mood.empty())) {
        out << "Playing mood \"" << mood->Title << "\" of " << c.Title << "\n";
        conductor.PlayMood(mood);
    }
    for (Element* e : elements) {
        out << "Playing element \"" << e->Slug << "\"\n";
        e->Play(0, false);
    }
    return true;
}

int render(const PlayOptions& o, Conductor& conductor, platform::Scene& scene, std::ostream& out,
           std::ostream& err) {
    platform::AudioDevice* device = engine::AudioOutput();
    std::vector<float> mix;
    int ticks = static_cast<int>(std::lround(o.runForSecs / kTickSecs));
    for (int i = 0; i < ticks; ++i) {
        QuorvaneUtils::Update();
        conductor.Update();
        auto block = device->Render(static_cast<int>(kTickSecs * device->SampleRate()));
        mix.insert(mix.end(), block.begin(), block.end());
        for (int k = 0; k < 5; ++k)
            scene.Step(kTickSecs / 5);
    }
    double peak = 0, sum = 0;
    for (float v : mix)
        peak = std::max(peak, static_cast<double>(std::fabs(v))), sum += v * v;
    auto encoded = platform::EncodeAudio(mix, device->Channels(), device->SampleRate(),
                                         platform::AudioFormat::Wave);
    std::string bytes(encoded.bytes.begin(), encoded.bytes.end());
    std::string problem =
        encoded.error.empty() ? platform::WriteFileAtomic(o.renderTo, bytes) : encoded.error;
    if (!problem.empty()) {
        err << "quorvane play: cannot write " << o.renderTo.string() << ": " << problem << "\n";
        return 2;
    }
    out << "Rendered " << o.runForSecs << " s to " << o.renderTo.string() << " (peak " << peak
        << ", rms " << std::sqrt(sum / std::max<size_t>(mix.size(), 1)) << ")\n";
    return 0;
}

platform::Scene* liveScene = nullptr;
extern "C" void quitLive(int) {
    if (liveScene) liveScene->Quit();
}

void playLive(const PlayOptions& o, Conductor& conductor, platform::Scene& scene) {
    // Ctrl-C ends the run in order (voices halted, output closed).
    liveScene = &scene;
    auto previousInt = std::signal(SIGINT, quitLive);
    auto previousTerm = std::signal(SIGTERM, quitLive);
    double lastTick = -1;
    scene.AddComponent("play", platform::order::kController, [&] {
        QuorvaneUtils::Update();
        if (platform::AudioDevice* device = engine::AudioOutput()) device->Update();
        if (scene.FixedTime() - lastTick < kTickSecs) return;
        lastTick = scene.FixedTime();
        conductor.Update();
    });
    scene.Run(o.runForSecs);
    std::signal(SIGINT, previousInt);
    std::signal(SIGTERM, previousTerm);
    liveScene = nullptr;
}

bool parse(const std::vector<std::string>& args, PlayOptions& o, std::ostream& err) {
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        bool hasValue = i + 1 < args.size();
        if (a == "--mood" && hasValue)
            o.mood = args[++i];
        else if (a == "--element" && hasValue)
            o.elements.push_back(args[++i]);
        else if (a == "--render-to" && hasValue)
            o.renderTo = args[++i];
        else if (a == "--run-for" && hasValue) {
            char* end = nullptr;
            o.runForSecs = std::strtod(args[++i].c_str(), &end);
            if (*end || !(o.runForSecs > 0)) {
                err << "quorvane play: --run-for needs a positive number of seconds\n";
                return false;
            }
        } else if (o.path.empty() && a.rfind("--", 0) != 0)
            o.path = a;
        else {
            err << "usage: quorvane play PATH [--mood TITLE] [--element SLUG]... "
                   "[--run-for SECONDS] [--render-to FILE.wav]\n";
            return false;
        }
    }
    if (!o.path.empty()) return true;
    err << "usage: quorvane play PATH [--mood TITLE] [--element SLUG]... "
           "[--run-for SECONDS] [--render-to FILE.wav]\n";
    return false;
}

}  // namespace

int PlaySoundset(const PlayOptions& o, std::ostream& out, std::ostream& err) {
    bool offline = !o.renderTo.empty();
    platform::Scene scene(offline ? platform::Scene::Clock::Virtual : platform::Scene::Clock::Real);
    engine::FolderSoundset set = engine::LoadSoundsetFolder(o.path);
    if (!set.chapter) {
        err << "quorvane play: " << set.error << "\n";
        return 2;
    }
    if (!engine::OpenAudioOutput(
            {offline ? platform::OutputKind::Memory : platform::OutputKind::System,
             platform::SpeakerMode::Stereo, kRate, 512})) {
        err << "quorvane play: the audio output cannot start\n";
        return 2;
    }
    bool queues = !QuorvaneUtils::Initialised();
    if (queues) QuorvaneUtils::Init();
    Chapter* chapter = set.chapter.get();
    auto previous = Conductor::loadedChapters;
    Conductor::loadedChapters = [chapter] { return std::vector<Chapter*>{chapter}; };
    Conductor conductor;
    int rc = 2;
    if (start(o, *chapter, conductor, scene, out, err)) {
        if (offline)
            rc = render(o, conductor, scene, out, err);
        else
            playLive(o, conductor, scene), rc = 0;
    }
    conductor.HaltSounds();
    Conductor::loadedChapters = previous;
    set.chapter.reset();
    engine::CloseAudioOutput();
    if (queues) QuorvaneUtils::Shutdown();
    return rc;
}

int RunPlayTool(const std::vector<std::string>& args) {
    PlayOptions options;
    if (!parse(args, options, std::cerr)) return 2;
    return PlaySoundset(options, std::cout, std::cerr);
}

}  // namespace tools
